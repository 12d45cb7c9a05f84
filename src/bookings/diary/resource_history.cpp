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

}  // namespace

core::THistoryArray ReadDiaryGroupHistory(database::TQ3Database& session, int32_t resId) {
  std::vector<TPeriod> periods;
  entity::TRowQuery rows(session, "RSD", "RSD_RES_ID = _PRM(" + std::to_string(resId) + ",i)");
  schema::TQ3DataSet& row = rows.Open();
  try {
    for (; !row.Eof(); row.Next()) {
      if (row.FieldByName("RSD_START").IsNull()) continue;
      TPeriod period;
      period.start = row.FieldByName("RSD_START").AsDateTime();
      period.ends = !row.FieldByName("RSD_END").IsNull();
      period.end = row.FieldByName("RSD_END").AsDateTime();
      period.groupId = row.FieldByName("RSD_DGP_ID").AsInteger();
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
    if (gapFollows && period.end > period.start) history.push_back({period.end, 0});
  }
  return history;
}

}  // namespace kov::bookings
