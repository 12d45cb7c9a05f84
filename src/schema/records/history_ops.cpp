/*
 * Looks up, filters, extends and sorts the dated entries of a link. An entry stores only its
 * start, so its end is read from the entry after it. The lookup and the filter stop at the first
 * start that is too late, so they need an array sorted by start; a result of AddToHistoryArray
 * goes through SortHistoryArray before they read it.
 */
#include "schema/records/history_ops.h"

#include <utility>

#include "containers/quicksort.h"
#include "schema/record_settings.h"

namespace kov::schema {

// ReturnID is written only when an entry applies, so on false it keeps the caller's value.
bool GetHistoryIDAt(const core::THistoryArray& HistoryArray, core::TDateTime DT,
                    int32_t& ReturnID) {
  bool found = false;
  for (const auto& entry : HistoryArray) {
    if (DT < entry.Index) break;
    ReturnID = entry.LinkedID;
    found = true;
  }
  return found;
}

core::THistoryArray HistoryArrayFilter(const core::THistoryArray& HistoryArray,
                                       core::TDateTime StDt, core::TDateTime EndDt,
                                       core::TDateTime nowDate) {
  core::THistoryArray kept;
  for (size_t k = 0; k < HistoryArray.size(); ++k) {
    const auto& entry = HistoryArray[k];
    if (entry.Index > EndDt) break;
    const core::TDateTime end =
        k + 1 < HistoryArray.size() ? HistoryArray[k + 1].Index : nowDate + 1000000;
    // Both ends count: with starts 10, 20 and 30, the range 20..25 keeps the entry of 10, which
    // ends exactly at 20, and that of 20.
    if (!(end < StDt)) kept.push_back(entry);
  }
  return kept;
}

core::THistoryArray HistoryArrayFilter(const core::THistoryArray& HistoryArray,
                                       core::TDateTime StDt, core::TDateTime EndDt) {
  return HistoryArrayFilter(HistoryArray, StDt, EndDt, RecordLayerSettings().NowDate);
}

core::THistoryArray AddToHistoryArray(const core::THistoryArray& HistoryArray, int32_t ID,
                                      core::TDateTime Date) {
  const core::TLinkedMVFieldBit added{Date, ID};
  if (HistoryArray.empty()) return {added};
  core::THistoryArray result;
  result.reserve(HistoryArray.size() + 1);
  // Looks at what has been copied so far, so an entry being replaced is not seen.
  auto lastHasID = [&] { return !result.empty() && result.back().LinkedID == ID; };
  bool placed = false;
  for (size_t k = 0; k < HistoryArray.size(); ++k) {
    const auto& entry = HistoryArray[k];
    if (!placed && entry.Index > Date) {
      if (k == 0 || HistoryArray[k - 1].LinkedID != ID) {
        if (!lastHasID()) result.push_back(added);
        placed = true;
      }
      result.push_back(entry);
    } else if (!placed && entry.Index == Date) {
      // The entry at Date is not copied, which replaces it. With A from 10 and B from 20, putting
      // C at 20 leaves A, C; putting A at 20 leaves just A from 10, which runs on.
      if (!lastHasID()) result.push_back(added);
      placed = true;
    } else {
      result.push_back(entry);
    }
  }
  if (!placed) result.push_back(added);
  return result;
}

void SortHistoryArray(core::THistoryArray& HistoryArray) {
  // The bounds below are inclusive, so an empty array would give a last index of -1.
  if (HistoryArray.empty()) return;
  containers::Sort(
      0, static_cast<int32_t>(HistoryArray.size()) - 1,
      [&](int32_t a, int32_t b) {
        const double x = HistoryArray[a].Index;
        const double y = HistoryArray[b].Index;
        return x > y ? containers::TComparisonResult::GreaterThan
                     : (x == y ? containers::TComparisonResult::Equal
                               : containers::TComparisonResult::LessThan);
      },
      [&](int32_t a, int32_t b) { std::swap(HistoryArray[a], HistoryArray[b]); });
}

}  // namespace kov::schema
