/*
 * Decides whether a booking change is allowed, and builds the matching answers for callers that
 * ask beforehand. VerifyBookingData raises at the first broken rule, while the TUserSecurity
 * methods return flags, a message or an SQL condition instead. The date rules all go through
 * TimeBasis, so "past" means the same in each of them. The last part loads the edit rule from the
 * settings and looks up its hours.
 */
#include "security/booking_rules.h"

#include <cmath>

#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/text/sql_text.h"
#include "platform/exception.h"
#include "security/user_security.h"

namespace kov::security {

namespace {

// Whole days or full date-times, as the settings say, with "now" cut the
// same way; a value is in the past when now is later.
class TimeBasis {
 public:
  explicit TimeBasis(const TBookingRuleSettings& settings)
      : dateOnly_(settings.UseDateOnlyForBkgHistEdit),
        now_(Cut(settings.Now ? *settings.Now : core::LocalNow())) {}

  // The whole part of a date-time is its day: by whole days 100.75 becomes 100, so a booking that
  // ended earlier today is not yet past.
  core::TDateTime Cut(core::TDateTime value) const { return dateOnly_ ? std::trunc(value) : value; }
  bool InPast(core::TDateTime value) const { return now_ > Cut(value); }

 private:
  // Must stay declared before now_: members are initialised in this order, and the constructor
  // calls Cut, which reads dateOnly_, to set now_.
  bool dateOnly_;
  core::TDateTime now_;
};

std::string CalcFieldName(const TBookingRuleSettings& settings, const std::string& roleName) {
  return settings.GetCalcFieldName ? settings.GetCalcFieldName(roleName) : roleName;
}

void AppendCondition(std::string& result, const std::string& condition) {
  if (!result.empty()) result += " AND ";
  result += condition;
}

}  // namespace

void VerifyBookingData(const IBookingEditData& NewBooking, const IBookingEditData* OldBooking,
                       const TUserSecurity& UserSecurity, const TBookingRuleSettings& Settings) {
  const TimeBasis time(Settings);
  const core::TDateTime start = NewBooking.getStartDate();
  const core::TDateTime end = NewBooking.getEndDate();

  // Both the old and the new resource must be the user's own, so a booking can neither be taken
  // from someone else nor handed to them.
  if (OldBooking != nullptr && !NewBooking.IsBrq() && UserSecurity.SchedEditOwn() &&
      (OldBooking->getResID() != UserSecurity.ResID() ||
       NewBooking.getResID() != UserSecurity.ResID()))
    throw Exception("You can only create/edit bookings for yourself");

  const bool skipPastRules = NewBooking.MakeBrq() && !Settings.ApplyHistBkgRuleToBrqs;
  if (!skipPastRules && UserSecurity.FuncEditHistBkg() == fnEditHistNo) {
    const bool stored = NewBooking.getID() != -1;
    // The end decides here, so a booking that has started but not yet ended gets past this line
    // and meets the narrower rules below.
    if (time.InPast(end)) throw Exception("You are not allowed to edit past bookings");
    if (!stored && time.InPast(start))
      throw Exception("You are not allowed to create a booking in the past");
    if (stored && OldBooking != nullptr) {
      const core::TDateTime origStart = OldBooking->OrigStart();
      // Once a booking has begun, its start, resource and job are fixed but its end may still
      // move. With today as 100 and a booking from 98 to 101, moving the end to 102 passes and
      // moving the start to 99 raises. The start is compared uncut, so a shift of an hour counts
      // as a change too.
      if (time.InPast(origStart)) {
        if (start != origStart)
          throw Exception("You are not allowed to change the Start Date of this booking");
        if (NewBooking.getResID() != OldBooking->OrigResID())
          throw Exception("You are not allowed to change the resource for this booking");
        if (NewBooking.getJobID() != OldBooking->OrigJobID())
          throw Exception("You are not allowed to change the job for this booking");
      }
      // A start already in the past was dealt with above, so this catches a future booking being
      // pulled back before now.
      if (start != origStart && time.InPast(start))
        throw Exception("You are not allowed to set the Start Date of this booking for the past");
    } else if (stored && time.InPast(start)) {
      throw Exception("Start Date cannot be before today");
    }
  }

  // A booking whose end equals its start passes.
  if (end < start) {
    // A same-day booking whose hours come from the diary keeps its times.
    if (std::trunc(start) == std::trunc(end) && !NewBooking.UseNonDiary()) return;
    throw Exception("Booking end have to be after booking start");
  }
  // Comes after the rules, so a broken rule is reported first; in demo mode a change that passes
  // them still ends in an exception.
  if (Settings.DemoMode)
    throw Exception(NewBooking.MakeBrq() ? "You have just made a booking request"
                                         : "You have just saved a booking");
}

// Two independent conditions must both hold: the right to schedule the resource and, for a ghost
// booking, the ghost right as well.
bool TUserSecurity::MayEditBookingOf(const IBookingEditData& Booking) const {
  const bool resourceAllowed =
      FuncScheduleEdit() == fnSchedEditAll || (SchedEditOwn() && Booking.getResID() == FResID);
  return resourceAllowed && (!Booking.IsGhost() || FuncGhostBkg() == fnEdit);
}

bool TUserSecurity::IsBookingEditable(const IBookingEditData* Booking,
                                      const TBookingRuleSettings& Settings) const {
  if (Booking == nullptr) return false;
  // Judged by the end date, so a booking still running does not need the history right.
  const bool pastAllowed =
      !TimeBasis(Settings).InPast(Booking->getEndDate()) || FuncEditHistBkg() == fnEditHistYes;
  bool allowed;
  if (Booking->IsBrq()) {
    allowed = FuncCreateBrq() == fnBrqAll ||
              (FuncCreateBrq() == fnBrqSelf && Booking->getResID() == FResID);
  } else {
    allowed = MayEditBookingOf(*Booking);
  }
  return pastAllowed && allowed;
}

// Works out separately whether the change can be made as a booking or as a request; Editable needs
// at least one of them and no bar on past dates. Message may be filled while Editable is true, as
// when only a request is possible, so callers must test Editable and not whether Message is empty.
TBkgEditableAction TUserSecurity::IsBkgEditableAction(const IBookingEditData& Booking,
                                                      const TBookingRuleSettings& Settings) const {
  TBkgEditableAction result;
  result.Editable = true;
  if (TimeBasis(Settings).InPast(Booking.getEndDate()) && FuncEditHistBkg() == fnEditHistNo) {
    result.Editable = false;
    result.Message = "You are not allowed to edit bookings in the past";
  }
  if (MayEditBookingOf(Booking) && !Booking.IsBrq()) {
    result.AsBooking = true;
    result.AsRequest = false;
  } else {
    result.Message = "You are not allowed to edit bookings for this resource";
    result.AsBooking = false;
    result.AsRequest = FuncCreateBrq() == fnBrqAll ||
                       (FuncCreateBrq() == fnBrqSelf && Booking.getResID() == FResID);
    if (!result.AsRequest)
      result.Message = "You are not allowed to edit booking requests for this resource";
  }
  result.Editable = result.Editable && (result.AsBooking || result.AsRequest);
  return result;
}

// Collects one condition for each right the user lacks and joins them with AND. An empty result
// means no restriction, which is also the answer for tables other than REN and TMR.
std::string TUserSecurity::GetFnvCondition(const std::string& TableCode,
                                           const TBookingRuleSettings& Settings) const {
  if (TableCode != "REN" && TableCode != "TMR") return "";
  std::string result;
  const std::string templateGroup = CalcFieldName(Settings, "IsTemplateGroup");
  if (TableCode == "REN") {
    if (!AllowBrqRequester())
      AppendCondition(result, "(REN_TBL != " + core::QuotedStr("BRQ") + ")");
    if (!AllowTeams()) AppendCondition(result, "(REN_TBL != " + core::QuotedStr("TMR") + ")");
    if (FuncTeamTemplateGroups() == fnNone)
      AppendCondition(result, "_FN(" + templateGroup + ", REN, REN) <> " + core::QuotedStr("Y"));
    if (!AllowShortlisting())
      AppendCondition(result, "_FN(" + CalcFieldName(Settings, "IsShortlistingREN") +
                                  ", REN, REN) <> " + core::QuotedStr("Y"));
  }
  // The outer CASE gives Y for rows that are not template groups, so these stay visible. A
  // template group gives Y only when its requester matches the user's own line, and N otherwise.
  // For TMR the column tested is TMR_REQUESTED_BY_RES_ID.
  if (FuncTeamTemplateVisibility() == fnSharedSelNo ||
      FuncTeamTemplateVisibility() == fnSharedSelOwn) {
    const std::string& t = TableCode;
    AppendCondition(result, "(CASE _FN(" + templateGroup + ", " + t + ", " + t + ") WHEN " +
                                core::QuotedStr("Y") + " THEN CASE WHEN (" + t +
                                "_REQUESTED_BY_RES_ID = _OWNLINE(RES.RES_ID)) THEN " +
                                core::QuotedStr("Y") + " ELSE " + core::QuotedStr("N") +
                                " END ELSE " + core::QuotedStr("Y") +
                                " END = " + core::QuotedStr("Y") + ")");
  }
  return result;
}

void TBkgEditRule::AddEditVal(const std::string& Value, int32_t Hours) {
  FBkgEditVals.push_back({Value, Hours});
}

int32_t TBkgEditRule::GetHours(const std::string& Value) const {
  for (const RBkgEditRuleVal& entry : FBkgEditVals)
    if (entry.Value == Value) return entry.Hours;
  return 0;
}

// Sets the field anew but appends the values, so Rule should start empty: after a second read into
// the same rule GetHours would still find the older entry first.
void ReadBkgEditRule(core::TCustomIniFile& Ini, TBkgEditRule& Rule) {
  static const std::string kSection = "BkgEditRule";
  Rule.FField = Ini.ReadString(kSection, "Field", "");
  for (int32_t n = 1;; ++n) {
    const std::string value = Ini.ReadString(kSection, "Value" + std::to_string(n), "");
    // A gap in the numbering ends the list: with Value1 and Value3 but no Value2, only Value1 is
    // read.
    if (value.empty()) break;
    const int32_t hours = Ini.ReadInteger(kSection, "Hours" + std::to_string(n), -1);
    // A skipped entry does not stop the loop, and hours of 0 are kept as a real entry.
    if (hours != -1) Rule.AddEditVal(value, hours);
  }
}

}  // namespace kov::security
