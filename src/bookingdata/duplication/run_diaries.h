#pragma once

// The working days and diary histories of the resources of one
// duplication run. The booking writer asks for the working day of each
// copy's start and end and for the resource's diary-group history once per
// copy; over a run of hundreds of copies those are hundreds of reads of the
// same diary rows. Here each resource's generated days (DGD) over the run's
// span are read in one query, with their day kinds' emergency minutes, the
// first time the run asks about the resource, and its history once.
//
// The answers are the session reader's: a day is taken from the run's read
// only where that read found exactly one row for it, the row the reader's
// own query would find (the same tables, conditions and record security);
// a day outside the span, or one the read found no single row for, is asked
// of the session's reader, which answers or refuses it as it would without
// the run. The rows are read once for the run: the run is one transaction
// over diary rows it does not write.
// Not thread-safe: one run on the thread of its session.

#include <cstdint>
#include <map>
#include <unordered_map>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "domain/module/working_days.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookingdata {

class TRunResourceDiarys : public domain::TResourceDiarys {
 public:
  // The session and its reader outlive this; the span is the calendar days
  // from AFirstDay to ALastDay, both included.
  TRunResourceDiarys(database::TQ3Database& ASession, domain::TResourceDiarys& AReader,
                     core::TDateTime AFirstDay, core::TDateTime ALastDay);

  domain::TQ3Day getDay(int32_t resId, core::TDateTime day) override;
  // ReadDiaryGroupHistory of the resource, read at the first question.
  core::THistoryArray DiaryHistory(int32_t AResID);

 private:
  // A resource's days of the span by day number; a day read more than once
  // is held as absent, to be asked of the reader.
  using TDays = std::unordered_map<int64_t, domain::TQ3Day>;
  const TDays& DaysOf(int32_t AResID);
  TDays ReadDays(int32_t AResID);

  database::TQ3Database& session_;
  domain::TResourceDiarys& reader_;
  const int64_t firstDay_;
  const int64_t lastDay_;
  std::map<int32_t, TDays> days_;
  std::map<int32_t, core::THistoryArray> histories_;
};

}  // namespace kov::bookingdata
