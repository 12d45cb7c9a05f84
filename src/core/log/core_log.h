#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/ini/config_ini.h"
#include "core/time/date_time.h"
#include "platform/callback.h"

namespace kov::core {

enum TLogMode { lmAppend, lmNewLogNoSave };

using TLogWriteNotify = Callback<void(const std::string& text)>;

// How the log writes its timestamps: abbreviated day names (Sunday first)
// and the date and time separators of the locale.
struct TLogFormatSettings {
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  // Read from the process locale (LC_TIME).
  static TLogFormatSettings FromProcessLocale();
};

// The process's log file. Every line is appended as
// "ddd (dd/mm) hh:nn:ss " and the text, in the default 8-bit code page,
// ended by CR LF; lines of different threads never interleave. Failures to
// write are swallowed.
// Requires: SetClock/SetFormatSettings only while no other thread logs; the rest is thread-safe.
class TLogger {
 public:
  TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  void write(const std::string& Str);
  // Begins a run: with LogMode lmNewLogNoSave an existing file named exactly
  // LogName is deleted first.
  void Start(const std::string& Str);
  void finish() {}
  // Sends the message to the debugger output channel (standard error).
  void WriteException(const std::exception& E, const void* Addr);
  // The process-wide exception lock, not the logger's own.
  void LockAccess();
  void UnLockAccess();

  bool DoLogging() const { return fDoLogging; }
  void SetDoLogging(bool value) { fDoLogging = value; }

  // The local time of each line: the clock and the formats can be replaced
  // (tests inject both).
  void SetClock(Callback<TDateTime()> clock) { clock_ = std::move(clock); }
  void SetFormatSettings(TLogFormatSettings settings) { format_ = std::move(settings); }
  // The timestamp prefix for a local date-time, blank included.
  std::string Timestamp(TDateTime now) const;

 private:
  std::mutex fCriticalSection;
  std::atomic<bool> fDoLogging{true};
  Callback<TDateTime()> clock_;
  TLogFormatSettings format_;
};

// The current local date-time: the local calendar's, its date moved by
// LocalDateShift() days.
TDateTime LocalNow();
// The days LocalNow moves the calendar's date by, the time of day kept: 0
// unless set here or, before the process's first LocalNow, by the
// environment variable KOV_LOCAL_DATE_SHIFT (a whole number of days). The
// test suite sets it so that the day its processes see, and every copy of
// this library in them (the in-process server's too), stays the day its
// data is written for. Thread-safe.
int32_t LocalDateShift();
void SetLocalDateShift(int32_t days);

// The single logger (Debuggerlog is the same object).
TLogger& log();
// Hook called with every text written, before anything else.
void SetOnWriteNotify(TLogWriteNotify notify);
// The log file; empty means no file output. A name without extension gets
// ".log" when written.
void SetLogName(const std::string& name);
std::string LogName();
void SetLogMode(TLogMode mode);
TLogMode LogMode();

// Writes through the logger when general logging is on.
void Log(const std::string& AString);

// The settings and counters of the log, taken from [Log] at start-up.
struct LogStreamState {
  bool Logging = false;
  bool ErrorLogging = false;
  int32_t LogLevel = 0;
  std::string ErrorLogFile;
};
const LogStreamState& LogStream();
// Bytes received from and sent to the application server.
extern std::atomic<int32_t> TotalIn;
extern std::atomic<int32_t> TotalOut;

// Start-up: reads [Log] LogPath, SeperateErrorLogFile, SeperateErrorLog,
// WriteLog and CheckPoint; WriteLog 1 turns error logging on and starts a
// new run, 2 turns general logging on too.
void StartLogStream(TCustomIniFile& config = ConfigIni());
// Shutdown: logs the byte totals when logging is on.
void FinishLogStream();

// The check-point window without a desktop: the message is logged between
// empty lines.
void btnSendClick(const std::string& edtMessage);

}  // namespace kov::core
