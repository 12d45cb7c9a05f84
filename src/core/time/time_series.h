#pragma once

// Time series: the calendar cut into consecutive periods of one kind (day,
// week, half month, month, quarter, year, financial year, or a kind from the
// shared settings file). A kind answers where the period holding a date
// begins and which date lies n periods on; a series is a run of equal
// periods from a start date. The kinds live in one process-wide registry
// under a plural ("Weeks") and a singular ("Week") description.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "core/ini/config_ini.h"
#include "core/time/date_time.h"
#include "core/objects/streamable.h"

namespace kov::core {

class TCustomIniFile;
class TSCLogic;

// Process-wide switches, set at start-up from [TimeSeries].
extern int32_t FinancialYearBaseMonth;  // 1..12, initially 7
extern bool BiMonthAlwaysUseBaseDate;   // initially false

// One kind's period table: fNumberOfUnits periods, period i running from
// boundary i to the day before boundary i + 1.
class TTimeSeriesBase : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TTimeSeriesBase"; }
  CFactoryMadeClass ClassType() const override;

  // Boundary i, and boundary i + 1 less one day; kov::Exception outside the table.
  virtual TDateTime GetStartPeriod(int32_t index) const;
  virtual TDateTime GetEndPeriod(int32_t index) const;
  // The kind's calendar rules; the base raises EAbstractError.
  virtual TDateTime GetBaseDate(TDateTime d);
  virtual TDateTime GetNextDateTime(TDateTime d);
  virtual TDateTime GetPreviousDateTime(TDateTime d);
  // The base raises "ApproxNumberOfDays".
  virtual int32_t ApproxNumberOfDays() const;
  virtual bool AlwaysUseBaseDate() const { return false; }
  // n next (n > 0) or previous (n < 0) period starts; d unchanged for n = 0.
  virtual TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n);
  // Boundary 0 is the period start of date (useBaseDate or AlwaysUseBaseDate)
  // or date itself; boundary j is boundary 0 moved by j * units periods.
  virtual void FillTimeSeries(TDateTime date, std::vector<TDateTime>& table, int32_t units,
                              bool useBaseDate);
  // Same kind, settings and table (list kinds share their list).
  virtual std::unique_ptr<TTimeSeriesBase> clone() const;
  // The base raises "UnitDescription"; the plural adds "s".
  virtual std::string UnitDescription() const;
  virtual std::string PluralUnitDescription() const { return UnitDescription() + "s"; }

  int32_t UnitsPerDateRange() const { return fUnitsPerDateRange; }
  void SetUnitsPerDateRange(int32_t value);
  int32_t NumberofUnits() const { return fNumberOfUnits; }
  void SetNumberOfUnits(int32_t value);
  bool UseBaseDate() const { return fUseBaseDate; }
  void SetUseBaseDate(bool value);
  TDateTime StartDate() const { return fStartDate; }
  void SetStartDate(TDateTime value);
  TDateTime GetTrueStartDate() const { return GetStartPeriod(0); }
  TDateTime GetTrueEndDate() const { return GetEndPeriod(fNumberOfUnits - 1); }
  const std::vector<TDateTime>& DateArray() const { return fDateArray; }

  static const TPropertyTable& ClassProperties();
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

 protected:
  // clone's hook for what a kind keeps beyond the common settings.
  virtual void AssignKindData(const TTimeSeriesBase& /*source*/) {}

 private:
  void Rebuild();

  int32_t fUnitsPerDateRange = 1;
  int32_t fNumberOfUnits = 0;
  bool fUseBaseDate = false;
  TDateTime fStartDate = 0;
  std::vector<TDateTime> fDateArray;
};

class TDaySeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TDaySeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 1; }
  std::string UnitDescription() const override { return "Day"; }
};

// Monday-started periods of the Sunday-to-Saturday week: a Sunday maps to
// the following Monday.
class TWeekSeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TWeekSeries"; }
  CFactoryMadeClass ClassType() const override;
  static TDateTime GetBaseDateStatic(TDateTime d);
  TDateTime GetBaseDate(TDateTime d) override { return GetBaseDateStatic(d); }
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 7; }
  std::string UnitDescription() const override { return "Week"; }
};

// Half months: the 1st to the 15th and the 16th to the month's end.
class TBiMonthSeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TBiMonthSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  int32_t ApproxNumberOfDays() const override { return 15; }
  bool AlwaysUseBaseDate() const override { return BiMonthAlwaysUseBaseDate; }
  std::string UnitDescription() const override { return "BiMonth"; }
};

// Steps by whole months keep the day number, clamped to the month's length.
class TMonthSeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TMonthSeries"; }
  CFactoryMadeClass ClassType() const override;
  static TDateTime GetBaseDateStatic(TDateTime d);
  TDateTime GetBaseDate(TDateTime d) override { return GetBaseDateStatic(d); }
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 30; }
  std::string UnitDescription() const override { return "Month"; }
};

class TQuarterSeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TQuarterSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 91; }
  std::string UnitDescription() const override { return "Quarter"; }
};

class TYearSeries : public TTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TYearSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 365; }
  std::string UnitDescription() const override { return "Year"; }
};

// Years beginning on the 1st of FinancialYearBaseMonth.
class TFinancialYearSeries : public TYearSeries {
 public:
  static const char* StaticClassName() { return "TFinancialYearSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  std::string UnitDescription() const override { return "Fin. Year"; }
};

struct RTSFactoryElement {
  std::string Description;  // plural
  std::string SingularDescription;
  CFactoryMadeClass TSClass = nullptr;
  std::unique_ptr<TSCLogic> Logic;  // soft-coded kinds only
  RTSFactoryElement();
  RTSFactoryElement(RTSFactoryElement&&) noexcept;
  RTSFactoryElement& operator=(RTSFactoryElement&&) noexcept;
  ~RTSFactoryElement();
};

// The registry of kinds, in registration order. Descriptions match ignoring
// case; every Create answers a new object owned by the caller, or nullptr.
// Thread-safe.
class TTimeSeriesFactory : public TAbstractFactory {
 public:
  TTimeSeriesFactory();
  ~TTimeSeriesFactory() override;

  // Neither looks for duplicates.
  void RegisterFactoryMadeClass(CFactoryMadeClass TSClass, const std::string& Description,
                                const std::string& SingularDescription);
  // The registry takes the logic.
  void RegisterSCTimeSeries(CFactoryMadeClass TSClass, const std::string& Description,
                            std::unique_ptr<TSCLogic> Logic,
                            const std::string& SingularDescription);

  // The last element with that plural description.
  std::unique_ptr<TStreamableObject> CreateObjectFromDescription(
      const std::string& ADescription) override;
  // The first element with that singular description.
  std::unique_ptr<TStreamableObject> CreateObjectFromSingularDescription(
      const std::string& ADescription) override;
  // Singular first, then plural.
  std::unique_ptr<TTimeSeriesBase> CreateObjectFromEitherDescription(
      const std::string& ADescription);
  // The last element of that class name; no logic is attached.
  std::unique_ptr<TTimeSeriesBase> CreateObjectFromClassName(const std::string& AClassName);

  int32_t getDescriptionCount() const;
  std::string GetDescription(int32_t index) const;
  std::string GetSingularDescription(int32_t index) const;

 private:
  std::unique_ptr<TTimeSeriesBase> CreateFor(const RTSFactoryElement* element);

  // Registration at the first database opening may meet lookups on
  // request threads: writers take the lock exclusively, lookups shared.
  mutable std::shared_mutex fLock;
  std::vector<RTSFactoryElement> fElements;
};

// The one registry. Built with the built-in kinds on first use when start-up
// has not built it, so calendar lookups work before start-up.
TTimeSeriesFactory& TimeSeriesFactory();

// Start-up: a fresh registry with Day, Week, Month, BiMonth, Quarter and
// Year; the soft-coded kind names; [TimeSeries] UseFinancialYear,
// FinancialYearBaseMonth and BiMonthAlwaysUseBaseDate of config; then the
// shared settings file "scdates.Ini". Errors of the settings file propagate.
void InitTimeSeries(TCustomIniFile& config = ConfigIni());
// Shutdown: frees the registry (with its logic objects) and the soft-coded
// kind names, and resets the two switches.
void FreeTimeSeries();

enum TTimeSeriesDateMode { tsdmDate, tsdmBaseDate, tsdmNow, tsdmBaseNow };

struct TTimeRange {
  TDateTime RangeStart = 0;
  TDateTime RangeEnd = 0;
};

// A run of PeriodCount periods of PeriodLength units of one kind from
// StartDate. The period table is rebuilt lazily by the period queries.
// DateMode and PeriodsFromRun are carried only.
// Not thread-safe: one thread at a time.
class TTimeSeries : public TStreamableObject {
 public:
  // Today, a Day kind, length 1, count 1.
  TTimeSeries();
  ~TTimeSeries() override;
  static const char* StaticClassName() { return "TTimeSeries"; }
  CFactoryMadeClass ClassType() const override;

  // The start and end of period i; an error inside clears the range and is
  // logged rather than raised.
  virtual TTimeRange GetPeriod(int32_t index);
  // 0 without a kind.
  virtual TDateTime GetStartPeriod(int32_t index);
  virtual TDateTime GetEndPeriod(int32_t index);

  TTimeSeriesDateMode DateMode() const { return fDateMode; }
  void SetDateMode(TTimeSeriesDateMode value);
  // The kind's plural description; a description naming no kind selects Year.
  std::string GetTimeSeriesType() const;
  void SetTimeSeriesType(const std::string& value);
  // The kind's unit description; a description naming no kind leaves none.
  std::string GetTimeSeriesSingularType() const;
  void SetTimeSeriesSingularType(const std::string& value);
  TDateTime StartDate() const { return fStartDate; }
  void SetStartDate(TDateTime value);
  int32_t PeriodsFromRun() const { return fPeriodsFromRun; }
  void SetPeriodsFromRun(int32_t value);
  int32_t PeriodLength() const { return fPeriodLength; }
  void SetPeriodLength(int32_t value);
  int32_t PeriodCount() const { return fPeriodCount; }
  void SetPeriodCount(int32_t value);
  std::string GetUnitDescription() const { return GetTimeSeriesSingularType(); }
  std::string GetPluralUnitDescription() const;
  TTimeSeriesBase* Base() const { return fBase.get(); }

  // The kind's rules, without touching the table; 0 without a kind.
  TDateTime GetBaseDate(TDateTime d);
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n);

  void CopyPublishedProps(const TTimeSeries& source);

  // One period of the kind named by the singular description AUnits:
  // starting AStart periods from the period start of today (AAdjust) or from
  // ASDate, ALength units long. ASDate and AEDate receive its start and end.
  static void GetDatesFromRange(TDateTime& ASDate, TDateTime& AEDate, const std::string& AUnits,
                                int32_t AStart, int32_t ALength, bool AAdjust);
  // The same with the current date-time given.
  static void GetDatesFromRange(TDateTime& ASDate, TDateTime& AEDate, const std::string& AUnits,
                                int32_t AStart, int32_t ALength, bool AAdjust, TDateTime now);

  static const TPropertyTable& ClassProperties();
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

 private:
  void Recalculate();
  void ReplaceKind(const std::string& description, bool plural);

  bool fChangedSinceLastCalc = true;
  TTimeSeriesDateMode fDateMode = tsdmDate;
  TDateTime fStartDate = 0;
  int32_t fPeriodsFromRun = 0;
  int32_t fPeriodLength = 1;
  int32_t fPeriodCount = 1;
  std::unique_ptr<TTimeSeriesBase> fBase;
};

// The period start of the kind named by either description, moved by offset
// periods; 0 when the description names no kind.
TDateTime BaseDate(TDateTime date, const std::string& description, int32_t offset);
// With an empty description, date + offset days (time kept); otherwise date
// moved by offset periods of the described kind; 0 when it names no kind.
TDateTime DateAdd(TDateTime date, int32_t offset, const std::string& description);

}  // namespace kov::core
