/*
 * Keeps one line of a booking request in memory, from the moment it is filled until its values go
 * back into a booking. The factories fill the value struct from a new booking's defaults, a stored
 * booking or another line. Setters then change that struct, and those that affect the booking pass
 * through updateLine, which hands the line to the parent request; the request may set further
 * values on it, and a flag keeps those from starting the hook again. CopyTo ends the path by
 * writing the struct and then the additional fields into a booking. Descriptions and currency
 * amounts are worked out when asked for, so they follow the present ids and costs. The request and
 * the database are borrowed and must outlive the line.
 */
#include "bookings/request/request_line.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>

#include "bookings/each_row.h"
#include "bookings/rates/currency.h"
#include "bookings/request/booking_request.h"
#include "core/log/core_log.h"
#include "core/stream/history_array.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/working_days.h"
#include "schema/fields/field_info.h"

namespace kov::bookings {

namespace {

// Atomic, so lines created on different threads still get different numbers. Counting starts at 1,
// which leaves 0 free as the member's unset value.
std::atomic<int64_t> gNextLineId{1};

// Days are the whole part and time the fraction: 45000.75 splits into 45000 and 0.75. Using floor
// rather than a cast keeps the time part from going negative for values below zero.
core::TDateTime DatePart(core::TDateTime value) { return std::floor(value); }
core::TDateTime TimePart(core::TDateTime value) { return value - std::floor(value); }

// Accepts digits with optional blanks around them; a sign or an inner blank fails. The output may
// hold a partial number after a failure, so callers must look at the result first.
bool ParseWholeNumber(std::string_view text, int& value) {
  const std::string trimmed(core::Trim(text));
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the loop below cannot
  // overflow.
  if (trimmed.empty() || trimmed.size() > 9) return false;
  value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "d/m/yyyy" back to a date; false for any other text.
bool ReadUKDate(const std::string& text, core::TDateTime& date) {
  const size_t a = text.find('/');
  // A missing first slash is carried over as npos, so the single test below covers both slashes.
  const size_t b = a == std::string::npos ? a : text.find('/', a + 1);
  if (b == std::string::npos) return false;
  int day = 0, month = 0, year = 0;
  // The third part runs to the end of the text, so "1/2/2024/5" fails on its extra slash, as does
  // a date followed by a time.
  if (!ParseWholeNumber(std::string_view(text).substr(0, a), day) ||
      !ParseWholeNumber(std::string_view(text).substr(a + 1, b - a - 1), month) ||
      !ParseWholeNumber(std::string_view(text).substr(b + 1), year))
    return false;
  return core::TryEncodeDate(year, month, day, date);
}

// Turns a column that cannot be read into null, so that one unreadable column does not stop a
// whole line from being built.
core::Variant AttributeOrNull(domain::TBooking& booking, const std::string& name) {
  try {
    return booking.getAttributeValue(name);
  } catch (const std::exception&) {
    return core::Variant::Null();
  }
}

}  // namespace

bool readTime(const std::string& text, core::TDateTime& time) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int hours = 0, minutes = 0;
  // Both parts go through the digit parser, which rules out negative values; the range test below
  // therefore needs upper limits alone. "9:5" is accepted and means five past nine.
  if (!ParseWholeNumber(std::string_view(text).substr(0, colon), hours) ||
      !ParseWholeNumber(std::string_view(text).substr(colon + 1), minutes))
    return false;
  if (hours > 23 || minutes > 59) return false;
  // Minutes of the day over 1440: "9:05" gives 545 / 1440, about 0.378. The output is written here
  // and nowhere earlier, so a failed call leaves the caller's value as it was.
  time = (hours * 60.0 + minutes) / 1440.0;
  return true;
}

std::string getTimeStr(core::TDateTime time) {
  // Rounds to whole minutes before splitting into hours and minutes, so a result such as "9:60"
  // cannot occur. The remainder wraps the last half minute of the day: 23:59:40 rounds to 1440 and
  // shows as "0:00".
  const auto minutes = static_cast<int>(std::lround(TimePart(time) * 1440.0)) % 1440;
  char text[16];
  std::snprintf(text, sizeof text, "%d:%2.2d", minutes / 60, minutes % 60);
  return text;
}

std::string GetDateAsUKStr(core::TDateTime date) {
  if (date <= 0) return std::string();
  const core::DateParts parts = core::DecodeDateTime(date);
  return std::to_string(parts.day) + "/" + std::to_string(parts.month) + "/" +
         std::to_string(parts.year);
}

namespace {

// A history or linked multi-value column: its value is a list of (date, id)
// entries rather than one value.
bool IsHistoryColumn(database::TQ3Database& db, const std::string& name) {
  // A column without field information counts as a plain one, so callers need no null check of
  // their own.
  const schema::TFieldInfo* info = db.GetFieldInfo("BKG", name);
  return info != nullptr &&
         (info->MultiValueType() == schema::mv_History || info->MultiValueType() == schema::mv_Linked);
}

// The entries of a history value as the text a request line carries:
// <history><hist><id>ID</id><date>D/M/YYYY</date></hist>...</history>.
// A value that holds no history (null) gives an empty history.
std::string HistoryText(const core::Variant& value) {
  // The text needs no XML escaping, since it is put together from numbers and dates. An entry that
  // starts at day 0 or before gets an empty date element.
  std::string text = "<history>";
  if (core::isHistoryArrayVariant(value))
    for (const core::TLinkedMVFieldBit& entry : core::VarHistoryArrayGetHistoryArray(value))
      text += "<hist><id>" + std::to_string(entry.HistoryID()) + "</id><date>" +
              GetDateAsUKStr(entry.HistoryStart()) + "</date></hist>";
  return text + "</history>";
}

// The entries of a request line's history text; none when the text is no
// well-formed XML. A date that does not exist raises.
core::THistoryArray HistoryOfText(const core::Variant& value) {
  // Null is answered before the parser sees it and means an empty history, the counterpart of what
  // HistoryText writes for a value without one.
  if (value.IsNull()) return {};
  const core::IXMLNodePtr top = core::GetTopNodeFromXml(value.AsString());
  return top ? core::GetHistoryArrayFromXml(top) : core::THistoryArray{};
}

}  // namespace

// The factories come through here, copies included, so a copied line has a number of its own.
TBookingRequestRequestLine::TBookingRequestRequestLine(TBookingRequest& parent,
                                                       database::TQ3Database& db)
    : parent_(&parent), db_(&db), uniqueId_(gNextLineId++) {}

// Reads the defaults from a new booking object rather than from constants. The remaining values
// keep the initialisers of the value struct, such as status "R".
std::unique_ptr<TBookingRequestRequestLine> TBookingRequestRequestLine::createBlank(
    TBookingRequest& parent, database::TQ3Database& db) {
  std::unique_ptr<TBookingRequestRequestLine> line(new TBookingRequestRequestLine(parent, db));
  // The company and booking type a new booking gets by default.
  std::shared_ptr<domain::TBooking> defaults =
      domain::TBooking::getBooking(domain::TBooking::getNewBooking());
  // Without a booking to read from, company and booking type stay 0 and the line is still
  // returned.
  if (defaults) {
    const core::Variant cmp = AttributeOrNull(*defaults, "BKG_CMP_ID");
    const core::Variant bty = AttributeOrNull(*defaults, "BKG_BTY_ID");
    // The two conversions are guarded separately, so a company default that is not a number does
    // not cost the line its booking type.
    try {
      line->v_.CMP_ID = cmp.IsNull() ? 0 : cmp.AsInteger();
    } catch (const std::exception&) {
      line->v_.CMP_ID = 0;
    }
    try {
      line->v_.BTY_ID = bty.IsNull() ? 0 : bty.AsInteger();
    } catch (const std::exception&) {
      line->v_.BTY_ID = 0;
    }
  }
  const std::string currency = SessionCurrency(db).defaultCurrency();
  line->v_.CUR_CODE1 = currency;
  line->v_.CUR_CODE2 = currency;
  return line;
}

// Fills the struct directly and not through the setters, so loading a line does not run the
// request's hook and a deletion line can be filled too.
std::unique_ptr<TBookingRequestRequestLine> TBookingRequestRequestLine::createFromBooking(
    TBookingRequest& parent, database::TQ3Database& db, domain::TBooking& src, bool readORGI) {
  std::unique_ptr<TBookingRequestRequestLine> line(new TBookingRequestRequestLine(parent, db));
  RRequestLineValues& v = line->v_;
  // These three readers turn null, empty and unreadable columns into 0 or empty text. That
  // replaces the struct's initial values: a null loading reads 0, not 100, and a null custom rate
  // reads as empty text, not "N".
  const auto i = [&](const char* c) {
    const core::Variant value = AttributeOrNull(src, c);
    return value.IsNull() || value.IsEmpty() ? 0 : value.AsInteger();
  };
  const auto d = [&](const char* c) {
    const core::Variant value = AttributeOrNull(src, c);
    return value.IsNull() || value.IsEmpty() ? 0.0 : value.AsDouble();
  };
  const auto s = [&](const char* c) {
    const core::Variant value = AttributeOrNull(src, c);
    return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
  };
  // Ids of zero or below are stored as 0, so 0 stands for a line without a stored row.
  v.ID = src.getId() > 0 ? src.getId() : 0;
  v.STATUS = s("BKG_STATUS");
  v.Start = d("BKG_START");
  v.End = d("BKG_END");
  v.BTY_ID = i("BKG_BTY_ID");
  v.CUSTOM_RATE = s("BKG_CUSTOM_RATE");
  v.TIME = d("BKG_TIME");
  v.LOADING = d("BKG_LOADING");
  v.FixedTime = i("BKG_FIXEDTIME");
  v.NOTES = s("BKG_NOTES");
  v.RES_ID = i("BKG_RES_ID");
  v.JOB_ID = i("BKG_JOB_ID");
  v.CMP_ID = i("BKG_CMP_ID");
  v.JAS_ID = i("BKG_JAS_ID");
  v.Deleted = i("BKG_DELETED");
  v.CUR_CODE1 = s("BKG_CUR_CODE1");
  v.CUR_CODE2 = s("BKG_CUR_CODE2");
  v.Rate1 = d("BKG_RATE1");
  v.Rate2 = d("BKG_RATE2");
  v.Cost1 = d("BKG_COST1");
  v.Cost2 = d("BKG_COST2");
  v.NonWork = i("BKG_NON_WORK");
  v.NonDiary = i("BKG_NON_DIARY");
  // Appends to the field list, which is still empty on this new line.
  line->ReadAdditionalFields(src);
  // Without readORGI the line's ORGI_ID stays 0 even if the booking names an original.
  if (readORGI) {
    v.ORGI_ID = i("BKG_BKG_ID");
    if (v.ORGI_ID > 0) {
      ROriginalValues& o = line->orgi_;
      // The original is read straight from its row, not through a booking object. If no row
      // matches, its values stay at their zero and empty defaults.
      EachRowWhere(db, "BKG", "BKG_ID = _PRM(" + std::to_string(v.ORGI_ID) + ",i)",
                   [&](schema::TQ3DataSet& row) {
                     const auto f = [&](const char* c) { return row.FindField(c); };
                     // A column missing from the row and a null one both read as 0. Ids pass
                     // through double as well, which holds 32-bit integers exactly before the cast
                     // back.
                     const auto num = [&](const char* c) {
                       const schema::TField* field = f(c);
                       return field == nullptr || field->IsNull() ? 0.0 : field->AsFloat();
                     };
                     const auto text = [&](const char* c) {
                       const schema::TField* field = f(c);
                       return field == nullptr || field->IsNull() ? std::string()
                                                                  : field->AsString();
                     };
                     o.Start = num("BKG_START");
                     o.End = num("BKG_END");
                     o.BTY_ID = static_cast<int32_t>(num("BKG_BTY_ID"));
                     o.CUR_CODE1 = text("BKG_CUR_CODE1");
                     o.CUR_CODE2 = text("BKG_CUR_CODE2");
                     o.CustomRate = text("BKG_CUSTOM_RATE");
                     o.Cost1 = num("BKG_COST1");
                     o.Cost2 = num("BKG_COST2");
                     o.Rate1 = num("BKG_RATE1");
                     o.Rate2 = num("BKG_RATE2");
                     o.Time = num("BKG_TIME");
                     o.Loading = num("BKG_LOADING");
                     o.FixedTime = num("BKG_FIXEDTIME");
                     o.Notes = text("BKG_NOTES");
                     o.RES_CRD_ID = static_cast<int32_t>(num("BKG_RES_CRD_ID"));
                     o.JOB_CRD_ID = static_cast<int32_t>(num("BKG_JOB_CRD_ID"));
                     o.RES_ID = static_cast<int32_t>(num("BKG_RES_ID"));
                     // Descriptions come from the original's own ids and are stored as text at
                     // load time, unlike the line's own, which are looked up on request.
                     o.JOB_DESCR = line->Descr("JOB", static_cast<int32_t>(num("BKG_JOB_ID")));
                     o.JAS_DESCR = line->Descr("JAS", static_cast<int32_t>(num("BKG_JAS_ID")));
                     o.CMP_DESCR = line->Descr("CMP", static_cast<int32_t>(num("BKG_CMP_ID")));
                     o.BTY_DESCR = line->Descr("BTY", o.BTY_ID);
                   });
      // Has to follow the row read, which sets the resource id used here. With no matching row the
      // id is 0 and the description is empty.
      o.RES_DESCR = line->Descr("RES", o.RES_ID);
    }
  }
  return line;
}

// The copy takes the stored values, including the row id and the original's id, and the additional
// fields. The original's values, the roll-forward mark and the maximum allocation start afresh.
std::unique_ptr<TBookingRequestRequestLine> TBookingRequestRequestLine::createCopy(
    const TBookingRequestRequestLine& src) {
  std::unique_ptr<TBookingRequestRequestLine> line(
      new TBookingRequestRequestLine(*src.parent_, *src.db_));
  line->v_ = src.v_;
  line->fields_ = src.fields_;
  return line;
}

// ---------------------------------------------------------------- writers

template <class T>
void TBookingRequestRequestLine::Edit(T& field, const T& value, bool update) {
  // A deletion line drops the new value silently: no error is raised and the hook does not run.
  if (!RecIsEditable()) return;
  field = value;
  if (update) updateLine();
}

void TBookingRequestRequestLine::updateLine() {
  // While the hook runs for this line, setters it calls still store their values but return here,
  // which prevents endless recursion.
  if (blockUpdates_) return;
  blockUpdates_ = true;
  try {
    // The new value is already stored when the hook runs, and an exception from the hook does not
    // undo it.
    parent_->updateRequestLine(*this);
  } catch (...) {
    // The flag must be released before the exception leaves, or later changes to this line would
    // no longer reach the request.
    blockUpdates_ = false;
    throw;
  }
  blockUpdates_ = false;
}

// Passing true runs the hook after the value is stored, so the request sees the new value on the
// line.
void TBookingRequestRequestLine::setBKG_START(core::TDateTime value) { Edit(v_.Start, value, true); }
void TBookingRequestRequestLine::setBKG_END(core::TDateTime value) { Edit(v_.End, value, true); }
void TBookingRequestRequestLine::setBKG_BTY_ID(int32_t value) { Edit(v_.BTY_ID, value, true); }
void TBookingRequestRequestLine::setBKG_CUSTOM_RATE(const std::string& value) {
  Edit(v_.CUSTOM_RATE, value, true);
}
void TBookingRequestRequestLine::setBKG_CUR_CODE1(const std::string& value) {
  Edit(v_.CUR_CODE1, value, true);
}
void TBookingRequestRequestLine::setBKG_CUR_CODE2(const std::string& value) {
  Edit(v_.CUR_CODE2, value, true);
}
void TBookingRequestRequestLine::setBKG_RES_ID(int32_t value) { Edit(v_.RES_ID, value, true); }
void TBookingRequestRequestLine::setBKG_JAS_ID(int32_t value) { Edit(v_.JAS_ID, value, true); }
void TBookingRequestRequestLine::setBKG_CMP_ID(int32_t value) { Edit(v_.CMP_ID, value, true); }
void TBookingRequestRequestLine::setloading(double value) { Edit(v_.LOADING, value, true); }
// Notes, status and the deleted mark pass false: they are stored without the request being told.
void TBookingRequestRequestLine::setBKG_NOTES(const std::string& value) {
  Edit(v_.NOTES, value, false);
}
void TBookingRequestRequestLine::setBKG_STATUS(const std::string& value) {
  Edit(v_.STATUS, value, false);
}
// Once this has stored 1 the line is no longer editable, so a later call with 0 is ignored like
// other edits.
void TBookingRequestRequestLine::setBKG_DELETED(int32_t value) { Edit(v_.Deleted, value, false); }

// Skips the editable test, so a deletion line takes a rate as well.
void TBookingRequestRequestLine::setBKG_RATE1(double value) {
  v_.Rate1 = value;
  if (v_.CUSTOM_RATE == "Y") updateLine();
}

void TBookingRequestRequestLine::setwasRollForward(int32_t value) {
  wasRollF_ = value;
  updateLine();
}

// The job's booking defaults: a column JOB_BKG_<name> of the job that is
// set gives the line's column BKG_<name> its value.
void TBookingRequestRequestLine::setBKG_JOB_ID(int32_t value) {
  // Tested here because the writes below go straight to the struct and bypass Edit.
  if (!RecIsEditable()) return;
  v_.JOB_ID = value;
  // Id 0 clears the job and leaves the other values as they are; the hook below runs in that case
  // too.
  if (value > 0) {
    EachRowWhere(*db_, "JOB", "JOB_ID = _PRM(" + std::to_string(value) + ",i)",
                 [&](schema::TQ3DataSet& row) {
                   // A column that is missing from the table or null gives a null pointer, and the
                   // line then keeps its current value.
                   const auto given = [&](const char* column) -> const schema::TField* {
                     const schema::TField* field = row.FindField(column);
                     return field != nullptr && !field->IsNull() ? field : nullptr;
                   };
                   // Writing the struct directly instead of calling the setters lets the hook run
                   // once, after the defaults are in place, rather than after each of up to ten
                   // values.
                   if (const auto* f = given("JOB_BKG_BTY_ID")) v_.BTY_ID = f->AsInteger();
                   if (const auto* f = given("JOB_BKG_CMP_ID")) v_.CMP_ID = f->AsInteger();
                   if (const auto* f = given("JOB_BKG_CUSTOM_RATE")) v_.CUSTOM_RATE = f->AsString();
                   if (const auto* f = given("JOB_BKG_RATE1")) v_.Rate1 = f->AsFloat();
                   if (const auto* f = given("JOB_BKG_RATE2")) v_.Rate2 = f->AsFloat();
                   if (const auto* f = given("JOB_BKG_CUR_CODE1")) v_.CUR_CODE1 = f->AsString();
                   if (const auto* f = given("JOB_BKG_CUR_CODE2")) v_.CUR_CODE2 = f->AsString();
                   if (const auto* f = given("JOB_BKG_LOADING")) v_.LOADING = f->AsFloat();
                   if (const auto* f = given("JOB_BKG_NOTES")) v_.NOTES = f->AsString();
                   if (const auto* f = given("JOB_BKG_JAS_ID")) v_.JAS_ID = f->AsInteger();
                 });
  }
  updateLine();
}

// ---------------------------------------------------------------- dates and times

core::TDateTime TBookingRequestRequestLine::startdate() const { return DatePart(v_.Start); }
core::TDateTime TBookingRequestRequestLine::endDate() const { return DatePart(v_.End); }
core::TDateTime TBookingRequestRequestLine::startTime() const { return TimePart(v_.Start); }
core::TDateTime TBookingRequestRequestLine::endTime() const { return TimePart(v_.End); }

// The stored time of day goes as well: a start of 45000.375 moved to day 45001 becomes 45001.0.
// Callers that want a time must set it after the date.
void TBookingRequestRequestLine::setstartdate(core::TDateTime value) {
  if (!RecIsEditable()) return;
  v_.NonDiary = 0;
  v_.LOADING = 100;
  v_.Start = DatePart(value);
  updateLine();
}

void TBookingRequestRequestLine::setendDate(core::TDateTime value) {
  if (!RecIsEditable()) return;
  v_.NonDiary = 0;
  v_.LOADING = 100;
  v_.End = DatePart(value);
  updateLine();
}

void TBookingRequestRequestLine::setstartTime(core::TDateTime value) {
  if (!RecIsEditable()) return;
  // Adds the new fraction to the old day, so a full date and time may be passed in: 45010.5 on day
  // 45000 gives 45000.5.
  v_.Start = DatePart(v_.Start) + TimePart(value);
  updateLine();
}

void TBookingRequestRequestLine::setendTime(core::TDateTime value) {
  if (!RecIsEditable()) return;
  v_.End = DatePart(v_.End) + TimePart(value);
  updateLine();
}

namespace {
// Hours cut to two decimals; a hair added so that 1.5 hours stored as
// 1.4999999 still read 1.5.
double CutHours(double minutes) { return std::trunc(minutes / 60.0 * 100.0 + 1e-9) / 100.0; }
}  // namespace

// Cutting matters for uneven minutes: 100 minutes read 1.66, where rounding would give 1.67.
double TBookingRequestRequestLine::timeInHours() const { return CutHours(v_.TIME); }

double TBookingRequestRequestLine::timeChangeInHours() const {
  return v_.Deleted != 0 ? -timeInHours() : timeInHours();
}

// The hook runs twice, first with FixedTime 1 and the new time, then with the mark cleared. The
// mark ends at 0 whatever it was before. 7.5 hours are stored as 450 minutes.
void TBookingRequestRequestLine::settimeInHours(double hours) {
  if (!RecIsEditable()) return;
  v_.TIME = hours * 60.0;
  v_.FixedTime = 1;
  try {
    updateLine();
  } catch (...) {
    // Clears the mark when the first pass fails, so the line is not left with its time fixed; the
    // new time itself stays.
    v_.FixedTime = 0;
    throw;
  }
  v_.FixedTime = 0;
  updateLine();
}

std::string TBookingRequestRequestLine::ORGI_timeInHours() const {
  // Zero also covers a line whose original was not read.
  if (orgi_.Time == 0) return std::string();
  char text[32];
  // The %g format drops trailing zeros, so 90 minutes give "1.5" and 120 give "2".
  std::snprintf(text, sizeof text, "%g", CutHours(orgi_.Time));
  return text;
}

std::string TBookingRequestRequestLine::setimeDisplay() const {
  // Day 0 means no date has been set, which would otherwise pass as a start and end on the same
  // day.
  if (DatePart(v_.Start) != DatePart(v_.End) || DatePart(v_.Start) == 0) return std::string();
  return getTimeStr(v_.Start) + " to " + getTimeStr(v_.End);
}

void TBookingRequestRequestLine::setsetimeDisplay(const std::string& text) {
  // The text describes one day of one resource, so a line over several days or without a resource
  // ignores it.
  if (!RecIsEditable() || DatePart(v_.Start) != DatePart(v_.End) || v_.RES_ID == 0) return;
  const domain::TQ3Day day = parent_->resourceDiarys().getDay(v_.RES_ID, DatePart(v_.Start));
  // The diary counts minutes from midnight, while the line stores fractions of a day: 540 becomes
  // 0.375, which is 9:00.
  const auto at = [](int32_t minutes) { return minutes / 1440.0; };
  core::TDateTime from = 0, to = 0;
  if (text == "am") {
    v_.NonDiary = 1;
    from = at(day.fStartTime);
    // Half the working time, counted from the start of the day. With a day from 540 to 1050 and
    // 450 minutes worked, "am" is 540 to 765, or 9:00 to 12:45.
    to = at(day.fStartTime + day.fWorkingTime / 2);
  } else if (text == "pm") {
    v_.NonDiary = 1;
    // Counted back from the end of the day: the same figures give 825 to 1050, or 13:45 to 17:30.
    // The hour between the halves is the part of the day not worked.
    from = at(day.fEndTime - day.fWorkingTime / 2);
    to = at(day.fEndTime);
  } else {
    // The separator is matched with its blanks and in lower case; its four characters are skipped
    // to reach the second time.
    const size_t sep = text.find(" to ");
    core::TDateTime a = 0, b = 0;
    // The end must be later than the start, so "9:00 to 9:00" also falls through to the whole day.
    if (sep != std::string::npos && readTime(text.substr(0, sep), a) &&
        readTime(text.substr(sep + 4), b) && b > a) {
      v_.NonDiary = 1;
      from = a;
      to = b;
    } else {
      // The whole window follows the diary again, so the mark set for a chosen part of the day is
      // cleared.
      v_.NonDiary = 0;
      from = at(day.fStartTime);
      to = at(day.fEndTime);
    }
  }
  // NonDiary is already set when these run. Each setter calls the hook, so the first pass sees the
  // new start together with the old end.
  setstartTime(from);
  setendTime(to);
}

// ---------------------------------------------------------------- descriptions

std::string TBookingRequestRequestLine::Descr(const char* table, int32_t id) const {
  // Id 0 stands for nothing chosen and gives empty text without a query, as does a table this
  // database lacks.
  if (id <= 0 || !db_->TableExists(table)) return std::string();
  // Relies on the naming pattern of the schema: table JOB has the key JOB_ID and the text
  // JOB_DESCR. The name becomes part of the condition, so pass table names from code, not from
  // input.
  const std::string code(table);
  std::string descr;
  EachRowWhere(*db_, code, code + "_ID = _PRM(" + std::to_string(id) + ",i)",
               [&](schema::TQ3DataSet& row) {
                 if (const schema::TField* f = row.FindField(code + "_DESCR"))
                   descr = f->AsString();
               });
  return descr;
}

// Queried anew on each call, so the text matches the current id; callers that need it repeatedly
// should keep the result.
std::string TBookingRequestRequestLine::RES_DESCR() const { return Descr("RES", v_.RES_ID); }
std::string TBookingRequestRequestLine::JOB_DESCR() const { return Descr("JOB", v_.JOB_ID); }
std::string TBookingRequestRequestLine::JAS_DESCR() const { return Descr("JAS", v_.JAS_ID); }
std::string TBookingRequestRequestLine::CMP_DESCR() const { return Descr("CMP", v_.CMP_ID); }
std::string TBookingRequestRequestLine::BTY_DESCR() const { return Descr("BTY", v_.BTY_ID); }

std::string TBookingRequestRequestLine::GradeOf(int32_t resId) const {
  // The Grade column is optional in the schema; without it the grade is empty.
  if (resId <= 0 || !db_->FieldExists("RES", "Grade")) return std::string();
  int32_t grade = 0;
  EachRowWhere(*db_, "RES", "RES_ID = _PRM(" + std::to_string(resId) + ",i)",
               [&](schema::TQ3DataSet& row) {
                 const schema::TField* f = row.FindField("Grade");
                 if (f != nullptr && !f->IsNull()) grade = f->AsInteger();
               });
  // The grade is itself an id, resolved in table GRD. It is looked up after the resource query has
  // ended, and 0 means no grade.
  return grade != 0 ? Descr("GRD", grade) : std::string();
}

std::string TBookingRequestRequestLine::grade() const { return GradeOf(v_.RES_ID); }
std::string TBookingRequestRequestLine::ORGI_RES_GRADE() const { return GradeOf(orgi_.RES_ID); }

double TBookingRequestRequestLine::InRequestCurrency(const std::string& currency,
                                                     double amount) const {
  // Passes the present moment as the date of the conversion, not the date of the booking, so the
  // result may differ between calls.
  const double value = SessionCurrency(*db_).translate(currency, amount, core::LocalNow(),
                                                       parent_->getCurCode());
  // A deletion takes its amount out of the request, so 100 counts as -100.
  return v_.Deleted == 1 ? -value : value;
}

double TBookingRequestRequestLine::ReqValChange() const {
  return InRequestCurrency(v_.CUR_CODE1, v_.Cost1);
}
double TBookingRequestRequestLine::ReqValChange2() const {
  return InRequestCurrency(v_.CUR_CODE2, v_.Cost2);
}
double TBookingRequestRequestLine::ArchiveValChange() const {
  // The difference is taken before conversion: a cost of 500 against an original of 420 gives 80.
  // Without an original its cost is 0 and the full cost counts.
  return InRequestCurrency(v_.CUR_CODE1, v_.Cost1 - orgi_.Cost1);
}

// ---------------------------------------------------------------- additional fields

void TBookingRequestRequestLine::SetAdditionalField(const std::string& aName,
                                                    const core::Variant& aValue) {
  // On a match the value is replaced and the name keeps its first spelling, so setting "notes"
  // after "NOTES" does not add a second entry.
  for (TBRQField& field : fields_)
    if (core::UpperAscii(field.Name) == core::UpperAscii(aName)) {
      field.Value = aValue;
      return;
    }
  fields_.push_back({aName, aValue});
}

// Appends without looking for existing names, so it expects a line whose field list is empty.
void TBookingRequestRequestLine::ReadAdditionalFields(domain::TBooking& src) {
  for (const std::string& name : parent_->AdditionalFields()) {
    // Tests the name first, so blank entries do not reach the schema lookup.
    if (core::Trim(name).empty() || !db_->FieldExists("BKG", name)) continue;
    core::Variant value;
    try {
      value = src.getAttributeValue(name);
    } catch (const std::exception&) {
      continue;  // a column the user may not read
    }
    // History is tested before the date type because its value is a list that has to become XML
    // text. Other types are kept as they were read.
    if (IsHistoryColumn(*db_, name))
      value = core::Variant(HistoryText(value));
    else if (value.BaseType() == core::varDate)
      value = core::Variant(GetDateAsUKStr(value.AsDate()));
    fields_.push_back({name, value});
  }
}

void TBookingRequestRequestLine::WriteAdditionalFields(domain::TBooking& dest) const {
  for (const TBRQField& field : fields_) {
    // Names added through SetAdditionalField are not checked there, so columns the table lacks are
    // dropped here.
    if (!db_->FieldExists("BKG", field.Name)) continue;
    try {
      // A null value or text that is not well-formed gives an empty history, which is written and
      // so replaces the entries the booking had.
      if (IsHistoryColumn(*db_, field.Name)) {
        dest.setAttributeValue(field.Name, core::VarHistoryArrayCreate(HistoryOfText(field.Value)),
                               false);
        continue;
      }
      // The value the booking holds now shows which type the column expects, since the line may
      // carry dates and numbers as text. If it cannot be read it counts as null.
      core::Variant stored;
      try {
        stored = dest.getAttributeValue(field.Name);
      } catch (const std::exception&) {
        stored = core::Variant::Null();
      }
      core::Variant value = field.Value;
      if (!value.IsNull() && stored.BaseType() == core::varDate) {
        core::TDateTime date = 0;
        // "5/3/2024" becomes a date; text in another form is written as null and raises nothing.
        value = ReadUKDate(value.AsString(), date) ? core::Variant::Date(date)
                                                   : core::Variant::Null();
      } else if (!value.IsNull() && value.IsString() && core::Trim(value.AsString()).empty() &&
                 !stored.IsString()) {
        // Blank text from an emptied input means no value when the booking's present value is not
        // text; in a text column it stays as it is.
        value = core::Variant::Null();
      }
      dest.setAttributeValue(field.Name, value, false);
    } catch (const std::exception& e) {
      // Adds the column name to the message. Writing stops at the first failure, and the fields
      // before it have already been set on the booking.
      throw entity::EEntityError("An error occurred with field: \"" + field.Name +
                                 "\". Message:  " + e.what());
    }
  }
}

void TBookingRequestRequestLine::CopyTo(domain::TBooking& dest) const {
  // Exceptions from the booking pass through unchanged here, without the column name that the
  // additional fields add. ORGI_ID is not among the columns written, so the caller has to link the
  // original itself.
  const auto set = [&](const char* column, const core::Variant& value) {
    dest.setAttributeValue(column, value, false);
  };
  set("BKG_START", core::Variant::Date(v_.Start));
  set("BKG_END", core::Variant::Date(v_.End));
  set("BKG_BTY_ID", v_.BTY_ID);
  set("BKG_CUSTOM_RATE", core::Variant(v_.CUSTOM_RATE));
  set("BKG_TIME", v_.TIME);
  set("BKG_LOADING", v_.LOADING);
  set("BKG_FIXEDTIME", v_.FixedTime);
  set("BKG_NOTES", core::Variant(v_.NOTES));
  set("BKG_RES_ID", v_.RES_ID);
  set("BKG_JOB_ID", v_.JOB_ID);
  set("BKG_CMP_ID", v_.CMP_ID);
  // This column is optional in the schema, so it is tested before being set.
  if (db_->FieldExists("BKG", "BKG_JAS_ID")) set("BKG_JAS_ID", v_.JAS_ID);
  set("BKG_STATUS", core::Variant(v_.STATUS));
  set("BKG_DELETED", v_.Deleted);
  set("BKG_RATE1", v_.Rate1);
  set("BKG_RATE2", v_.Rate2);
  set("BKG_CUR_CODE1", core::Variant(v_.CUR_CODE1));
  set("BKG_CUR_CODE2", core::Variant(v_.CUR_CODE2));
  set("BKG_COST1", v_.Cost1);
  set("BKG_COST2", v_.Cost2);
  set("BKG_NON_WORK", v_.NonWork);
  set("BKG_NON_DIARY", v_.NonDiary);
  // Runs last, so an additional field that names one of the columns above overrides the value just
  // written.
  WriteAdditionalFields(dest);
}

}  // namespace kov::bookings
