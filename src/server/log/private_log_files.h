#pragma once

namespace log4cplus::helpers {
class Properties;
}

// The log's files hold what users typed (the names of failed log-ons among
// them): they are created readable by the process's user and group only
// (0640), whatever the process's umask, and so is each file a rollover
// starts. An existing file the process owns is narrowed to that mode.
namespace kov::server {

// Start-up, before a configuration is read: registers the private forms of
// log4cplus's FileAppender, RollingFileAppender, DailyRollingFileAppender
// and TimeBasedRollingFileAppender.
void RegisterPrivateFileAppenders();

// Makes every appender of the configuration that is one of those four the
// private form of it (its settings unchanged).
void MakeFileAppendersPrivate(log4cplus::helpers::Properties& properties);

}  // namespace kov::server
