#include "server/log/kov_log.h"

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "core/log/core_log.h"
#include "core/time/date_format.h"
#include "core/time/process_date_format.h"
#include "server/log/console_queue.h"
#include "server/log/private_log_files.h"

namespace kov::server {

namespace {

// The framework must be initialised once per process before any use and
// is never torn down while the process runs; each log only resets and
// frees the loggers.
void EnsureFrameworkInitialised() { static log4cplus::Initializer initializer; }

void WriteToStandardError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

using ConsoleQueuePtr = log4cplus::helpers::SharedObjectPtr<TKovConsoleQueue>;

// Puts a queue in front of every console appender the configuration
// attached, so that writing to a console nobody reads never blocks a
// thread that logs (one queue per appender, shared by its loggers).
std::vector<ConsoleQueuePtr> QueueConsoleAppenders(log4cplus::Hierarchy& hierarchy) {
  std::map<log4cplus::Appender*, ConsoleQueuePtr> queues;
  log4cplus::LoggerList loggers = hierarchy.getCurrentLoggers();
  loggers.push_back(hierarchy.getRoot());
  for (log4cplus::Logger& logger : loggers) {
    for (log4cplus::SharedAppenderPtr& appender : logger.getAllAppenders()) {
      if (!dynamic_cast<log4cplus::ConsoleAppender*>(appender.get())) continue;
      ConsoleQueuePtr& queue = queues[appender.get()];
      if (!queue) queue = ConsoleQueuePtr(new TKovConsoleQueue(appender));
      logger.removeAppender(appender);
      logger.addAppender(log4cplus::SharedAppenderPtr(queue.get()));
    }
  }
  std::vector<ConsoleQueuePtr> all;
  for (auto& [console, queue] : queues) all.push_back(queue);
  return all;
}

}  // namespace

struct TKovLog::Framework {
  log4cplus::Logger root;
  std::vector<ConsoleQueuePtr> consoles;
};

TKovLog::TKovLog() : debugOutput_(WriteToStandardError) {}

TKovLog::~TKovLog() {
  try {
    EndLog();
  } catch (...) {
    // A destructor never throws; EndLog itself already swallows.
  }
}

void TKovLog::InitLogFiles(const std::string& configPath, const std::string& logFolder) {
  try {
    EnsureFrameworkInitialised();
    RegisterPrivateFileAppenders();
    {
      std::lock_guard<std::mutex> guard(lock_);
      log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
      log4cplus::helpers::Properties properties(configPath);
      properties.setProperty(kLogFolderProperty, logFolder);
      MakeFileAppendersPrivate(properties);
      // Properties shadow the environment, so ${kovani.logfolder} is ours.
      log4cplus::PropertyConfigurator configurator(
          properties, log4cplus::Logger::getDefaultHierarchy(),
          log4cplus::PropertyConfigurator::fShadowEnvironment |
              log4cplus::PropertyConfigurator::fRecursiveExpansion);
      configurator.configure();
      framework_ = std::make_unique<Framework>(
          Framework{log4cplus::Logger::getRoot(),
                    QueueConsoleAppenders(log4cplus::Logger::getDefaultHierarchy())});
    }
    LogStdMessage(Banner("*************** Starting Log"));
  } catch (...) {
    // The portal runs with whatever logging the framework could set up.
  }
}

void TKovLog::EndLog() {
  if (!IsOn()) return;
  LogStdMessage(Banner("*************** Ending Log"));
  LogInfo("");
  std::lock_guard<std::mutex> guard(lock_);
  framework_.reset();
  try {
    log4cplus::Logger::shutdown();
  } catch (...) {
  }
}

bool TKovLog::IsOn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return framework_ != nullptr;
}

uint64_t TKovLog::ConsoleLinesDropped() const {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t dropped = 0;
  if (framework_)
    for (const ConsoleQueuePtr& queue : framework_->consoles) dropped += queue->Dropped();
  return dropped;
}

void TKovLog::SetDebugOutput(TDebugOutput output) {
  std::lock_guard<std::mutex> guard(lock_);
  debugOutput_ = std::move(output);
}

std::string TKovLog::Banner(const std::string& prefix) {
  // The process's short date and long time formats.
  const core::TDateFormatSettings& process = core::ProcessDateFormatSettings();
  return prefix + " " +
         core::FormatDateTime(process.ShortDateFormat + " " + process.LongTimeFormat,
                              core::LocalNow(), process) +
         " **************";
}

void TKovLog::Write(int level, const std::string& AMsg) {
  std::lock_guard<std::mutex> guard(lock_);
  if (framework_) framework_->root.log(level, AMsg);
}

void TKovLog::LogError(const std::string& AMsg) { Write(log4cplus::ERROR_LOG_LEVEL, AMsg); }
void TKovLog::LogWarning(const std::string& AMsg) { Write(log4cplus::WARN_LOG_LEVEL, AMsg); }
void TKovLog::LogDebug(const std::string& AMsg) { Write(log4cplus::DEBUG_LOG_LEVEL, AMsg); }
void TKovLog::LogTrace(const std::string& AMsg) { Write(log4cplus::TRACE_LOG_LEVEL, AMsg); }

void TKovLog::LogInfo(const std::string& AMsg) {
  std::string failure;
  try {
    Write(log4cplus::INFO_LOG_LEVEL, AMsg);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  TDebugOutput output;
  {
    std::lock_guard<std::mutex> guard(lock_);
    output = debugOutput_;
  }
  InvokeIfSet(output, "Error writing to log: " + failure);
}

}  // namespace kov::server
