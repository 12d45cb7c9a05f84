#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "platform/callback.h"

// Named report periods ("Last Month", "Week relative to current week"): date
// ranges relative to today that users pick for reports. One process-wide list
// holds the built-in periods plus those of the shared settings file; a
// combined view puts "No Date Range" and "Manual Date Range" in front of it.
namespace kov::core {

struct RKovaniReportMapping {
  std::string IDString;         // unique in a list, compared ignoring case
  std::string Description;      // display name
  std::string series1 = "DAY";  // kind of period the range starts in
  int32_t offset1 = 0;          // periods of series1 by which the start moves
  std::string series2 = "DAY";  // kind of period the length counts
  int32_t offset2 = 1;          // length in periods of series2
  bool offsetable = false;      // the user may give the offset
  bool lengthable = false;      // the user may give a length multiplier
  std::string Format = "d mmm yyyy";
};

class TAbsMapping {
 public:
  virtual ~TAbsMapping() = default;
  // A copy of the entry; raises kov::Exception outside 0..GetCount-1.
  virtual RKovaniReportMapping MappingAtIndex(int32_t index) const = 0;
  // Replaces the entry with the same identifier, or appends.
  virtual void AddMap(const RKovaniReportMapping& mapping) = 0;
  virtual int32_t GetCount() const = 0;
  // True and the entry whose IDString equals text (ignoring case; despite
  // the name the identifier is compared); false with mapping untouched.
  virtual bool GetMappingWithDescr(std::string_view text, RKovaniReportMapping& mapping) const = 0;
  // One field by its exact name ("Description", "IDString", "series1",
  // "series2", "Format", "offset1", "offset2", "offsetable", "lengthable");
  // Null for any other name or a position outside the list.
  virtual Variant Value(std::string_view key, int32_t index) const = 0;
  // Position of the first entry whose IDString equals id ignoring case, or -1.
  virtual int32_t IndexOfMapping(std::string_view id) const = 0;
};

// Requires: entries added only at start-up; look-ups afterwards may run on any thread.
class TReportsMapping : public TAbsMapping {
 public:
  RKovaniReportMapping MappingAtIndex(int32_t index) const override;
  void AddMap(const RKovaniReportMapping& mapping) override;
  int32_t GetCount() const override;
  bool GetMappingWithDescr(std::string_view text, RKovaniReportMapping& mapping) const override;
  Variant Value(std::string_view key, int32_t index) const override;
  int32_t IndexOfMapping(std::string_view id) const override;

 private:
  std::vector<RKovaniReportMapping> fList;
};

// Fronts another list (not owned) with the two fixed entries at positions 0
// and 1, whose identifiers are compared exactly.
class TWallchartReportsMapping : public TAbsMapping {
 public:
  explicit TWallchartReportsMapping(TAbsMapping& mapping);

  RKovaniReportMapping MappingAtIndex(int32_t index) const override;
  void AddMap(const RKovaniReportMapping& mapping) override;
  int32_t GetCount() const override;
  bool GetMappingWithDescr(std::string_view text, RKovaniReportMapping& mapping) const override;
  Variant Value(std::string_view key, int32_t index) const override;
  int32_t IndexOfMapping(std::string_view id) const override;

 private:
  TAbsMapping& fMapping;
  std::vector<RKovaniReportMapping> fList;
};

// Start-up: creates the process-wide list and adds the 25 built-in periods
// through the combined view. Shutdown frees the view, then the list.
void InitReportsMapping();
void FreeReportsMapping();
// The process-wide list (UReportsMapping); InitReportsMapping must have run.
TReportsMapping& UReportsMapping();
// The combined view over UReportsMapping, created on the first call.
TAbsMapping& GetWallchartReportMapping();

// A kind of period as the resolution of a named period needs it: the start
// of the period that holds a date, and a date moved by n periods.
struct TReportPeriodKind {
  Callback<TDateTime(TDateTime date)> BaseDate;
  Callback<TDateTime(TDateTime date, int32_t periods)> DateAfterNoPeriods;
};
// Finds the kind whose singular description matches (ignoring case).
using TReportPeriodKindLookup =
    Callback<bool(std::string_view singularDescription, TReportPeriodKind& kind)>;

// The kind registered in the time-series registry under that singular
// description (ignoring case): Day, Week (Monday to Sunday, a Sunday
// belonging to the following week), Month, Quarter, Year and whatever
// start-up and the settings file registered.
bool RegisteredReportPeriodKind(std::string_view singularDescription, TReportPeriodKind& kind);

// Turns the entry whose Description equals `description` into a start and
// an end date relative to `now`. userOffset replaces offset1 (moving in
// series2 periods) when the entry is offsetable; multiplier scales the length.
// False when no entry has that description or a kind is unknown.
bool ResolveReportPeriod(const TAbsMapping& list, std::string_view description, TDateTime now,
                         std::optional<int32_t> userOffset, std::optional<int32_t> multiplier,
                         TDateTime& startDate, TDateTime& endDate,
                         const TReportPeriodKindLookup& kinds = RegisteredReportPeriodKind);

}  // namespace kov::core
