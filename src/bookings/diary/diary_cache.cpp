#include "bookings/diary/diary_cache.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/text/ascii_case.h"
#include "bookings/session_property.h"
#include "bookings/each_row.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

// The window of a day without a working period: 09:00 to 17:30.
constexpr int32_t kDefaultStart = 540;
constexpr int32_t kDefaultEnd = 1050;

std::string IdCondition(const char* column, int32_t id) {
  return std::string(column) + " = _PRM(" + std::to_string(id) + ",i)";
}

bool IsDefaultDescription(const std::string& text) {
  return core::SameText(text, "Default");
}

}  // namespace

TQ3DiaryCache::TQ3DiaryCache(database::TQ3Database& db) : db_(db) {}
TQ3DiaryCache::~TQ3DiaryCache() = default;

// ---------------------------------------------------------------- loading

std::map<int32_t, std::unique_ptr<TQ3Day>> TQ3DiaryCache::loadDays(
    const std::set<int32_t>& ids) {
  std::map<int32_t, std::unique_ptr<TQ3Day>> days;
  if (ids.empty()) return days;
  std::string list;
  for (int32_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  const auto condition = [&](const char* column) {
    return ids.size() == 1 ? IdCondition(column, *ids.begin())
                           : std::string(column) + " in (" + list + ")";
  };
  // A day kind's row (the first, should there be more) gives its minutes;
  // a kind without one is an empty day.
  EachRowWhere(db_, "DDY", condition("DDY_ID"), [&](schema::TQ3DataSet& row) {
    const int32_t id = row.FieldByName("DDY_ID").AsInteger();
    if (!ids.contains(id) || days.contains(id)) return;
    auto day = std::make_unique<TQ3Day>();
    day->Fid = id;
    day->FemergencyTime = row.FieldByName("DDY_EMG_MINS").AsInteger();
    day->fDescription = row.FieldByName("DDY_DESCR").AsString();
    day->fWorkingTime = row.FieldByName("DDY_MINUTES").AsInteger();
    day->fStartTime = kDefaultStart;
    day->fEndTime = kDefaultEnd;
    days.emplace(id, std::move(day));
  });
  // The first working period (lowest id) of a kind with a row gives the
  // window.
  if (!days.empty()) {
    std::map<int32_t, int32_t> periodIds;  // DWP_DDY_ID -> the DWP_ID taken
    EachRowWhere(db_, "DWP", condition("DWP_DDY_ID"), [&](schema::TQ3DataSet& row) {
      const auto day = days.find(row.FieldByName("DWP_DDY_ID").AsInteger());
      if (day == days.end()) return;
      const int32_t rowId = row.FieldByName("DWP_ID").AsInteger();
      const auto [taken, first] = periodIds.try_emplace(day->first, rowId);
      if (!first && rowId >= taken->second) return;
      taken->second = rowId;
      day->second->fStartTime = row.FieldByName("DWP_START").AsInteger();
      day->second->fEndTime = row.FieldByName("DWP_END").AsInteger();
    });
  }
  for (int32_t id : ids)
    if (!days.contains(id)) {
      auto empty = std::make_unique<TQ3Day>();
      empty->Fid = id;
      days.emplace(id, std::move(empty));
    }
  return days;
}

std::unique_ptr<TQ3Day> TQ3DiaryCache::loadDay(int32_t id) {
  return std::move(loadDays({id}).at(id));
}

void TQ3DiaryCache::HoldDays(const std::set<int32_t>& ids) {
  std::set<int32_t> missing;
  for (int32_t id : ids)
    if (!days_.contains(id)) missing.insert(id);
  days_.merge(loadDays(missing));
}

std::unique_ptr<TQ3Week> TQ3DiaryCache::loadWeek(int32_t id, const std::set<int32_t>& alsoDays) {
  auto week = std::make_unique<TQ3Week>();
  week->Fid = id;
  bool found = false;
  EachRowWhere(db_, "DWK", IdCondition("DWK_ID", id), [&](schema::TQ3DataSet& row) {
    if (found) return;
    found = true;
    week->Fdescription = row.FieldByName("DWK_DESCR").AsString();
    week->FstartDate = row.FieldByName("DWK_START").AsDateTime();
  });
  std::vector<std::pair<int32_t, int32_t>> sequence;  // (DWD_SEQ, DWD_DDY_ID)
  if (found)
    EachRowWhere(db_, "DWD", IdCondition("DWD_DWK_ID", id), [&](schema::TQ3DataSet& row) {
      sequence.emplace_back(row.FieldByName("DWD_SEQ").AsInteger(),
                            row.FieldByName("DWD_DDY_ID").AsInteger());
    });
  // The pattern's days load together, with the days the caller is about
  // to ask for.
  std::set<int32_t> dayIds = alsoDays;
  for (const auto& [seq, dayId] : sequence) dayIds.insert(dayId);
  HoldDays(dayIds);
  if (sequence.empty()) {
    // No pattern row or no day in it: one empty day.
    week->Fdescription = "Undefined week";
    week->FstartDate = core::EncodeDate(1900, 1, 1);
    week->Fdays = {&NullDay()};
    return week;
  }
  std::stable_sort(sequence.begin(), sequence.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [seq, dayId] : sequence) week->Fdays.push_back(&getBaseDay(dayId));
  return week;
}

const std::optional<TQ3DiaryCache::TGroupRow>& TQ3DiaryCache::GroupRow(int32_t id) {
  const auto held = groupRows_.find(id);
  if (held != groupRows_.end()) return held->second;
  std::optional<TGroupRow> group;
  EachRowWhere(db_, "DGP", IdCondition("DGP_ID", id), [&](schema::TQ3DataSet& row) {
    if (group) return;
    group = TGroupRow{row.FieldByName("DGP_DESCR").AsString(),
                      row.FieldByName("DGP_DWK_ID").AsInteger(),
                      row.FieldByName("DGP_DRG_ID").AsInteger()};
  });
  return groupRows_.emplace(id, std::move(group)).first->second;
}

// Follows the based-on links from the group's row: true when they lead
// back to it (path names the loop). A link to itself, to 0 or to a missing
// group ends the chain; a loop further on that does not pass through the
// group leaves the group based on the loop's entry, which is itself treated
// as based on nothing. The rows are followed even through groups already
// loaded, so the answer does not depend on which group was asked for first.
bool TQ3DiaryCache::OnBasedOnLoop(int32_t id, std::string& path) {
  std::set<int32_t> seen{id};
  path = std::to_string(id);
  int32_t current = id;
  for (;;) {
    const std::optional<TGroupRow>& row = GroupRow(current);
    if (!row) return false;
    const int32_t next = row->basedOnId;
    if (next == 0 || next == current) return false;
    path += " -> " + std::to_string(next);
    if (next == id) return true;
    if (!seen.insert(next).second) return false;
    current = next;
  }
}

std::unique_ptr<TQ3Diary> TQ3DiaryCache::loadDiary(int32_t id) {
  const std::optional<TGroupRow> row = GroupRow(id);
  if (!row) return nullptr;
  // The group's exceptional days are read first, so that their day kinds
  // load with those of its week.
  std::vector<std::pair<core::TDateTime, int32_t>> days;
  std::set<int32_t> dayIds;
  EachRowWhere(db_, "DND", IdCondition("DND_DGP_ID", id), [&](schema::TQ3DataSet& day) {
    days.emplace_back(day.FieldByName("DND_DATE").AsDateTime(),
                      day.FieldByName("DND_DDY_ID").AsInteger());
    dayIds.insert(days.back().second);
  });
  auto group = std::make_unique<TQ3Diary>();
  group->fId = id;
  group->fDescription = row->description;
  group->fWeek = &WeekWithDays(row->weekId, dayIds);
  group->basedOnId = row->basedOnId == id ? 0 : row->basedOnId;
  std::string loop;
  if (group->basedOnId != 0 && OnBasedOnLoop(id, loop)) {
    entity::EntityLogWarning("Diary group " + std::to_string(id) +
                             " is based on a loop of diary groups (" + loop +
                             "); it is treated as based on no group");
    group->basedOnId = 0;
  }
  if (group->basedOnId != 0) {
    loading_.insert(id);
    try {
      group->fBasedOn = diary(group->basedOnId);
    } catch (...) {
      loading_.erase(id);
      throw;
    }
    loading_.erase(id);
  }

  EachRowWhere(db_, "DNW", IdCondition("DNW_DGP_ID", id), [&](schema::TQ3DataSet& week) {
    const auto& start = week.FieldByName("DNW_START");
    const auto& end = week.FieldByName("DNW_END");
    const TQ3Week& pattern = getWeek(week.FieldByName("DNW_DWK_ID").AsInteger());
    if (start.IsNull() || end.IsNull() || end.AsDateTime() < start.AsDateTime()) return;
    group->fNonStandardWeeks.push_back({start.AsDateTime(), end.AsDateTime(), &pattern});
  });
  std::stable_sort(group->fNonStandardWeeks.begin(), group->fNonStandardWeeks.end(),
                   [](const TQ3NonStandardWeek& a, const TQ3NonStandardWeek& b) {
                     return a.FstartDate < b.FstartDate;
                   });

  // In date order, the first row of a date wins.
  std::stable_sort(days.begin(), days.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [date, dayId] : days) group->fNonStandardDays.emplace(date, &getBaseDay(dayId));
  // The base group's exceptional days (its inherited ones too) fill the
  // dates the group has none of its own.
  if (group->fBasedOn != nullptr)
    for (const auto& [date, day] : group->fBasedOn->fNonStandardDays)
      group->fNonStandardDays.emplace(date, day);
  return group;
}

// ---------------------------------------------------------------- look-ups

const TQ3Day& TQ3DiaryCache::getBaseDay(int32_t id) {
  const auto held = days_.find(id);
  if (held != days_.end()) return *held->second;
  std::unique_ptr<TQ3Day> day = loadDay(id);
  return *days_.emplace(id, std::move(day)).first->second;
}

const TQ3Week& TQ3DiaryCache::getWeek(int32_t id) { return WeekWithDays(id, {}); }

const TQ3Week& TQ3DiaryCache::WeekWithDays(int32_t id, const std::set<int32_t>& days) {
  const auto held = weeks_.find(id);
  if (held != weeks_.end()) {
    HoldDays(days);
    return *held->second;
  }
  std::unique_ptr<TQ3Week> week = loadWeek(id, days);
  return *weeks_.emplace(id, std::move(week)).first->second;
}

void TQ3DiaryCache::NoteIfDefault(const TQ3Diary& group) {
  if (defaultDiary_ == nullptr && IsDefaultDescription(group.fDescription))
    defaultDiary_ = &group;
}

const TQ3Diary* TQ3DiaryCache::diary(int32_t id) {
  if (missingIds_.count(id) > 0) return defaultDiary_;
  const auto held = diaries_.find(id);
  if (held != diaries_.end()) return held->second.get();
  if (loading_.count(id) > 0) {
    entity::EntityLogWarning("Diary group " + std::to_string(id) +
                             " is reached again while it loads; that link is treated as no group");
    return nullptr;
  }
  std::unique_ptr<TQ3Diary> loaded = loadDiary(id);
  if (loaded) {
    const TQ3Diary* group = diaries_.emplace(id, std::move(loaded)).first->second.get();
    NoteIfDefault(*group);
    return group;
  }
  missingIds_.insert(id);
  // The default group is searched for among the first group ids by their
  // rows, and only it is loaded: a group loaded here while the group that
  // asked is still loading would be kept without that group as its base
  // when it is based on it, and so differ from the same group in a
  // session that loaded it first.
  for (int32_t candidate = 1; candidate <= 9 && defaultDiary_ == nullptr; ++candidate) {
    if (missingIds_.count(candidate) > 0) continue;
    const std::optional<TGroupRow>& row = GroupRow(candidate);
    if (!row) {
      missingIds_.insert(candidate);
      continue;
    }
    if (!IsDefaultDescription(row->description)) continue;
    diary(candidate);
    break;
  }
  return defaultDiary_;
}

int32_t TQ3DiaryCache::searchForIndex(core::TDateTime date, const core::THistoryArray& history) {
  const auto after = std::upper_bound(
      history.begin(), history.end(), date,
      [](core::TDateTime d, const core::TLinkedMVFieldBit& e) { return d < e.HistoryStart(); });
  return static_cast<int32_t>(after - history.begin()) - 1;
}

const TQ3Diary* TQ3DiaryCache::PeriodGroup(int32_t groupId) {
  return groupId == 0 ? nullptr : diary(groupId);
}

const TQ3Day* TQ3DiaryCache::getDay(core::TDateTime date, const core::THistoryArray& history) {
  const int32_t i = searchForIndex(date, history);
  if (i < 0) return nullptr;
  const TQ3Diary* group = PeriodGroup(history[static_cast<size_t>(i)].HistoryID());
  return group != nullptr ? &group->getDay(date, true) : nullptr;
}

// ---------------------------------------------------------------- totals

int32_t TQ3DiaryCache::totalWorkingTime(core::TDateTime d1, core::TDateTime d2,
                                        const core::THistoryArray& history, bool useEmergency) {
  if (history.empty() || d2 < d1) return 0;
  int32_t i = searchForIndex(d1, history);
  core::TDateTime a = d1;
  if (i < 0) {
    // Nothing counts before the first entry: start at the first day start
    // on which it is in force.
    const core::TDateTime first = history.front().HistoryStart();
    if (d2 < first) return 0;
    a = std::max(std::floor(d1) + 1, std::ceil(first));
    if (a > d2) return 0;
    i = 0;
  }
  int64_t sum = 0;
  const auto last = static_cast<int32_t>(history.size()) - 1;
  // Each period ends at the instant the next group takes over, so the day
  // before a change counts in full with the old group.
  while (i <= last && a < d2) {
    const core::TDateTime next =
        i < last ? history[static_cast<size_t>(i) + 1].HistoryStart() : d2;
    const core::TDateTime p = std::min(next, d2);
    if (const TQ3Diary* group = PeriodGroup(history[static_cast<size_t>(i)].HistoryID()))
      sum += group->totalWorkingTime(a, p, useEmergency);
    a = std::max(a, p);
    ++i;
  }
  return ClampMinutes(sum);
}

int32_t TQ3DiaryCache::totalWorkingTimeDays(core::TDateTime d1, core::TDateTime d2,
                                            const core::THistoryArray& history) {
  return totalWorkingTime(std::floor(d1), std::floor(d2), history, false);
}

int32_t TQ3DiaryCache::totalActualWorkingTime(core::TDateTime sdate, core::TDateTime edate,
                                              const core::THistoryArray& history,
                                              bool useEmergency) {
  const TQ3Day* first = getDay(std::floor(sdate), history);
  const TQ3Day& day = first != nullptr ? *first : NullDay();
  const int32_t diaryStart = day.fStartTime;
  const int32_t diaryEnd = day.fEndTime;
  const TDayAndMinute from = SplitInstant(sdate);
  const TDayAndMinute to = SplitInstant(edate);
  // Without a diary day on the first day there is no window for booked
  // minutes to lie outside of.
  const bool startOutside = first != nullptr && from.minute < diaryStart;
  const bool endOutside = first != nullptr && to.minute > diaryEnd;
  if (from.day == to.day && startOutside && endOutside) return std::max(diaryEnd - diaryStart, 0);
  int64_t total = totalWorkingTime(sdate, edate, history, useEmergency);
  if (startOutside) total += from.minute - diaryStart;
  if (endOutside) total += diaryEnd - to.minute;
  // Booked minutes outside the window take off at most the working time
  // counted: a booking wholly outside it has none.
  return ClampMinutes(std::max<int64_t>(total, 0));
}

// ---------------------------------------------------------------- property

void RegisterDiaryCache() { RegisterSessionProperty<TQ3DiaryCache>(DiaryProperty); }

TQ3DiaryCache& SessionDiaryCache(database::TQ3Database& db) {
  return SessionProperty<TQ3DiaryCache>(db, DiaryProperty);
}

}  // namespace kov::bookings
