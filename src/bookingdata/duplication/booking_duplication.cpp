#include "bookingdata/duplication/booking_duplication.h"

#include <charconv>
#include <exception>
#include <memory>
#include <string>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/duplication/recurrence_walk.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookingdata/working_time/working_time.h"
#include "bookings/updater/booking_rule_view.h"
#include "core/time/calendar_dates.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "security/booking_rules.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"

namespace kov::bookingdata {

namespace {

using core::TDateTime;

bool PromptNonWorkingDaysSetting() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr && globals->FBkgDuplicationPromptNonWorkingDays;
}

bool IsWeekdayCode(int32_t ACode) { return ACode >= 0 && ACode <= 6; }

TDateTime TimeOfDay(TDateTime AValue) { return AValue - core::DateOf(AValue); }

// Through the session's in-memory resource table when it keeps one, else
// by reading the row.
bool ResourceExists(gateway::TGetDbData& AGateway, int32_t AResID) {
  if (schema::TMoveToDataSetPtr found = AGateway.GetTableDataFromMoveTo(AResID, "RES"))
    return !found->Eof();
  entity::TRowQuery query(read_support::RequireSession(AGateway), "RES",
                          "RES_ID = " + sql::IntegerParamMacro(AResID));
  const bool exists = !query.Open().Eof();
  query.Close();
  return exists;
}

void CheckResourcesExist(gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking) {
  if (ABooking.DuplicationOptions == nullptr) return;
  for (int32_t id : ABooking.DuplicationOptions->ResList()) {
    if (!ResourceExists(AGateway, id))
      throw Exception("Resource with id: " + std::to_string(id) +
                      " does not exist in the database");
  }
}

// The day pattern of the monthly n-th patterns and of yearly option 3.
void ValidateDayPattern(const gateway::TKovBookingDuplicationOptions& AOptions) {
  const std::string& code = AOptions.DayCode();
  const std::optional<int32_t> weekday = DuplicationNumber(code);
  if (weekday ? !IsWeekdayCode(*weekday)
              : code != gateway::DUP_DAY && code != gateway::DUP_WEEKDAY &&
                    code != gateway::DUP_WEEKEND_DAY)
    throw Exception("The duplication day \"" + code +
                    "\" is none of the weekday codes 0 to 6, \"day\", \"weekday\" and "
                    "\"weekend-day\"");
  const std::string& frequency = AOptions.Frequency();
  const std::optional<int32_t> nth = DuplicationNumber(frequency);
  if (frequency != "last" && (!nth || *nth < 1))
    throw Exception("The duplication frequency \"" + frequency +
                    "\" is neither a number of 1 or more nor \"last\"");
}

void RequireInterval(const gateway::TKovBookingDuplicationOptions& AOptions) {
  if (AOptions.BkgInterval() < 1)
    throw Exception("The duplication interval must be 1 or more, not " +
                    std::to_string(AOptions.BkgInterval()));
}

std::string NotAllowedText(gateway::TGetDbData& AGateway, int32_t AResID,
                           const std::string& AMessage) {
  std::string text = "You are not allowed to create a booking against Resource : " +
                     AGateway.GetNameFromID("RES", AResID);
  if (!AMessage.empty()) text += ". Message: " + AMessage;
  return text;
}

// One run over the copy record: the outputs are the caller's.
class TDuplicationRun {
 public:
  TDuplicationRun(gateway::TGetDbData& AGateway, TOwnTransaction& ATransaction,
                  const gateway::TKovBookingDuplicationOptions& AOptions,
                  gateway::TBookingData& ACopy, TDateTime ASourceStartTime,
                  bool AConfirmedMarkNonwork, bool AConfirmedCreateBrq, bool& ACreatedReq,
                  bool& ACanOnlyCreateReq, bool& AShowMarkNonWorkPrompt, int32_t& ABkgCount)
      : gateway_(AGateway),
        transaction_(ATransaction),
        options_(AOptions),
        copy_(ACopy),
        sourceResID_(ACopy.getResID()),
        sourceDay_(core::DateOf(ACopy.getStartDate())),
        startTime_(ASourceStartTime),
        endTime_(TimeOfDay(ACopy.getEndDate())),
        daySpan_(static_cast<int32_t>(core::DateOf(ACopy.getEndDate()) - sourceDay_)),
        confirmedMarkNonwork_(AConfirmedMarkNonwork),
        confirmedCreateBrq_(AConfirmedCreateBrq),
        createdReq_(ACreatedReq),
        canOnlyCreateReq_(ACanOnlyCreateReq),
        showMarkNonWorkPrompt_(AShowMarkNonWorkPrompt),
        bkgCount_(ABkgCount) {
    workingDays_ = GetWorkingDays(gateway_, sourceResID_, ACopy.getStartDate(), ACopy.getEndDate(),
                                  ACopy.NonWork);
  }

  // False when an occurrence ended the run (and its transaction).
  bool Run() {
    TRecurrenceWalk walk(options_);
    const auto write = [this](TDateTime ADate) { return WriteOccurrence(ADate); };
    const int32_t occurrences = options_.EndAfterOccurrences();
    if (occurrences != -1) {
      for (int32_t done = 0; done < occurrences; ++done)
        if (!walk.Step(write)) return false;
      return true;
    }
    const TDateTime lastDay = core::DateOf(options_.EndDate());
    do {
      if (!walk.Step(write)) return false;
    } while (lastDay >= walk.Current());
    return true;
  }

 private:
  // Ends the run: what was written is kept only when the run was complete
  // up to the end date.
  bool EndRun(bool AKeep) {
    if (AKeep)
      transaction_.Commit();
    else
      transaction_.Rollback();
    return false;
  }

  bool WriteOccurrence(TDateTime ADate) {
    const TDateTime start = core::DateOf(ADate) + startTime_;
    if (options_.EndAfterOccurrences() == -1 &&
        core::DateOf(start) > core::DateOf(options_.EndDate()))
      return EndRun(true);
    for (int32_t resID : options_.ResList()) {
      copy_.setResID(resID);
      copy_.setID(-1);
      copy_.setStartDate(start);
      if (resID == sourceResID_ && core::DateOf(start) == sourceDay_) continue;
      if (!MarkNonWork(resID, start)) return EndRun(false);
      copy_.setEndDate(EndDay(resID, start) + endTime_);
      if (!WriteCopy(resID)) return EndRun(false);
    }
    return true;
  }

  // False when the user must first be asked about non-working days.
  bool MarkNonWork(int32_t AResID, TDateTime AStart) {
    if (!PromptNonWorkingDaysSetting() || copy_.NonWork ||
        (showMarkNonWorkPrompt_ && !confirmedMarkNonwork_))
      return true;
    const TDateTime end = core::DateOf(AStart) + daySpan_;
    if (GetWorkingDays(gateway_, AResID, AStart, end, false) >= daySpan_ + 1) return true;
    if (confirmedMarkNonwork_) {
      copy_.NonWork = true;
      return true;
    }
    showMarkNonWorkPrompt_ = true;
    return false;
  }

  TDateTime EndDay(int32_t AResID, TDateTime AStart) {
    const TDateTime spanEnd = core::DateOf(AStart) + daySpan_;
    if (copy_.UseNonDiary) return spanEnd;
    const TDateTime reached =
        core::DateOf(GetBkgEndDate(gateway_, AStart, workingDays_, AResID, copy_.NonWork));
    if (IsWorkingDay(gateway_, AResID, AStart, copy_.NonWork) ||
        IsWorkingDay(gateway_, AResID, reached, copy_.NonWork))
      return reached;
    if (GetWorkingDays(gateway_, AResID, AStart, reached, false) == 0) return spanEnd;
    return reached;
  }

  // False when the copy could only be requested and that was not confirmed.
  bool WriteCopy(int32_t AResID) {
    security::TUserSecurity& sec = RequireUserSec(gateway_);
    const bookings::TBookingRuleView view(copy_);
    const security::TBookingRuleSettings settings = bookings::BookingRuleSettings();
    security::VerifyBookingData(view, nullptr, sec, settings);
    const security::TBkgEditableAction action = sec.IsBkgEditableAction(view, settings);
    if (!action.Editable) throw Exception(NotAllowedText(gateway_, AResID, action.Message));
    if (copy_.IsBrq && action.AsRequest) {
      RaiseBookingRequest(gateway_, copy_, "", 0);
    } else if (action.AsBooking && !copy_.IsBrq) {
      bool created = false;
      bool canOnly = false;
      CreateBooking(gateway_, copy_, confirmedCreateBrq_, created, canOnly, 0);
      if (canOnly) {
        canOnlyCreateReq_ = true;
        return false;
      }
      if (created) createdReq_ = true;
    } else if (action.AsRequest && !copy_.IsGhost) {
      if (!confirmedCreateBrq_) {
        canOnlyCreateReq_ = true;
        return false;
      }
      RaiseBookingRequest(gateway_, copy_, "", 0);
      createdReq_ = true;
    } else {
      throw Exception(NotAllowedText(gateway_, AResID, action.Message));
    }
    ++bkgCount_;
    return true;
  }

  gateway::TGetDbData& gateway_;
  TOwnTransaction& transaction_;
  const gateway::TKovBookingDuplicationOptions& options_;
  gateway::TBookingData& copy_;
  const int32_t sourceResID_;
  const TDateTime sourceDay_;
  const TDateTime startTime_;
  const TDateTime endTime_;
  const int32_t daySpan_;
  int32_t workingDays_ = 0;
  const bool confirmedMarkNonwork_;
  const bool confirmedCreateBrq_;
  bool& createdReq_;
  bool& canOnlyCreateReq_;
  bool& showMarkNonWorkPrompt_;
  int32_t& bkgCount_;
};

}  // namespace

std::optional<int32_t> DuplicationNumber(const std::string& AText) {
  int32_t value = 0;
  const char* end = AText.data() + AText.size();
  const auto [at, error] = std::from_chars(AText.data(), end, value);
  if (AText.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

void ValidateDuplicationOptions(const gateway::TKovBookingDuplicationOptions& AOptions) {
  if (AOptions.ResList().empty()) throw Exception("No resource is selected for the duplication");
  switch (AOptions.DuplicationMode()) {
    case gateway::bdWeekly:
      if (AOptions.WeekDays().empty())
        throw Exception("No weekday is selected for the weekly duplication");
      for (int32_t code : AOptions.WeekDays())
        if (!IsWeekdayCode(code))
          throw Exception("The weekday code " + std::to_string(code) +
                          " is none of 0 (Sunday) to 6 (Saturday)");
      RequireInterval(AOptions);
      break;
    case gateway::bdMonthly:
      if (!AOptions.Frequency().empty()) ValidateDayPattern(AOptions);
      RequireInterval(AOptions);
      break;
    case gateway::bdYearly:
      if (AOptions.DateOption() == 1 || AOptions.DateOption() == 2) {
        RequireInterval(AOptions);
      } else if (AOptions.DateOption() == 3) {
        if (AOptions.MonthCode() != -1 && (AOptions.MonthCode() < 1 || AOptions.MonthCode() > 12))
          throw Exception("The duplication month " + std::to_string(AOptions.MonthCode()) +
                          " is none of 1 to 12");
        ValidateDayPattern(AOptions);
      } else {
        throw Exception("No yearly option is selected");
      }
      break;
  }
}

void DuplicateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool AConfirmedMarkNonwork, bool AConfirmedCreateBrq, bool& ACreatedReq,
                      bool& ACanOnlyCreateReq, bool& AShowMarkNonWorkPrompt, int32_t& ABkgCount) {
  try {
    TOwnTransaction transaction(AGateway);
    ABkgCount = 0;
    CheckResourcesExist(AGateway, ABooking);
    const gateway::TKovBookingDuplicationOptions* options = ABooking.DuplicationOptions.get();
    if (options == nullptr || !options->Enabled()) {
      transaction.Commit();
      return;
    }
    ValidateDuplicationOptions(*options);
    std::unique_ptr<gateway::TBookingData> copy = GetBooking(AGateway, ABooking.getID(), true);
    if (copy == nullptr) {
      transaction.Commit();
      return;
    }
    TDuplicationRun run(AGateway, transaction, *options, *copy, TimeOfDay(ABooking.getStartDate()),
                        AConfirmedMarkNonwork, AConfirmedCreateBrq, ACreatedReq, ACanOnlyCreateReq,
                        AShowMarkNonWorkPrompt, ABkgCount);
    if (run.Run()) transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

}  // namespace kov::bookingdata
