#pragma once

// The working days and diary histories of the resources of one
// duplication run. The booking writer asks for the working day of each
// copy's start and end and for the resource's diary-group history once per
// copy; over a run of hundreds of copies those are hundreds of reads of the
// same diary rows. Here each resource's generated days (DGD) of the run's
// copies are read in one query, with their day kinds' emergency minutes,
// the first time the run asks about the resource, and its history once.
//
// The days read are the days of the copies (each copy's days from its
// start's day to its end's), not every day between the first copy and the
// last: a weekly run asks about one day a week. A copy that may be moved
// on past days off (a day of it without working time) has the days after
// it read as well, in a second query. Which days are read changes only how
// many reads the run saves, never an answer.
//
// The answers are the session reader's: a day is taken from the run's read
// only where that read found exactly one row for it, the row the reader's
// own query would find (the same tables, conditions and record security);
// any other day, or one the read found no single row for, is asked of the
// session's reader, which answers or refuses it as it would without the
// run. The rows are read once for the run: the run is one transaction over
// diary rows it does not write.
// Not thread-safe: one run on the thread of its session.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "domain/module/working_days.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookingdata {

// The calendar days of one copy, from First's day to Last's, both included.
struct TRunDays {
  core::TDateTime First = 0;
  core::TDateTime Last = 0;
};

class TRunResourceDiarys : public domain::TResourceDiarys {
 public:
  // The session and its reader outlive this; the span is the calendar days
  // from AFirstDay to ALastDay, both included.
  TRunResourceDiarys(database::TQ3Database& ASession, domain::TResourceDiarys& AReader,
                     core::TDateTime AFirstDay, core::TDateTime ALastDay);
  // The days of the copies; a copy in whose days the read finds one without
  // working time has the AMoveOn days after it read too.
  TRunResourceDiarys(database::TQ3Database& ASession, domain::TResourceDiarys& AReader,
                     const std::vector<TRunDays>& ACopies, int32_t AMoveOn);

  domain::TQ3Day getDay(int32_t resId, core::TDateTime day) override;
  // ReadDiaryGroupHistory of the resource, read at the first question.
  core::THistoryArray DiaryHistory(int32_t AResID);

 private:
  // A day as a read of the resource found it: its values, its day kind
  // (DDY_ID), which read found it, and whether that read found a second
  // row of it.
  struct TReadDay {
    domain::TQ3Day Day;
    int32_t Kind = 0;
    int32_t Read = 0;
    bool Twice = false;
  };
  // A resource's days by day number; a day read more than once is held as
  // absent, to be asked of the reader.
  using TDays = std::unordered_map<int64_t, TReadDay>;
  // Spans of day numbers, each (first, last), both included.
  using TSpans = std::vector<std::pair<int64_t, int64_t>>;
  const TDays& DaysOf(int32_t AResID);
  TDays ReadDays(int32_t AResID);
  // Reads the days of the spans (joined, in day order) that no earlier read
  // of the resource found into ADays, as read number ARead.
  void ReadListed(int32_t AResID, const TSpans& ASpans, int32_t ARead, TDays& ADays);

  database::TQ3Database& session_;
  domain::TResourceDiarys& reader_;
  // Each copy's first and last day number, in the order given.
  TSpans copies_;
  const int32_t moveOn_;
  // The bounds of every day that may be read.
  int64_t firstDay_ = 0;
  int64_t lastDay_ = -1;
  std::map<int32_t, TDays> days_;
  std::map<int32_t, core::THistoryArray> histories_;
};

}  // namespace kov::bookingdata
