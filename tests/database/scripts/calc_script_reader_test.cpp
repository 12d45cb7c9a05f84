/*
 * Checks how calculated-field scripts on disk change a schema: table properties, virtual tables,
 * calculated fields, filters, links, inherited sets, macros and included files. The fixture writes
 * script lines to a temporary folder, has them read through a fake host and then inspects the
 * structure, while links arrive through a callback and are kept as text. Replacements live in the
 * host, and macros and the record of files read live in the structure, so successive reads in one
 * test build on each other. Inherited fields appear only after a separate expansion step that
 * follows reading.
 */
#include "database/scripts/calc_script_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/text/text_file_reader.h"
#include "schema/fields/function_field.h"
#include "schema/tables/inherited_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "small_schema.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using schema::TTableFunctionFieldInfo;
using schema::TTableInfo;
using test_support::ErrorOf;
using test_support::TempFolder;

// Stands in for the application while opening real files. The overrides are handed out by
// reference, so a replacement defined in one script file is seen by the files read after it.
class FakeHost : public ICalcScriptHost {
 public:
  std::string GetUnderlyingDBCode() override { return dbCode; }
  uint32_t ApplicationCodePage() override { return 1252; }
  std::string GetCodeValue(const std::string& Category, const std::string& Code) override {
    // The one code value known here, which lets ?CDE_COSTS=Y pass; other codes give an empty
    // string.
    return Category == "FFD" && Code == "COSTS" ? "Y" : "";
  }
  core::TStringList& StringOverrides() override { return overrides; }
  std::unique_ptr<core::TTextFileReader> GetFileReader(const std::string& FileName) override {
    return OpenScriptFile(FileName);
  }

  std::string dbCode = "ORA";
  core::TStringList overrides;
};

// The list's lines, each followed by "|".
std::string Listed(const core::TStringList& list) {
  // The bar after each line, rather than between lines, makes an empty line visible and tells it
  // from an empty list.
  std::string text;
  for (const std::string& line : list.ToStringArray()) text += line + "|";
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A schema with a stored table RES and the calculated-fields script read
// from files of a fresh folder.
class CalcScriptReader : public ::testing::Test {
 protected:
  CalcScriptReader() {
    // RES exists before a script is read, so TABLE = RES selects this table instead of making a
    // virtual one.
    TTableInfo& res =
        testing::AddTable(structure, "RES", "Resource", {{"RES_ID", "ID"}, {"RES_NAME", "Name"}});
    res.SetOwningStructure(&structure);
    res.SetHasID(true);
    res.SetHasChangeCount(true);
  }

  // Returns the full path, ready for Read. A file is read only once into a structure, so a test
  // that reads twice needs a second name.
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = folder / name;
    TempFolder::Write(path, Joined(lines));
    return path;
  }
  void Read(const std::string& path) {
    GetFnFieldsDetails(host, structure, path,
                       [this](const std::string& mt, const std::string& mf, const std::string& dt,
                              const std::string& df, const std::string& ml, const std::string& dl,
                              schema::TLinkDeletionType del) {
                         // A link is kept as master.field>detail.field, the two descriptions and
                         // the deletion type as a number, for example
                         // "RES.RES_ID>BKG.BKG_RES_ID|Bookings|Resource|1".
                         links.push_back(mt + "." + mf + ">" + dt + "." + df + "|" + ml + "|" + dl +
                                         "|" + std::to_string(del));
                       });
  }
  // Writes the lines as Main.txt and reads it.
  void ReadScript(const std::vector<std::string>& lines) { Read(Write("Main.txt", lines)); }

  // Dereferences the look-up unchecked, which relies on the constructor having added RES.
  TTableInfo& Res() { return *structure.GetTableInfo("RES"); }
  // Gives null for a missing table as well as a missing field, so a test can check that something
  // was not created.
  TTableFunctionFieldInfo* Fn(const std::string& table, const std::string& name) {
    TTableInfo* t = structure.GetTableInfo(table);
    return t ? t->GetFunctionFieldInfo(name) : nullptr;
  }

  TempFolder folder{"calcscript"};
  FakeHost host;
  schema::TTableStructure structure;
  std::vector<std::string> links;
};

// One property check: the body is read inside a RES block, then `read` takes a single property
// from the table as text. The header and the braces are added by the test, so the body must not
// hold them.
struct TableCase {
  const char* what;
  std::vector<std::string> body;  // lines of a TABLE=RES block
  std::function<std::string(TTableInfo&)> read;
  std::string expected;
};

TEST_F(CalcScriptReader, TableProperties) {
  // A plus sign after the name appends to the value so far: "RES_NAME" and ", RES_ID" give
  // "RES_NAME, RES_ID". The MoreBeforeDeleteTrigger name appends with or without the sign, so a, b
  // and c become "abc". A name ending in a database code counts only for that database, here ORA,
  // and a semicolon inside quotes does not split a warning list.
  const TableCase cases[] = {
      {"text",
       {"TableDescription = Staff"},
       [](TTableInfo& t) { return t.TableDescription(); },
       "Staff"},
      {"any case, blanks around",
       {"  iDfIeLdNaMe=  RES_KEY "},
       [](TTableInfo& t) { return t.IDFieldName(); },
       "RES_KEY"},
      {"the view SQL",
       {"ViewSQL = select * from tbl(RES)"},
       [](TTableInfo& t) { return t.VirtualTableBaseSQL(); },
       "select * from tbl(RES)"},
      {"appending",
       {"OrderBy = RES_NAME", "OrderBy+ = , RES_ID"},
       [](TTableInfo& t) { return t.OrderBy(); },
       "RES_NAME, RES_ID"},
      {"this database's line",
       {"OrderBy_ORA = A", "OrderBy_SQL = B"},
       [](TTableInfo& t) { return t.OrderBy(); },
       "A"},
      {"replacement references",
       {"DefaultParamsStr = x REPL(dept) y REPL(none)."},
       [](TTableInfo& t) { return t.DefaultParamsStr(); },
       "x RES_DEP y ."},
      {"a multi-line value",
       {"ReadSecurityLogic = {", "a +", "// skipped", "b", "}"},
       [](TTableInfo& t) { return t.GetReadSecurityLogic(); },
       "a + b"},
      {"warning lists from their text",
       {"ReadSecurityWarnings = A=1;B='x;y';"},
       [](TTableInfo& t) { return Listed(t.ReadSecurityWarningsSL()); },
       "A=1|B='x;y'|"},
      {"after triggers are the triggers",
       {"AfterInsertTrigger = a", "InsertTrigger+ = b"},
       [](TTableInfo& t) { return t.InsertTrigger(); },
       "ab"},
      {"more triggers append once",
       {"BeforeDeleteTrigger = a", "MoreBeforeDeleteTrigger+ = b", "MoreBeforeDeleteTrigger = c"},
       [](TTableInfo& t) { return t.BeforeDeleteTrigger(); },
       "abc"},
      {"Boolean by name",
       {"Persistent = false"},
       [](TTableInfo& t) { return std::to_string(t.GetPersistent()); },
       "0"},
      {"unknown names and enumeration values are ignored",
       {"NoSuchProperty = 1", "Persistent = maybe", "NextPos = 9"},
       [](TTableInfo& t) {
         // Two digits in one string: Persistent is still 1 after the value "maybe", and NextPos is
         // still 1 because the script cannot set it.
         return std::to_string(t.GetPersistent()) + std::to_string(t.NextPos());
       },
       "11"},
  };
  // Set once for all the cases. The script writes dept in lower case and still finds it, while
  // none has no entry and expands to nothing.
  host.overrides.Add("DEPT=RES_DEP");
  for (const TableCase& c : cases) {
    // Each case needs its own structure: values that append would otherwise pile up, and the
    // shared one would treat Main.txt as already read from the second case on.
    schema::TTableStructure fresh;
    TTableInfo& res = testing::AddTable(fresh, "RES", "Resource");
    res.SetHasID(true);
    res.SetHasChangeCount(true);
    std::vector<std::string> lines = {"TABLE = RES", "{"};
    lines.insert(lines.end(), c.body.begin(), c.body.end());
    lines.push_back("}");
    GetFnFieldsDetails(host, fresh, Write("Main.txt", lines), nullptr);
    EXPECT_EQ(c.read(res), c.expected) << c.what;
  }
}

TEST_F(CalcScriptReader, TablesAreSelectedOrMadeVirtual) {
  // The reference has no value yet: an empty table name selects nothing.
  ReadScript({"VIEW = Res", "{", "AddOnCommitTrigger = update RES", "}", "TABLE=REPL(V)", "{",
              "ViewSQL = select 1 from dual", "}"});
  // VIEW = Res selected the existing table despite its letter case, and REPL(V) expanded to an
  // empty name, so the ViewSQL block created nothing.
  EXPECT_EQ(structure.Count(), 1);
  ASSERT_EQ(structure.OnCommitTriggersCount(), 1);
  EXPECT_EQ(structure.GetOnCommitTrigger(0).Table, "RES");
  EXPECT_EQ(structure.GetOnCommitTrigger(0).Trigger, "update RES");
  // With V defined, the same block names VRES. No such table exists, so a virtual one is made
  // whose code and description are both that name.
  host.overrides.Add("V=VRES");
  Read(Write("Second.txt", {"TABLE=REPL(V)", "{", "ViewSQL = select 1 from dual", "}"}));
  ASSERT_EQ(structure.Count(), 2);
  TTableInfo* made = structure.GetTableInfo("VRES");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->VirtualTable());
  EXPECT_EQ(made->TableDescription(), "VRES");
  EXPECT_EQ(made->GetTableCode(), "VRES");
  EXPECT_EQ(made->OwningStructure(), &structure);
  EXPECT_EQ(made->VirtualTableBaseSQL(), "select 1 from dual");
  EXPECT_EQ(structure.Strings(1), "VRES");
}

TEST_F(CalcScriptReader, CalculatedFields) {
  // The file name matters: its first part, Costs, becomes the category of a field that sets none.
  // The % lines apply to the field blocks that follow, and a later %Hidden replaces the earlier
  // one.
  Read(Write("Costs.Fields.txt", {"%Hidden = True",
                                  "% DoTotal",
                                  "TABLE = RES",
                                  "{",
                                  "FUNCTIONFIELD",
                                  "{",
                                  "FieldName = Cost",
                                  "FieldType = ftString",
                                  "SumType = STAVERAGE",
                                  "Calc_ORA = RES_RATE",
                                  "Calc_SQL = RES_FEE",
                                  "Condition = x REPL(NONE)",
                                  "Condition+ = and y",
                                  "From = {",
                                  "BKG",
                                  "JOIN RES",
                                  "}",
                                  "ForceDBCalcField = true",
                                  "Top = RES_A",
                                  "{",
                                  "ParameterSetType = ffpEntry",
                                  "Datatype = ftInteger",
                                  "DetailDriverField = RES_ID",
                                  "}",
                                  "}",
                                  "FUNCTIONFIELD",
                                  "{",
                                  "FieldName = cost",
                                  "Calc = other",
                                  "}",
                                  "%Hidden=False",
                                  "FunctionField",
                                  "{",
                                  "FieldName = Open",
                                  "Category = Mine"}));
  TTableFunctionFieldInfo* cost = Fn("RES", "Cost");
  ASSERT_NE(cost, nullptr);
  // ftString is turned into ftWideString, and the recorded generic properties below show the
  // changed name too.
  EXPECT_EQ(cost->FieldType(), core::ftWideString);
  EXPECT_EQ(cost->SumType(), schema::stAverage);
  // The database code is ORA, so Calc_ORA wins over Calc_SQL; both lines are still kept among the
  // generic properties.
  EXPECT_EQ(cost->GetCalc(), "RES_RATE");
  // The unknown reference leaves "x " with its blank, and that blank is what separates x from the
  // appended "and y".
  EXPECT_EQ(cost->GetCondition(), "x and y");
  EXPECT_EQ(cost->GetFrom(), "BKG JOIN RES");
  EXPECT_TRUE(cost->ForceDBCalcField());
  EXPECT_EQ(cost->Numerator(), "RES_A");
  EXPECT_TRUE(cost->Hidden());
  EXPECT_EQ(cost->Category(), "Costs");
  EXPECT_EQ(cost->Table(), &Res());
  // Properties are recorded in reading order with the implied ones first. An appending line is
  // recorded with the whole value reached so far, hence "Condition+=x and y" and not just "and y".
  // DoTotal has no value and is not listed.
  EXPECT_EQ(Listed(cost->GenericProperties()),
            "Hidden=True|FieldName=Cost|FieldType=ftWideString|SumType=STAVERAGE|"
            "Calc_ORA=RES_RATE|Calc_SQL=RES_FEE|Condition=x |Condition+=x and y|"
            "From=BKG JOIN RES|ForceDBCalcField=true|Top=RES_A|");
  // The brace block directly after the Top line describes a parameter of the field, so its
  // properties do not land on the field itself.
  ASSERT_EQ(cost->FunctionParameters().Count(), 1);
  const schema::TFunctionParameter* param = cost->FunctionParameter(0);
  EXPECT_EQ(param->ParameterSetType(), schema::ffpEntry);
  EXPECT_EQ(param->Datatype(), core::ftInteger);
  EXPECT_EQ(param->DetailDriverField(), "RES_ID");
  // The second field of the same name is dropped; the file's end closes the
  // last block, whose field takes the implied properties read by then.
  EXPECT_EQ(Res().FunctionFieldsList().Count(), 2);
  TTableFunctionFieldInfo* open = Fn("RES", "Open");
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->Hidden());
  EXPECT_EQ(open->Category(), "Mine");
}

TEST_F(CalcScriptReader, LinksFiltersAndInheritedSets) {
  ReadScript({"LINK",
              "{",
              "MasterTable = RES",
              "masterfield = RES_ID",
              "DetailTable = BKG",
              "Detailfield = BKG_RES_ID",
              "MasterToDetailDescription = Bookings",
              "DetailToMasterDescription = Resource",
              "}",
              "Link",
              "{",
              "MasterTable = A",
              "}",
              "TABLE = RES",
              "{",
              "Filter",
              "{",
              "FilterName = Active",
              "SQL = {",
              "RES_ACT = 1",
              "and 1 = 1",
              "}",
              "}",
              "INHERITSFFS",
              "{",
              "Table = JOB",
              "AliasPrefix = J",
              "NamePrefix = Job",
              "PrefixOnlyOnConflict = TRUE",
              "}",
              "InheritsSkillSet",
              "{",
              "Table = DEP",
              "Alias = D",
              "BaseSet = Skills",
              "SetAlias = DS",
              "}",
              "}"});
  // A link block is reported even when it is incomplete: the second one names only its master
  // table, so the other texts are empty. The deletion type is 1 when the script gives none.
  EXPECT_EQ(links, (std::vector<std::string>{"RES.RES_ID>BKG.BKG_RES_ID|Bookings|Resource|1",
                                             "A.>.|||1"}));
  // The lines of a multi-line value are joined with one blank, and the filter is found in any
  // letter case.
  EXPECT_EQ(Res().GetFilterSQL("active"), "RES_ACT = 1 and 1 = 1");
  ASSERT_EQ(Res().inheritedFFSetList().size(), 1u);
  const schema::TInheritedFFSet& ff = *Res().inheritedFFSetList()[0];
  EXPECT_EQ(ff.Table, "JOB");
  EXPECT_EQ(ff.Alias, "J");
  EXPECT_EQ(ff.NamePrefix, "Job");
  EXPECT_TRUE(ff.PrefixOnlyOnConflict);
  ASSERT_EQ(Res().InheritedSkillSetList().size(), 1u);
  const schema::TInheritedSkillSet& ss = *Res().InheritedSkillSetList()[0];
  EXPECT_EQ(ss.Table + ss.Alias + ss.BaseSet + ss.SetAlias, "DEPDSkillsDS");
}

TEST_F(CalcScriptReader, MacrosAndReplacementsKeepTheirFirstDefinition) {
  // Set before any script is read, so the line _old = new comes second and is ignored.
  structure.SetMacro("OLD", "kept");
  Read(Write("Overrides.txt", {"REPL(Key) = first", "_old = new", "_Fresh = one"}));
  ReadScript({"repl(KEY) = second", "_FRESH = two", "REPL(Other) = REPL(key)!"});
  // Keys are stored in upper case. The value of OTHER was expanded when its line was read, so it
  // holds "first!" and not a reference to KEY.
  EXPECT_EQ(Listed(host.overrides), "KEY=first|OTHER=first!|");
  std::string format;
  ASSERT_TRUE(structure.GetMacroFormat("OLD", format));
  EXPECT_EQ(format, "kept");
  ASSERT_TRUE(structure.GetMacroFormat("fresh", format));
  EXPECT_EQ(format, "one");
}

TEST_F(CalcScriptReader, ConditionsSeeTheSchemaAndTheSession) {
  // Each macro marks a branch that was read. RES_NAME exists, so HASFIELD_RES.RES_NAME=N fails,
  // which skips B and reads C from the else branch.
  ReadScript({"?HASTABLE_RES=Y", "_A = 1", "/?", "?HASFIELD_RES.RES_NAME=N", "_B = 1", "|",
              "_C = 1", "/?", "?CDE_COSTS=Y", "_D = 1", "/?", "?DB_CODE=ORA*, SQL", "_E = 1",
              "/?"});
  std::string format;
  EXPECT_TRUE(structure.GetMacroFormat("A", format));
  EXPECT_FALSE(structure.GetMacroFormat("B", format));
  EXPECT_TRUE(structure.GetMacroFormat("C", format));
  EXPECT_TRUE(structure.GetMacroFormat("D", format));
  EXPECT_TRUE(structure.GetMacroFormat("E", format));
}

TEST_F(CalcScriptReader, IncludedFilesAreReadInOrderAndEachOnce) {
  Write("Extra2.txt", {"_ORDER = 2", "USE = Main.txt", "TABLE = RES", "{", "OrderBy+ = 2", "}"});
  Write("extra1.TXT", {"TABLE = RES", "{", "OrderBy+ = 1", "}"});
  Write("Extra3.cf", {"_X = 3"});
  // Extra*.txt takes in extra1.TXT, as case is ignored, but not Extra3.cf. The USE = Main.txt
  // lines, here and in Extra2.txt, name a file already being read and do nothing, so files that
  // include each other do not loop. A pattern that matches no file is no error.
  const std::string main = Write("Main.txt", {"USE = Extra*.txt", "USE = Main.txt", "USE = None*"});
  Read(main);
  // Neither of these reads changes anything: Main.txt is known already whatever the letter case,
  // and a missing file is passed over without an error or a record.
  Read(folder / "MAIN.TXT");
  // Extra2.txt appends "2" and then extra1.TXT appends "1", which gives "21". A second reading of
  // either would lengthen the value.
  Read(folder / "Missing.txt");
  // Names sort in byte order: "Extra2.txt" before "extra1.TXT".
  EXPECT_EQ(Res().OrderBy(), "21");
  std::vector<std::string> read;
  for (const schema::TDependentFileSig& sig : structure.StructureSig.DependentFilesTS) {
    // Cutting off the folder's own path leaves bare file names, since that path ends with a
    // separator.
    read.push_back(sig.FileName.substr(folder.str().size()));
    EXPECT_EQ(sig.TS, ScriptFileAge(sig.FileName));
  }
  // Main.txt comes first: a file is recorded before the files it includes.
  EXPECT_EQ(read, (std::vector<std::string>{"Main.txt", "Extra2.txt", "extra1.TXT"}));
}

// Each folder a USE line searches is recorded once, found files or not,
// with the pattern's folder part (replacements expanded) and backslashes
// read as separators: a file written there later changes the next reading.
TEST_F(CalcScriptReader, TheFoldersUseLinesSearchAreRecordedEachOnce) {
  std::filesystem::create_directories(folder / "more");
  // A USE pattern is relative to the folder of the file it stands in, so this one searches "more/"
  // again and finds the file itself. Were it relative to the main script, the empty name would
  // come before "Gone/" in the expected list.
  Write("more/Extra1.txt", {"USE = Extra*.txt", "TABLE = RES", "{", "OrderBy+ = 1", "}"});
  const std::string main =
      Write("Main.txt", {"REPL(Sub) = more", "USE = REPL(Sub)/Extra*.txt", "USE = Gone\\*.txt",
                         "USE = more\\Extra*.txt", "USE = Top*.txt"});
  Read(main);
  // Three patterns match Extra1.txt, yet its "1" is appended only once.
  EXPECT_EQ(Res().OrderBy(), "1");
  std::vector<std::string> searched;
  for (const std::string& name : structure.StructureSig.SearchedFolders)
    searched.push_back(name.substr(folder.str().size()));
  EXPECT_EQ(searched, (std::vector<std::string>{"more/", "Gone/", ""}));
}

TEST_F(CalcScriptReader, ErrorsEndTheFileAndItsIncluders) {
  // The error stands in the middle of a field block, with a macro after it, and the including file
  // has a macro after its USE line; the checks show how much of each file took effect.
  Write("Bad.txt", {"TABLE = RES", "{", "FUNCTIONFIELD", "{", "FieldName = Bad",
                    "ForceDBCalcField = False", "}", "}", "_AFTER = 1"});
  const std::string main = Write("Main.txt", {"_BEFORE = 1", "USE = Bad.txt", "_LATER = 1"});
  EXPECT_EQ(ErrorOf([&] { Read(main); }), "ForceDBCalcField can only be set to True, not False");
  std::string format;
  // What was read before the error stays in the schema; there is no rollback. AFTER and LATER are
  // missing because both the bad file and its includer stop there.
  EXPECT_TRUE(structure.GetMacroFormat("BEFORE", format));
  EXPECT_FALSE(structure.GetMacroFormat("AFTER", format));
  EXPECT_FALSE(structure.GetMacroFormat("LATER", format));
  // The field had its name already, but a field joins its table only when its block is finished.
  EXPECT_EQ(Fn("RES", "Bad"), nullptr);

  const std::string version =
      Write("Version.txt", {"TABLE = RES", "{", "OrderBy = REPL(SupportsStreamVersionX)", "}"});
  EXPECT_EQ(ErrorOf([&] { Read(version); }), "'X' is not a valid integer value");
}

TEST_F(CalcScriptReader, InheritedCalculatedFields) {
  testing::AddTable(structure, "JOB", "Job");
  // JOB lists itself as a source, and RES names one table that does not exist and then JOB in
  // lower case. The unknown table is passed over without an error.
  ReadScript({"TABLE = JOB",
              "{",
              "FUNCTIONFIELD",
              "{",
              "FieldName = Hours",
              "FieldDescription = Hours booked",
              "FieldType = ftFloat",
              "DateSensitive = True",
              "HasParameters = True",
              "Calc = 1",
              "}",
              "FUNCTIONFIELD",
              "{",
              "FieldName = Title",
              "Calc = 2",
              "}",
              "InheritsFFs",
              "{",
              "Table = JOB",
              "}",
              "}",
              "TABLE = RES",
              "{",
              "InheritsFFs",
              "{",
              "Table = NOWHERE",
              "}",
              "InheritsFFs",
              "{",
              "Table = job",
              "}",
              "}"});
  // Reading only records which tables to inherit from; this call creates the fields, so it has to
  // come after the scripts are read.
  ExpandOutInheritedFF(structure);
  TTableFunctionFieldInfo* hours = Fn("RES", "Hours");
  ASSERT_NE(hours, nullptr);
  // The inherited field does not copy the calculation "1" but refers to the original by field and
  // table. The table is spelled as in the schema, JOB, although the script wrote job.
  EXPECT_EQ(hours->GetCalc(), "_FN(Hours, JOB, BaseAlias)");
  EXPECT_EQ(hours->FieldType(), core::ftFloat);
  EXPECT_TRUE(hours->DateSensitive());
  EXPECT_TRUE(hours->HasParameters());
  EXPECT_EQ(hours->GetFieldDescription(), "Hours booked");
  EXPECT_EQ(hours->Table(), &Res());
  EXPECT_EQ(Fn("RES", "Title")->GetCalc(), "_FN(Title, JOB, BaseAlias)");
  // Hours and Title, one each; the copies JOB takes from itself are not passed on as well.
  EXPECT_EQ(Res().FunctionFieldsList().Count(), 2);
  // A table inheriting its own fields takes each once.
  EXPECT_EQ(structure.GetTableInfo("JOB")->FunctionFieldsList().Count(), 4);
}

// A whole script builds a small schema that the look-ups then answer from.
TEST_F(CalcScriptReader, EndToEnd) {
  // Must be set before reading, as conditions are decided line by line: with SQL the Cost block is
  // read and the else branch holding Other is skipped.
  host.dbCode = "SQL";
  // Included ahead of the RES block so that RATE is already defined when the Calc line is expanded
  // to "RES_RATE * 8".
  Write("Shared.inc", {"_HOURS = Sum(BKG_HOURS)", "REPL(RATE) = RES_RATE"});
  ReadScript({"/* calculated fields",
              "of the demo schema */",
              "USE = Shared.inc",
              "%NumericFormatting = Currency",
              "TABLE = VBKG",
              "{",
              "ViewSQL = select * from tbl(BKG)",
              "IDFieldName = BKG_ID",
              "}",
              "LINK",
              "{",
              "MasterTable = RES",
              "Masterfield = RES_ID",
              "DetailTable = VBKG",
              "Detailfield = BKG_RES_ID",
              "}",
              "TABLE = RES",
              "{",
              "?DB_CODE=SQL",
              "FUNCTIONFIELD",
              "{",
              "FieldName = Cost",
              "FieldDescription = Cost per day",
              "Calc = REPL(RATE) * 8",
              "FieldType = ftFloat",
              "}",
              "|",
              "FUNCTIONFIELD",
              "{",
              "FieldName = Other",
              "}",
              "/?",
              "FILTER",
              "{",
              "FilterName = Busy",
              "SQL = RES_BUSY = 1",
              "}"});
  // The indexes are built after reading, so that they include VBKG, which the script itself adds.
  structure.IndexNames();
  structure.IndexDescriptions();
  EXPECT_NE(structure.GetTableInfo("VBKG"), nullptr);
  // The base SQL keeps tbl(BKG) as written; the reference is resolved to the plain table name when
  // the SQL is asked for.
  EXPECT_EQ(structure.GetTableInfo("VBKG")->VirtualTableSQL(nullptr), "select * from BKG");
  schema::TFieldInfo* cost = structure.GetFieldInfo("RES.Cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost, Res().GetFieldOrFunctionField("Cost per day", true));
  // The cast holds because RES.Cost comes from a FUNCTIONFIELD block and is not one of the stored
  // fields.
  EXPECT_EQ(static_cast<TTableFunctionFieldInfo*>(cost)->GetCalc(), "RES_RATE * 8");
  // Comes from the % line near the top of the script, not from the field's own block.
  EXPECT_EQ(cost->getNumericFormatting(), "Currency");
  EXPECT_EQ(structure.GetFieldInfo("RES", "Other"), nullptr);
  EXPECT_NE(structure.GetFieldInfo("RES", "RES_NAME"), nullptr);
  EXPECT_EQ(Res().GetFilterSQL("BUSY"), "RES_BUSY = 1");
  EXPECT_EQ(links, (std::vector<std::string>{"RES.RES_ID>VBKG.BKG_RES_ID|||1"}));
  std::string format;
  ASSERT_TRUE(structure.GetMacroFormat("HOURS", format));
  EXPECT_EQ(format, "Sum(BKG_HOURS)");
}

// The age stamp against Python's reading of the same file's time.
TEST_F(CalcScriptReader, FileAgeStamp) {
  const std::string path = Write("Aged.txt", {"x"});
  // The stamp packs local time into 32 bits: year since 1980 from bit 25, month from 21, day from
  // 16, hour from 11, minute from 5, and seconds halved. 5 March 2024, 14:30:10 gives 44, 3, 5,
  // 14, 30 and 5, or 1483043781. Second 11 gives the same stamp, so changes within such a pair of
  // seconds look alike.
  const std::string oracle = test_support::RunCommand(
      "/usr/bin/python3 -c \"import os,time,sys; t=time.localtime(os.stat(sys.argv[1]).st_mtime); "
      "print(((t.tm_year-1980)<<25)|(t.tm_mon<<21)|(t.tm_mday<<16)|(t.tm_hour<<11)|"
      "(t.tm_min<<5)|(t.tm_sec//2))\" '" +
      path + "'");
  // Python prints the stamp as a positive number, so it is compared unsigned: from 2044 on, the
  // year reaches the top bit. The added newline matches the one print writes.
  EXPECT_EQ(std::to_string(static_cast<uint32_t>(ScriptFileAge(path))) + "\n", oracle);
  // A missing file and a folder both give -1.
  EXPECT_EQ(ScriptFileAge(folder / "Missing.txt"), -1);
  EXPECT_EQ(ScriptFileAge(folder.path().string()), -1);
}

TEST(CalcScriptReplacements, FirstDefinitionWins) {
  core::TStringList overrides;
  SetReplacementStr(overrides, "KEY", "a");
  SetReplacementStr(overrides, "key", "b");
  // Only the first equals sign separates key from value, so the value may hold one itself: OTHER
  // has the value "c=d".
  SetReplacementStr(overrides, "OTHER", "c=d");
  EXPECT_EQ(Listed(overrides), "KEY=a|OTHER=c=d|");
}

}  // namespace
}  // namespace kov::database
