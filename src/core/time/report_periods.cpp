/*
 * Keeps the list of named report periods and turns a chosen one into a start and an end date.
 * TReportsMapping stores the entries, and TWallchartReportsMapping puts two fixed entries in front
 * of it, forwarding the rest with the index shifted by two. InitReportsMapping must run before
 * either process-wide list is fetched, and both it and FreeReportsMapping end the life of lists
 * handed out earlier. ResolveReportPeriod finds an entry by its description and computes the dates
 * with period kinds from a lookup the caller supplies; RegisteredReportPeriodKind fills such a
 * kind from the time series factory.
 */
#include "core/time/report_periods.h"

#include <mutex>

#include "containers/handlers.h"
#include "core/time/time_series.h"
#include "platform/exception.h"

namespace kov::core {

namespace {

bool SameId(std::string_view a, std::string_view b) {
  return containers::CompareUtf16OrdinalNoCase(a, b) == 0;
}

void CheckIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count)
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

// Keys are matched exactly, including case, and an unknown key gives Null rather than an error.
Variant FieldValue(const RKovaniReportMapping& m, std::string_view key) {
  if (key == "Description") return Variant(m.Description);
  if (key == "IDString") return Variant(m.IDString);
  if (key == "series1") return Variant(m.series1);
  if (key == "series2") return Variant(m.series2);
  if (key == "Format") return Variant(m.Format);
  if (key == "offset1") return Variant(m.offset1);
  if (key == "offset2") return Variant(m.offset2);
  if (key == "offsetable") return Variant(m.offsetable);
  if (key == "lengthable") return Variant(m.lengthable);
  return Variant::Null();
}

RKovaniReportMapping Period(std::string id, std::string description, std::string series1,
                            int32_t offset1, std::string series2, bool offsetable, bool lengthable,
                            std::string format) {
  // Empty arguments leave the record's own defaults in place, and offset2 is not set here at all,
  // so every built-in period keeps its default.
  RKovaniReportMapping m;
  // The description must be set before id is moved from on the next line. Period("Yesterday", "",
  // ...) thus gets "Yesterday" as both description and id.
  m.Description = description.empty() ? id : std::move(description);
  m.IDString = std::move(id);
  if (!series1.empty()) m.series1 = std::move(series1);
  m.offset1 = offset1;
  if (!series2.empty()) m.series2 = std::move(series2);
  m.offsetable = offsetable;
  m.lengthable = lengthable;
  if (!format.empty()) m.Format = std::move(format);
  return m;
}

std::vector<RKovaniReportMapping> BuiltInPeriods() {
  // The order below is the order of the indexes: "Yesterday" is 0 in the plain list and 2 in the
  // wallchart list.
  const std::string M = "mmm yyyy", Y = "yyyy";
  return {
      Period("Yesterday", "", "", -1, "", false, false, ""),
      Period("Today", "", "", 0, "", false, false, ""),
      Period("Tomorrow", "", "", 1, "", false, false, ""),
      Period("DayRelativeToToday", "Day relative to today", "", 0, "", true, false, ""),
      Period("LastWeek", "Last Week", "WEEK", -1, "WEEK", false, false, ""),
      Period("ThisWeek", "This Week", "WEEK", 0, "WEEK", false, false, ""),
      Period("NextWeek", "Next Week", "WEEK", 1, "WEEK", false, false, ""),
      Period("WeekRelativeToCurrentWeek", "Week relative to current week", "WEEK", 0, "WEEK", true,
             false, ""),
      Period("LastMonth", "Last Month", "MONTH", -1, "MONTH", false, false, M),
      Period("ThisMonth", "This Month", "MONTH", 0, "MONTH", false, false, M),
      Period("NextMonth", "Next Month", "MONTH", 1, "MONTH", false, false, M),
      Period("MonthRelativeToCurrentMonth", "Month relative to current month", "MONTH", 0, "MONTH",
             true, false, M),
      Period("LastQuarter", "Last Quarter", "QUARTER", -1, "QUARTER", false, false, M),
      Period("ThisQuarter", "This Quarter", "QUARTER", 0, "QUARTER", false, false, M),
      Period("NextQuarter", "Next Quarter", "QUARTER", 1, "QUARTER", false, false, M),
      Period("QuarterRelativeToCurrentQuarter", "Quarter relative to current quarter", "QUARTER", 0,
             "QUARTER", true, false, M),
      Period("LastYear", "Last Year", "YEAR", -1, "YEAR", false, false, Y),
      Period("ThisYear", "This Year", "YEAR", 0, "YEAR", false, false, Y),
      Period("NextYear", "Next Year", "YEAR", 1, "YEAR", false, false, Y),
      Period("YearRelativeToCurrentYear", "Year relative to current year", "YEAR", 0, "YEAR", true,
             false, Y),
      Period("DayRangeRelativeToToday", "Day range relative to today", "", 0, "", true, true, ""),
      Period("DayRangeRelativeToStartOfCurrentWeek", "Day range relative to start of current week",
             "WEEK", 0, "", true, true, ""),
      Period("MonthRangeRelativeToStartOfCurrentMonth",
             "Month range relative to start of current month", "MONTH", 0, "MONTH", true, true, M),
      Period("MonthRangeRelativeToStartOfCurrentQuarter",
             "Month range relative to start of current quarter", "QUARTER", 0, "MONTH", true, true,
             M),
      Period("MonthRangeRelativeToStartOfCurrentYear",
             "Month range relative to start of current year", "YEAR", 0, "MONTH", true, true, M),
  };
}

// Members are destroyed in reverse order, so wallchart, which holds a reference to *list, goes
// before list. Keep wallchart declared last.
struct ProcessMappings {
  std::mutex lock;
  std::unique_ptr<TReportsMapping> list;
  std::unique_ptr<TWallchartReportsMapping> wallchart;
};

ProcessMappings& Mappings() {
  // Built on first use, so the mutex exists whenever the first caller arrives.
  static ProcessMappings mappings;
  return mappings;
}

}  // namespace

// ---- TReportsMapping ----

RKovaniReportMapping TReportsMapping::MappingAtIndex(int32_t index) const {
  // Unlike Value, which answers Null, a bad index raises here.
  CheckIndex(index, GetCount());
  return fList[index];
}

void TReportsMapping::AddMap(const RKovaniReportMapping& mapping) {
  // An entry whose id is already listed is replaced where it stands, so its index and those of its
  // neighbours do not move; a new id goes to the end.
  int32_t index = IndexOfMapping(mapping.IDString);
  if (index >= 0)
    fList[index] = mapping;
  else
    fList.push_back(mapping);
}

int32_t TReportsMapping::GetCount() const { return static_cast<int32_t>(fList.size()); }

bool TReportsMapping::GetMappingWithDescr(std::string_view text,
                                          RKovaniReportMapping& mapping) const {
  // The text is compared with IDString, not with Description: "LastWeek" is found, "Last Week" is
  // not. mapping is left alone when nothing matches.
  int32_t index = IndexOfMapping(text);
  if (index < 0) return false;
  mapping = fList[index];
  return true;
}

Variant TReportsMapping::Value(std::string_view key, int32_t index) const {
  if (index < 0 || index >= GetCount()) return Variant::Null();
  return FieldValue(fList[index], key);
}

int32_t TReportsMapping::IndexOfMapping(std::string_view id) const {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (SameId(fList[i].IDString, id)) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- TWallchartReportsMapping ----

TWallchartReportsMapping::TWallchartReportsMapping(TAbsMapping& mapping) : fMapping(mapping) {
  // The two fixed entries are held here and never enter the wrapped list, so they are not part of
  // its count.
  RKovaniReportMapping none;
  none.IDString = "NoDateRange";
  none.Description = "No Date Range";
  none.series1 = "Day";
  none.series2 = "Day";
  // Zero periods long, whereas the manual entry below keeps the record's default offset2.
  none.offset2 = 0;
  none.Format.clear();
  RKovaniReportMapping manual;
  manual.IDString = "Manual";
  manual.Description = "Manual Date Range";
  manual.series1 = "Day";
  manual.series2 = "Day";
  // The order is fixed: Value, IndexOfMapping and GetMappingWithDescr take index 0 as NoDateRange
  // and 1 as Manual.
  fList = {none, manual};
}

RKovaniReportMapping TWallchartReportsMapping::MappingAtIndex(int32_t index) const {
  if (index >= 0 && index < 2) return fList[index];
  // Index 2 is entry 0 of the wrapped list. A negative index also ends up there and is refused by
  // its own range check.
  return fMapping.MappingAtIndex(index - 2);
}

void TWallchartReportsMapping::AddMap(const RKovaniReportMapping& mapping) {
  // New entries go to the wrapped list, so they also show up for those who use that list directly.
  fMapping.AddMap(mapping);
}

int32_t TWallchartReportsMapping::GetCount() const { return fMapping.GetCount() + 2; }

bool TWallchartReportsMapping::GetMappingWithDescr(std::string_view text,
                                                   RKovaniReportMapping& mapping) const {
  // The two fixed ids are matched exactly; any other text is left to the wrapped list's own
  // comparison.
  if (text == "NoDateRange") {
    mapping = fList[0];
    return true;
  }
  if (text == "Manual") {
    mapping = fList[1];
    return true;
  }
  return fMapping.GetMappingWithDescr(text, mapping);
}

Variant TWallchartReportsMapping::Value(std::string_view key, int32_t index) const {
  if (index >= 0 && index < 2) return FieldValue(fList[index], key);
  // Only negative indexes get this far with a value below 2, as 0 and 1 were answered above.
  if (index < 2) return Variant::Null();
  return fMapping.Value(key, index - 2);
}

int32_t TWallchartReportsMapping::IndexOfMapping(std::string_view id) const {
  if (id == "NoDateRange") return 0;
  if (id == "Manual") return 1;
  int32_t index = fMapping.IndexOfMapping(id);
  // Not found must stay -1; adding 2 to it would give 1, the index of Manual.
  return index < 0 ? -1 : index + 2;
}

// ---- process-wide lists ----

void InitReportsMapping() {
  {
    // The guard ends with this block because GetWallchartReportMapping takes the same mutex, which
    // is not recursive; holding it across that call would deadlock.
    std::lock_guard guard(Mappings().lock);
    // The wrapper refers to the old list, so it is dropped before that list is replaced.
    Mappings().wallchart.reset();
    Mappings().list = std::make_unique<TReportsMapping>();
  }
  TAbsMapping& view = GetWallchartReportMapping();
  // Adding through the wrapper fills the plain list, and it creates the wrapper at the same time.
  for (const RKovaniReportMapping& period : BuiltInPeriods()) view.AddMap(period);
}

void FreeReportsMapping() {
  std::lock_guard guard(Mappings().lock);
  Mappings().wallchart.reset();
  Mappings().list.reset();
}

// The lock covers only the fetching of the pointer. The list itself is used without it, and the
// reference dangles after FreeReportsMapping or another InitReportsMapping.
TReportsMapping& UReportsMapping() {
  std::lock_guard guard(Mappings().lock);
  if (!Mappings().list) throw Exception("Report periods are not set up");
  return *Mappings().list;
}

TAbsMapping& GetWallchartReportMapping() {
  std::lock_guard guard(Mappings().lock);
  ProcessMappings& m = Mappings();
  if (!m.list) throw Exception("Report periods are not set up");
  // Made on the first request and kept, so later callers get the same object until the lists are
  // reset.
  if (!m.wallchart) m.wallchart = std::make_unique<TWallchartReportsMapping>(*m.list);
  return *m.wallchart;
}

// ---- resolution ----

bool RegisteredReportPeriodKind(std::string_view singularDescription, TReportPeriodKind& kind) {
  std::unique_ptr<TStreamableObject> made =
      TimeSeriesFactory().CreateObjectFromSingularDescription(std::string(singularDescription));
  auto* series = dynamic_cast<TTimeSeriesBase*>(made.get());
  // A null result and an object of another type both end here; made still owns the object and
  // deletes it.
  if (!series) return false;
  // Ownership passes to the shared pointer only after the cast has succeeded. Both functions of
  // the kind hold a share, so the series lives as long as either of them or a copy.
  made.release();
  std::shared_ptr<TTimeSeriesBase> shared(series);
  kind.BaseDate = [shared](TDateTime d) { return shared->GetBaseDate(d); };
  kind.DateAfterNoPeriods = [shared](TDateTime d, int32_t n) {
    return shared->GetDateAfterNoPeriods(d, n);
  };
  return true;
}

bool ResolveReportPeriod(const TAbsMapping& list, std::string_view description, TDateTime now,
                         std::optional<int32_t> userOffset, std::optional<int32_t> multiplier,
                         TDateTime& startDate, TDateTime& endDate,
                         const TReportPeriodKindLookup& kinds) {
  // An empty lookup function would throw when called, so it counts as not resolvable.
  if (!kinds) return false;
  for (int32_t i = 0, count = list.GetCount(); i < count; ++i) {
    RKovaniReportMapping entry = list.MappingAtIndex(i);
    // Entries are found by their exact description, not by id, and the first match decides.
    if (entry.Description != description) continue;
    TReportPeriodKind startKind, endKind;
    if (!kinds(entry.series1, startKind)) return false;
    // The second lookup is made only when the two series differ; otherwise one kind serves for
    // both ends.
    if (!SameId(entry.series1, entry.series2)) {
      if (!kinds(entry.series2, endKind)) return false;
    } else {
      endKind = startKind;
    }
    int32_t length = multiplier.value_or(1);
    // series1 fixes the anchor: a YEAR kind whose base date is the start of the year turns 15 May
    // into 1 January.
    TDateTime base = startKind.BaseDate(now);
    // The user's offset counts in series2 units from that anchor. With YEAR and MONTH, an offset
    // of 2 moves 1 January to 1 March. Entries that are not offsetable ignore it and use offset1
    // in series1 units.
    if (userOffset && entry.offsetable)
      startDate = endKind.DateAfterNoPeriods(base, *userOffset);
    else
      startDate = startKind.DateAfterNoPeriods(base, entry.offset1);
    // The step leads to the first day after the period, and the minus 1 makes endDate the last day
    // inside it. From 1 March, one month reaches 1 April, so the end is 31 March; a multiplier of
    // 3 with offset2 1 gives 31 May.
    endDate = endKind.DateAfterNoPeriods(startDate, length * entry.offset2) - 1;
    return true;
  }
  // No entry has this description. As with the other false returns, startDate and endDate have not
  // been written.
  return false;
}

}  // namespace kov::core
