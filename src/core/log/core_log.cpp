/*
 * Appends timestamped lines to one process-wide log file and supplies the local clock that stamps
 * them. StartLogStream reads the [Log] section, fills one shared settings object and begins the
 * run; Log then hands text to the single logger when general logging is on. One lock guards the
 * name, mode and hook for the moment of a copy, another keeps each line whole in the file.
 * StartLogStream is to run before other threads log, because the stream settings are assigned and
 * read outside the lock.
 */
#include "core/log/core_log.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "core/locale/code_pages.h"
#include "core/log/exception_report.h"
#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "platform/text/code_page.h"
#include "platform/process_paths.h"

namespace kov::core {

std::atomic<int32_t> TotalIn{0};
std::atomic<int32_t> TotalOut{0};

namespace {

struct LogSettings {
  std::mutex lock;
  TLogWriteNotify OnWriteNotify;
  std::string LogName;
  TLogMode LogMode = lmAppend;
  LogStreamState stream;
};

LogSettings& Settings() {
  static LogSettings settings;
  return settings;
}

// A platform critical section: re-entrant for the thread that holds it.
std::recursive_mutex& ExceptionLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The separator a date or time pattern puts between its first two fields.
std::string SeparatorOf(const char* pattern, const char* fallback) {
  if (!pattern) return fallback;
  const std::string p = pattern;
  for (size_t i = 0; i + 2 < p.size(); ++i) {
    // With "%d.%m.%Y" the first match is at i = 0, where p[2] gives "."; in "%d%m" the next field
    // follows at once, so the fallback is returned.
    if (p[i] == '%' && p[i + 2] != '%') return std::string(1, p[i + 2]);
  }
  return fallback;
}

// The file a log name writes to: the name itself when its last component
// has an extension, else the name followed by ".log".
std::string LogFileOf(const std::string& name) {
  const std::string path = NormaliseConfigPath(name);
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // "logs.d/run" has its last dot before the last slash, so it counts as having no extension and
  // becomes "logs.d/run.log"; "run.txt" stays as it is.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path : path + ".log";
}

std::string ExecutableWithoutExtension() {
  std::string exe = platform::ExecutablePath();
  const size_t slash = exe.rfind('/');
  const size_t dot = exe.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) exe.resize(dot);
  return exe;
}

}  // namespace

TLogFormatSettings TLogFormatSettings::FromProcessLocale() {
  TLogFormatSettings settings;
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  // A locale that can't be loaded leaves the English day names and the "/" and ":" of the
  // defaults.
  if (locale == static_cast<locale_t>(0)) return settings;
  for (int i = 0; i < 7; ++i) {
    const char* name = nl_langinfo_l(ABDAY_1 + i, locale);
    if (name && *name) settings.shortDayNames[i] = name;
  }
  settings.dateSeparator = SeparatorOf(nl_langinfo_l(D_FMT, locale), "/");
  settings.timeSeparator = SeparatorOf(nl_langinfo_l(T_FMT, locale), ":");
  freelocale(locale);
  return settings;
}

namespace {

// A shift of more than a thousand years is no calendar a test runs on: a
// value outside it, or one that is not a whole number, is taken as none.
constexpr int64_t kLargestDateShift = 366000;

int32_t DateShiftFromEnvironment() {
  const char* text = std::getenv("KOV_LOCAL_DATE_SHIFT");
  if (text == nullptr) return 0;
  const std::string_view value(text);
  int64_t days = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), days);
  // The whole text must be consumed: "-30" gives -30, while "1.5", "12x" and "+5" count as no
  // shift, the last because from_chars takes no plus sign. The range check also makes the
  // narrowing to 32 bits below lossless.
  if (error != std::errc() || end != value.data() + value.size() || days > kLargestDateShift ||
      days < -kLargestDateShift)
    return 0;
  // A moved calendar changes every date the process stamps and decides by:
  // it is said where whoever runs the process sees it, not through the log,
  // whose lines are themselves stamped by this clock.
  if (days != 0)
    std::fprintf(stderr, "KOV_LOCAL_DATE_SHIFT moves this process's calendar by %lld days\n",
                 static_cast<long long>(days));
  return static_cast<int32_t>(days);
}

// The environment is read once, at the first use, so the notice on standard error appears at most
// once and later changes to the variable have no effect. A first call from SetLocalDateShift reads
// it too, then replaces the value.
std::atomic<int32_t>& DateShift() {
  static std::atomic<int32_t> shift{DateShiftFromEnvironment()};
  return shift;
}

}  // namespace

int32_t LocalDateShift() { return DateShift().load(std::memory_order_relaxed); }

void SetLocalDateShift(int32_t days) { DateShift().store(days, std::memory_order_relaxed); }

TDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Whole days are the unit of a TDateTime, so the shift can simply be added. A leap second, 60,
  // is written as 59 to stay within its minute.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + LocalDateShift() +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0);
}

TLogger::TLogger() : clock_(&LocalNow), format_(TLogFormatSettings::FromProcessLocale()) {}

std::string TLogger::Timestamp(TDateTime now) const {
  const DateParts parts = DecodeDateTime(now);
  // The date part as the date-time defines it: the integral part, towards
  // zero (-1.25 is 29/12/1899 06:00, the fraction's magnitude the time).
  const auto day = static_cast<int64_t>(std::trunc(now));
  // Day 0 gives 13 % 7 = 6, "Sat"; day -1 gives 12 % 7 = 5, "Fri". The added constants matter
  // because a C++ remainder takes the sign of the dividend and would give a negative index.
  const int dayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s (%02d%s%02d) %02d%s%02d%s%02d ",
                format_.shortDayNames[dayOfWeek].c_str(), parts.day, format_.dateSeparator.c_str(),
                parts.month, parts.hour, format_.timeSeparator.c_str(), parts.minute,
                format_.timeSeparator.c_str(), parts.second);
  return buffer;
}

void TLogger::write(const std::string& Str) {
  TLogWriteNotify notify;
  std::string name;
  {
    // Copied out so that the lock is gone when the hook runs: the hook may then call SetLogName or
    // the other settings functions without a deadlock.
    LogSettings& settings = Settings();
    std::lock_guard guard(settings.lock);
    notify = settings.OnWriteNotify;
    name = settings.LogName;
  }
  if (notify) notify(Str);
  if (name.empty()) return;
  // Held until the file is closed. The clock is called under it and must not write to the log, as
  // this mutex isn't re-entrant.
  std::lock_guard guard(fCriticalSection);
  const std::string fileName = LogFileOf(name);
  if (!fDoLogging) return;
  try {
    const std::string line =
        platform::Utf8ToCodePage(Timestamp(clock_()) + Str + "\r\n", DefaultAnsiCodePage());
    // Opened and closed for each line, so no written line waits in a stdio buffer until a later
    // one or the end of the process.
    if (std::FILE* file = std::fopen(fileName.c_str(), "ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  } catch (const std::exception&) {
    // The line is lost; the writer never sees a failure of the log.
  }
}

void TLogger::Start(const std::string& Str) {
  std::string name;
  TLogMode mode;
  {
    LogSettings& settings = Settings();
    std::lock_guard guard(settings.lock);
    name = settings.LogName;
    mode = settings.LogMode;
  }
  if (mode != lmAppend && !name.empty()) {
    std::error_code ec;
    const std::string path = NormaliseConfigPath(name);
    // With an error_code these calls report a failure instead of throwing, so a file that can't be
    // removed doesn't stop the run.
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
  }
  write(Str);
}

void TLogger::WriteException(const std::exception& E, const void*) {
  std::cerr << E.what() << std::endl;
}

void TLogger::LockAccess() { ExceptionLock().lock(); }

void TLogger::UnLockAccess() { ExceptionLock().unlock(); }

TLogger& log() {
  static TLogger logger;
  return logger;
}

// A write that has already copied the earlier hook may still call it after this returns, so
// whatever that hook uses must outlive such a call.
void SetOnWriteNotify(TLogWriteNotify notify) {
  LogSettings& settings = Settings();
  std::lock_guard guard(settings.lock);
  settings.OnWriteNotify = std::move(notify);
}

void SetLogName(const std::string& name) {
  LogSettings& settings = Settings();
  std::lock_guard guard(settings.lock);
  settings.LogName = name;
}

std::string LogName() {
  LogSettings& settings = Settings();
  std::lock_guard guard(settings.lock);
  return settings.LogName;
}

void SetLogMode(TLogMode mode) {
  LogSettings& settings = Settings();
  std::lock_guard guard(settings.lock);
  settings.LogMode = mode;
}

TLogMode LogMode() {
  LogSettings& settings = Settings();
  std::lock_guard guard(settings.lock);
  return settings.LogMode;
}

const LogStreamState& LogStream() { return Settings().stream; }

void Log(const std::string& AString) {
  if (Settings().stream.Logging) log().write(AString);
}

void StartLogStream(TCustomIniFile& config) {
  LogStreamState state;
  SetLogName(config.ReadString("Log", "LogPath", ""));
  state.ErrorLogFile =
      config.ReadString("Log", "SeperateErrorLogFile", ExecutableWithoutExtension() + "_Error.Log");
  // The empty name is what keeps AppException from opening a separate error file.
  if (!config.ReadBool("Log", "SeperateErrorLog", true)) state.ErrorLogFile.clear();
  state.LogLevel = config.ReadInteger("Log", "WriteLog", 0);
  const bool checkPoint = config.ReadBool("Log", "CheckPoint", false);
  // Level 1 turns on error logging alone, 2 or more turns on both, 0 or less neither; without
  // error logging CheckPoint has no effect.
  state.ErrorLogging = state.LogLevel >= 1;
  state.Logging = state.LogLevel >= 2;
  Settings().stream = state;
  if (state.ErrorLogging) {
    SetLogMode(lmNewLogNoSave);
    log().SetDoLogging(true);
    log().Start("");
    if (checkPoint) SetApplicationOnException(&AppException);
  }
}

void FinishLogStream() {
  SetApplicationOnException(nullptr);
  if (Settings().stream.Logging) {
    Log("Total Bytes Out:" + std::to_string(TotalOut.load()));
    Log("Total Bytes in:" + std::to_string(TotalIn.load()));
    log().finish();
  }
}

// These are five separate writes, so lines of other threads may fall between them.
void btnSendClick(const std::string& edtMessage) {
  Log("");
  Log("---- CHECKPOINT ----");
  Log(edtMessage);
  Log("");
  Log("");
}

}  // namespace kov::core
