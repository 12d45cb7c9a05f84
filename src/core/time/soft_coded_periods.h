#pragma once

// Period kinds a site defines in the shared settings file "scdates.Ini":
// lists of period start dates, lists built from anchor dates and day deltas,
// and weeks beginning on a chosen weekday. Each kind takes its data from a
// logic object read from the file; the registry owns the logic objects.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/time/time_series.h"

namespace kov::core {

class TCustomIniFile;
class TStringList;
class TSCLogic;

// A logic class reference: its name, its constructor from an INI section,
// and the test whether a logic object is of this class or one derived from it.
struct TSCLogicClass {
  std::string ClassName;
  std::function<std::unique_ptr<TSCLogic>(TCustomIniFile& Ini, const std::string& Section)>
      CreatefromIniSection;
  std::function<bool(const TSCLogic&)> IsInstance;
};
using CSCLogic = const TSCLogicClass*;

class TSCLogic {
 public:
  virtual ~TSCLogic() = default;
};

// Period start dates keyed "Date1", "Date2", ... (yyyymmdd), read until the
// first missing or empty key.
class TDateListLogic : public TSCLogic {
 public:
  static std::unique_ptr<TSCLogic> CreatefromIniSection(TCustomIniFile& Ini,
                                                        const std::string& Section);
  // Shared with the kind objects, which may outlive the registry's logic.
  std::shared_ptr<std::vector<TDateTime>> BaseArray = std::make_shared<std::vector<TDateTime>>();
};

// Anchor dates "Date<i>", each followed by running sums of the day counts of
// "Deltas<i>" (default "Deltas"), separated by commas or blanks.
class TDeltasLogic : public TDateListLogic {
 public:
  static std::unique_ptr<TSCLogic> CreatefromIniSection(TCustomIniFile& Ini,
                                                        const std::string& Section);
};

// "BaseDay": the day of week (1 = Sunday) the weeks begin on, default 1.
class TAWLogic : public TSCLogic {
 public:
  static std::unique_ptr<TSCLogic> CreatefromIniSection(TCustomIniFile& Ini,
                                                        const std::string& Section);
  int32_t BaseDay = 1;
};

template <class T>
CSCLogic SCLogicClassOf(const char* name) {
  static const TSCLogicClass cls{name, &T::CreatefromIniSection, [](const TSCLogic& logic) {
                                   return dynamic_cast<const T*>(&logic) != nullptr;
                                 }};
  return &cls;
}

class TSoftCodedTimeSeriesBase : public TTimeSeriesBase {
 public:
  // "Assertion failure" unless the logic is of LogicClass or derived from it.
  void SetLogic(const TSCLogic& Logic);
  // The base raises "TSoftCodedTimeSeriesBase.LogicClass".
  virtual CSCLogic LogicClass() const;

 protected:
  virtual void DoSetLogic(const TSCLogic& Logic) = 0;
};

// Periods starting at the listed dates (expected ascending). Lookups on an
// empty list raise "Assertion failure".
class TDateListTimeSeries : public TSoftCodedTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TDateListTimeSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  int32_t ApproxNumberOfDays() const override { return 0; }
  bool AlwaysUseBaseDate() const override { return true; }
  std::string UnitDescription() const override { return "DLDate"; }
  CSCLogic LogicClass() const override;

 protected:
  void DoSetLogic(const TSCLogic& Logic) override;
  void AssignKindData(const TTimeSeriesBase& source) override;

 private:
  const std::vector<TDateTime>& Dates() const;
  std::shared_ptr<const std::vector<TDateTime>> fBasesArray;
};

class TDeltasTimeSeries : public TDateListTimeSeries {
 public:
  static const char* StaticClassName() { return "TDeltasTimeSeries"; }
  CFactoryMadeClass ClassType() const override;
  CSCLogic LogicClass() const override;
};

// Seven-day periods beginning on fBaseDay.
class TAlternateWeekTimeSeries : public TSoftCodedTimeSeriesBase {
 public:
  static const char* StaticClassName() { return "TAlternateWeekTimeSeries"; }
  CFactoryMadeClass ClassType() const override;
  TDateTime GetBaseDate(TDateTime d) override;
  TDateTime GetNextDateTime(TDateTime d) override;
  TDateTime GetPreviousDateTime(TDateTime d) override;
  TDateTime GetDateAfterNoPeriods(TDateTime d, int32_t n) override;
  int32_t ApproxNumberOfDays() const override { return 7; }
  std::string UnitDescription() const override { return "Alternate Week"; }
  CSCLogic LogicClass() const override;
  int32_t BaseDay() const { return fBaseDay; }

 protected:
  void DoSetLogic(const TSCLogic& Logic) override;
  void AssignKindData(const TTimeSeriesBase& source) override;

 private:
  int32_t fBaseDay = 1;
};

// The soft-coded kind names (RegisteredSCClassesSL), kept upper-cased.
void RegisterSCTimeSeriesClass(const std::string& Name, CFactoryMadeClass SeriesClass);
// The class recorded under that name ignoring case, or nullptr.
CFactoryMadeClass GetSCSeriesClass(const std::string& Name);
void FreeSCTimeSeriesClasses();

// Registers the kinds of section "Series" and the named report periods of
// section "KovaniReportsMapping", then creates each listed kind once so a
// configuration error surfaces while the file loads.
void PopulateTimeSeriesOptionsfromIni(TCustomIniFile& Ini);
// Loads the settings file GetGlobalFileName finds for "scdates.Ini".
void AddSCTimeSeries();

// Where the shared settings files are.
class TGlobalFilePath {
 public:
  // <program folder>/Config/Kovani.ini.
  static std::string KovaniIni();
  // Through [Global] GlobalConfFile (then GlobalConfFileBackup) of
  // Kovani.ini, whose folder part only counts; the executable's folder when
  // neither names an existing file.
  static std::string GetGlobalFileName(const std::string& FileName);
  // Each folder with a separator added when missing, then the file name.
  static TStringList FilePathByDirsAndName(const TStringList& Dirs, const std::string& FileName);
  // The program's folder: that of the shared library holding this code when
  // loaded as one, else the executable's. A non-empty folder set here
  // replaces both (tests, or a deployment that keeps Config elsewhere).
  static std::string ProgramFolder();
  static std::string ExecutableFolder();
  static void SetProgramFolder(const std::string& Folder);
};

}  // namespace kov::core
