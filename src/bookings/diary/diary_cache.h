#pragma once

// The session's diary cache: diary days, week patterns and diary groups
// loaded from the diary tables on first use and then answered from memory
// for the life of the session (changes made to those tables afterwards are
// not seen by it). It answers the day in force for a resource whose dated
// diary-group history is given, and the working minutes between two
// instants across the changes of that history.
//
// Missing rows never raise: a missing day is an empty day, a day without a
// working period works 09:00 to 17:30, a missing week pattern is the
// "Undefined week" of one empty day, and a missing group is answered with
// the group described "Default" (none when there is no such group).
//
// A group based on a chain of groups that leads back to itself is treated
// as based on no group, and the loop is logged as a warning: every group on
// the loop is, whatever group is asked for first, so all sessions agree.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bookings/diary/diary_model.h"
#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "database/driver_registry.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// The per-session property name of the cache.
inline constexpr const char* DiaryProperty = "Diary";

// Not thread-safe: one thread at a time, on the thread of its session.
class TQ3DiaryCache : public database::TDatabaseProperty {
 public:
  explicit TQ3DiaryCache(database::TQ3Database& db);
  ~TQ3DiaryCache() override;
  TQ3DiaryCache(const TQ3DiaryCache&) = delete;
  TQ3DiaryCache& operator=(const TQ3DiaryCache&) = delete;

  // The group of the id, loaded on first use; the default group for an id
  // without a row; null when neither exists.
  const TQ3Diary* diary(int32_t id);
  // The day of an id (an empty day with that id when there is no row).
  const TQ3Day& getBaseDay(int32_t id);
  // The week pattern of an id ("Undefined week" when it has no days).
  const TQ3Week& getWeek(int32_t id);
  static const TQ3Day& getNullDay() { return NullDay(); }
  const TQ3Diary* defaultDiary() const { return defaultDiary_; }

  // The index of the history entry in force on the date (the last one
  // starting on or before it); -1 for an empty history or an earlier date.
  static int32_t searchForIndex(core::TDateTime date, const core::THistoryArray& history);
  // The day in force on the calendar day for a resource with this
  // diary-group history; null when no entry is in force then, when the
  // entry names no group (id 0: the resource has no diary then), or when
  // neither its group nor a default group exists.
  const TQ3Day* getDay(core::TDateTime date, const core::THistoryArray& history);

  // Working minutes from d1 to d2 across the history's changes of group:
  // each period counts with its own group's diary up to the instant of the
  // change. Time before the first entry, in a period without a group, and a
  // span whose end is before its start count 0.
  int32_t totalWorkingTime(core::TDateTime d1, core::TDateTime d2,
                           const core::THistoryArray& history, bool useEmergency);
  // totalWorkingTime of the whole days of d1 and d2, without emergency time.
  int32_t totalWorkingTimeDays(core::TDateTime d1, core::TDateTime d2,
                               const core::THistoryArray& history);
  // totalWorkingTime less the booked minutes before the window on the first
  // day and after it on the last day (both windows those of the first day);
  // on one day booked outside at both ends, the window's length. Never
  // below 0; the plain total when no diary day is in force on the first day.
  int32_t totalActualWorkingTime(core::TDateTime sdate, core::TDateTime edate,
                                 const core::THistoryArray& history, bool useEmergency);

 private:
  struct TGroupRow {
    std::string description;
    int32_t weekId = 0;
    int32_t basedOnId = 0;
  };
  const std::optional<TGroupRow>& GroupRow(int32_t id);
  bool OnBasedOnLoop(int32_t id, std::string& path);
  std::unique_ptr<TQ3Diary> loadDiary(int32_t id);
  // The days of the ids, each as it loads alone, in two queries for all.
  std::map<int32_t, std::unique_ptr<TQ3Day>> loadDays(const std::set<int32_t>& ids);
  std::unique_ptr<TQ3Day> loadDay(int32_t id);
  // Loads the days of the ids that are not held yet.
  void HoldDays(const std::set<int32_t>& ids);
  // The week pattern, with the days of alsoDays loaded along with its own.
  std::unique_ptr<TQ3Week> loadWeek(int32_t id, const std::set<int32_t>& alsoDays);
  const TQ3Week& WeekWithDays(int32_t id, const std::set<int32_t>& days);
  void NoteIfDefault(const TQ3Diary& group);
  const TQ3Diary* PeriodGroup(int32_t groupId);

  database::TQ3Database& db_;
  const TQ3Diary* defaultDiary_ = nullptr;
  std::map<int32_t, std::unique_ptr<TQ3Day>> days_;
  std::map<int32_t, std::unique_ptr<TQ3Week>> weeks_;
  std::map<int32_t, std::unique_ptr<TQ3Diary>> diaries_;
  std::map<int32_t, std::optional<TGroupRow>> groupRows_;
  std::set<int32_t> missingIds_;
  // Groups whose loading has started and not finished: asked for again
  // meanwhile (a loop through a missing group and the default group), the
  // group is answered as none.
  std::set<int32_t> loading_;
};

// The session's cache, made on first request (RegisterDiaryCache runs
// first when it has not).
TQ3DiaryCache& SessionDiaryCache(database::TQ3Database& db);
// Start-up (idempotent): registers the cache's factory under DiaryProperty.
void RegisterDiaryCache();

}  // namespace kov::bookings
