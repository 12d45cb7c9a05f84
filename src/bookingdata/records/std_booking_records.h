#pragma once

// The one column set every booking read selects (the booking's own columns
// with the descriptions of its job, resource, activity, booking type,
// activity code, client and colour-scheme value), the booking record built
// from such a row, and the plain read of bookings by their ids.
//
// Not thread-safe: runs on the request thread that holds the session whose
// gateway it is given, which is current on that thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/sql_records.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TField;
class TQ3DataSet;
}  // namespace kov::schema
namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {

// The records of a booking list; the caller owns them.
using BookingArray = std::vector<std::unique_ptr<gateway::TBookingData>>;

// The job-code column of the settings ([Forecast] JobCodeField), "JOB_CODE"
// when none is set.
std::string JobCodeField();

// Adds the standard booking columns, their tables (CMP, BTY, CLT when the
// schema has it, JOB, JAS with UseJAS, RES) and joins to lSql, which holds
// table BKG already. AColScheme names the colour scheme whose value comes
// back as BkgColourVal (the constant 0 when the scheme's table is not part
// of the query or its field is unknown); lJoinType joins the job and the
// resource.
void AddStdBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& lSql,
                     const std::string& AColScheme, sql::TSQLJoinType lJoinType);

// The columns a booking record is read from, found once in a booking
// query's dataset: a read of many rows then finds no column by name per
// row. Built after the query is open; valid while its fields stay (until
// it is closed). A missing required column (BKG_ID, BKG_RES_ID,
// BKG_JOB_ID, BKG_START, BKG_END) raises here.
class TStdBkgColumns {
 public:
  explicit TStdBkgColumns(schema::TQ3DataSet& ADataSet);
  // A new booking record from the dataset's current row. Optional columns
  // the query lacks read as -1, 0 or the empty text. With AOnlyBkgFields
  // the descriptive columns are not read.
  std::unique_ptr<gateway::TBookingData> Read(bool AOnlyBkgFields) const;

 private:
  // Required.
  schema::TField* fId;
  schema::TField* fResId;
  schema::TField* fJobId;
  schema::TField* fStart;
  schema::TField* fEnd;
  // Optional: null when the query lacks them.
  schema::TField* fTeamRoleId;
  schema::TField* fBtyId;
  schema::TField* fCmpId;
  schema::TField* fNotes;
  schema::TField* fJasId;
  schema::TField* fStatus;
  schema::TField* fBkgBkgId;
  schema::TField* fTime;
  schema::TField* fLoading;
  schema::TField* fFixedTime;
  schema::TField* fNonWork;
  schema::TField* fNonDiary;
  schema::TField* fGhost;
  schema::TField* fBrqStatus;
  schema::TField* fDeleted;
  schema::TField* fColour;
  schema::TField* fChangeResId;
  schema::TField* fClientId;
  schema::TField* fJobCode;
  schema::TField* fClientName;
  schema::TField* fIsAdmin;
  schema::TField* fIsManager;
  schema::TField* fBtyDescr;
  schema::TField* fCmpDescr;
  schema::TField* fJasDescr;
  schema::TField* fJobDescr;
  schema::TField* fResDescr;
};

// A new booking record from the current row of a booking query, as
// TStdBkgColumns(dataS).Read(AOnlyBkgFields): for a single row; a loop over
// a query's rows builds the columns once.
std::unique_ptr<gateway::TBookingData> SetStdBkgObj(schema::TQ3DataSet& dataS,
                                                    bool AOnlyBkgFields);

// The bookings of the ids above 0, one record per row the user may read,
// in the order the query gives them; none for a list without such ids.
BookingArray GetBookingsByIds(gateway::TGetDbData& AGateway, const std::vector<int32_t>& ABkgIds);

}  // namespace kov::bookingdata
