/*
 * Writes the changes a user makes in the forecast grid. For BKG, one save runs in one transaction:
 * deletions first, then deletion requests, then changed and new bookings as a batch over one
 * dataset. A write that the user's rights turn into a request does not fail the save but is
 * reported in the returned message. Single bookings are made by copying a stored one and fitting
 * its times to the new days. Bookings kept in other tables are written straight to their rows. The
 * updater class at the end passes its calls, with its gateway, to the free functions.
 */
#include "bookingdata/forecast_writes/forecast_booking_writes.h"

#include <cmath>
#include <exception>
#include <string>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/deletion/booking_deletion.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/request_actions/request_actions.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookingdata/working_time/booking_times.h"
#include "bookingdata/working_time/working_time.h"
#include "database/session.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/tables/table_info.h"
#include "sql/param_macro.h"

namespace kov::bookingdata {

namespace {

// Dates count in days, so one minute is 1/1440 of a day.
constexpr double kMinute = 1.0 / 1440;

// Drops the time of day: 45000.75, which is 18:00 on day 45000, gives 45000. Two dates lie on the
// same day when these values are equal.
double WholeDay(core::TDateTime AValue) { return std::floor(AValue); }

// "Booking[ deletion] against Resource: R for Job: J has been created as
// a[ deletion] request because of security restrictions", ended by a line
// feed.
std::string RequestLine(gateway::TGetDbData& AGateway, int32_t AResID, int32_t AJobID,
                        bool ADeletion) {
  const std::string d = ADeletion ? " deletion" : "";
  return "Booking" + d + " against Resource: " + AGateway.GetNameFromID("RES", AResID) +
         " for Job: " + AGateway.GetNameFromID("JOB", AJobID) + " has been created as a" + d +
         " request because of security restrictions\n";
}

// The deletion-request line of a stored booking; empty when the user sees
// no such booking.
std::string DeletionRequestLine(gateway::TGetDbData& AGateway, int32_t ABkgId) {
  // The caller has only the booking's id, so the resource and job for the line are read from the
  // stored row. Both are copied out before the query is closed.
  entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                          "BKG_ID = " + sql::IntegerParamMacro(ABkgId));
  schema::TQ3DataSet& row = query.Open();
  if (row.Eof()) return std::string();
  const int32_t res = row.FieldByName("BKG_RES_ID").AsInteger();
  const int32_t job = row.FieldByName("BKG_JOB_ID").AsInteger();
  query.Close();
  return RequestLine(AGateway, res, job, true);
}

// The job's default booking type, when the schema's JOB has one.
int32_t JobBookingType(gateway::TGetDbData& AGateway, int32_t AJobID) {
  // Zero stands for no default type. It is the answer when the schema lacks the field, when the
  // field is empty and when its text is no number or too large for an int; the caller uses values
  // above zero only.
  if (!AGateway.FieldExists("JOB", "JOB_BKG_BTY_ID")) return 0;
  const std::string text = AGateway.GetRecordText("JOB", AJobID, "JOB_BKG_BTY_ID");
  try {
    return text.empty() ? 0 : std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// A changed booking takes its type, activity, non-working and non-diary
// flags from its stored row; a non-diary one keeps its days but its
// stored times of day.
void TakeStoredValues(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARow,
                      gateway::TBookingData& ABooking) {
  ABooking.setBTYID(ARow.FieldByName("BKG_BTY_ID").AsInteger());
  ABooking.JasID = ARow.FieldByName("BKG_JAS_ID").AsInteger();
  ABooking.NonWork = ARow.FieldByName("BKG_NON_WORK").AsInteger() == 1;
  // Must follow the line that takes the stored NonWork flag. The check can only turn the flag on,
  // and reading the stored value afterwards would overwrite its result.
  CheckForecastWorkingTime(AGateway, ABooking);
  ABooking.UseNonDiary = ARow.FieldByName("BKG_NON_DIARY").AsInteger() == 1;
  if (ABooking.UseNonDiary) {
    const core::TDateTime start = ARow.FieldByName("BKG_START").AsDateTime();
    const core::TDateTime end = ARow.FieldByName("BKG_END").AsDateTime();
    // The fraction of the stored date is its time of day. A booking stored from 45000.375 (09:00)
    // and moved to day 45010 starts at 45010.375.
    ABooking.setStartDate(WholeDay(ABooking.getStartDate()) + (start - WholeDay(start)));
    ABooking.setEndDate(WholeDay(ABooking.getEndDate()) + (end - WholeDay(end)));
  }
}

// Saves the row as a forecast booking; a write that became a request is
// named in the message.
void SaveForecastRow(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARow,
                     gateway::TBookingData& ABooking, bool& AAllCreated, std::string& AMessage) {
  bool created = false;
  bool canOnly = false;
  SaveBooking(AGateway, ARow, ABooking, 0, true, true, created, canOnly);
  if (created) {
    // The flag is only cleared here, never set, so one request among many saved rows is still seen
    // by the caller at the end.
    AAllCreated = false;
    AMessage += RequestLine(AGateway, ABooking.getResID(), ABooking.getJobID(), false);
  }
}

}  // namespace

// Marks a booking as non-working when the days it looks at hold no working day for the resource.
// It never clears the flag, so a booking already marked stays marked. The resource and both dates
// must be set before the call.
void CheckForecastWorkingTime(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking) {
  const core::TDateTime start = ABooking.getStartDate();
  const core::TDateTime end = ABooking.getEndDate();
  const int32_t res = ABooking.getResID();
  if (WholeDay(start) == WholeDay(end)) {
    if (!IsWorkingDay(AGateway, res, start, false)) ABooking.NonWork = true;
    return;
  }
  for (core::TDateTime day = start; WholeDay(day) < WholeDay(end); day += 1)
    if (IsWorkingDay(AGateway, res, day, false)) return;
  ABooking.NonWork = true;
}

// Works out the booking's time and loading anew from its dates and resource. When the booking's
// own setting is not to count, the fixed-time flag is switched off for the calculation and put
// back at the end, so the caller gets the flag back as it was.
void CalcBkgTimeLoading(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                        bool AUseBkgSettingToCalculateTime) {
  const bool fixedTime = ABooking.FixedTime;
  const int32_t nonDiary = ABooking.UseNonDiary ? 1 : 0;
  const int32_t nonWork = ABooking.NonWork ? 1 : 0;
  int32_t useFixedTime = 0;
  if (AUseBkgSettingToCalculateTime)
    useFixedTime = ABooking.FixedTime ? 1 : 0;
  else
    ABooking.FixedTime = false;
  double loading = ABooking.Loading;
  // The calculation takes whole minutes, so a fraction is rounded: 89.5 becomes 90.
  int32_t time = static_cast<int32_t>(std::lround(ABooking.getBookTime()));
  GetBkgTimeVals(AGateway, loading, time, ABooking.getResID(), ABooking.getStartDate(),
                 ABooking.getEndDate(), 0, nonDiary, nonWork, useFixedTime, false);
  ABooking.setBookTime(time);
  ABooking.Loading = loading;
  ABooking.FixedTime = fixedTime;
}

// Loads the booking ABkgId as a pattern, clears its id and puts the given resource, job, dates,
// time and notes over it. Nothing is stored here. What is not replaced, such as the non-working
// and non-diary flags, comes from the pattern. AType, AUseLoading and AUseNonDiary have no
// influence.
std::unique_ptr<gateway::TBookingData> GetNewForecastBooking(
    gateway::TGetDbData& AGateway, int32_t AResID, int32_t AJobID, int32_t ACompID, int32_t AType,
    double ATime, const std::string& ANotes, bool AUseExistingNotes, core::TDateTime AStart,
    core::TDateTime AEnd, int32_t ABkgId, bool AUseLoading, bool AUseNonDiary) {
  (void)AType;
  (void)AUseLoading;
  (void)AUseNonDiary;
  // A null result means there is nothing to copy from or to book against; CreateForecastBooking
  // turns it into -1.
  if (AResID == -1 || AJobID == -1 || ABkgId < 1) return nullptr;
  std::unique_ptr<gateway::TBookingData> booking = GetBooking(AGateway, ABkgId, false);
  if (booking == nullptr) return nullptr;
  booking->setID(-1);
  core::TDateTime start = AStart;
  core::TDateTime end = AEnd;
  if (booking->UseNonDiary) {
    core::TDateTime diaryStart = AStart;
    core::TDateTime diaryEnd = AEnd;
    GetBkgTimes(AGateway, diaryStart, diaryEnd, booking->getResID(), booking->NonWork);
    // Each end that stays on the pattern's own day keeps the pattern's time; an end on another day
    // takes the diary time. The comparison needs the pattern's dates, so it has to come before the
    // new dates are set below.
    const bool ownStartDay = WholeDay(booking->getStartDate()) == WholeDay(AStart);
    const bool ownEndDay = WholeDay(booking->getEndDate()) == WholeDay(AEnd);
    start = ownStartDay ? booking->getStartDate() : diaryStart;
    end = ownEndDay ? booking->getEndDate() : diaryEnd;
    // An own time and a diary time can cross on one day. If the pattern ends at 08:00 and the
    // diary starts at 09:00, the own end is kept and the start becomes 07:59.
    if (start > end) {
      if (ownEndDay) {
        start = end - kMinute;
        // With an end at 00:00 the minute before would fall on the previous day, so the booking
        // runs from 00:00 to 00:01 instead.
        if (WholeDay(start) < WholeDay(end)) {
          start = end;
          end = end + kMinute;
        }
      } else if (ownStartDay) {
        // The mirror case: an own start at 18:00 after a diary end at 17:00 gives an end at 18:01.
        // A start at 23:59:30 would push the end into the next day, so the minute is taken before
        // it instead, from 23:58:30.
        end = start + kMinute;
        if (WholeDay(end) > WholeDay(start)) {
          end = start;
          start = start - kMinute;
        }
      }
    }
  }
  // ATime is in hours and the booking holds minutes: 7.5 becomes 450.
  booking->setBookTime(ATime * 60);
  booking->setStartDate(start);
  booking->setEndDate(end);
  booking->setResID(AResID);
  booking->setJobID(AJobID);
  booking->setCompID(ACompID);
  if (!AUseExistingNotes) booking->Notes = ANotes;
  return booking;
}

int32_t CreateForecastBooking(gateway::TGetDbData& AGateway, int32_t AResID, int32_t AJobID,
                              int32_t ACompID, int32_t AType, double ATime,
                              const std::string& ANotes, core::TDateTime AStart,
                              core::TDateTime AEnd, int32_t ABkgId,
                              bookings::TForecastBookingType ABookingType, bool AUseLoading,
                              bool AUseNonDiary) {
  if (!AGateway.Connected()) return -1;
  try {
    std::unique_ptr<gateway::TBookingData> booking =
        GetNewForecastBooking(AGateway, AResID, AJobID, ACompID, AType, ATime, ANotes, false,
                              AStart, AEnd, ABkgId, AUseLoading, AUseNonDiary);
    if (booking == nullptr) return -1;
    // Without time to book, nothing is created and the pattern's own id is returned. A positive
    // result is therefore not always the id of a new booking.
    if (booking->getBookTime() <= 0) return ABkgId;
    // Both flags are set from the asked-for type, so that those copied from the pattern do not
    // carry over.
    booking->IsGhost = ABookingType == bookings::TForecastBookingType::Ghost;
    booking->IsBrq = ABookingType == bookings::TForecastBookingType::Request;
    CheckForecastWorkingTime(AGateway, *booking);
    if (booking->IsBrq) {
      booking->FixedTime = true;
      RaiseBookingRequest(AGateway, *booking, "", 0);
      // The id is read only after the request was raised; until then the copy holds -1.
      return booking->getID();
    }
    bool created = false;
    bool canOnly = false;
    return InternalCreateBooking(AGateway, *booking, 0, true, true, created, canOnly);
  } catch (const std::exception& e) {
    // This call has to throw, as no value is returned after it.
    gateway::RaiseWithExpMessage(e);
  }
}

std::string UpdateForecastBookings(gateway::TGetDbData& AGateway,
                                   const std::vector<gateway::TBookingData*>& ABookUpdates,
                                   const std::vector<gateway::TBookingData*>& ABookCreate,
                                   const std::vector<int32_t>& ABookDeletes,
                                   const std::vector<int32_t>& ABookRequestDeletes,
                                   bool& AAllCreated) {
  AAllCreated = true;
  // Kept apart from AAllCreated, which speaks of saved bookings only. The caller learns of a
  // deletion that was not carried out through the message alone.
  bool allDeleted = true;
  std::string message;
  try {
    // One transaction: a failure later on leaves no deletion behind.
    TOwnTransaction transaction(AGateway);
    for (int32_t id : ABookDeletes) {
      bool deleted = false;
      bool requested = false;
      bool canOnly = false;
      std::string text;
      DeleteBooking(AGateway, id, true, deleted, requested, canOnly, text, true, false, nullptr);
      if (deleted) continue;
      allDeleted = false;
      // No text: the row is gone (another session deleted it) or hidden.
      if (text.empty()) text = "Booking record for id: " + std::to_string(id) + " could not be found";
      // A requested deletion leaves the booking stored, so its line can still be read from the
      // row. In that case the text filled in above is not used.
      message += requested ? DeletionRequestLine(AGateway, id) : text + "\n";
    }
    for (int32_t id : ABookRequestDeletes) {
      const std::string failed =
          "Request For deletion for booking: " + std::to_string(id) + " could not be created";
      bool created = false;
      try {
        created = RequestDeletion(AGateway, RequireUserSec(AGateway), id, true, "");
      } catch (const std::exception& e) {
        // A refused right fails the whole save, as every other failure of
        // its one transaction does; the message names the booking.
        throw Exception(failed + ": " + gateway::GetExpMessage(e));
      }
      // A plain false is milder than an exception: it adds a line to the message and the save goes
      // on.
      if (created) continue;
      allDeleted = false;
      message += failed + "\n";
    }

    std::string ids;
    for (const gateway::TBookingData* b : ABookUpdates) {
      if (b == nullptr) continue;
      if (!ids.empty()) ids += ", ";
      ids += std::to_string(b->getID());
    }
    // Without updates the condition "1=0" opens the dataset with no rows. It is still needed,
    // because new bookings are appended to it below.
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                            ids.empty() ? "1=0" : "BKG_ID in _IDARRAY(" + ids + ")");
    schema::TQ3DataSet& rows = query.Open();
    rows.BatchEdit();
    try {
      // Goes by the stored rows and finds the update for each by id. If two updates carry the same
      // id, the first one is used; null entries are skipped.
      for (; !rows.Eof(); rows.Next()) {
        const int32_t id = rows.FieldByName("BKG_ID").AsInteger();
        gateway::TBookingData* booking = nullptr;
        for (gateway::TBookingData* b : ABookUpdates)
          if (b != nullptr && b->getID() == id) {
            booking = b;
            break;
          }
        if (booking == nullptr) continue;
        rows.Edit();
        TakeStoredValues(AGateway, rows, *booking);
        SaveForecastRow(AGateway, rows, *booking, AAllCreated, message);
      }
      for (gateway::TBookingData* booking : ABookCreate) {
        if (booking == nullptr) continue;
        CheckForecastWorkingTime(AGateway, *booking);
        // A type below 1 means none was chosen. The job's default fills it in, and without a
        // default the booking keeps what it had.
        if (booking->getBTYID() < 1) {
          const int32_t type = JobBookingType(AGateway, booking->getJobID());
          if (type > 0) booking->setBTYID(type);
        }
        // A booking that was asked for as a request is raised on its own and never appended to the
        // dataset. It does not clear AAllCreated, since a request is what the user wanted.
        if (booking->IsBrq) {
          booking->FixedTime = true;
          RaiseBookingRequest(AGateway, *booking, "", 0);
          continue;
        }
        rows.Append();
        SaveForecastRow(AGateway, rows, *booking, AAllCreated, message);
      }
      rows.BatchPost();
    } catch (...) {
      // The batch must end in either BatchPost or BatchCancel. Catching everything covers
      // exceptions of other types as well, and the rethrow keeps the code from reaching Commit.
      rows.BatchCancel();
      throw;
    }
    query.Close();
    transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
  // Lines are added only where one of the two flags is cleared, so a non-empty answer means that
  // at least one booking was not saved or deleted directly.
  if (AAllCreated && allDeleted) message.clear();
  return message;
}

std::string GetBookingTable() { return "BKG"; }

std::string UpdateTableBookings(gateway::TGetDbData& AGateway, const std::string& ABkgTbl,
                                const std::vector<gateway::TBookingData*>& ABookUpdates,
                                const std::vector<gateway::TBookingData*>& ABookCreate,
                                const std::vector<int32_t>& ABookDeletes, bool& AAllCreated) {
  // The table is named only as the schema spells it.
  schema::TTableInfo* table = AGateway.GetTableInfo(ABkgTbl);
  if (table == nullptr) throw Exception("Unknown table: " + ABkgTbl);
  // The table name is also the prefix of its columns: "RDR" leads to RDR_ID, RDR_START and
  // RDR_END.
  const std::string t = table->TableName();
  const bool rdr = t == "RDR";
  for (int32_t id : ABookDeletes) AGateway.DeleteRecord(id, t);
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  const auto write = [&](schema::TQ3DataSet& row, const gateway::TBookingData& b, bool added) {
    row.FieldByName(t + "_HOURS").SetAsFloat(b.getBookTime());
    row.FieldByName(t + "_START").SetAsDateTime(b.getStartDate());
    row.FieldByName(t + "_END").SetAsDateTime(b.getEndDate());
    // For RDR the booking's job id carries the TMR key and its resource id the TRO key.
    if (rdr && !added) {
      row.FieldByName("RDR_TMR_ID").SetAsInteger(b.getJobID());
      row.FieldByName("RDR_TRO_ID").SetAsInteger(b.getResID());
    }
    // A new RDR row names its parent by table code and id, so the job id goes into RDR_TBL_ID
    // beside the code "TMR".
    if (rdr && added) {
      row.FieldByName("RDR_TBL_ID").SetAsInteger(b.getJobID());
      row.FieldByName("RDR_TBL").SetAsString("TMR");
    }
    row.Post();
  };
  for (const gateway::TBookingData* b : ABookUpdates) {
    if (b == nullptr) continue;
    entity::TRowQuery query(session, t, t + "_ID = " + sql::IntegerParamMacro(b->getID()));
    schema::TQ3DataSet& row = query.Open();
    // A row that no longer exists is passed over, and the other updates go on.
    if (row.Eof()) continue;
    row.Edit();
    write(row, *b, false);
    query.Close();
  }
  for (const gateway::TBookingData* b : ABookCreate) {
    if (b == nullptr) continue;
    // The condition matches no row; the query is opened only to have a dataset to append to.
    entity::TRowQuery query(session, t, "1=0");
    schema::TQ3DataSet& row = query.Open();
    row.Append();
    write(row, *b, true);
    query.Close();
  }
  // These writes go straight to the table and never become requests, so the flag is true and the
  // message empty. A failure shows as an exception.
  AAllCreated = true;
  return std::string();
}

std::string TGatewayTableViewBookingUpdater::UpdateForecastBookings(
    const bookings::TForecastBookings& bookUpdates, const bookings::TForecastBookings& bookCreate,
    const std::vector<int32_t>& bookDeletes, const std::vector<int32_t>& bookRequestDeletes,
    bool& allCreated) {
  // The namespace must be written out here and in the methods below, because the member of the
  // same name hides the free function.
  return bookingdata::UpdateForecastBookings(gateway_, bookUpdates, bookCreate, bookDeletes,
                                             bookRequestDeletes, allCreated);
}

int32_t TGatewayTableViewBookingUpdater::CreateForecastBooking(
    int32_t resId, int32_t jobId, int32_t compId, int32_t type, double time,
    const std::string& notes, core::TDateTime start, core::TDateTime end, int32_t bkgId,
    bookings::TForecastBookingType bookingType, bool useLoading, bool useNonDiary) {
  return bookingdata::CreateForecastBooking(gateway_, resId, jobId, compId, type, time, notes,
                                            start, end, bkgId, bookingType, useLoading,
                                            useNonDiary);
}

std::unique_ptr<gateway::TBookingData> TGatewayTableViewBookingUpdater::GetNewForecastBooking(
    int32_t resId, int32_t jobId, int32_t compId, int32_t type, double time,
    const std::string& notes, bool useExistingNotes, core::TDateTime start, core::TDateTime end,
    int32_t bkgId, bool useLoading, bool useNonDiary) {
  return bookingdata::GetNewForecastBooking(gateway_, resId, jobId, compId, type, time, notes,
                                            useExistingNotes, start, end, bkgId, useLoading,
                                            useNonDiary);
}

std::string TGatewayTableViewBookingUpdater::GetBookingTable() {
  // Without the namespace this would call itself without end, as both functions take no arguments.
  return bookingdata::GetBookingTable();
}

void TGatewayTableViewBookingUpdater::CalcBkgTimeLoading(gateway::TBookingData& bkg,
                                                          bool useBkgSettingToCalculateTime) {
  bookingdata::CalcBkgTimeLoading(gateway_, bkg, useBkgSettingToCalculateTime);
}

}  // namespace kov::bookingdata
