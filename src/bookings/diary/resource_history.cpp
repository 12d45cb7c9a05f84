#include "bookings/diary/resource_history.h"

#include <algorithm>
#include <string>
#include <vector>

#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

struct TPeriod {
  core::TDateTime start = 0;
  bool ends = false;
  core::TDateTime end = 0;
  int32_t groupId = 0;
};

// The rows of a history table: <T>_RES_ID, <T>_<link>_ID, <T>_START and
// <T>_END (the table and link codes are this file's own constants).
core::THistoryArray ReadHistory(database::TQ3Database& session, const std::string& table,
                                const std::string& link, int32_t resId) {
  const std::string startColumn = table + "_START";
  const std::string endColumn = table + "_END";
  const std::string idColumn = table + "_" + link + "_ID";
  std::vector<TPeriod> periods;
  entity::TRowQuery rows(session, table,
                         table + "_RES_ID = _PRM(" + std::to_string(resId) + ",i)");
  schema::TQ3DataSet& row = rows.Open();
  try {
    for (; !row.Eof(); row.Next()) {
      if (row.FieldByName(startColumn).IsNull()) continue;
      TPeriod period;
      period.start = row.FieldByName(startColumn).AsDateTime();
      period.ends = !row.FieldByName(endColumn).IsNull();
      period.end = row.FieldByName(endColumn).AsDateTime();
      period.groupId = row.FieldByName(idColumn).AsInteger();
      // A period that ends where or before it starts holds no day (as the
      // rest of the portal reads these rows: start <= day < end); kept, it
      // would run on as if it had no end.
      if (period.ends && period.end <= period.start) continue;
      periods.push_back(period);
    }
  } catch (...) {
    rows.Close();
    throw;
  }
  rows.Close();
  std::stable_sort(periods.begin(), periods.end(),
                   [](const TPeriod& a, const TPeriod& b) { return a.start < b.start; });
  core::THistoryArray history;
  for (size_t i = 0; i < periods.size(); ++i) {
    const TPeriod& period = periods[i];
    history.push_back({period.start, period.groupId});
    const bool gapFollows =
        period.ends && (i + 1 == periods.size() || periods[i + 1].start > period.end);
    if (gapFollows) history.push_back({period.end, 0});
  }
  return history;
}

}  // namespace

core::THistoryArray ReadDiaryGroupHistory(database::TQ3Database& session, int32_t resId) {
  return ReadHistory(session, "RSD", "DGP", resId);
}

core::THistoryArray ReadChargeBandHistory(database::TQ3Database& session, int32_t resId) {
  return ReadHistory(session, "RCB", "CRD", resId);
}

}  // namespace kov::bookings
