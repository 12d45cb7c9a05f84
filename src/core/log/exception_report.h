#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/date_time.h"
#include "platform/callback.h"

namespace kov::core {

// One line of a stack trace, by its 0-based index.
struct RStackTraceLine {
  int32_t index = 0;
};

// The lines of a stack trace; perform refills them.
class TBaseStackTrace {
 public:
  virtual ~TBaseStackTrace() = default;
  virtual void perform() = 0;
  int32_t ElementCount() const { return static_cast<int32_t>(flines.size()); }
  RStackTraceLine getelement(int32_t index) const { return RStackTraceLine{index}; }
  std::string prettyoutput(RStackTraceLine line) const;

 protected:
  std::vector<std::string> flines;
};

// The calling thread's current stack.
class TStackTrace : public TBaseStackTrace {
 public:
  void perform() override;
};

// The stack recorded when the calling thread last raised a kov::Exception.
class TExceptStackTrace : public TBaseStackTrace {
 public:
  void perform() override;
};

// Dialogs without a desktop: nothing is shown and the default is answered.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10
};
using TMsgDlgButtons = uint32_t;
inline constexpr int32_t mrOk = 1;
inline constexpr int32_t mrAll = 12;
int32_t DefMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                      int32_t HelpCtx, int32_t DefResult);
bool ShowServerMessage(const std::string& Title, const std::string& AMessage,
                       bool ShowNoMoreOption);

// The report of an unhandled exception of the main thread: the error log
// (when configured) receives a separator, the time, the details and every
// trace line as UTF-16LE; the log receives the trace lines when error
// logging is on.
void AppException(const std::exception& E);

// The text cut to at most AMaxUnits UTF-16 code units, never inside a
// character (a surrogate pair stays whole or goes).
std::string TruncateToUtf16Units(std::string_view AText, size_t AMaxUnits);
// A date-time in the short date and long time format of a locale's LC_TIME
// (D_FMT, a blank, T_FMT); ALocaleName empty: the process's settings
// (process_date_format.h), whose short date has a four-digit year.
std::string ShortDateLongTimeText(TDateTime AValue, const char* ALocaleName = "");
// The same, but the short date alone when the time is exactly midnight.
std::string DateTimeToStrText(TDateTime AValue, const char* ALocaleName = "");
// "Exception <class>: <message>" and the summary (details and up to ten
// trace lines) of the last report.
std::string ExceptionDetails();
std::string ExceptionDisplay();

// The handler of unhandled exceptions of the main thread, if any.
using TAppExceptionHandler = Callback<void(const std::exception& E)>;
void SetApplicationOnException(TAppExceptionHandler handler);
TAppExceptionHandler ApplicationOnException();

}  // namespace kov::core
