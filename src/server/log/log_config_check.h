#pragma once

// What would keep a log configuration ("kvplog.ini", a log4cplus properties
// file) from logging as written. The log framework takes such a file
// silently, dropping what it cannot use, so that a portal started with it
// would log less than asked, or nothing.

#include <string>
#include <vector>

namespace kov::server {

// Each problem in a sentence: a line that is no "key=value", no root logger,
// a level that is none, an appender the root logger names but the file does
// not define, an appender class the framework does not know, a file
// appender without its file or whose file cannot be written (logFolder
// stands for ${kovani.logfolder}). Empty when there is nothing to say; a
// missing file is the caller's to report.
// Thread-safe.
std::vector<std::string> LogConfigProblems(const std::string& path, const std::string& logFolder);

}  // namespace kov::server
