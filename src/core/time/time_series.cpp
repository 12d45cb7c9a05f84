/*
 * Divides time into periods of named kinds: a kind finds the start of the period holding a date
 * and steps from there, and the common base class turns a start, a step and a count into an array
 * of boundaries. A process-wide registry maps descriptions to kind classes and attaches the logic
 * data of kinds from the settings file. TTimeSeries wraps one kind, collects settings and passes
 * them on when a period is asked for. InitTimeSeries replaces the registry and FreeTimeSeries
 * drops it, so neither may run while a reference to it is in use.
 */
#include "core/time/time_series.h"

#include <mutex>

#include "core/text/ascii_case.h"
#include "containers/handlers.h"
#include "core/time/calendar_dates.h"
#include "core/log/core_log.h"
#include "core/ini/ini_file.h"
#include "core/time/soft_coded_periods.h"
#include "platform/exception.h"

namespace kov::core {

// Month in which a financial year begins. InitTimeSeries overwrites it only when the financial
// year is switched on, and FreeTimeSeries puts 7 back.
int32_t FinancialYearBaseMonth = 7;
bool BiMonthAlwaysUseBaseDate = false;

namespace {

DateParts PartsOf(TDateTime d) { return DecodeDateTime(DateOf(d)); }

}  // namespace

// ---------------------------------------------------------------- TTimeSeriesBase

CFactoryMadeClass TTimeSeriesBase::ClassType() const {
  return StreamableClassOf<TTimeSeriesBase>();
}

// A series of 4 periods stores 5 boundaries, so index 4 is accepted here, as the day after the
// last period, but not by GetEndPeriod.
TDateTime TTimeSeriesBase::GetStartPeriod(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(fDateArray.size()))
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return fDateArray[index];
}

// The end is the day before the next boundary and still belongs to the period: boundaries 1
// January and 1 February give 31 January.
TDateTime TTimeSeriesBase::GetEndPeriod(int32_t index) const {
  if (index < 0 || index + 1 >= static_cast<int32_t>(fDateArray.size()))
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return fDateArray[index + 1] - 1;
}

// A kind that does not override these three fails at the call, not when it is created.
TDateTime TTimeSeriesBase::GetBaseDate(TDateTime) { throw EAbstractError(); }
TDateTime TTimeSeriesBase::GetNextDateTime(TDateTime) { throw EAbstractError(); }
TDateTime TTimeSeriesBase::GetPreviousDateTime(TDateTime) { throw EAbstractError(); }

int32_t TTimeSeriesBase::ApproxNumberOfDays() const { throw Exception("ApproxNumberOfDays"); }

std::string TTimeSeriesBase::UnitDescription() const { throw Exception("UnitDescription"); }

// The sign of n decides which loop runs, and 0 returns d untouched, time of day included. Kinds
// with a uniform step override this with one calculation; a date list has no such formula and
// walks period by period.
TDateTime TTimeSeriesBase::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  TDateTime result = d;
  for (int32_t i = 0; i < n; ++i) result = GetNextDateTime(result);
  for (int32_t i = 0; i > n; --i) result = GetPreviousDateTime(result);
  return result;
}

void TTimeSeriesBase::FillTimeSeries(TDateTime date, std::vector<TDateTime>& table, int32_t units,
                                     bool useBaseDate) {
  if (table.empty()) return;
  // The condition is the whole "or" expression: a kind that insists on its base date gets it even
  // when the caller passes false.
  table[0] = useBaseDate || AlwaysUseBaseDate() ? GetBaseDate(date) : date;
  // Each boundary counts from boundary 0, so month steps keep the start's day.
  for (size_t j = 1; j < table.size(); ++j)
    table[j] = GetDateAfterNoPeriods(table[0], static_cast<int32_t>(j) * units);
}

// Creating through ClassType gives the copy the class of the actual object. The fields are copied
// directly, because the setters would rebuild the boundaries before AssignKindData has supplied
// what the kind needs, such as its date list.
std::unique_ptr<TTimeSeriesBase> TTimeSeriesBase::clone() const {
  std::unique_ptr<TStreamableObject> made = ClassType()->Create();
  std::unique_ptr<TTimeSeriesBase> copy(static_cast<TTimeSeriesBase*>(made.release()));
  copy->fUnitsPerDateRange = fUnitsPerDateRange;
  copy->fNumberOfUnits = fNumberOfUnits;
  copy->fUseBaseDate = fUseBaseDate;
  copy->fStartDate = fStartDate;
  copy->fDateArray = fDateArray;
  copy->AssignKindData(*this);
  return copy;
}

// Does nothing while the boundary array is empty, so settings may be given before the number of
// units.
void TTimeSeriesBase::Rebuild() {
  FillTimeSeries(fStartDate, fDateArray, fUnitsPerDateRange, fUseBaseDate);
}

void TTimeSeriesBase::SetUnitsPerDateRange(int32_t value) {
  fUnitsPerDateRange = value;
  Rebuild();
}

void TTimeSeriesBase::SetNumberOfUnits(int32_t value) {
  // One boundary more than there are periods, so that the last period has an end: 4 units need 5.
  // A negative count empties the array. The resize has to precede Rebuild, which fills whatever
  // size it finds.
  fDateArray.resize(value < 0 ? 0 : static_cast<size_t>(value) + 1);
  Rebuild();
  fNumberOfUnits = value;
}

void TTimeSeriesBase::SetUseBaseDate(bool value) {
  fUseBaseDate = value;
  Rebuild();
}

void TTimeSeriesBase::SetStartDate(TDateTime value) {
  fStartDate = value;
  Rebuild();
}

const TPropertyTable& TTimeSeriesBase::ClassProperties() {
  using C = TTimeSeriesBase;
  // Built once and chained to the parent's table. Each setter rebuilds from the current fields, so
  // the order in which properties are loaded does not change the final boundaries. The two True
  // dates have a getter only.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Integer("UnitsPerDateRange", &C::UnitsPerDateRange, &C::SetUnitsPerDateRange)
          .Boolean("UseBaseDate", &C::UseBaseDate, &C::SetUseBaseDate)
          .Integer("NumberofUnits", &C::NumberofUnits, &C::SetNumberOfUnits)
          .DateTime("StartDate", &C::StartDate, &C::SetStartDate)
          .DateTime("TrueStartDate", &C::GetTrueStartDate)
          .DateTime("TrueEndDate", &C::GetTrueEndDate)
          .Build();
  return table;
}

// ---------------------------------------------------------------- built-in kinds

CFactoryMadeClass TDaySeries::ClassType() const { return StreamableClassOf<TDaySeries>(); }
TDateTime TDaySeries::GetBaseDate(TDateTime d) { return DateOf(d); }
TDateTime TDaySeries::GetNextDateTime(TDateTime d) { return DateOf(d + 1); }
TDateTime TDaySeries::GetPreviousDateTime(TDateTime d) { return DateOf(d - 1); }
TDateTime TDaySeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) { return DateOf(d + n); }

CFactoryMadeClass TWeekSeries::ClassType() const { return StreamableClassOf<TWeekSeries>(); }
// DayOfWeek counts from 1 for Sunday, so the result is a Monday: a Wednesday (4) goes back 2 days.
// A Sunday (1) goes forward 1 day, which makes the base date later than d.
TDateTime TWeekSeries::GetBaseDateStatic(TDateTime d) { return DateOf(d - DayOfWeek(d) + 2); }
TDateTime TWeekSeries::GetNextDateTime(TDateTime d) { return DateOf(d + 7); }
TDateTime TWeekSeries::GetPreviousDateTime(TDateTime d) { return DateOf(d - 7); }
TDateTime TWeekSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) { return DateOf(d + 7.0 * n); }

CFactoryMadeClass TBiMonthSeries::ClassType() const { return StreamableClassOf<TBiMonthSeries>(); }
// Splits a month into days 1 to 15 and day 16 to the end, so the second half varies in length.
TDateTime TBiMonthSeries::GetBaseDate(TDateTime d) {
  DateParts p = PartsOf(d);
  return EncodeDate(p.year, p.month, p.day < 16 ? 1 : 16);
}
// Goes to the start of the next half, whatever the day within the current one: 20 December 2024
// gives 1 January 2025.
TDateTime TBiMonthSeries::GetNextDateTime(TDateTime d) {
  DateParts p = PartsOf(d);
  if (p.day < 16) return EncodeDate(p.year, p.month, 16);
  return p.month == 12 ? EncodeDate(p.year + 1, 1, 1) : EncodeDate(p.year, p.month + 1, 1);
}
// Goes to the start of the half before: 20 March gives 1 March, and 10 January 2024 gives 16
// December 2023.
TDateTime TBiMonthSeries::GetPreviousDateTime(TDateTime d) {
  DateParts p = PartsOf(d);
  if (p.day >= 16) return EncodeDate(p.year, p.month, 1);
  return p.month == 1 ? EncodeDate(p.year - 1, 12, 16) : EncodeDate(p.year, p.month - 1, 16);
}

CFactoryMadeClass TMonthSeries::ClassType() const { return StreamableClassOf<TMonthSeries>(); }
TDateTime TMonthSeries::GetBaseDateStatic(TDateTime d) {
  DateParts p = PartsOf(d);
  return EncodeDate(p.year, p.month, 1);
}
// Steps count from d itself and do not go to the first of the month; callers who want whole months
// take the base date first.
TDateTime TMonthSeries::GetNextDateTime(TDateTime d) { return GetDateafterNoMonths(d, 1); }
TDateTime TMonthSeries::GetPreviousDateTime(TDateTime d) { return GetDateafterNoMonths(d, -1); }
TDateTime TMonthSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  return GetDateafterNoMonths(d, n);
}

CFactoryMadeClass TQuarterSeries::ClassType() const { return StreamableClassOf<TQuarterSeries>(); }
TDateTime TQuarterSeries::GetBaseDate(TDateTime d) {
  DateParts p = PartsOf(d);
  // Integer division drops the month's place within its quarter: August gives (8 - 1) / 3 * 3 + 1
  // = 7, so 1 July.
  return EncodeDate(p.year, (p.month - 1) / 3 * 3 + 1, 1);
}
TDateTime TQuarterSeries::GetNextDateTime(TDateTime d) { return GetDateafterNoMonths(d, 3); }
TDateTime TQuarterSeries::GetPreviousDateTime(TDateTime d) { return GetDateafterNoMonths(d, -3); }
TDateTime TQuarterSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  return GetDateafterNoMonths(d, 3 * n);
}

CFactoryMadeClass TYearSeries::ClassType() const { return StreamableClassOf<TYearSeries>(); }
TDateTime TYearSeries::GetBaseDate(TDateTime d) { return EncodeDate(PartsOf(d).year, 1, 1); }
TDateTime TYearSeries::GetNextDateTime(TDateTime d) { return GetDateafterNoMonths(d, 12); }
TDateTime TYearSeries::GetPreviousDateTime(TDateTime d) { return GetDateafterNoMonths(d, -12); }
TDateTime TYearSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  return GetDateafterNoMonths(d, 12 * n);
}

CFactoryMadeClass TFinancialYearSeries::ClassType() const {
  return StreamableClassOf<TFinancialYearSeries>();
}
// A month before the base month belongs to the year that began in the previous calendar year. With
// base month 7, 15 March 2024 gives 1 July 2023 and 15 September 2024 gives 1 July 2024.
TDateTime TFinancialYearSeries::GetBaseDate(TDateTime d) {
  DateParts p = PartsOf(d);
  return SafeEncodeDate(p.month >= FinancialYearBaseMonth ? p.year : p.year - 1,
                        FinancialYearBaseMonth, 1);
}

// ---------------------------------------------------------------- registry

RTSFactoryElement::RTSFactoryElement() = default;
// These members are defined here because destroying the owned Logic needs the complete TSCLogic
// type. An element can be moved but not copied, as it is the sole owner of its logic.
RTSFactoryElement::RTSFactoryElement(RTSFactoryElement&&) noexcept = default;
RTSFactoryElement& RTSFactoryElement::operator=(RTSFactoryElement&&) noexcept = default;
RTSFactoryElement::~RTSFactoryElement() = default;

TTimeSeriesFactory::TTimeSeriesFactory() = default;
TTimeSeriesFactory::~TTimeSeriesFactory() = default;

void TTimeSeriesFactory::RegisterFactoryMadeClass(CFactoryMadeClass TSClass,
                                                  const std::string& Description,
                                                  const std::string& SingularDescription) {
  RegisterSCTimeSeries(TSClass, Description, nullptr, SingularDescription);
}

// Takes ownership of Logic, which is null for kinds that need none. Duplicate descriptions are
// accepted; which entry then answers depends on the look-up used.
void TTimeSeriesFactory::RegisterSCTimeSeries(CFactoryMadeClass TSClass,
                                              const std::string& Description,
                                              std::unique_ptr<TSCLogic> Logic,
                                              const std::string& SingularDescription) {
  RTSFactoryElement element;
  element.Description = Description;
  element.SingularDescription = SingularDescription;
  element.TSClass = TSClass;
  element.Logic = std::move(Logic);
  // The element is filled beforehand, so the exclusive lock is held just for the append.
  std::unique_lock guard(fLock);
  fElements.push_back(std::move(element));
}

namespace {

// Ownership moves only after the cast has succeeded. An object of another class is still held by
// made and is freed on return, and the caller gets null.
std::unique_ptr<TTimeSeriesBase> NewKind(CFactoryMadeClass TSClass) {
  if (!TSClass) return nullptr;
  std::unique_ptr<TStreamableObject> made = TSClass->Create();
  auto* kind = dynamic_cast<TTimeSeriesBase*>(made.get());
  if (!kind) return nullptr;
  made.release();
  return std::unique_ptr<TTimeSeriesBase>(kind);
}

}  // namespace

// The caller must hold fLock, because element points into the list, which a registration may
// change. A soft-coded kind registered without logic is created without its data.
std::unique_ptr<TTimeSeriesBase> TTimeSeriesFactory::CreateFor(const RTSFactoryElement* element) {
  if (!element) return nullptr;
  std::unique_ptr<TTimeSeriesBase> result = NewKind(element->TSClass);
  if (auto* softCoded = dynamic_cast<TSoftCodedTimeSeriesBase*>(result.get());
      softCoded && element->Logic)
    softCoded->SetLogic(*element->Logic);
  return result;
}

std::unique_ptr<TStreamableObject> TTimeSeriesFactory::CreateObjectFromDescription(
    const std::string& ADescription) {
  std::shared_lock guard(fLock);
  // The scan does not stop at a match, so the latest registration wins: a settings-file kind
  // described as "Weeks" takes the place of the built-in one here.
  const RTSFactoryElement* found = nullptr;
  for (const RTSFactoryElement& e : fElements)
    if (SameText(e.Description, ADescription)) found = &e;
  return CreateFor(found);
}

std::unique_ptr<TStreamableObject> TTimeSeriesFactory::CreateObjectFromSingularDescription(
    const std::string& ADescription) {
  std::shared_lock guard(fLock);
  // Here the first match wins, the opposite of the plural look-up: a settings-file kind with the
  // singular "Week" does not displace the built-in one.
  for (const RTSFactoryElement& e : fElements)
    if (SameText(e.SingularDescription, ADescription)) return CreateFor(&e);
  return nullptr;
}

// Singular descriptions take precedence over plural ones. The cast holds because both look-ups get
// their objects from CreateFor, which makes nothing but TTimeSeriesBase kinds.
std::unique_ptr<TTimeSeriesBase> TTimeSeriesFactory::CreateObjectFromEitherDescription(
    const std::string& ADescription) {
  std::unique_ptr<TStreamableObject> made = CreateObjectFromSingularDescription(ADescription);
  if (!made) made = CreateObjectFromDescription(ADescription);
  return std::unique_ptr<TTimeSeriesBase>(static_cast<TTimeSeriesBase*>(made.release()));
}

// Several entries may share one class, so the name cannot tell which logic is meant: the object
// comes back without any, and a date list made this way raises on look-up until SetLogic is
// called.
std::unique_ptr<TTimeSeriesBase> TTimeSeriesFactory::CreateObjectFromClassName(
    const std::string& AClassName) {
  CFactoryMadeClass found = nullptr;
  std::shared_lock guard(fLock);
  for (const RTSFactoryElement& e : fElements)
    if (e.TSClass && SameText(e.TSClass->ClassName, AClassName)) found = e.TSClass;
  return NewKind(found);
}

int32_t TTimeSeriesFactory::getDescriptionCount() const {
  std::shared_lock guard(fLock);
  return static_cast<int32_t>(fElements.size());
}

std::string TTimeSeriesFactory::GetDescription(int32_t index) const {
  std::shared_lock guard(fLock);
  // at() raises for an index outside the list. The text is returned as a copy, since the lock ends
  // with the call.
  return fElements.at(index).Description;
}

std::string TTimeSeriesFactory::GetSingularDescription(int32_t index) const {
  std::shared_lock guard(fLock);
  return fElements.at(index).SingularDescription;
}

// ---------------------------------------------------------------- process state

namespace {

// This lock protects the pointer to the registry; the entries inside have the factory's own lock.
struct ProcessRegistry {
  std::mutex lock;
  std::unique_ptr<TTimeSeriesFactory> factory;
};

ProcessRegistry& TimeSeriesRegistry() {
  static ProcessRegistry registry;
  return registry;
}

// Plural names are the singular plus "s", so "Day" is also found as "Days". The order of the calls
// is the order in which the descriptions are listed.
std::unique_ptr<TTimeSeriesFactory> BuiltInRegistry() {
  auto factory = std::make_unique<TTimeSeriesFactory>();
  auto add = [&](CFactoryMadeClass cls, const std::string& singular) {
    factory->RegisterFactoryMadeClass(cls, singular + "s", singular);
  };
  add(StreamableClassOf<TDaySeries>(), "Day");
  add(StreamableClassOf<TWeekSeries>(), "Week");
  add(StreamableClassOf<TMonthSeries>(), "Month");
  add(StreamableClassOf<TBiMonthSeries>(), "BiMonth");
  add(StreamableClassOf<TQuarterSeries>(), "Quarter");
  add(StreamableClassOf<TYearSeries>(), "Year");
  return factory;
}

}  // namespace

// Builds the registry on first use, so the built-in kinds work even without InitTimeSeries. The
// lock is released on return, so the reference must not be kept across InitTimeSeries or
// FreeTimeSeries, which destroy the object behind it.
TTimeSeriesFactory& TimeSeriesFactory() {
  ProcessRegistry& r = TimeSeriesRegistry();
  std::lock_guard guard(r.lock);
  if (!r.factory) r.factory = BuiltInRegistry();
  return *r.factory;
}

void InitTimeSeries(TCustomIniFile& config) {
  {
    // The inner block releases the lock before TimeSeriesFactory takes it again below; the mutex
    // is not recursive, so keeping it would deadlock.
    ProcessRegistry& r = TimeSeriesRegistry();
    std::lock_guard guard(r.lock);
    r.factory = BuiltInRegistry();
  }
  // These names must be known before AddSCTimeSeries runs, as it skips entries whose class name it
  // cannot find.
  RegisterSCTimeSeriesClass("DATELIST", StreamableClassOf<TDateListTimeSeries>());
  RegisterSCTimeSeriesClass("DELTALIST", StreamableClassOf<TDeltasTimeSeries>());
  RegisterSCTimeSeriesClass("ALTERNATEWEEK", StreamableClassOf<TAlternateWeekTimeSeries>());
  if (config.ReadBool("TimeSeries", "UseFinancialYear", false)) {
    FinancialYearBaseMonth = config.ReadInteger("TimeSeries", "FinancialYearBaseMonth", 7);
    TimeSeriesFactory().RegisterFactoryMadeClass(StreamableClassOf<TFinancialYearSeries>(),
                                                 "Fin. Years", "Fin. Year");
  }
  BiMonthAlwaysUseBaseDate = config.ReadBool("TimeSeries", "BiMonthAlwaysUseBaseDate", false);
  // Loaded last, so that a kind from the file is registered after the built-in ones and wins a
  // plural look-up. If the file defines report periods, InitReportsMapping must have run before.
  AddSCTimeSeries();
}

void FreeTimeSeries() {
  {
    ProcessRegistry& r = TimeSeriesRegistry();
    std::lock_guard guard(r.lock);
    r.factory.reset();
  }
  // Runs after the registry lock is released; the class names have a lock of their own.
  FreeSCTimeSeriesClasses();
  FinancialYearBaseMonth = 7;
  BiMonthAlwaysUseBaseDate = false;
}

// ---------------------------------------------------------------- TTimeSeries

TTimeSeries::TTimeSeries()
    : fStartDate(DateOf(LocalNow())), fBase(std::make_unique<TDaySeries>()) {}

TTimeSeries::~TTimeSeries() = default;

CFactoryMadeClass TTimeSeries::ClassType() const { return StreamableClassOf<TTimeSeries>(); }

// Hands the collected settings to the kind, but only when something has changed. Each setter
// rebuilds the boundaries, and the last one does so with all three values in place. The flag is
// cleared at the end, so if a kind raises, the next request calculates again.
void TTimeSeries::Recalculate() {
  if (!fChangedSinceLastCalc || !fBase) return;
  fBase->SetStartDate(fStartDate);
  fBase->SetUnitsPerDateRange(fPeriodLength);
  fBase->SetNumberOfUnits(fPeriodCount);
  fChangedSinceLastCalc = false;
}

// Without a kind the answer is 0; with one, an index outside the boundaries raises, which
// GetPeriod turns into an empty range.
TDateTime TTimeSeries::GetStartPeriod(int32_t index) {
  Recalculate();
  return fBase ? fBase->GetStartPeriod(index) : 0;
}

TDateTime TTimeSeries::GetEndPeriod(int32_t index) {
  Recalculate();
  return fBase ? fBase->GetEndPeriod(index) : 0;
}

TTimeRange TTimeSeries::GetPeriod(int32_t index) {
  TTimeRange range;
  try {
    range.RangeStart = GetStartPeriod(index);
    range.RangeEnd = GetEndPeriod(index);
  } catch (const std::exception& e) {
    // A half-filled range would pass for a real one: answer an empty range.
    range = TTimeRange();
    log().write("Time series period " + std::to_string(index) + " failed: " + e.what());
  }
  return range;
}

void TTimeSeries::SetDateMode(TTimeSeriesDateMode value) {
  fDateMode = value;
  fChangedSinceLastCalc = true;
}

std::string TTimeSeries::GetTimeSeriesType() const {
  return fBase ? fBase->PluralUnitDescription() : std::string();
}

void TTimeSeries::SetTimeSeriesType(const std::string& value) { ReplaceKind(value, true); }

std::string TTimeSeries::GetTimeSeriesSingularType() const {
  return fBase ? fBase->UnitDescription() : std::string();
}

void TTimeSeries::SetTimeSeriesSingularType(const std::string& value) { ReplaceKind(value, false); }

// The kind is kept while its own description equals the new one exactly;
// otherwise the registry is asked, and only a plural description that names
// no kind falls back to Year.
void TTimeSeries::ReplaceKind(const std::string& description, bool plural) {
  fChangedSinceLastCalc = true;
  // This comparison minds case while the registry does not, so a description that differs only in
  // case still leads to a new kind object.
  if (fBase && (plural ? fBase->PluralUnitDescription() : fBase->UnitDescription()) != description)
    fBase.reset();
  if (fBase) return;
  TTimeSeriesFactory& factory = TimeSeriesFactory();
  std::unique_ptr<TStreamableObject> made =
      plural ? factory.CreateObjectFromDescription(description)
             : factory.CreateObjectFromSingularDescription(description);
  fBase.reset(static_cast<TTimeSeriesBase*>(made.release()));
  // An unknown singular description leaves no kind at all, and the date functions then return 0.
  if (!fBase && plural) fBase = std::make_unique<TYearSeries>();
}

std::string TTimeSeries::GetPluralUnitDescription() const {
  return fBase ? fBase->PluralUnitDescription() : std::string();
}

void TTimeSeries::SetStartDate(TDateTime value) {
  fStartDate = value;
  fChangedSinceLastCalc = true;
}

void TTimeSeries::SetPeriodsFromRun(int32_t value) {
  fPeriodsFromRun = value;
  fChangedSinceLastCalc = true;
}

void TTimeSeries::SetPeriodLength(int32_t value) {
  fPeriodLength = value;
  fChangedSinceLastCalc = true;
}

void TTimeSeries::SetPeriodCount(int32_t value) {
  fPeriodCount = value;
  fChangedSinceLastCalc = true;
}

// Needs no Recalculate, because the answer depends on the kind and d, not on the start, length or
// count.
TDateTime TTimeSeries::GetBaseDate(TDateTime d) { return fBase ? fBase->GetBaseDate(d) : 0; }

TDateTime TTimeSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  return fBase ? fBase->GetDateAfterNoPeriods(d, n) : 0;
}

// Goes through the setters, so the boundaries are not copied but calculated at the next request.
// The singular type is set after the plural one and therefore has the last word on the kind.
void TTimeSeries::CopyPublishedProps(const TTimeSeries& source) {
  SetDateMode(source.DateMode());
  SetTimeSeriesType(source.GetTimeSeriesType());
  SetTimeSeriesSingularType(source.GetTimeSeriesSingularType());
  SetStartDate(source.StartDate());
  SetPeriodsFromRun(source.PeriodsFromRun());
  SetPeriodLength(source.PeriodLength());
  SetPeriodCount(source.PeriodCount());
}

void TTimeSeries::GetDatesFromRange(TDateTime& ASDate, TDateTime& AEDate, const std::string& AUnits,
                                    int32_t AStart, int32_t ALength, bool AAdjust) {
  GetDatesFromRange(ASDate, AEDate, AUnits, AStart, ALength, AAdjust, LocalNow());
}

void TTimeSeries::GetDatesFromRange(TDateTime& ASDate, TDateTime& AEDate, const std::string& AUnits,
                                    int32_t AStart, int32_t ALength, bool AAdjust, TDateTime now) {
  // With AAdjust, unit "Month", start -1 and length 1 on 15 March 2024, the base date is 1 March,
  // the start 1 February and the end 29 February. Without AAdjust the steps count from the
  // incoming ASDate, which the caller must then have set.
  TTimeSeries series;
  series.SetTimeSeriesSingularType(AUnits);
  TDateTime start = AAdjust ? series.GetDateAfterNoPeriods(series.GetBaseDate(DateOf(now)), AStart)
                            : series.GetDateAfterNoPeriods(ASDate, AStart);
  series.SetStartDate(start);
  series.SetPeriodsFromRun(AStart);
  series.SetPeriodLength(ALength);
  // One period is enough, since its length already covers ALength units; its two boundaries supply
  // both results. An unknown unit gives 0 for both.
  series.SetPeriodCount(1);
  ASDate = series.GetStartPeriod(0);
  AEDate = series.GetEndPeriod(0);
}

const TPropertyTable& TTimeSeries::ClassProperties() {
  using C = TTimeSeries;
  // DateMode travels as an ordinal that the setter casts back, so the names must stay in the order
  // of the enumeration.
  static const TPropertyTable table =
      TPropertyTableBuilder<C>(&TStreamableObject::ClassProperties())
          .Enumeration("DateMode", {"tsdmDate", "tsdmBaseDate", "tsdmNow", "tsdmBaseNow"},
                       &C::DateMode,
                       [](C& o, int32_t v) { o.SetDateMode(static_cast<TTimeSeriesDateMode>(v)); })
          .String("TimeSeriesType", &C::GetTimeSeriesType, &C::SetTimeSeriesType)
          .String("TimeSeriesSingularType", &C::GetTimeSeriesSingularType,
                  &C::SetTimeSeriesSingularType)
          .DateTime("StartDate", &C::StartDate, &C::SetStartDate)
          .Integer("PeriodsFromRun", &C::PeriodsFromRun, &C::SetPeriodsFromRun)
          .Integer("PeriodLength", &C::PeriodLength, &C::SetPeriodLength)
          .Integer("PeriodCount", &C::PeriodCount, &C::SetPeriodCount)
          .Build();
  return table;
}

// ---------------------------------------------------------------- free functions

TDateTime BaseDate(TDateTime date, const std::string& description, int32_t offset) {
  // For "Quarter" with offset -1, 15 August 2024 goes to 1 July and then to 1 April. An unknown
  // description gives 0, so the caller has to tell that from a real date.
  std::unique_ptr<TTimeSeriesBase> kind =
      TimeSeriesFactory().CreateObjectFromEitherDescription(description);
  if (!kind) return 0;
  TDateTime result = kind->GetBaseDate(date);
  if (offset != 0) result = kind->GetDateAfterNoPeriods(result, offset);
  return result;
}

TDateTime DateAdd(TDateTime date, int32_t offset, const std::string& description) {
  // Without a description the offset counts days and the time of day survives, whereas the "Day"
  // kind would cut it off.
  if (description.empty()) return date + offset;
  std::unique_ptr<TTimeSeriesBase> kind =
      TimeSeriesFactory().CreateObjectFromEitherDescription(description);
  return kind ? kind->GetDateAfterNoPeriods(date, offset) : 0;
}

}  // namespace kov::core
