// Reading the roll-forward's request and dialog XML, checking its choices
// and moving bookings: the texts the browser sends, and what is made of
// them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookings/rollforward/roll_forward.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "gateway/records/booking_data.h"

namespace kov::bookings::roll_forward_test {

using demo_dates::At;

// Feeds hand-written XML and booking records to the roll-forward's parsing, checking and
// date-moving functions, with no session or database. Dialog builds the dialog text with a fixed
// source range of 1 to 3 March 2027 and, by default, 8 March as destination. The dialog test
// parses that text directly; the request test wraps it in a request, gets it back as text from the
// request parser and hands it to the dialog parser. The remaining tests call the helpers on plain
// values.
std::string Dialog(const std::string& opt, const std::string& createOpt, const std::string& mode,
                   const std::string& dest = "<dest_day>8</dest_day><dest_month>3</dest_month>"
                                             "<dest_year>2027</dest_year>") {
  return "<rfwdDialog><rFwdOpt>" + opt +
         "</rFwdOpt><dateRange><start_day>1</start_day><start_month>3</start_month><start_year>2027"
         "</start_year><end_day>3</end_day><end_month>3</end_month><end_year>2027</end_year>"
         "</dateRange><destDate>" + dest + "</destDate><createBkgOpt>" + createOpt +
         "</createBkgOpt><dialogMode>" + mode + "</dialogMode></rfwdDialog>";
}

TEST(RollForwardXml, TheDialogIsReadOrRefused) {
  struct Case {
    const char* what;
    std::string xml;
    bool read;
    TRollForwardOption option;
    std::vector<int32_t> ids;
    TCreateBookingOption create;
    TRollForwardDialogMode mode;
  };
  // The val element picks the option (0 selected, 1 all visible, 2 specific) and createBkgOpt the
  // kind of copy (0 live, 1 ghost, 2 booking request). In the third row the ids 4, -3 and 5,
  // spread over two hist elements, come out as {4, 5}: a negative id is dropped without refusing
  // the dialog.
  const Case cases[] = {
      {"selected, one id, resource mode", Dialog("<val>0</val><spec><hist><id>12</id></hist></spec>", "0", "1"),
       true, rfwdSelected, {12}, cboLive, dmResource},
      {"TRUE in capitals with blanks is resource mode", Dialog("<val>1</val>", "1", "  TRUE "), true,
       rfwdAllVisible, {}, cboGhost, dmResource},
      {"false is jobs mode; negative ids are left out",
       Dialog("<val>2</val><spec><hist><id>4</id><id>-3</id></hist><hist><id>5</id></hist></spec>",
              "2", "false"),
       true, rfwdSpecific, {4, 5}, cboBkgRequest, dmJobs},
      {"a dialog mode of yes", Dialog("<val>1</val>", "0", "yes"), false, rfwdAllVisible, {}, cboLive,
       dmNone},
      {"create option 3", Dialog("<val>1</val>", "3", "1"), false, rfwdAllVisible, {}, cboNone, dmNone},
      {"another top element", "<dialog/>", false, rfwdNone, {}, cboNone, dmNone},
      {"no XML", "not xml <", false, rfwdNone, {}, cboNone, dmNone},
      {"a document type declaration is not read",
       "<!DOCTYPE rfwdDialog [<!ENTITY x \"1\">]><rfwdDialog><dialogMode>&x;</dialogMode></rfwdDialog>",
       false, rfwdNone, {}, cboNone, dmNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRollForwardOption option;
    TResJobIdsArr ids;
    core::TDateTime rs, re, dest;
    TCreateBookingOption create;
    TRollForwardDialogMode mode;
    EXPECT_EQ(GetRollForwardOptionsDialogFromXml(c.xml, option, ids, rs, re, dest, create, mode),
              c.read);
    // The outputs are compared only for an accepted dialog, so the option, ids, create and mode
    // values in the refused rows are never checked.
    if (!c.read) continue;
    EXPECT_EQ(option, c.option);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(create, c.create);
    EXPECT_EQ(mode, c.mode);
    // These dates are the ones fixed in Dialog; a row that passes its own destination would need
    // its own expected date here.
    EXPECT_EQ(rs, At("2027-03-01"));
    EXPECT_EQ(re, At("2027-03-03"));
    EXPECT_EQ(dest, At("2027-03-08"));
  }
}

// The text repeated n times.
std::string Repeated(const std::string& text, int n) {
  std::string out;
  // Reserving the full length first avoids regrowing the string over many thousands of repeats. n
  // must not be negative, as the cast would turn it into a huge length.
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(RollForwardXml, TheRequestIsReadOrRefused) {
  struct Case {
    const char* what;
    std::string xml;
    bool read;
  };
  const std::string dialog = Dialog("<val>1</val>", "0", "1");
  // The last two rows are sized on purpose. The nested one has 100000 tags of 3 and 100000 of 4
  // characters, about 700000 in all, so it stays below one mebibyte (1048576). The long list has
  // 60000 entries of 22 characters, 1320000 in all, and its ids are valid in themselves, which
  // leaves the size as the ground for refusal.
  const Case cases[] = {
      {"complete", "<xml><startDate>1/3/2027</startDate><endDate>31/3/2027</endDate>"
                   "<visibleResJobList><resJobId>1</resJobId><resJobId>3</resJobId>"
                   "</visibleResJobList>" + dialog + "</xml>",
       true},
      {"an id below 0", "<xml><visibleResJobList><resJobId>-1</resJobId></visibleResJobList></xml>",
       false},
      {"a list without ids", "<xml><visibleResJobList/></xml>", false},
      {"another child in the list", "<xml><visibleResJobList><id>1</id></visibleResJobList></xml>",
       false},
      {"a date that is none", "<xml><startDate>31/2/x</startDate></xml>", false},
      {"another top element", "<request/>", false},
      {"empty", "", false},
      // What a hostile browser may send: a DTD whose entity would stand for
      // an id, elements nested deeper than the parser follows, and a text
      // beyond the size of a request (one mebibyte).
      {"a DTD", "<!DOCTYPE xml [<!ENTITY id \"1\">]><xml><visibleResJobList><resJobId>&id;"
                "</resJobId></visibleResJobList></xml>",
       false},
      {"nesting without end", "<xml>" + Repeated("<a>", 100000) + Repeated("</a>", 100000) + "</xml>",
       false},
      {"a text beyond the request size",
       "<xml><visibleResJobList>" + Repeated("<resJobId>1</resJobId>", 60000) +
           "</visibleResJobList></xml>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::TDateTime start, end;
    TResJobIdsArr ids;
    std::string dialogXml, error;
    EXPECT_EQ(ParseRollForwardRequestXml(c.xml, start, end, ids, dialogXml, error), c.read);
    // Whatever the cause of a refusal, the caller gets the same text; an accepted request leaves
    // the error empty.
    EXPECT_EQ(error, c.read ? "" : kIncorrectRollForwardXmlText);
    // Only the "complete" row gets past this point, so the dates and ids below are that row's;
    // another accepted row would have to carry the same ones.
    if (!c.read) continue;
    EXPECT_EQ(start, At("2027-03-01"));
    EXPECT_EQ(end, At("2027-03-31"));
    EXPECT_EQ(ids, (TResJobIdsArr{1, 3}));
    TRollForwardOption option;
    TResJobIdsArr chosen;
    core::TDateTime rs, re, dest;
    TCreateBookingOption create;
    TRollForwardDialogMode mode;
    // The dialog must come out of the request as XML that the dialog parser accepts by itself; its
    // values are checked in the test above.
    EXPECT_TRUE(
        GetRollForwardOptionsDialogFromXml(dialogXml, option, chosen, rs, re, dest, create, mode));
  }
}

TEST(RollForwardHelper, ChoicesDatesAndLiveness) {
  std::string msg;
  // Two ids are refused where one selected id is expected, and the message says Job because the
  // mode is dmJobs. The three numbers after the ids are dates, where 1 is simply some date and 0
  // means none was chosen.
  EXPECT_FALSE(TRollForwardHelper::CheckRollForwardParams(rfwdSelected, {1, 2}, 1, 1, 1, cboLive,
                                                          dmJobs, msg));
  EXPECT_EQ(msg, "Internal error - Selected Job id is not sent to server.");
  EXPECT_FALSE(TRollForwardHelper::CheckRollForwardParams(rfwdSpecific, {}, 1, 1, 1, cboLive,
                                                          dmResource, msg));
  EXPECT_EQ(msg, "No specific Resources selected.");
  EXPECT_FALSE(
      TRollForwardHelper::CheckRollForwardParams(rfwdAllVisible, {}, 1, 1, 0, cboLive, dmResource, msg));
  EXPECT_EQ(msg, "Destination date not selected.");
  // msg still holds the destination text from the call before, so the empty text expected next
  // shows that a passing check clears it.
  EXPECT_TRUE(
      TRollForwardHelper::CheckRollForwardParams(rfwdAllVisible, {}, 1, 1, 1, cboGhost, dmJobs, msg));
  EXPECT_EQ(msg, "");

  gateway::TBookingData b(1, 2, At("2027-03-03 10:00"), At("2027-03-04 12:00"));
  b.setID(5);
  // The booking moves by the distance between the two dates, here 7 days: 3 March 10:00 becomes 10
  // March 10:00, with time of day and length kept. The id turns from 5 to -1, so the copy no
  // longer carries the original's id.
  TRollForwardHelper::SetNewBookingDateAndIdParams(b, At("2027-03-01"), At("2027-03-08"));
  EXPECT_EQ(b.getID(), -1);
  EXPECT_EQ(core::DateTimeToText(b.getStartDate()), core::DateTimeToText(At("2027-03-10 10:00")));
  EXPECT_EQ(core::DateTimeToText(b.getEndDate()), core::DateTimeToText(At("2027-03-11 12:00")));
  // With the dates swapped the same booking, already moved, goes 7 days back to where it began.
  TRollForwardHelper::SetNewBookingDateAndIdParams(b, At("2027-03-08"), At("2027-03-01"));
  EXPECT_EQ(core::DateTimeToText(b.getStartDate()), core::DateTimeToText(At("2027-03-03 10:00")));

  // The second pair of dates encloses the first here; in the next call it begins the day after the
  // first pair ends, and the answer turns false.
  EXPECT_TRUE(TRollForwardHelper::BookingInDateRange(At("2027-03-01"), At("2027-03-03"),
                                                     At("2027-02-28"), At("2027-03-05")));
  EXPECT_FALSE(TRollForwardHelper::BookingInDateRange(At("2027-03-01"), At("2027-03-03"),
                                                      At("2027-03-04"), At("2027-03-05")));
  // Nothing but Status changes between the two calls, so it alone turns the answer.
  b.Status = "S";
  EXPECT_FALSE(TRollForwardHelper::BookingIsLive(b));
  b.Status = "P";
  EXPECT_TRUE(TRollForwardHelper::BookingIsLive(b));

  EXPECT_EQ(TRollForwardMsgHelper::BookingsSuccessfullyRolledForward(1, cboGhost),
            "1 booking rolled forward as Ghost.");
}

TEST(RollForwardReqParams, OnlyResourceModeReadsIds) {
  TRollForwardReqParams jobs("2", "<x><hist><id>3</id></hist></x>", "false");
  EXPECT_FALSE(jobs.DialogInResMode());
  EXPECT_FALSE(jobs.MoreThanCurrentResInArr(3));
  TRollForwardReqParams own("2", "<x><hist><id>3</id></hist></x>", "TRUE");
  EXPECT_TRUE(own.DialogInResMode());
  // The list holds just id 3. With 3 as the current resource nothing else is left in it, with 4
  // there is another one, and -1 answers false although 3 differs from it.
  EXPECT_FALSE(own.MoreThanCurrentResInArr(3));
  EXPECT_TRUE(own.MoreThanCurrentResInArr(4));
  EXPECT_FALSE(own.MoreThanCurrentResInArr(-1));
}

}  // namespace kov::bookings::roll_forward_test
