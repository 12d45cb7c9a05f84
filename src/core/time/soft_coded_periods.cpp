/*
 * Reads period kinds and named report periods from the shared settings file, and works out where
 * that file lies. A kind name picks a class, the class names its logic type, and that type's
 * builder turns a section into a logic object. The time-series registry then owns the logic and
 * hands it to the kind objects it creates, which answer date look-ups from it. Kind names must
 * therefore be registered before the file is loaded, and the process-wide report list must exist
 * if the file defines report periods.
 */
#include "core/time/soft_coded_periods.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <utility>

#include "containers/quicksort.h"
#include "core/text/ascii_case.h"
#include "core/time/calendar_dates.h"
#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "core/time/report_periods.h"
#include "core/text/string_list.h"
#include "platform/convert_error.h"
#include "platform/process_paths.h"

namespace kov::core {

namespace {

[[noreturn]] void AssertionFailure() { throw containers::EAssertionFailed("Assertion failure"); }

// Converts the whole text or raises EConvertError: blanks, trailing characters, empty text and
// values beyond 32 bits are refused. from_chars takes no plus sign, so one leading plus is removed
// first.
int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

// yyyymmdd, blanks around it ignored.
TDateTime ListedDate(const std::string& value) {
  const std::string text = IniTrim(value);
  // A wrong length is an assertion failure, whereas a day that does not exist, such as 20240230,
  // passes this test and ends as a conversion error below.
  if (text.size() != 8) AssertionFailure();
  for (char c : text)
    if (c < '0' || c > '9') StrToInt(text);  // raises the conversion error
  TDateTime date = 0;
  if (!TryEncodeDate(StrToInt(text.substr(0, 4)), StrToInt(text.substr(4, 2)),
                     StrToInt(text.substr(6, 2)), date))
    throw EConvertError("Invalid argument to date encode");
  return date;
}

std::string Numbered(const char* key, int32_t i) { return key + std::to_string(i); }

}  // namespace

// ---------------------------------------------------------------- logic objects

std::unique_ptr<TSCLogic> TDateListLogic::CreatefromIniSection(TCustomIniFile& Ini,
                                                               const std::string& Section) {
  auto logic = std::make_unique<TDateListLogic>();
  // Numbering must have no gap: with Date1, Date2 and Date4 present the loop ends at Date3 and
  // Date4 is not read. Dates are kept in key order without sorting, so the section has to list
  // them ascending for the look-ups to work.
  for (int32_t i = 1;; ++i) {
    std::string value = Ini.ReadString(Section, Numbered("Date", i), "");
    if (IniTrim(value).empty()) break;
    logic->BaseArray->push_back(ListedDate(value));
  }
  return logic;
}

// Flattens anchors and day counts into one list. Date1=20240101 with deltas 31,29 gives 1 January,
// 1 February and 1 March 2024, because the counts accumulate. The next anchor starts a new sum,
// and its dates are appended without sorting.
std::unique_ptr<TSCLogic> TDeltasLogic::CreatefromIniSection(TCustomIniFile& Ini,
                                                             const std::string& Section) {
  auto logic = std::make_unique<TDeltasLogic>();
  const std::string defaultDeltas = Ini.ReadString(Section, "Deltas", "");
  for (int32_t i = 1;; ++i) {
    std::string value = Ini.ReadString(Section, Numbered("Date", i), "");
    if (IniTrim(value).empty()) break;
    TDateTime running = ListedDate(value);
    logic->BaseArray->push_back(running);
    const std::string deltas = Ini.ReadString(Section, Numbered("Deltas", i), defaultDeltas);
    size_t pos = 0;
    while (pos < deltas.size()) {
      size_t end = deltas.find_first_of(", ", pos);
      if (end == std::string::npos) end = deltas.size();
      // Two separators in a row, as in "31, 29", leave an empty piece; it is skipped because
      // StrToInt would raise on it.
      if (end > pos) {
        running += StrToInt(std::string_view(deltas).substr(pos, end - pos));
        logic->BaseArray->push_back(running);
      }
      pos = end + 1;
    }
  }
  return logic;
}

std::unique_ptr<TSCLogic> TAWLogic::CreatefromIniSection(TCustomIniFile& Ini,
                                                         const std::string& Section) {
  auto logic = std::make_unique<TAWLogic>();
  logic->BaseDay = Ini.ReadInteger(Section, "BaseDay", 1);
  return logic;
}

// ---------------------------------------------------------------- kinds

void TSoftCodedTimeSeriesBase::SetLogic(const TSCLogic& Logic) {
  // The check has to come first, because the DoSetLogic overrides use static_cast and would read a
  // wrong object as their own type.
  if (!LogicClass()->IsInstance(Logic)) AssertionFailure();
  DoSetLogic(Logic);
}

CSCLogic TSoftCodedTimeSeriesBase::LogicClass() const {
  throw Exception("TSoftCodedTimeSeriesBase.LogicClass");
}

CFactoryMadeClass TDateListTimeSeries::ClassType() const {
  return StreamableClassOf<TDateListTimeSeries>();
}

CSCLogic TDateListTimeSeries::LogicClass() const {
  return SCLogicClassOf<TDateListLogic>("TDateListLogic");
}

// Takes a share in the logic's vector, as const, so many kind objects read one list and none can
// change it through this pointer.
void TDateListTimeSeries::DoSetLogic(const TSCLogic& Logic) {
  fBasesArray = static_cast<const TDateListLogic&>(Logic).BaseArray;
}

void TDateListTimeSeries::AssignKindData(const TTimeSeriesBase& source) {
  fBasesArray = static_cast<const TDateListTimeSeries&>(source).fBasesArray;
}

// Guards the look-ups below, which read the first or last element untested. A kind that never
// received its logic fails here just like one whose section held no dates.
const std::vector<TDateTime>& TDateListTimeSeries::Dates() const {
  if (!fBasesArray || fBasesArray->empty()) AssertionFailure();
  return *fBasesArray;
}

// Each lookup scans from the second date and stops at the first date beyond
// its limit; the first date answers when nothing earlier qualifies.
TDateTime TDateListTimeSeries::GetBaseDate(TDateTime d) {
  // With 1 January, 1 February and 1 March listed, 15 February gives 1 February, and a day before
  // 1 January still gives 1 January.
  const std::vector<TDateTime>& dates = Dates();
  const TDateTime day = DateOf(d);
  TDateTime result = dates[0];
  for (size_t i = 1; i < dates.size() && dates[i] <= day; ++i) result = dates[i];
  return result;
}

// Looks strictly beyond d's day: 1 February gives 1 March. Past the end the last date is returned,
// so stepping further stays there; a day before the first date gives the second.
TDateTime TDateListTimeSeries::GetNextDateTime(TDateTime d) {
  const std::vector<TDateTime>& dates = Dates();
  const TDateTime day = DateOf(d);
  for (size_t i = 1; i < dates.size(); ++i)
    if (dates[i] > day) return dates[i];
  return dates.back();
}

// Looks strictly before d's day, so 1 February gives 1 January but 15 February gives 1 February,
// the start of its own period. Dropping the time matters: 1 February at 10:00 would otherwise find
// 1 February itself.
TDateTime TDateListTimeSeries::GetPreviousDateTime(TDateTime d) {
  const std::vector<TDateTime>& dates = Dates();
  const TDateTime day = DateOf(d);
  TDateTime result = dates[0];
  for (size_t i = 1; i < dates.size() && dates[i] < day; ++i) result = dates[i];
  return result;
}

CFactoryMadeClass TDeltasTimeSeries::ClassType() const {
  return StreamableClassOf<TDeltasTimeSeries>();
}

// Stricter than the parent kind: a plain TDateListLogic is refused. The inherited DoSetLogic still
// fits, because TDeltasLogic derives from TDateListLogic.
CSCLogic TDeltasTimeSeries::LogicClass() const {
  return SCLogicClassOf<TDeltasLogic>("TDeltasLogic");
}

CFactoryMadeClass TAlternateWeekTimeSeries::ClassType() const {
  return StreamableClassOf<TAlternateWeekTimeSeries>();
}

CSCLogic TAlternateWeekTimeSeries::LogicClass() const {
  return SCLogicClassOf<TAWLogic>("TAWLogic");
}

void TAlternateWeekTimeSeries::DoSetLogic(const TSCLogic& Logic) {
  fBaseDay = static_cast<const TAWLogic&>(Logic).BaseDay;
}

// A copy keeps the weekday: without it the copy's periods would start on
// another day than the original's.
void TAlternateWeekTimeSeries::AssignKindData(const TTimeSeriesBase& source) {
  fBaseDay = static_cast<const TAlternateWeekTimeSeries&>(source).fBaseDay;
}

// Moves to the base weekday within d's Sunday-to-Saturday week, then back a week if that lies
// ahead of d. With fBaseDay 4 (Wednesday) a Friday goes back 2 days; a Monday goes forward 2, past
// d, and so ends on the Wednesday before.
TDateTime TAlternateWeekTimeSeries::GetBaseDate(TDateTime d) {
  TDateTime result = DateOf(d + fBaseDay - DayOfWeek(d));
  return result > d ? result - 7 : result;
}

TDateTime TAlternateWeekTimeSeries::GetNextDateTime(TDateTime d) { return DateOf(d + 7); }
TDateTime TAlternateWeekTimeSeries::GetPreviousDateTime(TDateTime d) { return DateOf(d - 7); }
TDateTime TAlternateWeekTimeSeries::GetDateAfterNoPeriods(TDateTime d, int32_t n) {
  return DateOf(d + 7.0 * n);
}

// ---------------------------------------------------------------- soft-coded kind names

namespace {

struct SCClasses {
  std::mutex lock;
  std::unique_ptr<std::vector<std::pair<std::string, CFactoryMadeClass>>> list;
};

SCClasses& RegisteredSCClassesSL() {
  static SCClasses classes;
  return classes;
}

}  // namespace

// Appends without looking for an existing entry, and GetSCSeriesClass takes the first match, so
// registering a name again does not replace its class.
void RegisterSCTimeSeriesClass(const std::string& Name, CFactoryMadeClass SeriesClass) {
  SCClasses& classes = RegisteredSCClassesSL();
  std::lock_guard guard(classes.lock);
  if (!classes.list) classes.list = std::make_unique<decltype(classes.list)::element_type>();
  classes.list->emplace_back(UpperAscii(Name), SeriesClass);
}

CFactoryMadeClass GetSCSeriesClass(const std::string& Name) {
  SCClasses& classes = RegisteredSCClassesSL();
  std::lock_guard guard(classes.lock);
  if (!classes.list) return nullptr;
  const std::string key = UpperAscii(Name);
  for (const auto& [name, cls] : *classes.list)
    if (name == key) return cls;
  return nullptr;
}

void FreeSCTimeSeriesClasses() {
  SCClasses& classes = RegisteredSCClassesSL();
  std::lock_guard guard(classes.lock);
  classes.list.reset();
}

// ---------------------------------------------------------------- the settings file

void PopulateTimeSeriesOptionsfromIni(TCustomIniFile& Ini) {
  TTimeSeriesFactory& factory = TimeSeriesFactory();
  TStringList series;
  Ini.ReadSection("Series", series);
  for (int32_t i = 0; i < series.Count(); ++i) {
    const std::string name = series[i];
    CFactoryMadeClass cls = GetSCSeriesClass(Ini.ReadString("Series", name, "DATELIST"));
    // An unregistered class name skips the entry without an error.
    if (!cls) continue;
    // Names fall back in steps: a missing SingularDescription takes the Description, and a missing
    // Description takes the section name.
    const std::string description = Ini.ReadString(name, "Description", name);
    const std::string singular = Ini.ReadString(name, "SingularDescription", description);
    // This instance is made only to reach the virtual LogicClass and is freed at the end of the
    // pass.
    std::unique_ptr<TStreamableObject> probe = cls->Create();
    auto* kind = dynamic_cast<TSoftCodedTimeSeriesBase*>(probe.get());
    if (!kind) continue;
    // A malformed date or delta raises here, before this kind is registered; kinds read earlier
    // stay in the registry.
    std::unique_ptr<TSCLogic> logic = kind->LogicClass()->CreatefromIniSection(Ini, name);
    factory.RegisterSCTimeSeries(cls, description, std::move(logic), singular);
  }
  // Creating each kind once attaches its logic, which checks the logic's class.
  for (int32_t i = 0; i < series.Count(); ++i)
    factory.CreateObjectFromDescription(Ini.ReadString(series[i], "Description", series[i]));

  TStringList periods;
  Ini.ReadSection("KovaniReportsMapping", periods);
  for (int32_t i = 0; i < periods.Count(); ++i) {
    const std::string id = periods[i];
    RKovaniReportMapping m;
    m.IDString = id;
    m.Description = Ini.ReadString("KovaniReportsMapping", id, id);
    m.series1 = Ini.ReadString(id, "Series1", "DAY");
    m.offset1 = Ini.ReadInteger(id, "Offset1", 0);
    m.series2 = Ini.ReadString(id, "Series2", "DAY");
    m.offset2 = Ini.ReadInteger(id, "Offset2", 1);
    m.offsetable = Ini.ReadBool(id, "Offsetable", false);
    m.lengthable = Ini.ReadBool(id, "Lengthable", false);
    m.Format = Ini.ReadString(id, "Format", "d mmm yyyy");
    // An identifier already in the list, ignoring case, has its entry replaced, so the file can
    // redefine a built-in period.
    UReportsMapping().AddMap(m);
  }
}

void AddSCTimeSeries() {
  TIniFile ini(TGlobalFilePath::GetGlobalFileName("scdates.Ini"));
  PopulateTimeSeriesOptionsfromIni(ini);
}

// ---------------------------------------------------------------- TGlobalFilePath

namespace {

struct FolderOverride {
  std::mutex lock;
  std::string folder;
};

FolderOverride& ProgramFolderOverride() {
  static FolderOverride value;
  return value;
}

std::string OverriddenFolder() {
  FolderOverride& o = ProgramFolderOverride();
  std::lock_guard guard(o.lock);
  return o.folder;
}

std::string FolderPrefixOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Empty stays empty, since adding a slash would turn it into the root folder.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(FindFileNoCase(path), ec);
}

}  // namespace

void TGlobalFilePath::SetProgramFolder(const std::string& Folder) {
  FolderOverride& o = ProgramFolderOverride();
  std::lock_guard guard(o.lock);
  o.folder = WithSeparator(NormaliseConfigPath(Folder));
}

std::string TGlobalFilePath::ExecutableFolder() {
  std::string folder = OverriddenFolder();
  if (!folder.empty()) return folder;
  folder = FolderPrefixOf(platform::ExecutablePath());
  return folder.empty() ? std::string("./") : folder;
}

std::string TGlobalFilePath::ProgramFolder() {
  std::string folder = OverriddenFolder();
  if (!folder.empty()) return folder;
  // The object file holding this code: a shared library when loaded as one.
  if (const std::string path =
          platform::ModulePathOf(reinterpret_cast<const void*>(&TGlobalFilePath::KovaniIni));
      !path.empty()) {
    std::error_code ec;
    const auto module = std::filesystem::weakly_canonical(path, ec);
    // Both paths are resolved so that a symbolic link does not make the program look like a
    // separate library. A module path that cannot be resolved comes back empty, and the
    // executable's folder is used.
    const auto exe = std::filesystem::weakly_canonical(platform::ExecutablePath(), ec);
    if (!module.empty() && module != exe) return FolderPrefixOf(module.string());
  }
  return ExecutableFolder();
}

std::string TGlobalFilePath::KovaniIni() { return ProgramFolder() + "Config/Kovani.ini"; }

std::string TGlobalFilePath::GetGlobalFileName(const std::string& FileName) {
  TIniFile kovani(KovaniIni());
  // Only the folder of the configured value counts: /data/site.ini with scdates.Ini gives
  // /data/scdates.Ini. A result without a folder is placed beside the executable by the next step.
  std::string result =
      FolderPrefixOf(NormaliseConfigPath(kovani.ReadString("Global", "GlobalConfFile", FileName))) +
      FileName;
  if (FolderPrefixOf(result).empty()) result = ExecutableFolder() + result;
  if (FileExists(result)) return result;
  result =
      FolderPrefixOf(NormaliseConfigPath(kovani.ReadString("Global", "GlobalConfFileBackup", FileName))) +
      FileName;
  if (FileExists(result)) return result;
  // Returned without an existence test, so the caller may get the path of a file that is not
  // there.
  return ExecutableFolder() + FileName;
}

TStringList TGlobalFilePath::FilePathByDirsAndName(const TStringList& Dirs,
                                                   const std::string& FileName) {
  TStringList result;
  for (int32_t i = 0; i < Dirs.Count(); ++i) result.Add(WithSeparator(Dirs[i]) + FileName);
  return result;
}

}  // namespace kov::core
