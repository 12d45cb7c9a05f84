/*
 * Turns an unhandled exception into a report. AppException takes the trace from the exception or
 * from the thread's slot, writes the report to the error file and the trace to the log, and keeps
 * the details and a short summary in one mutex-guarded state, which ExceptionDetails and
 * ExceptionDisplay copy out later. The same state holds the application's handler. The thread's
 * slot is registered as thread state, so it can be set aside and put back, and the date helpers
 * here supply the report's time line.
 */
#include "core/log/exception_report.h"

#include <cxxabi.h>
#include <langinfo.h>
#include <locale.h>

#include <any>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "core/log/core_log.h"
#include "core/thread/thread_state.h"
#include "core/time/date_format.h"
#include "core/time/process_date_format.h"
#include "platform/exception.h"
#include "platform/exception_trace_slot.h"
#include "platform/stack_trace.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// The trace of the last exception a thread built, which the error report
// prints: registered, so that a request starts without the trace of an
// error of the request the thread served before, and leaves none behind.
// Any code that raises sets it, so a thread found holding one is no fault.
class ExceptionTracePart final : public IThreadStatePart {
 public:
  const char* Name() const override { return "last exception's stack trace"; }
  bool IsClean() const override { return platform::LastExceptionStackTraceSlot() == nullptr; }
  // Moves the pointer out and leaves null, so IsClean holds afterwards. Restore casts back to
  // exactly the shared_ptr type stored here; another type in the std::any would make any_cast
  // throw.
  std::any Take() override { return std::exchange(platform::LastExceptionStackTraceSlot(), {}); }
  void Restore(std::any state) override {
    platform::LastExceptionStackTraceSlot() =
        std::any_cast<std::shared_ptr<const platform::StackTrace>>(std::move(state));
  }
  bool Reported() const override { return false; }
};
ExceptionTracePart exceptionTracePart;
// The variable exists for the registration its initialiser performs. It stands after the part
// because objects at namespace scope in one source file are initialised in order of definition.
[[maybe_unused]] const bool exceptionTracePartRegistered =
    RegisterThreadStatePart(exceptionTracePart);

struct ReportState {
  std::mutex lock;
  std::string ExceptionDetails;
  std::string display;
  TAppExceptionHandler handler;
};

ReportState& Report() {
  static ReportState state;
  return state;
}

// typeid looks through the reference to the dynamic type, so "St13runtime_error" becomes
// "std::runtime_error" even though E is a std::exception. __cxa_demangle allocates with malloc,
// hence free as the deleter; if it fails, the mangled name is used.
std::string ClassName(const std::exception& E) {
  const char* mangled = typeid(E).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// Appends CR LF and writes the line as UTF-16LE code units to the error log
// when it is open.
void LogError(std::FILE* errorLog, const std::string& ErrorString) {
  if (!errorLog) return;
  std::string bytes;
  // Low byte first: "A" becomes 41 00 and the euro sign, U+20AC, becomes AC 20.
  for (char16_t unit : ToUtf16(ErrorString + "\r\n")) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), errorLog);
}

}  // namespace

std::string TruncateToUtf16Units(std::string_view AText, size_t AMaxUnits) {
  std::u16string units = ToUtf16(AText);
  if (units.size() <= AMaxUnits) return std::string(AText);
  size_t cut = AMaxUnits;
  // A high surrogate as the last unit kept would lose its partner. "a" and an emoji are three
  // units; with a limit of 2 the unit at index 1 is the high half, so the cut moves to 1 and "a"
  // remains.
  if (cut > 0 && units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
  units.resize(cut);
  return FromUtf16(units);
}

namespace {

// The date-time in a locale's LC_TIME date format, followed by a blank and
// its time format when withTime. The process's own locale is written with
// the process's settings, whose short date format carries four-digit years.
std::string LocaleDateTimeText(TDateTime AValue, const char* ALocaleName, bool withTime) {
  if (ALocaleName == nullptr || *ALocaleName == '\0') {
    const TDateFormatSettings& process = ProcessDateFormatSettings();
    const std::string format =
        withTime ? process.ShortDateFormat + " " + process.LongTimeFormat : process.ShortDateFormat;
    return FormatDateTime(format, AValue, process);
  }
  std::tm tm = CalendarTm(AValue);
  const auto day = static_cast<int64_t>(std::trunc(AValue));
  // Counted from Sunday as 0, for patterns that print a weekday: day 2, 1 January 1900, gives 15 %
  // 7 = 1, a Monday.
  tm.tm_wday = static_cast<int>(((day % 7) + 7 + 6) % 7);
  locale_t locale = newlocale(LC_TIME_MASK, ALocaleName ? ALocaleName : "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  std::string pattern = nl_langinfo_l(D_FMT, locale);
  if (withTime) pattern += std::string(" ") + nl_langinfo_l(T_FMT, locale);
  char buffer[256];
  // Must come before freelocale, as the locale is still in use. A text that doesn't fit gives n =
  // 0 and so an empty result, without reading the buffer's unspecified content.
  const size_t n = strftime_l(buffer, sizeof buffer, pattern.c_str(), &tm, locale);
  freelocale(locale);
  return std::string(buffer, n);
}

}  // namespace

std::string ShortDateLongTimeText(TDateTime AValue, const char* ALocaleName) {
  return LocaleDateTimeText(AValue, ALocaleName, true);
}

std::string DateTimeToStrText(TDateTime AValue, const char* ALocaleName) {
  return LocaleDateTimeText(AValue, ALocaleName, AValue != std::trunc(AValue));
}

std::string TBaseStackTrace::prettyoutput(RStackTraceLine line) const {
  if (line.index < 0 || line.index >= ElementCount()) return "";
  return flines[static_cast<size_t>(line.index)];
}

void TStackTrace::perform() {
  flines.clear();
  flines = platform::StackTrace::Capture(1)->Lines();
}

void TExceptStackTrace::perform() {
  // Cleared first, so that a thread with no recorded trace ends with no lines and not those of an
  // earlier call.
  flines.clear();
  if (const auto trace = platform::LastExceptionStackTrace()) flines = trace->Lines();
}

int32_t DefMessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons, int32_t, int32_t DefResult) {
  return DefResult;
}

bool ShowServerMessage(const std::string&, const std::string&, bool) { return false; }

void AppException(const std::exception& E) {
  ReportState& state = Report();
  // Held for the entire report, so two reports never mix. It isn't re-entrant: a write hook
  // reached through log().write below must not call ExceptionDetails, ExceptionDisplay or the
  // handler functions.
  std::lock_guard guard(state.lock);
  const std::string errorLogFile = LogStream().ErrorLogFile;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> errorLog(nullptr, &std::fclose);
  // If the file can't be opened the pointer stays null, LogError does nothing and the rest of the
  // report goes on.
  if (!errorLogFile.empty()) errorLog.reset(std::fopen(errorLogFile.c_str(), "ab"));
  std::FILE* err = errorLog.get();

  state.ExceptionDetails = "Exception " + ClassName(E) + ": " + E.what();
  LogError(err, std::string(53, '*'));
  LogError(err, ShortDateLongTimeText(LocalNow()));
  LogError(err, state.ExceptionDetails);
  std::string description = "Exception " + ClassName(E) + ": " + E.what();
  description = TruncateToUtf16Units(description, 511);
  LogError(err, description);

  // The trace the exception carries, else the thread's last recorded one.
  std::vector<std::string> lines;
  // The exception's own trace comes first because the thread's slot may by now hold that of a
  // later exception.
  if (const auto* own = dynamic_cast<const Exception*>(&E); own && own->Trace()) {
    lines = own->Trace()->Lines();
  } else {
    TExceptStackTrace trace;
    trace.perform();
    for (int32_t i = 0; i < trace.ElementCount(); ++i) {
      lines.push_back(trace.prettyoutput(trace.getelement(i)));
    }
  }
  log().WriteException(E, nullptr);
  LogError(err, "debugexceptioninfo to be implemented (UNICODE)");

  state.display = state.ExceptionDetails + "\r";
  const bool errorLogging = LogStream().ErrorLogging;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (errorLogging) log().write(lines[i]);
    LogError(err, lines[i]);
    // With 12 trace lines the error file gets 12 and the summary the first ten.
    if (i < 10) state.display += "\r" + lines[i];
  }
  if (lines.size() < 2) {
    DefMessageDlg(E.what(), mtError, mbOK, 0, mrOk);
  } else if (DefMessageDlg(std::string(E.what()) + "\rClick all to show stack trace", mtError,
                           mbOK | mbAll, 0, mrAll) == mrAll) {
    DefMessageDlg(state.display, mtInformation, mbOK, 0, mrOk);
  }
}

std::string ExceptionDetails() {
  std::lock_guard guard(Report().lock);
  return Report().ExceptionDetails;
}

std::string ExceptionDisplay() {
  std::lock_guard guard(Report().lock);
  return Report().display;
}

void SetApplicationOnException(TAppExceptionHandler handler) {
  std::lock_guard guard(Report().lock);
  Report().handler = std::move(handler);
}

// Returns a copy, so the caller can run the handler after the lock is released; AppException takes
// that same lock.
TAppExceptionHandler ApplicationOnException() {
  std::lock_guard guard(Report().lock);
  return Report().handler;
}

}  // namespace kov::core
