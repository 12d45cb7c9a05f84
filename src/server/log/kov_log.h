#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/callback.h"

namespace kov::server {

// The portal's own log, one call per level, over the logging framework
// (log4cplus) configured from "kvplog.ini" as a properties file: appenders,
// layouts and thresholds are the file's business. Every call of every
// thread takes the one log lock for the whole framework call, so lines never
// interleave and the framework is never entered by two threads at once.
// Lines for a console appender go through a bounded queue to a writer
// thread of their own (see TKovConsoleQueue): a console nobody reads never
// blocks a caller, and the log file still gets every line.
// Until InitLogFiles the log is off and calls do nothing; after EndLog they
// do nothing again. Messages are written as given: callers never pass a
// secret.
// Thread-safe.
class TKovLog {
 public:
  // The property "kvplog.ini" may use for the folder of the log files.
  static constexpr const char* kLogFolderProperty = "kovani.logfolder";

  using TDebugOutput = Callback<void(const std::string& text)>;

  TKovLog();
  // Ends the log when it is still on.
  ~TKovLog();
  TKovLog(const TKovLog&) = delete;
  TKovLog& operator=(const TKovLog&) = delete;

  // Configures the framework from the properties file at configPath (also
  // when it does not exist), takes its root logger and writes the start
  // banner. The file may name logFolder as ${kovani.logfolder}, so that log
  // files land beside the program whatever the working folder. A failure is
  // swallowed: the portal runs with whatever logging the framework could set up.
  void InitLogFiles(const std::string& configPath, const std::string& logFolder = "");
  // The end banner, an empty information line, then every logger of the
  // framework is freed; later calls do nothing.
  void EndLog();
  bool IsOn() const;
  // Console lines dropped so far because the console was not taking them.
  uint64_t ConsoleLinesDropped() const;

  // Errors of the framework reach the caller, after the lock is released.
  void LogError(const std::string& AMsg);
  void LogWarning(const std::string& AMsg);
  void LogDebug(const std::string& AMsg);
  void LogTrace(const std::string& AMsg);
  // Never raises: a failure is shown on the debugger output as
  // "Error writing to log: " and the error's message.
  void LogInfo(const std::string& AMsg);
  void LogStdMessage(const std::string& AMsg) { LogInfo(AMsg); }

  // Where "Error writing to log: " lines go; standard error unless set.
  void SetDebugOutput(TDebugOutput output);

  // "<prefix> " + the current date and time in the locale's formats + " **************".
  static std::string Banner(const std::string& prefix);

 private:
  struct Framework;

  void Write(int level, const std::string& AMsg);

  mutable std::mutex lock_;
  std::unique_ptr<Framework> framework_;
  TDebugOutput debugOutput_;
};

// Trace hooks that callers may call freely; they do nothing.
inline void LogMemBytes(const std::string&) {}
inline void OutputdebugS(const std::string&) {}

}  // namespace kov::server
