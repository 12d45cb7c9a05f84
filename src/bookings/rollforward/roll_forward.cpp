/*
 * Turns the browser's roll-forward XML into bookings moved to another date.
 * ParseRollForwardRequestXml splits the outer request and hands back the dialog part as text;
 * RollForwardExecute parses that text, checks the choices, and then picks, shifts, verifies and
 * stores the bookings one at a time through the caller's callbacks. The two XML readers reset
 * their outputs first, so a choice left out stays at its "none" value, and CheckRollForwardParams
 * turns such a gap into a message. Ids taken from the XML go through RefuseUnreadableIds before a
 * caller looks up bookings with them.
 */
#include "bookings/rollforward/roll_forward.h"

#include <cmath>
#include <exception>
#include <set>
#include <string>

#include "bookings/diary/diary_model.h"
#include "bookings/updater/booking_rule_view.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_helpers.h"
#include "database/session.h"
#include "entity/store/row_query.h"
#include "gateway/kvp_common.h"
#include "gateway/records/booking_data.h"
#include "gateway/text_numbers.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "security/booking_rules.h"

namespace kov::bookings {

namespace {

// The top element of a text from the browser, read with the XML helpers'
// limits and without a DTD; none when it is empty or does not parse.
core::IXMLNodePtr TopOf(const std::string& xml) {
  if (core::Trim(xml).empty()) return nullptr;
  try {
    return core::GetTopNodeFromXml(xml);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Text, comments and other non-element nodes are dropped, so whitespace between tags never reaches
// the callers. A null node gives an empty list, which lets callers loop over the result without a
// check.
std::vector<core::IXMLNodePtr> Elements(const core::IXMLNodePtr& node) {
  std::vector<core::IXMLNodePtr> result;
  core::IXMLNodeListPtr children = node ? node->ChildNodes() : nullptr;
  for (int32_t i = 0; children && i < children->GetCount(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (child && child->GetNodeType() == core::ntElement) result.push_back(child);
  }
  return result;
}

// Gives -1 for a null node and for text that is no 32-bit number. The text "-1" gives the same
// result, so callers treat a negative value as "not there".
int32_t IntOf(const core::IXMLNodePtr& node) {
  int32_t value = -1;
  if (!node || !gateway::TryTextToInt32(std::string(core::Trim(node->NodeValAsString())), value))
    return -1;
  return value;
}

// The first child with the name decides, and later ones are ignored. A missing child gives -1,
// just like an unreadable one.
int32_t ChildInt(const core::IXMLNodePtr& node, const char* name) {
  for (const core::IXMLNodePtr& child : Elements(node))
    if (child->GetNodeName() == name) return IntOf(child);
  return -1;
}

// The date of "d/m/y"; false when it does not convert to a date above 0.
bool DateOf(const std::string& text, core::TDateTime& date) {
  try {
    date = gateway::TKvpCommon::StrToDate(std::string(core::Trim(text)), "d/m/y", "/");
    return date > 0;
  } catch (const std::exception&) {
    // The failed conversion assigned nothing, so the caller's variable is set to 0, the value that
    // stands for "no date" here.
    date = 0;
    return false;
  }
}

// Refuses the -1 that ChildInt gives for a missing part before it can get into the text. Day 5,
// month 3, year 2024 becomes "5/3/2024" and goes through the same conversion as the request's own
// dates. On such a refusal the date is left as the caller set it.
bool DateOfParts(int32_t day, int32_t month, int32_t year, core::TDateTime& date) {
  if (day < 0 || month < 0 || year < 0) return false;
  return DateOf(std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year),
                date);
}

// Each message passes its own wording, plural or singular; without a mode the noun is empty.
std::string ModeNoun(TRollForwardDialogMode mode, const char* resource, const char* job) {
  return mode == dmResource ? resource : mode == dmJobs ? job : "";
}


}  // namespace

// ---- messages

std::string TRollForwardMsgHelper::NoBookingsSelected() {
  return "There are no bookings to be rolled forward.";
}
std::string TRollForwardMsgHelper::UnexpectedErrorWhenCreatingBookings(const std::string& message) {
  return "Unexpected error during booking creation process. Not all bookings created. " + message;
}
std::string TRollForwardMsgHelper::BookingsSuccessfullyRolledForward(int32_t count,
                                                                     TCreateBookingOption option) {
  // The sentence follows the count and the option: 1 with cboGhost gives "1 booking rolled forward
  // as Ghost.", and 0 with cboLive gives "0 bookings rolled forward as Live."
  const char* kind = option == cboLive          ? "Live"
                     : option == cboGhost       ? "Ghost"
                     : option == cboBkgRequest ? "Booking request"
                                                : "";
  return std::to_string(count) + (count == 1 ? " booking" : " bookings") +
         " rolled forward as " + kind + ".";
}
std::string TRollForwardMsgHelper::IncorrectDialogMode() {
  return "Internal error - dialog mode not sent to server.";
}
std::string TRollForwardMsgHelper::IncorrectRollForwardOption() {
  return "Roll forward option not set.";
}
std::string TRollForwardMsgHelper::IncorrectSpecificOptions(TRollForwardDialogMode mode) {
  return "No specific " + ModeNoun(mode, "Resources", "Jobs") + " selected.";
}
std::string TRollForwardMsgHelper::IncorrectSelectedOptionValue(TRollForwardDialogMode mode) {
  return "Internal error - Selected " + ModeNoun(mode, "Resource", "Job") +
         " id is not sent to server.";
}
std::string TRollForwardMsgHelper::IncorrectDateRangeStartDate() {
  return "Date range start date not selected.";
}
std::string TRollForwardMsgHelper::IncorrectDateRangeEndDate() {
  return "Date range end date not selected.";
}
std::string TRollForwardMsgHelper::IncorrectDestinationDate() {
  return "Destination date not selected.";
}
std::string TRollForwardMsgHelper::IncorrectCreateBookingOption() {
  return "Create booking option not selected.";
}

// ---- the request XML

bool ParseRollForwardRequestXml(const std::string& xml, core::TDateTime& startDate,
                                core::TDateTime& endDate, TResJobIdsArr& resJobIds,
                                std::string& rollForwardDialogXml, std::string& errorMessage) {
  // Clears what an earlier call may have left. Elements that the XML omits are no error here: a
  // request without startDate passes with the date still 0.
  startDate = endDate = 0;
  resJobIds.clear();
  rollForwardDialogXml.clear();
  errorMessage.clear();
  core::IXMLNodePtr top = TopOf(xml);
  bool ok = top && top->GetNodeName() == "xml";
  // With a wrong or missing top element the loop gets an empty list, so control falls through to
  // the error message below.
  for (const core::IXMLNodePtr& child : ok ? Elements(top) : std::vector<core::IXMLNodePtr>{}) {
    const std::string name = child->GetNodeName();
    if (name == "startDate") {
      ok = DateOf(child->NodeValAsString(), startDate);
    } else if (name == "endDate") {
      ok = DateOf(child->NodeValAsString(), endDate);
    } else if (name == "visibleResJobList") {
      // A repeated list replaces the earlier one instead of adding to it.
      resJobIds.clear();
      const std::vector<core::IXMLNodePtr> ids = Elements(child);
      // A list that is present but empty is refused, while a request without the list element is
      // accepted.
      ok = !ids.empty();
      for (const core::IXMLNodePtr& id : ids) {
        const int32_t value = IntOf(id);
        // One bad entry refuses the whole request, unlike the dialog's ids, where unreadable ones
        // are skipped. The ids read before it stay in resJobIds, so the result counts only when
        // the function returns true.
        if (id->GetNodeName() != "resJobId" || value < 0) {
          ok = false;
          break;
        }
        resJobIds.push_back(value);
      }
    } else if (name == "rfwdDialog") {
      // The dialog is kept as XML text and not interpreted here; an error inside it shows up
      // later, when RollForwardExecute reads it.
      rollForwardDialogXml = child->GetXML();
    }
    if (!ok) break;
  }
  if (!ok) errorMessage = kIncorrectRollForwardXmlText;
  return ok;
}

// ---- the dialog XML

bool GetRollForwardOptionsDialogFromXml(const std::string& xml, TRollForwardOption& option,
                                        TResJobIdsArr& specificIds,
                                        core::TDateTime& dateRangeStart,
                                        core::TDateTime& dateRangeEnd,
                                        core::TDateTime& destinationDate,
                                        TCreateBookingOption& createOption,
                                        TRollForwardDialogMode& dialogMode) {
  // Every output gets its "none" value before the first return, so callers may pass uninitialised
  // variables.
  option = rfwdNone;
  specificIds.clear();
  dateRangeStart = dateRangeEnd = destinationDate = 0;
  createOption = cboNone;
  dialogMode = dmNone;
  core::IXMLNodePtr top = TopOf(xml);
  if (!top || top->GetNodeName() != "rfwdDialog") return false;
  for (const core::IXMLNodePtr& child : Elements(top)) {
    const std::string name = child->GetNodeName();
    bool ok = true;
    if (name == "rFwdOpt") {
      // Ids belong to the option element they came with, so a second rFwdOpt starts a new list.
      specificIds.clear();
      const int32_t val = ChildInt(child, "val");
      // An unknown or missing val becomes rfwdNone without failing the parse, so that
      // CheckRollForwardParams can answer with its message about the option. An unknown
      // createBkgOpt, by contrast, fails the parse below.
      option = val == 0 ? rfwdSelected : val == 1 ? rfwdAllVisible : val == 2 ? rfwdSpecific : rfwdNone;
      // The ids lie at spec/hist/id below the option. Entries that are no number or are negative
      // are skipped: 4, x and 9 give {4, 9}.
      for (const core::IXMLNodePtr& spec : Elements(child)) {
        if (spec->GetNodeName() != "spec") continue;
        for (const core::IXMLNodePtr& hist : Elements(spec)) {
          if (hist->GetNodeName() != "hist") continue;
          for (const core::IXMLNodePtr& id : Elements(hist))
            if (id->GetNodeName() == "id" && IntOf(id) >= 0) specificIds.push_back(IntOf(id));
        }
      }
    } else if (name == "dateRange") {
      // The end is read only after the start has converted; otherwise it keeps its 0 and the
      // function returns false.
      ok = DateOfParts(ChildInt(child, "start_day"), ChildInt(child, "start_month"),
                       ChildInt(child, "start_year"), dateRangeStart) &&
           DateOfParts(ChildInt(child, "end_day"), ChildInt(child, "end_month"),
                       ChildInt(child, "end_year"), dateRangeEnd);
    } else if (name == "destDate") {
      ok = DateOfParts(ChildInt(child, "dest_day"), ChildInt(child, "dest_month"),
                       ChildInt(child, "dest_year"), destinationDate);
    } else if (name == "createBkgOpt") {
      const int32_t val = IntOf(child);
      createOption = val == 0 ? cboLive : val == 1 ? cboGhost : val == 2 ? cboBkgRequest : cboNone;
      ok = createOption != cboNone;
    } else if (name == "dialogMode") {
      const std::string text(core::Trim(child->NodeValAsString()));
      // The mode arrives as a flag, either a digit or a word: 1 or true means resources, 0 or
      // false means jobs. Other text fails the parse, while a missing element leaves dmNone for
      // CheckRollForwardParams to report.
      if (text == "1" || core::SameText(text, "true")) {
        dialogMode = dmResource;
      } else if (text == "0" || core::SameText(text, "false")) {
        dialogMode = dmJobs;
      } else {
        ok = false;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// ---- the helper

bool TRollForwardHelper::BookingInDateRange(core::TDateTime rangeStart, core::TDateTime rangeEnd,
                                            core::TDateTime bookingStart,
                                            core::TDateTime bookingEnd) {
  const int64_t rs = WholeDay(rangeStart), re = WholeDay(rangeEnd);
  const int64_t bs = WholeDay(bookingStart), be = WholeDay(bookingEnd);
  // The third test catches a booking with both edges outside the range. For a range of days 10 to
  // 14, a booking on days 8 to 10 matches by its end, one on 9 to 20 only by covering the range,
  // and one on 15 to 16 not at all.
  return (bs >= rs && bs <= re) || (be >= rs && be <= re) || (bs <= rs && be >= re);
}

bool TRollForwardHelper::BookingIsLive(const gateway::TBookingData& booking) {
  return !booking.IsGhost && !booking.IsBrq && booking.Status != "S";
}

// The mode decides which id of the booking is compared; with dmNone nothing matches.
bool TRollForwardHelper::CheckResJobId(int32_t id, const gateway::TBookingData& booking,
                                       TRollForwardDialogMode mode) {
  if (mode == dmResource) return id == booking.getResID();
  if (mode == dmJobs) return id == booking.getJobID();
  return false;
}

void TRollForwardHelper::SetNewBookingDateAndIdParams(gateway::TBookingData& booking,
                                                      core::TDateTime rangeStart,
                                                      core::TDateTime destination) {
  booking.setID(-1);
  // The shift is measured from the range start, not from the booking's own start, so the copies
  // keep their distances from one another. With range start day 100 and destination day 130, a
  // booking on day 103 at 09:00 moves to day 133 at 09:00.
  const double shift = static_cast<double>(WholeDay(destination) - WholeDay(rangeStart));
  // Must be taken before the start moves: in the example above, a length computed afterwards would
  // be 30 days short.
  const core::TDateTime length = booking.getEndDate() - booking.getStartDate();
  booking.setStartDate(booking.getStartDate() + shift);
  booking.setEndDate(booking.getStartDate() + length);
}

bool TRollForwardHelper::CheckRollForwardParams(TRollForwardOption option,
                                                const TResJobIdsArr& specificIds,
                                                core::TDateTime rangeStart,
                                                core::TDateTime rangeEnd,
                                                core::TDateTime destination,
                                                TCreateBookingOption createOption,
                                                TRollForwardDialogMode mode,
                                                std::string& msgToClient) {
  using M = TRollForwardMsgHelper;
  msgToClient.clear();
  // The mode is tested first because the messages about ids below take their noun from it.
  if (mode == dmNone) {
    msgToClient = M::IncorrectDialogMode();
  } else if (option == rfwdNone) {
    msgToClient = M::IncorrectRollForwardOption();
  } else if (option == rfwdSpecific && specificIds.empty()) {
    // Requiring exactly one id for rfwdSelected is what allows RollForwardExecute to read ids[0]
    // without a check. With rfwdAllVisible the ids are not looked at.
    msgToClient = M::IncorrectSpecificOptions(mode);
  } else if (option == rfwdSelected && specificIds.size() != 1) {
    msgToClient = M::IncorrectSelectedOptionValue(mode);
  } else if (rangeStart <= 0) {
    msgToClient = M::IncorrectDateRangeStartDate();
  } else if (rangeEnd <= 0) {
    msgToClient = M::IncorrectDateRangeEndDate();
  } else if (destination <= 0) {
    msgToClient = M::IncorrectDestinationDate();
  } else if (createOption == cboNone) {
    msgToClient = M::IncorrectCreateBookingOption();
  }
  return msgToClient.empty();
}

// ---- executing

bool RollForwardExecute(const TCreateBookingFunc& createBooking,
                        const TCreateBkgRequestFunc& createBkgRequest,
                        std::vector<std::unique_ptr<gateway::TBookingData>>& bookings,
                        const std::string& rollForwardInputXml, std::string& msgToClient,
                        const security::TUserSecurity& userSecurity,
                        const security::TBookingRuleSettings& ruleSettings) {
  msgToClient.clear();
  // Returns false with an empty message, as does a dialog XML that cannot be read; the caller has
  // to supply its own text in these cases.
  if (bookings.empty() || rollForwardInputXml.empty() || !createBooking || !createBkgRequest)
    return false;
  // These start without values; the reader below assigns all of them before it can return.
  TRollForwardOption option;
  TResJobIdsArr ids;
  core::TDateTime rangeStart, rangeEnd, destination;
  TCreateBookingOption createOption;
  TRollForwardDialogMode mode;
  if (!GetRollForwardOptionsDialogFromXml(rollForwardInputXml, option, ids, rangeStart, rangeEnd,
                                          destination, createOption, mode))
    return false;
  if (!TRollForwardHelper::CheckRollForwardParams(option, ids, rangeStart, rangeEnd, destination,
                                                  createOption, mode, msgToClient))
    return false;
  int32_t count = 0;
  for (std::unique_ptr<gateway::TBookingData>& booking : bookings) {
    // With rfwdAllVisible the whole array is copied. The range end plays no part in this choice: a
    // booking is picked by option and id, not by its dates.
    bool copy = option == rfwdAllVisible;
    if (option == rfwdSelected) copy = TRollForwardHelper::CheckResJobId(ids[0], *booking, mode);
    // Stops at the first match, so an id listed twice does not store the booking twice.
    if (option == rfwdSpecific)
      for (int32_t id : ids)
        if (TRollForwardHelper::CheckResJobId(id, *booking, mode)) {
          copy = true;
          break;
        }
    if (!copy) continue;
    // The array's own object becomes the copy, so after the call it holds the new dates and the id
    // -1. Bookings that were not picked stay as they were.
    TRollForwardHelper::SetNewBookingDateAndIdParams(*booking, rangeStart, destination);
    // The ghost flag is set only for live and ghost copies; a booking request keeps the flag of
    // its source.
    if (createOption == cboLive) booking->IsGhost = false;
    if (createOption == cboGhost) booking->IsGhost = true;
    try {
      // Runs after the dates and the ghost flag are set, so the rules judge the copy and not the
      // booking it came from. A refusal arrives as an exception and ends in the handler below.
      security::VerifyBookingData(TBookingRuleView(*booking), nullptr, userSecurity, ruleSettings);
      if (createOption == cboBkgRequest) {
        createBkgRequest(*booking, booking->Notes);
      } else {
        createBooking(*booking);
      }
      // Reached only when the callback has returned without raising, so the count covers stored
      // copies alone.
      ++count;
    } catch (const std::exception& e) {
      // The first failure ends the loop, and the bookings after it are not tried.
      msgToClient = std::string(e.what()) + "\r\n" +
                    TRollForwardMsgHelper::BookingsSuccessfullyRolledForward(0, createOption);
      return false;
    }
  }
  // When no booking matched, this is still a success, with a count of 0 in the sentence.
  msgToClient = TRollForwardMsgHelper::BookingsSuccessfullyRolledForward(count, createOption);
  return true;
}

TResJobIdsArr RefuseUnreadableIds(database::TQ3Database& session, const std::string& table,
                                  const TResJobIdsArr& ids) {
  // An empty list would otherwise build the condition "IN ()", which is not valid SQL.
  if (ids.empty()) return {};
  const std::string code = core::UpperAscii(table);
  // For any other table name all ids are refused without a query. It also means that just the two
  // literal codes can become part of the condition.
  if (code != "RES" && code != "JOB") return ids;
  std::string list;
  // The list is written from integers, so no text from the browser enters the condition.
  for (int32_t id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
  std::set<int32_t> seen;
  entity::TRowQuery query(session, code, code + "_ID IN (" + list + ")");
  for (schema::TQ3DataSet& row : query.Open().Rows())
    seen.insert(row.FieldByName(code + "_ID").AsInteger());
  query.Close();
  TResJobIdsArr refused;
  // Keeps the order and the repeats of the input: ids 4, 7, 7 with only row 4 found give {7, 7}.
  for (int32_t id : ids)
    if (seen.count(id) == 0) refused.push_back(id);
  return refused;
}

// ---- the loading-time dialog's choices

TRollForwardReqParams::TRollForwardReqParams(const std::string& rollFwdOption,
                                             const std::string& rollFwdResJobXml,
                                             const std::string& rollFwdDlgResMode)
    : FDialogInResMode(core::SameText(rollFwdDlgResMode, "true")) {
  // Outside resource mode the list stays empty, and MoreThanCurrentResInArr then answers false.
  if (!FDialogInResMode) return;
  core::IXMLNodePtr top = TopOf(rollFwdResJobXml);
  if (!top) return;
  const std::string option(core::Trim(rollFwdOption));
  // The shape of the XML depends on the option. For 0 and 2 the ids lie in hist elements below the
  // top; for 1 they are the top's direct children, whatever their names. Other options leave the
  // list empty.
  if (option == "0" || option == "2") {
    for (const core::IXMLNodePtr& hist : Elements(top)) {
      if (hist->GetNodeName() != "hist") continue;
      for (const core::IXMLNodePtr& id : Elements(hist))
        if (id->GetNodeName() == "id" && IntOf(id) >= 0) FResIdsArr.push_back(IntOf(id));
    }
  } else if (option == "1") {
    for (const core::IXMLNodePtr& id : Elements(top))
      if (IntOf(id) >= 0) FResIdsArr.push_back(IntOf(id));
  }
}

bool TRollForwardReqParams::MoreThanCurrentResInArr(int32_t currentResId) const {
  if (currentResId < 0 || FResIdsArr.empty()) return false;
  // One differing id is enough, whether or not the current resource is in the list: with current
  // 5, {5, 5} gives false, while {5, 9} and {9} give true.
  for (int32_t id : FResIdsArr)
    if (id != currentResId) return true;
  return false;
}

}  // namespace kov::bookings
