/*
 * Loads calculated-field scripts into a table structure. GetFnFieldsDetails gets a file from the
 * host, records it as a dependency and runs a ScriptReader over its lines; a USE line calls it
 * again for each matching file. The reader is a state machine: a keyword or table line names the
 * next state, "{" enters it, name=value lines set properties, and "}" hands the finished object to
 * its table, its field or the link callback. ExpandOutInheritedFF then copies fields between
 * tables, so it sees just what has been loaded by the time it is called.
 */
#include "database/scripts/calc_script_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/objects/property_table.h"
#include "core/text/ascii_case.h"
#include "core/text/pattern_match.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/text/text_file_reader.h"
#include "database/scripts/calc_script_lines.h"
#include "platform/exception.h"
#include "schema/debug_output.h"
#include "schema/fields/function_field.h"
#include "schema/tables/inherited_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database {

namespace {

using schema::TTableInfo;
using schema::TTableStructure;

// Decides what the next line means. Leave returns from each block to a fixed parent: tables and
// links to main, parameters to their field, the other blocks to the table. fpsInMLString can
// interrupt any of the others and goes back through mlReturn_.
enum TFnParseState : uint8_t {
  fpsInMain,
  fpsInTable,
  fpsInFnField,
  fpsInParameterDeclaration,
  fpsInMLString,
  fpsInLink,
  fpsInInheritedFFS,
  fpsInInheritedSS,
  fpsInFilter
};

// Makes a property's setter from a member pointer; the pointer is captured by value, so the setter
// can stay in a static table.
template <class C>
auto Text(std::string C::*member) {
  return [member](C& o, const std::string& v) { o.*member = v; };
}

// A link of the script, until its block ends and the link callback has it.
class TBuildLink : public core::TPublishedObject {
 public:
  static const core::TPropertyTable& ClassProperties() {
    using C = TBuildLink;
    // Built on the first call and shared by all links. SetProperty looks up the names a script
    // writes in this table, so a property missing here is ignored in scripts.
    static const core::TPropertyTable table =
        core::TPropertyTableBuilder<C>(nullptr)
            .String("MasterTable", &C::MasterTable, Text(&C::MasterTable))
            .String("Masterfield", &C::Masterfield, Text(&C::Masterfield))
            .String("DetailTable", &C::DetailTable, Text(&C::DetailTable))
            .String("Detailfield", &C::Detailfield, Text(&C::Detailfield))
            .String("MasterToDetailDescription", &C::MasterToDetailDescription,
                    Text(&C::MasterToDetailDescription))
            .String("DetailToMasterDescription", &C::DetailToMasterDescription,
                    Text(&C::DetailToMasterDescription))
            .Build();
    return table;
  }
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  std::string MasterTable, Masterfield, DetailTable, Detailfield;
  std::string MasterToDetailDescription, DetailToMasterDescription;
};

// A named SQL filter of the script, until its block hands it to the table.
class TScriptSQLFilter : public core::TPublishedObject {
 public:
  static const core::TPropertyTable& ClassProperties() {
    using C = TScriptSQLFilter;
    static const core::TPropertyTable table =
        core::TPropertyTableBuilder<C>(nullptr)
            .String("FilterName", &C::FilterName, Text(&C::FilterName))
            .String("SQL", &C::SQL, Text(&C::SQL))
            .Build();
    return table;
  }
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  std::string FilterName, SQL;
};

// What the line layer asks: the session's answers, the schema being loaded.
class ConditionSession : public ICalcScriptSession {
 public:
  ConditionSession(ICalcScriptHost& host, TTableStructure& structure)
      : host_(host), structure_(structure) {}
  std::string GetUnderlyingDBCode() override { return host_.GetUnderlyingDBCode(); }
  uint32_t ApplicationCodePage() override { return host_.ApplicationCodePage(); }
  std::string GetCodeValue(const std::string& Category, const std::string& Code) override {
    return host_.GetCodeValue(Category, Code);
  }
  bool HasTable(const std::string& Table) override {
    // Asks the structure as it stands at this moment, so the answer to a condition depends on what
    // was loaded before its line.
    return structure_.GetTableInfo(Table) != nullptr;
  }
  bool HasField(const std::string& Table, const std::string& Field) override {
    return structure_.GetFieldInfo(Table, Field) != nullptr;
  }
  std::string StringOverride(const std::string& Key) override {
    return host_.StringOverrides().Values(Key);
  }

 private:
  ICalcScriptHost& host_;
  TTableStructure& structure_;
};

std::string Trimmed(std::string_view text) { return std::string(core::Trim(text)); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of a path, with its final separator; empty for none.
std::string FolderOf(const std::string& path) {
  const auto at = std::find_if(path.rbegin(), path.rend(), IsSeparator);
  // base() of a reverse iterator points one past the separator found, which keeps the separator:
  // "a/b.txt" gives "a/". With no separator it equals begin() and the result is empty.
  return std::string(path.begin(), at.base());
}

// The file name without folder and without everything from its first ".".
std::string ImpliedCategoryOf(const std::string& path) {
  const std::string name = path.substr(FolderOf(path).size());
  // "fields/Stock.calc.txt" gives "Stock"; a name without a dot is used whole.
  return name.substr(0, name.find('.'));
}

// The files of Folder whose names match the wildcard Pattern (any case),
// as Folder + name, in ascending order.
std::vector<std::string> MatchingFiles(const std::string& Folder, const std::string& Pattern) {
  std::vector<std::string> found;
  std::error_code error;
  // An empty folder is searched as ".", while the results keep the empty prefix. With the error
  // code, a folder that cannot be opened yields no files instead of an exception.
  std::filesystem::directory_iterator it(Folder.empty() ? "." : Folder, error);
  if (error) return found;
  for (const auto& entry : it) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    if (core::PatternMatch(name, Pattern, false, u'*', u'?', u'\0')) found.push_back(Folder + name);
  }
  // Directory order is unspecified, and the order of loading matters: the first definition of a
  // field or override wins.
  std::sort(found.begin(), found.end());
  return found;
}

class ScriptFileReader : public core::TStringsFileReader {
 public:
  ScriptFileReader(const core::TStringList& lines, int32_t age)
      : core::TStringsFileReader(lines), age_(age) {}
  // An age of -1 stands for a missing file, as ScriptFileAge reports it.
  bool Exists() override { return age_ != -1; }
  int32_t FileAge() override { return age_; }

 private:
  int32_t age_;
};

// One activation: one file, its own state, implied properties and category.
class ScriptReader {
 public:
  ScriptReader(ICalcScriptHost& host, TTableStructure& structure, std::string path,
               const TLinkSaveProc& linkSave)
      : host_(host),
        structure_(structure),
        path_(std::move(path)),
        linkSave_(linkSave),
        session_(host, structure),
        category_(ImpliedCategoryOf(path_)) {}

  void Read(const core::TStringList& lines) {
    TCalcScriptLineReader reader(lines, session_);
    // Points to a local object, so lines_ may be used only while Read is running; Keyword needs it
    // for the implied properties.
    lines_ = &reader;
    std::string line;
    // The state is evaluated anew for each line. If the file ends inside a parameter, the line
    // reader supplies three "}", which lead through field and table back to main.
    while (reader.ReadLine(state_ == fpsInMain, line))
      if (!line.empty() && line[0] != '/') Handle(line);
  }

 private:
  void Handle(const std::string& line) {
    // Comes first so that lines of a multi-line value stay text even when they contain "=" or look
    // like a keyword; only a lone "}" ends the value.
    if (state_ == fpsInMLString) {
      if (line == "}") {
        // The state must be restored before the call, because ApplyProperty chooses the target
        // object by it.
        state_ = mlReturn_;
        ApplyProperty(mlName_, mlValue_);
      } else {
        // The trimmed lines are joined with one space, so "SELECT A" and "FROM B" become "SELECT A
        // FROM B".
        mlValue_ += (mlValue_.empty() ? "" : " ") + line;
      }
      return;
    }
    // Only the first "=" splits the line: "SQL=A=B" sets SQL to "A=B".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string name = Trimmed(std::string_view(line).substr(0, eq));
      std::string value = Trimmed(std::string_view(line).substr(eq + 1));
      if (value == "{") {
        mlReturn_ = state_;
        mlName_ = std::move(name);
        mlValue_.clear();
        state_ = fpsInMLString;
      } else {
        ApplyProperty(name, value);
      }
      return;
    }
    if (line == "{") {
      Enter();
    } else if (line == "}") {
      Leave();
    } else if (state_ == fpsInMain && core::SameText(line, "LINK")) {
      link_ = std::make_unique<TBuildLink>();
      // The state itself changes only at the "{" that follows.
      next_ = fpsInLink;
    } else if (state_ == fpsInTable) {
      Keyword(line);
    }
  }

  void Keyword(const std::string& line) {
    if (core::SameText(line, "FUNCTIONFIELD")) {
      field_ = std::make_unique<schema::TTableFunctionFieldInfo>();
      field_->SetCategory(category_);
      field_->SetTable(table_);
      next_ = fpsInFnField;
      // Applied before the block's own lines, which can thus set the same property afterwards.
      // SetFnFieldProperty is called directly because the state is still fpsInTable, and
      // ApplyProperty would set the table's properties.
      for (const std::string& implied : lines_->ImpliedProperties()) {
        const size_t eq = implied.find('=');
        if (eq == std::string::npos) continue;
        SetFnFieldProperty(Trimmed(std::string_view(implied).substr(0, eq)),
                           Trimmed(std::string_view(implied).substr(eq + 1)));
      }
    } else if (core::SameText(line, "FILTER")) {
      filter_ = std::make_unique<TScriptSQLFilter>();
      next_ = fpsInFilter;
    } else if (core::SameText(line, "InheritsFFs")) {
      ffSet_ = std::make_unique<schema::TInheritedFFSet>();
      next_ = fpsInInheritedFFS;
    } else if (core::SameText(line, "InheritsSkillSet")) {
      ssSet_ = std::make_unique<schema::TInheritedSkillSet>();
      next_ = fpsInInheritedSS;
    }
  }

  void Enter() {
    switch (state_) {
      case fpsInMain:
      case fpsInTable:
        state_ = next_;
        break;
      // Parameters have no keyword: a bare "{" inside a function field opens one.
      case fpsInFnField:
        param_ = std::make_shared<schema::TFunctionParameter>();
        state_ = fpsInParameterDeclaration;
        break;
      default:
        break;
    }
  }

  // A block's "}" hands its object to the schema (or the link callback);
  // an object with nowhere to go is dropped.
  void Leave() {
    switch (state_) {
      case fpsInTable:
        state_ = fpsInMain;
        // A further table block needs its own TABLE or VIEW line to select the table again.
        table_ = nullptr;
        break;
      case fpsInFnField:
        state_ = fpsInTable;
        // The first definition of a field name in a table is kept. A later one, or a field opened
        // with no table selected, is not moved and is destroyed by the reset below.
        if (field_ && field_->Table() &&
            !field_->Table()->GetFunctionFieldInfo(field_->FieldName()))
          field_->Table()->AddFunctionField(std::move(field_));
        field_.reset();
        break;
      case fpsInParameterDeclaration:
        state_ = fpsInFnField;
        if (field_ && param_) field_->AddFnParameter(std::move(param_));
        param_.reset();
        break;
      case fpsInLink:
        state_ = fpsInMain;
        if (link_ && linkSave_)
          linkSave_(link_->MasterTable, link_->Masterfield, link_->DetailTable, link_->Detailfield,
                    link_->MasterToDetailDescription, link_->DetailToMasterDescription,
                    schema::dtNoDelete);
        link_.reset();
        table_ = nullptr;
        break;
      case fpsInInheritedFFS:
        state_ = fpsInTable;
        if (ffSet_ && table_) table_->AddInheritedFFs(std::move(ffSet_));
        ffSet_.reset();
        break;
      case fpsInInheritedSS:
        state_ = fpsInTable;
        if (ssSet_ && table_) table_->AddInheritedSS(std::move(ssSet_));
        ssSet_.reset();
        break;
      case fpsInFilter:
        state_ = fpsInTable;
        // Only the two strings go to the table; the filter object itself ends here.
        if (filter_ && table_) table_->AddSQLFilter(filter_->FilterName, filter_->SQL);
        filter_.reset();
        break;
      default:
        break;
    }
  }

  // The target may be null, for example table_ after a TABLE line with an empty name; SetProperty
  // then sets nothing. Multi-line text does not arrive in its own state, as Handle restores the
  // outer one first.
  void ApplyProperty(const std::string& name, const std::string& value) {
    switch (state_) {
      case fpsInMain:
        SetMainProperty(name, value);
        break;
      case fpsInTable:
        SetProperty(table_, name, value);
        break;
      case fpsInFnField:
        SetFnFieldProperty(name, value);
        break;
      case fpsInParameterDeclaration:
        SetProperty(param_.get(), name, value);
        break;
      case fpsInLink:
        SetProperty(link_.get(), name, value);
        break;
      case fpsInInheritedFFS:
        SetProperty(ffSet_.get(), name, value);
        break;
      case fpsInInheritedSS:
        SetProperty(ssSet_.get(), name, value);
        break;
      case fpsInFilter:
        SetProperty(filter_.get(), name, value);
        break;
      default:
        break;
    }
  }

  void SetMainProperty(const std::string& name, const std::string& value) {
    const std::string upper = core::UpperAscii(name);
    // Expanded before the name is looked at, so table names, macros, overrides and USE patterns
    // may all contain "REPL(" references.
    const std::string text = ExpandOutPropertyString(value, session_);
    if (upper == "TABLE" || upper == "VIEW") {
      SelectTable(text);
    } else if (upper.starts_with('_')) {
      structure_.SetMacro(upper.substr(1), text);
    } else if (upper.starts_with("REPL(") && upper.ends_with(')')) {
      // For "REPL(ABC)" the length is 9, so the key is the 3 characters from position 5, "ABC".
      // The overrides belong to the host and so stay in force after this file.
      SetReplacementStr(host_.StringOverrides(), upper.substr(5, upper.size() - 6), text);
    } else if (upper == "USE") {
      // Included files are read completely before the next line of this one, so their tables and
      // overrides are there for it.
      Include(text);
    }
  }

  void SelectTable(const std::string& name) {
    // Set even when no table results, so that the block is still entered and its lines are
    // consumed in the right state.
    next_ = fpsInTable;
    table_ = structure_.GetTableInfo(name);
    if (table_ || name.empty()) return;
    // A name the structure does not know becomes a virtual table, with the name also serving as
    // description and code. The structure takes ownership; table_ only points to it.
    auto table = std::make_unique<TTableInfo>();
    table->SetTableName(name);
    table->SetTableDescription(name);
    table->SetTableCode(name);
    table->SetVirtualTable(true);
    table->SetOwningStructure(&structure_);
    table_ = &structure_.AddObject(name, std::move(table));
  }

  void Include(const std::string& pattern) {
    std::string relative = pattern;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string joined = FolderOf(path_) + relative;
    const std::string folder = FolderOf(joined);
    // The folder is recorded once, even when no file in it matches.
    auto& searched = structure_.StructureSig.SearchedFolders;
    if (std::find(searched.begin(), searched.end(), folder) == searched.end())
      searched.push_back(folder);
    for (const std::string& file : MatchingFiles(folder, joined.substr(folder.size())))
      GetFnFieldsDetails(host_, structure_, file, linkSave_);
  }

  // The calculated field's property, also recorded among its generic
  // properties (under the name as written) whether or not it applied here.
  void SetFnFieldProperty(const std::string& name, const std::string& value) {
    std::string given = value;
    // String fields are declared wide. BaseName lets "FieldType_ORA" and "FieldType+" count as
    // well, and the value is compared as written, before any expansion.
    if (core::SameText(BaseName(name), "FieldType") && core::SameText(value, "ftString"))
      given = "ftWideString";
    const std::string result = SetProperty(field_.get(), name, given, true);
    if (field_) field_->GenericProperties().Add(name + "=" + result);
  }

  static std::string BaseName(const std::string& name) {
    // The "+" has to go before the cut at the underscore; "Calc_ORA+" and "Calc+" both give
    // "Calc".
    std::string base = name;
    if (!base.empty() && base.back() == '+') base.pop_back();
    return Trimmed(std::string_view(base).substr(0, base.find('_')));
  }

  // Sets the published property `name` of the object (letter case ignored)
  // and answers the value expanded (the whole new text when appending).
  std::string SetProperty(core::TPublishedObject* object, std::string name,
                          const std::string& value, bool calculatedField = false) {
    bool append = false;
    if (!name.empty() && name.back() == '+') {
      name.pop_back();
      append = true;
    }
    // Without an object the value comes back unexpanded.
    if (!object) return value;
    std::string text = ExpandOutPropertyString(value, session_);
    const size_t underscore = name.find('_');
    if (underscore != std::string::npos) {
      // A suffix limits the property to one database: "SQL_ora" applies only when the host's code
      // is "ORA". Otherwise the expanded text is returned and nothing is set.
      if (core::UpperAscii(Trimmed(std::string_view(name).substr(underscore + 1))) !=
          host_.GetUnderlyingDBCode())
        return text;
      name.resize(underscore);
    }
    name = Trimmed(name);
    const core::TPropertyInfo* info = object->PublishedProperties().Find(name);
    // Unknown names and properties without a setter are passed over silently.
    if (!info || !info->Set) return text;
    if (calculatedField && core::SameText(info->Name, "ForceDBCalcField") &&
        !core::SameText(text, "True"))
      throw Exception("ForceDBCalcField can only be set to True, not " + text);
    switch (info->Kind) {
      case core::TPropertyKind::Enumeration:
        // The value's position in the name list is what gets stored. A text that matches no name
        // leaves the property unchanged.
        for (size_t i = 0; i < info->ValueNames.size(); ++i)
          if (core::SameText(info->ValueNames[i], text))
            info->Set(*object, core::Variant(static_cast<int32_t>(i)));
        break;
      case core::TPropertyKind::ShortString:
      case core::TPropertyKind::NarrowString:
      case core::TPropertyKind::NativeString:
      case core::TPropertyKind::WideString:
        // Appending puts the new text directly behind the old, with no separator: "A" and then "B"
        // give "AB". Only the new part was expanded in this call.
        if (append && info->Get) text = core::VarToStr(info->Get(*object)) + text;
        info->Set(*object, core::Variant(text));
        break;
      default:
        break;
    }
    return text;
  }

  ICalcScriptHost& host_;
  TTableStructure& structure_;
  const std::string path_;
  // A reference, so the caller's callback must outlive the reader.
  const TLinkSaveProc& linkSave_;
  ConditionSession session_;
  const std::string category_;
  TCalcScriptLineReader* lines_ = nullptr;

  TFnParseState state_ = fpsInMain;
  // The state the next "{" enters from main or from a table.
  TFnParseState next_ = fpsInMain;
  TFnParseState mlReturn_ = fpsInMain;
  std::string mlName_;
  std::string mlValue_;

  TTableInfo* table_ = nullptr;
  // Objects under construction. Each is created by its keyword or, for a parameter, by "{", and is
  // handed on or dropped in Leave.
  std::unique_ptr<TBuildLink> link_;
  std::unique_ptr<schema::TTableFunctionFieldInfo> field_;
  std::shared_ptr<schema::TFunctionParameter> param_;
  std::unique_ptr<schema::TInheritedFFSet> ffSet_;
  std::unique_ptr<schema::TInheritedSkillSet> ssSet_;
  std::unique_ptr<TScriptSQLFilter> filter_;
};

// Writes "Done Processing: " however the reading ends.
struct DoneLine {
  // Not a copy: the path must outlive this object, as the FilePath parameter of GetFnFieldsDetails
  // does.
  const std::string& path;
  ~DoneLine() { schema::Q3DSBreakableOutputDebugString("Done Processing: " + path); }
};

}  // namespace

void SetReplacementStr(core::TStringList& Overrides, const std::string& Key,
                       const std::string& Value) {
  // The first value for a key stays, so what the host already holds takes precedence over scripts,
  // and earlier scripts over later ones.
  if (Overrides.IndexOfName(Key) < 0) Overrides.Add(Key + "=" + Value);
}

// Packs the local modification time in the DOS format, date in the high half and time in the low
// half. From the year 2044 on the result is negative, so callers must test for -1 itself; no
// packed value equals it, since the month never fills its four bits.
int32_t ScriptFileAge(const std::string& FileName) {
  struct stat info {};
  if (stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  // tm_year counts from 1900 and the DOS year from 1980 in seven bits, so 124 becomes 44 and years
  // outside the range are clamped.
  const int32_t years = std::clamp(local.tm_year - 80, 0, 127);
  const uint32_t date = static_cast<uint32_t>(years << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // Seconds are halved to fit five bits: 10:30:20 gives 20480 + 960 + 10 = 21450, and changes
  // within the same two seconds look alike.
  const uint32_t time =
      static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return static_cast<int32_t>(date << 16 | time);
}

std::unique_ptr<core::TTextFileReader> OpenScriptFile(const std::string& FileName) {
  const int32_t age = ScriptFileAge(FileName);
  core::TStringList lines;
  // A missing file still yields a reader, an empty one whose Exists is false.
  if (age != -1) lines.LoadFromFile(FileName);
  return std::make_unique<ScriptFileReader>(lines, age);
}

void GetFnFieldsDetails(ICalcScriptHost& Host, schema::TTableStructure& AStructure,
                        const std::string& FilePath, const TLinkSaveProc& LinkSaveProc) {
  schema::Q3DSBreakableOutputDebugString("Processing: " + FilePath);
  const DoneLine done{FilePath};
  std::unique_ptr<core::TTextFileReader> file = Host.GetFileReader(FilePath);
  // A file that is not there is no error, and it is not recorded as a dependency either.
  if (!file || !file->Exists()) return;
  auto& read = AStructure.StructureSig.DependentFilesTS;
  for (const schema::TDependentFileSig& sig : read)
    if (core::SameText(sig.FileName, FilePath)) return;
  // Recorded before its lines are read, so a file that includes itself, directly or through
  // others, is found in the list above and the recursion ends.
  read.push_back({FilePath, file->FileAge()});

  core::TStringList lines;
  std::string line;
  while (file->readln(line)) lines.Add(line);
  // All lines are in memory by now, so the reader is released before USE lines open further files.
  file.reset();
  ScriptReader(Host, AStructure, FilePath, LinkSaveProc).Read(lines);
}

void ExpandOutInheritedFF(schema::TTableStructure& AStructure) {
  // Tables are taken in index order and each source is read as it stands: fields it inherited on
  // an earlier turn are passed on, those it gains later are not.
  for (int32_t i = 0; i < AStructure.Count(); ++i) {
    TTableInfo* table = AStructure.GetTable(i);
    for (const auto& set : table->inheritedFFSetList()) {
      TTableInfo* source = AStructure.GetTableInfo(set->Table);
      if (!source) continue;
      // Counted first: a table that inherits from itself does not also
      // inherit the fields appended here.
      const int32_t count = source->FunctionFieldsList().Count();
      for (int32_t j = 0; j < count; ++j) {
        schema::TTableFunctionFieldInfo* from = source->FunctionField(j);
        auto field = std::make_unique<schema::TTableFunctionFieldInfo>();
        // The copy refers to the original instead of repeating its expression: field QTY of table
        // STOCK becomes "_FN(QTY, STOCK, BaseAlias)".
        field->SetCalc("_FN(" + from->FieldName() + ", " + source->TableName() + ", BaseAlias)");
        field->SetDateSensitive(from->DateSensitive());
        field->SetHasParameters(from->HasParameters());
        field->SetFieldType(from->FieldType());
        field->SetFieldName(from->FieldName());
        field->SetFieldDescription(from->GetFieldDescription());
        table->AddFunctionField(std::move(field));
      }
    }
  }
}

}  // namespace kov::database
