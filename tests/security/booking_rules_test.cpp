/*
 * Checks the booking edit rules against a fixed clock: which saves are refused and with what text,
 * whether a user may edit a booking, what condition limits the rows of a list, and how the edit
 * rule is read from settings. The first three tests are tables: a row changes a default booking,
 * MakeUser turns a User kind into granted rights, and a loop compares the outcome with the row.
 * Rights go from the fake session into TUserSecurity, while the rule settings go beside them as an
 * argument. Messages are compared as exact text, so a rewording in the rules has to be repeated
 * here.
 */
#include "security/booking_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/ini/mem_ini.h"
#include "functional_access_double.h"
#include "security/user_security.h"
#include "support/error_of.h"

namespace kov::security {
namespace {

using test::FakeFunctionalAccess;
using test_support::ErrorOf;
using test_support::kNoError;

// The user's own resource id: MakeUser builds the user with it and FakeBooking defaults to it, so
// a booking is the user's own until a row sets kOther.
constexpr int32_t kMe = 42;
constexpr int32_t kOther = 7;

// Now is Wednesday 2026-03-18 12:00; At(d, h) is d days from today at h:00.
const core::TDateTime kNow = core::EncodeDate(2026, 3, 18) + core::EncodeTime(12, 0, 0, 0);
// Whole days are added to the date and the hour to the time of day, so At(-1, 17) is yesterday at
// 17:00. At(0, 9) is earlier than kNow by three hours but falls on the same date, which the
// whole-day rows depend on.
core::TDateTime At(int days, int hour) {
  return core::EncodeDate(2026, 3, 18) + days + core::EncodeTime(hour, 0, 0, 0);
}

// The defaults form a stored booking from 9:00 to 17:00 tomorrow, with the original values equal
// to the current ones. A row that sets start, res or job without its orig twin therefore describes
// a change made by the user.
struct FakeBooking : IBookingEditData {
  int32_t id = 5;
  core::TDateTime start = At(1, 9), end = At(1, 17);
  int32_t res = kMe, job = 3;
  core::TDateTime origStart = At(1, 9);
  int32_t origRes = kMe, origJob = 3;
  bool makeBrq = false, isBrq = false, ghost = false, nonDiary = false;

  int32_t getID() const override { return id; }
  core::TDateTime getStartDate() const override { return start; }
  core::TDateTime getEndDate() const override { return end; }
  int32_t getResID() const override { return res; }
  int32_t getJobID() const override { return job; }
  core::TDateTime OrigStart() const override { return origStart; }
  int32_t OrigResID() const override { return origRes; }
  int32_t OrigJobID() const override { return origJob; }
  bool MakeBrq() const override { return makeBrq; }
  bool IsBrq() const override { return isBrq; }
  bool IsGhost() const override { return ghost; }
  bool UseNonDiary() const override { return nonDiary; }
};

// Users with their rights read from functional access.
enum class User { EditOwn, EditAll, EditAllAndPast, OwnWithRequestsForAll, GhostViewer };

// The grants must come before SetFuncAccess. The session is a local that ends with this function,
// so the returned user has to take its rights during that call.
std::unique_ptr<TUserSecurity> MakeUser(User kind) {
  FakeFunctionalAccess session;
  // GhostViewer gets EditAll here as well, so its refusal in the ghost row comes from the ghost
  // right and not from the schedule right.
  const char* edit =
      kind == User::EditOwn || kind == User::OwnWithRequestsForAll ? "EditOwn" : "EditAll";
  session.Grant("webScheduleEdit", "None,EditOwnBkgRule,EditOwn,EditAll", edit);
  session.Grant("kvaGhostBookings", "None,View,Edit", kind == User::GhostViewer ? "View" : "Edit");
  // The other kinds get no entry at all for this key, and the rows expect them to be refused past
  // bookings.
  if (kind == User::EditAllAndPast) session.Grant("webEditHistBkg", "No,Yes", "Yes");
  // EditAll, EditAllAndPast and GhostViewer receive no request right; the row "request without
  // request rights" relies on that.
  if (kind == User::OwnWithRequestsForAll)
    session.Grant("BKRQRequestResources", "None,Self,All", "All");
  if (kind == User::EditOwn) session.Grant("BKRQRequestResources", "None,Self,All", "Self");
  auto sec = std::make_unique<TUserSecurity>(kMe);
  sec->SetFuncAccess(&session);
  return sec;
}

// The defaults compare whole days and apply the past rule to requests too. Now is always kNow, so
// results do not depend on the day the tests run.
TBookingRuleSettings Settings(bool dateOnly = true, bool applyToBrqs = true, bool demo = false) {
  TBookingRuleSettings s;
  s.UseDateOnlyForBkgHistEdit = dateOnly;
  s.ApplyHistBkgRuleToBrqs = applyToBrqs;
  s.DemoMode = demo;
  s.Now = kNow;
  return s;
}

struct VerifyCase {
  const char* label;
  User user;
  FakeBooking booking;
  // Empty means that no old booking is passed, which the loop hands over as a null pointer.
  std::optional<FakeBooking> old;
  TBookingRuleSettings settings;
  const char* message;
};

// Lets a table row build its booking in one expression: a fresh default is changed in place by the
// callback and returned by value.
FakeBooking Booking(auto&& change) {
  FakeBooking b;
  change(b);
  return b;
}

TEST(BookingRules, VerifyBookingDataRaisesTheFirstBrokenRule) {
  const FakeBooking future;
  // Start and origStart move together, so the start counts as unchanged, and the end a week ahead
  // keeps the booking out of the past. Rows built on it then change a single field.
  const FakeBooking startedLastWeek = Booking([](FakeBooking& b) {
    b.start = b.origStart = At(-7, 9);
    b.end = At(7, 17);
  });
  const VerifyCase cases[] = {
      {"a future booking", User::EditAll, future, future, Settings(), kNoError},
      {"ended yesterday", User::EditAll, Booking([](FakeBooking& b) {
         // The start is in the past too, yet the expected text is the one about past bookings and
         // not "Start Date cannot be before today". This fixes the order: the end is judged first.
         b.start = At(-3, 9);
         b.end = At(-1, 17);
       }),
       std::nullopt, Settings(), "You are not allowed to edit past bookings"},
      {"ended yesterday, user may edit the past", User::EditAllAndPast, Booking([](FakeBooking& b) {
         // Same dates as the row before; the right to edit the past lifts the check on the start
         // as well as the one on the end.
         b.start = At(-3, 9);
         b.end = At(-1, 17);
       }),
       std::nullopt, Settings(), kNoError},
      {"ends this morning, whole days", User::EditAll, Booking([](FakeBooking& b) {
         // The end at 9:00 is before noon, but by whole days today is not before today, so the
         // booking is not past.
         b.start = At(0, 8);
         b.end = At(0, 9);
       }),
       std::nullopt, Settings(true), kNoError},
      {"ends this morning, date-times", User::EditAll, Booking([](FakeBooking& b) {
         // With date-times, 9:00 is less than 12:00 and the same booking is past.
         b.start = At(0, 8);
         b.end = At(0, 9);
       }),
       std::nullopt, Settings(false), "You are not allowed to edit past bookings"},
      {"started last week, start moved to yesterday", User::EditAll, Booking([&](FakeBooking& b) {
         // The start goes from seven days ago to one day ago while origStart stays. A booking that
         // has begun keeps its start, even though this user may edit all bookings.
         b = startedLastWeek;
         b.start = At(-1, 9);
       }),
       startedLastWeek, Settings(), "You are not allowed to change the Start Date of this booking"},
      {"started last week, resource changed", User::EditAll, Booking([&](FakeBooking& b) {
         b = startedLastWeek;
         // origRes is still kMe, so this is a change of resource; EditAll would allow kOther on a
         // booking that has not begun.
         b.res = kOther;
       }),
       startedLastWeek, Settings(), "You are not allowed to change the resource for this booking"},
      {"started last week, job changed", User::EditAll, Booking([&](FakeBooking& b) {
         b = startedLastWeek;
         b.job = 9;
       }),
       startedLastWeek, Settings(), "You are not allowed to change the job for this booking"},
      {"started last week, end moved", User::EditAll, Booking([&](FakeBooking& b) {
         b = startedLastWeek;
         // The end may still move, here from day 7 to day 9, after the booking has begun.
         b.end = At(9, 17);
       }),
       startedLastWeek, Settings(), kNoError},
      {"starts tomorrow, start moved to yesterday", User::EditAll, Booking([](FakeBooking& b) {
         // origStart is still tomorrow, so this booking had not begun. That selects the text about
         // setting a start in the past instead of the one about changing it.
         b.start = At(-1, 9);
         b.end = At(7, 17);
       }),
       future, Settings(),
       "You are not allowed to set the Start Date of this booking for the past"},
      {"stored, no old booking, start in the past", User::EditAll,
       Booking([](FakeBooking& b) { b.start = At(-1, 9); }), std::nullopt, Settings(),
       "Start Date cannot be before today"},
      {"new booking from yesterday", User::EditAll, Booking([](FakeBooking& b) {
         // An id of -1 makes the booking a new one. With the stored id 5, the same start gives the
         // text of the row above.
         b.id = -1;
         b.start = At(-1, 9);
       }),
       std::nullopt, Settings(), "You are not allowed to create a booking in the past"},
      {"new request from yesterday, rule kept for requests", User::EditAll,
       Booking([](FakeBooking& b) {
         b.id = -1;
         b.start = At(-1, 9);
         // Marks the save as making a request; the second argument of Settings then decides
         // whether the past rule applies to it.
         b.makeBrq = true;
       }),
       std::nullopt, Settings(true, true), "You are not allowed to create a booking in the past"},
      {"new request from yesterday, rule off for requests", User::EditAll,
       Booking([](FakeBooking& b) {
         b.id = -1;
         b.start = At(-1, 9);
         // Same request as above, but with ApplyHistBkgRuleToBrqs off the start of yesterday is
         // accepted.
         b.makeBrq = true;
       }),
       std::nullopt, Settings(true, false), kNoError},
      {"own-bookings user edits another resource", User::EditOwn,
       Booking([](FakeBooking& b) { b.res = kOther; }),
       Booking([](FakeBooking& b) { b.res = kOther; }), Settings(),
       "You can only create/edit bookings for yourself"},
      {"own-bookings user moves his booking to another resource", User::EditOwn,
       Booking([](FakeBooking& b) { b.res = kOther; }), future, Settings(),
       "You can only create/edit bookings for yourself"},
      {"own-bookings user edits another's booking request", User::EditOwn,
       Booking([](FakeBooking& b) {
         b.res = kOther;
         // Being a request lifts the own-bookings check in VerifyBookingData. IsBookingEditable
         // still refuses another's request to the same user, as the next test shows.
         b.isBrq = true;
       }),
       Booking([](FakeBooking& b) { b.res = kOther; }), Settings(), kNoError},
      {"same day, end before start, diary hours", User::EditAll, Booking([](FakeBooking& b) {
         b.start = At(1, 17);
         b.end = At(1, 9);
       }),
       std::nullopt, Settings(true, true, true), kNoError},
      {"same day, end before start, own hours", User::EditAll, Booking([](FakeBooking& b) {
         b.start = At(1, 17);
         b.end = At(1, 9);
         // With nonDiary set the hours count, so 17:00 to 9:00 on one day ends before it starts.
         b.nonDiary = true;
       }),
       std::nullopt, Settings(), "Booking end have to be after booking start"},
      {"end a day before start", User::EditAll, Booking([](FakeBooking& b) {
         // Here the dates themselves are reversed, day 2 to day 1, so the booking is refused
         // without nonDiary.
         b.start = At(2, 9);
         b.end = At(1, 17);
       }),
       std::nullopt, Settings(), "Booking end have to be after booking start"},
      {"demonstration: booking", User::EditAll, future, std::nullopt, Settings(true, true, true),
       "You have just saved a booking"},
      {"demonstration: request", User::EditAll, Booking([](FakeBooking& b) { b.makeBrq = true; }),
       std::nullopt, Settings(true, true, true), "You have just made a booking request"},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto user = MakeUser(c.user);
    // Points into the optional held by the row; the table outlives the loop, so the pointer stays
    // valid during the call.
    const FakeBooking* old = c.old ? &*c.old : nullptr;
    EXPECT_EQ(ErrorOf([&] { VerifyBookingData(c.booking, old, *user, c.settings); }), c.message);
  }
}

struct EditableCase {
  const char* label;
  User user;
  FakeBooking booking;
  bool editable;
};

TEST(BookingRules, IsBookingEditable) {
  // The past rows move the end to yesterday and leave the start tomorrow, which shows that the end
  // alone makes a booking past here. The last row shows that the right to edit all bookings does
  // not extend to requests.
  const EditableCase cases[] = {
      {"all: another's future booking", User::EditAll,
       Booking([](FakeBooking& b) { b.res = kOther; }), true},
      {"all: a past booking", User::EditAll, Booking([](FakeBooking& b) { b.end = At(-1, 9); }),
       false},
      {"all and past: a past booking", User::EditAllAndPast,
       Booking([](FakeBooking& b) { b.end = At(-1, 9); }), true},
      {"own: his booking", User::EditOwn, FakeBooking{}, true},
      {"own: another's booking", User::EditOwn, Booking([](FakeBooking& b) { b.res = kOther; }),
       false},
      {"ghost with edit right", User::EditAll, Booking([](FakeBooking& b) { b.ghost = true; }),
       true},
      {"ghost with view right", User::GhostViewer, Booking([](FakeBooking& b) { b.ghost = true; }),
       false},
      {"request for self: his", User::EditOwn, Booking([](FakeBooking& b) { b.isBrq = true; }),
       true},
      {"request for self: another's", User::EditOwn, Booking([](FakeBooking& b) {
         b.isBrq = true;
         b.res = kOther;
       }),
       false},
      {"request for all: another's", User::OwnWithRequestsForAll, Booking([](FakeBooking& b) {
         // The schedule right of this user is still EditOwn; a request is judged by the request
         // right, which is All here.
         b.isBrq = true;
         b.res = kOther;
       }),
       true},
      {"request without request rights", User::EditAll,
       Booking([](FakeBooking& b) { b.isBrq = true; }), false},
  };
  for (const EditableCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MakeUser(c.user)->IsBookingEditable(&c.booking, Settings()), c.editable);
  }
  // A null booking is not editable, even for a user who may edit all bookings.
  EXPECT_FALSE(MakeUser(User::EditAll)->IsBookingEditable(nullptr, Settings()));
}

struct ActionCase {
  const char* label;
  User user;
  FakeBooking booking;
  TBkgEditableAction expected;
};

TEST(BookingRules, IsBkgEditableAction) {
  // A message does not simply mean refusal: the user's own request has flags set and still expects
  // a text. That is why the flags and the message are checked separately.
  const ActionCase cases[] = {
      {"own future booking", User::EditOwn, FakeBooking{}, {true, true, false, ""}},
      {"own past booking",
       User::EditOwn,
       Booking([](FakeBooking& b) { b.end = At(-1, 9); }),
       {false, true, false, "You are not allowed to edit bookings in the past"}},
      {"another's past booking, requests for all",
       User::OwnWithRequestsForAll,
       Booking([](FakeBooking& b) {
         // The booking is past and belongs to another; the text about the resource wins over the
         // text about the past.
         b.end = At(-1, 9);
         b.res = kOther;
       }),
       {false, false, true, "You are not allowed to edit bookings for this resource"}},
      {"another's future booking, requests for self",
       User::EditOwn,
       Booking([](FakeBooking& b) { b.res = kOther; }),
       {false, false, false, "You are not allowed to edit booking requests for this resource"}},
      {"own booking request, requests for self",
       User::EditOwn,
       Booking([](FakeBooking& b) { b.isBrq = true; }),
       {true, false, true, "You are not allowed to edit bookings for this resource"}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TBkgEditableAction got = MakeUser(c.user)->IsBkgEditableAction(c.booking, Settings());
    EXPECT_EQ(got.Editable, c.expected.Editable);
    EXPECT_EQ(got.AsBooking, c.expected.AsBooking);
    EXPECT_EQ(got.AsRequest, c.expected.AsRequest);
    EXPECT_EQ(got.Message, c.expected.Message);
  }
}

TEST(BookingRules, RowConditionOfRequestLists) {
  TBookingRuleSettings settings = Settings();
  // Renames one calculated field and returns other names unchanged. The expected conditions
  // therefore contain CF_TPL, while IsShortlistingREN appears as it is.
  settings.GetCalcFieldName = [](const std::string& name) {
    return name == "IsTemplateGroup" ? std::string("CF_TPL") : name;
  };
  FakeFunctionalAccess nothing;
  TUserSecurity none(kMe);
  none.SetFuncAccess(&nothing);
  // Even a user without rights gets no condition for this list type; an empty string leaves the
  // rows unrestricted.
  EXPECT_EQ(none.GetFnvCondition("JOB", settings), "");
  // The CASE part lets a row that is not a template through with 'Y', and a template only when its
  // requester is the user's own line. The literals join into one string, so their spacing is part
  // of the check.
  EXPECT_EQ(none.GetFnvCondition("REN", settings),
            "(REN_TBL != 'BRQ') AND (REN_TBL != 'TMR') AND _FN(CF_TPL, REN, REN) <> 'Y' AND "
            "_FN(IsShortlistingREN, REN, REN) <> 'Y' AND (CASE _FN(CF_TPL, REN, REN) WHEN 'Y' "
            "THEN CASE WHEN (REN_REQUESTED_BY_RES_ID = _OWNLINE(RES.RES_ID)) THEN 'Y' ELSE 'N' "
            "END ELSE 'Y' END = 'Y')");
  EXPECT_EQ(none.GetFnvCondition("TMR", settings),
            "(CASE _FN(CF_TPL, TMR, TMR) WHEN 'Y' THEN CASE WHEN (TMR_REQUESTED_BY_RES_ID = "
            "_OWNLINE(RES.RES_ID)) THEN 'Y' ELSE 'N' END ELSE 'Y' END = 'Y')");

  FakeFunctionalAccess everything;
  everything.allAccess = true;
  TUserSecurity all(kMe);
  all.SetFuncAccess(&everything);
  EXPECT_EQ(all.GetFnvCondition("REN", settings), "");
  // These settings carry no GetCalcFieldName, and full access must still yield the empty
  // condition.
  EXPECT_EQ(all.GetFnvCondition("TMR", Settings()), "");
}

TEST(BookingRules, EditRuleFromTheSettings) {
  core::TMemIniFile ini("");
  // The numbered pairs cover the reading rules. A is kept with 24 hours, B is dropped for lack of
  // hours, C for its negative hours, and D is kept with 0. The empty Value5 ends the list, so E is
  // not read although its hours are valid.
  const std::pair<const char*, const char*> keys[] = {
      {"Field", "RES_GRADE"}, {"Value1", "A"},  {"Hours1", "24"}, {"Value2", "B"},
      {"Value3", "C"},        {"Hours3", "-1"}, {"Value4", "D"},  {"Hours4", "0"},
      {"Value5", ""},         {"Value6", "E"},  {"Hours6", "5"}};
  for (const auto& [key, value] : keys) ini.WriteString("BkgEditRule", key, value);
  TBkgEditRule rule;
  ReadBkgEditRule(ini, rule);
  EXPECT_EQ(rule.FField, "RES_GRADE");
  // An assertion, because the last check indexes the second entry.
  ASSERT_EQ(rule.FBkgEditVals.size(), 2u);
  // A repeated value does not override the first: A stays at 24 hours, not 99.
  rule.AddEditVal("A", 99);
  EXPECT_EQ(rule.GetHours("A"), 24);
  // Values match by exact letter case, and one that is not found gives 0.
  EXPECT_EQ(rule.GetHours("a"), 0);
  EXPECT_EQ(rule.GetHours("B"), 0);
  EXPECT_EQ(rule.GetHours("D"), 0);
  EXPECT_EQ(rule.GetHours("E"), 0);
  // GetHours gives 0 both for D and for an unknown value, so the entry itself is checked to prove
  // that D was kept.
  EXPECT_EQ(rule.FBkgEditVals[1].Value, "D");
}

}  // namespace
}  // namespace kov::security
