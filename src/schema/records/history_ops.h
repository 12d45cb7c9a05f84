#pragma once

// Queries and edits of history arrays: the (start date, id) entries of a
// dated link, kept sorted by start, each in force up to the next one's start.
// Every function takes the array by value or const reference and leaves the
// caller's array alone. Thread safety: no state.

#include <cstdint>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"

namespace kov::schema {

// The id in force at DT: the last entry, walking from the first, whose start
// is not after DT. False for an empty array or one that starts after DT.
bool GetHistoryIDAt(const core::THistoryArray& HistoryArray, core::TDateTime DT,
                    int32_t& ReturnID);

// The entries in force at some moment of StDt..EndDt; the last entry ends
// at nowDate + 1000000.
core::THistoryArray HistoryArrayFilter(const core::THistoryArray& HistoryArray,
                                       core::TDateTime StDt, core::TDateTime EndDt,
                                       core::TDateTime nowDate);
// The same with the record layer's NowDate.
core::THistoryArray HistoryArrayFilter(const core::THistoryArray& HistoryArray,
                                       core::TDateTime StDt, core::TDateTime EndDt);

// A copy with ID put in force from Date; an entry at Date is replaced and a
// run of the same id is not split. Callers sort the result before storing it.
core::THistoryArray AddToHistoryArray(const core::THistoryArray& HistoryArray, int32_t ID,
                                      core::TDateTime Date);

// Sorts by start ascending; the order of equal starts is not defined.
void SortHistoryArray(core::THistoryArray& HistoryArray);

}  // namespace kov::schema
