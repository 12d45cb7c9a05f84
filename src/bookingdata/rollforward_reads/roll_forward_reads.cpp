/*
 * Finds the bookings to roll forward in two passes. A query on BKG first collects the ids that
 * match the chosen resources or jobs, the planner window and the live status; GetBooking then
 * reads each one, and the record is tested again for visibility, liveness and the dialog's range.
 * The planner window therefore limits the result too: a booking inside the dialog's range but
 * outside that window is not found.
 */
#include "bookingdata/rollforward_reads/roll_forward_reads.h"

#include <cmath>
#include <memory>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/read_support/booking_query.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// The day after the date as a date constant of the SQL macros: written as
// a constant of its own rather than through a date arithmetic macro, which
// not every database answers the same.
std::string NextDayMacro(core::TDateTime ADate) {
  // Dates count in days, so floor drops the time and adding 1 gives the next midnight: 10 March
  // 15:30 becomes 11 March.
  return read_support::YmdMacro(std::floor(ADate) + 1);
}

// The ids 4 and 7 give "4, 7"; an empty list gives empty text, so the caller must rule that out
// before writing an IN list.
std::string JoinIds(const std::vector<int32_t>& AIds) {
  std::string text;
  for (const int32_t id : AIds) {
    if (!text.empty()) text += ", ";
    text += std::to_string(id);
  }
  return text;
}

}  // namespace

// The bounds are inclusive and compared by whole days. With 9 and 15 March passed in, the
// comparisons use 10 and 16 March: a booking from 5 to 10 March passes by its end, one from 5 to
// 20 March by lying across the range. The outer brackets let the caller join the text with AND.
std::string GetRollForwardDateCondition(core::TDateTime AStartDate, core::TDateTime AEndDate) {
  const std::string start = NextDayMacro(AStartDate);
  const std::string end = NextDayMacro(AEndDate);
  return " ( ( _TruncDBDate2(BKG_START) >= " + start + "   AND   _TruncDBDate2(BKG_START) <= " +
         end + " ) OR ( _TruncDBDate2(BKG_END) >= " + start +
         "   AND   _TruncDBDate2(BKG_END) <= " + end + " ) OR ( _TruncDBDate2(BKG_START) <= " +
         start + "   AND   _TruncDBDate2(BKG_END) >= " + end + " ) ) ";
}

BookingArray GetRollForwardBookingsArray(gateway::TGetDbData& AGateway,
                                         core::TDateTime APlannerStartDate,
                                         core::TDateTime APlannerEndDate,
                                         const std::vector<int32_t>& AVisibleResJobIdsArr,
                                         bookings::TRollForwardOption ARollForwardOption,
                                         const std::vector<int32_t>& ASpefificResJobIdsArr,
                                         bookings::TRollForwardDialogMode ADialogMode,
                                         core::TDateTime ADialogStartDate,
                                         core::TDateTime ADialogEndDate) {
  BookingArray result;
  // The dialog's times are dropped, so its range is compared from whole days.
  const core::TDateTime dialogStart = std::floor(ADialogStartDate);
  const core::TDateTime dialogEnd = std::floor(ADialogEndDate);
  if (ARollForwardOption == bookings::rfwdNone || ADialogMode == bookings::dmNone ||
      !AGateway.Connected())
    return result;
  // Only rfwdAllVisible takes the visible ids; the other options that get this far share the
  // specified list.
  const std::vector<int32_t>& ids = ARollForwardOption == bookings::rfwdAllVisible
                                        ? AVisibleResJobIdsArr
                                        : ASpefificResJobIdsArr;
  // No id chooses no booking (an empty list would not even be a condition).
  if (ids.empty()) return result;

  // dmNone has already returned, so any mode other than dmResource is matched by job.
  std::string condition = (ADialogMode == bookings::dmResource ? " BKG_RES_ID in ( "
                                                               : " BKG_JOB_ID in ( ") +
                          JoinIds(ids) + " ) ";
  // Planner dates of 10 and 14 March are passed as 9 and 15, which the condition moves on to 10
  // and 16.
  condition += " AND " + GetRollForwardDateCondition(std::floor(APlannerStartDate) - 1,
                                                     std::floor(APlannerEndDate) + 1);
  // A live booking without a ghost mark stands as confirmed ("C"), as
  // everywhere else in the booking logic.
  condition +=
      " AND ( BKG_STATUS='P' and (BKG_GHOST in ('C','D') or BKG_GHOST is null or BKG_GHOST = '') ) ";

  std::vector<int32_t> bookingIds;
  {
    // The block ends the id query, and hands it back, before GetBooking reads the bookings one by
    // one.
    std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
    std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
    sql::TQueryReturn giveBack(query);
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->SetCondition(condition);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& rows = gateway::TGetDbData::QueryDataset(*query);
    for (rows.First(); !rows.Eof(); rows.Next())
      bookingIds.push_back(rows.FieldByName("BKG_ID").AsInteger());
  }
  for (const int32_t id : bookingIds) {
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(AGateway, id, false);
    // The null test must come first, as the tests after it read the record. A booking that fails
    // any of them is skipped without an error.
    if (booking && booking->IsVisible && bookings::TRollForwardHelper::BookingIsLive(*booking) &&
        bookings::TRollForwardHelper::BookingInDateRange(dialogStart, dialogEnd,
                                                         booking->getStartDate(),
                                                         booking->getEndDate()))
      result.push_back(std::move(booking));
  }
  return result;
}

}  // namespace kov::bookingdata
