// Stored functions of calculated fields: the function texts built from the
// generator's sub-queries, their names, parameter lists and types, the
// fields' driving fields and flags, and creation through the session.

#include "database/scripts/db_calc_fields.h"

#include <gtest/gtest.h>

#include <memory>

#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/dialects/oracle_sql.h"
#include "sqlite_session.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using Lines = std::vector<std::string>;

// A session whose two switches are plain members, so a test can flip them after the host and the
// builder already exist: both overrides read the member on each call.
class CalcDb : public testing::SqliteSession {
 public:
  bool UseDBCalcFields() override { return useDBCalcFields; }
  bool AddDualToCF() override { return addDual; }
  bool useDBCalcFields = false;
  bool addDual = false;
};

// Plays the application's part for TDBCalcFields. It keeps the creation statements instead of
// running them, since they are Oracle texts that the SQLite session behind db could not execute.
// Tests then compare created, checked and sessionScript with what they expect.
class Host : public TDBCalcFieldHost {
 public:
  sql::TQ3Database& CalcSession() override { return db; }
  // The generator is always the Oracle one, whatever the session is, which is why the expected
  // texts use varchar2, nvl and Dual. It is given the address of db, so it must not outlive this
  // host.
  std::unique_ptr<sql::TQ3DBSQL> GetUDFSQLObject(schema::TTableFunctionFieldInfo&) override {
    return std::make_unique<sql::Tq3OracleSQL>(&db);
  }
  // The statement is recorded before the failure is decided, so a refused creation still counts in
  // created. The check for an empty failCreate has to come first: searching for an empty string
  // succeeds at position 0, and every creation would fail.
  void RunFnCreationSQL(const std::string& SQLString) override {
    created.push_back(SQLString);
    if (!failCreate.empty() && SQLString.find(failCreate) != std::string::npos)
      throw Exception("ORA-24344: success with compilation error");
  }
  // Gives one answer for all names and notes each name asked for. A test changes exists between
  // two runs to make one function present and the next one missing.
  bool CheckDBCFExists(const std::string& CF) override {
    checked.push_back(CF);
    return exists;
  }
  schema::TTableStructure* CalcStructure() override { return &structure; }
  // Collects apart from the sink a test hands to the run, so a test can tell by which of the two
  // ways a text came out. The returned function holds this and is valid only as long as the host.
  TScriptOutFn ScriptOutFN() override {
    return [this](const std::string& line) { sessionScript.push_back(line); };
  }

  CalcDb db;
  schema::TTableStructure structure;
  Lines created, checked, sessionScript;
  std::string failCreate;  // creation statements holding it fail
  bool exists = true;
};

// What a test wants of a calculated field. Every member has a default, so a case names only the
// members it is about; the default type, ftFloat, makes the function return Number.
struct CalcDef {
  std::string name{};
  core::TFieldType type = core::ftFloat;
  std::string calc{};
  std::string from{};
  std::string condition{};
  std::vector<core::TFieldType> params{};
  std::string nullValue{};
  std::string dbFnName{};
  bool resOwnLine = false;
  bool usrOwnLine = false;
};

// Table and Calc hand their new objects over to the structure and to the table, and return
// references for further use. A test adds tables first, then calculated fields, then runs the
// builder.
class CalcFields : public ::testing::Test {
 protected:
  // Files the table under the same code that it carries as its name; the code turns up again in
  // the function names, as BKG does in KOC2_BKG_X. After the move only the returned reference may
  // be used.
  schema::TTableInfo& Table(const std::string& code,
                            const std::vector<std::pair<std::string, core::TFieldType>>& fields) {
    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName(code);
    for (const auto& [name, type] : fields) {
      auto f = std::make_unique<schema::TTableFieldInfo>();
      f->SetFieldName(name);
      f->SetFieldType(type);
      table->AddField(std::move(f));
    }
    return host.structure.AddObject(code, std::move(table));
  }
  // Works on the table it is given and not on the fixture's host, so tests with a host of their
  // own can use it as well. Texts that the case leaves out are set as empty strings.
  schema::TTableFunctionFieldInfo& Calc(schema::TTableInfo& table, const CalcDef& s) {
    auto f = std::make_unique<schema::TTableFunctionFieldInfo>();
    f->SetFieldName(s.name);
    f->SetFieldType(s.type);
    f->SetCalc(s.calc);
    f->SetFrom(s.from);
    f->SetCondition(s.condition);
    f->SetNullValue(s.nullValue);
    f->SetDBFnName(s.dbFnName);
    f->SetHasRESOwnLine(s.resOwnLine);
    f->SetHasUSROwnLine(s.usrOwnLine);
    for (size_t i = 0; i < s.params.size(); ++i) {
      auto p = std::make_shared<schema::TFunctionParameter>();
      // The names P1, P2 do not reach the function text. Conditions say #PARAM1 and #PARAM2, and
      // the expected list reads PARAM1 Number,PARAM2 Number, so parameters go by position.
      p->SetName("P" + std::to_string(i + 1));
      p->SetDatatype(s.params[i]);
      f->AddFnParameter(p);
    }
    return table.AddFunctionField(std::move(f));
  }
  // The function texts the run passes to its script sink.
  Lines Run(schema::TTableFunctionFieldInfo& field, schema::TTableInfo& table,
            bool create = false) {
    Lines script;
    // The sink writes to the local script by reference, which is enough because the lines are
    // wanted only until this call returns. With create left at false the text is built but no
    // creation statement is sent, unless the field forces it.
    fields.ProcessDBFnField(field, table, create,
                            [&](const std::string& line) { script.push_back(line); });
    return script;
  }
  static Lines Driving(schema::TTableFunctionFieldInfo& f) {
    return f.DrivingFields().ToStringArray();
  }

  Host host;
  // Has to stay below host: members are constructed in the order of declaration, and this one is
  // given a reference to the host. It is also destroyed first.
  TDBCalcFields fields{host};
};

// The two names differ for ftString alone. Oracle takes no length in a RETURN clause but wants one
// for a variable, and 32767 is the largest a PL/SQL varchar2 can have. So the function returns
// varchar2 and declares its result as varchar2(32767).
TEST_F(CalcFields, TypeNamesOfTheFunctionText) {
  struct Case {
    core::TFieldType type;
    const char* returnType;
    const char* resultType;
  } cases[] = {
      {core::ftString, "varchar2", "varchar2(32767)"},
      {core::ftDate, "Date", "Date"},
      {core::ftDateTime, "Date", "Date"},
      {core::ftWideString, "Number", "Number"},
      {core::ftInteger, "Number", "Number"},
      {core::ftFloat, "Number", "Number"},
      {core::ftBoolean, "Number", "Number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returnType);
    EXPECT_EQ(fields.GetReturnType(c.type), c.returnType);
    EXPECT_EQ(fields.GetResultType(c.type), c.resultType);
  }
  // The calculation is put in parentheses and followed by Into Result, which makes the select fill
  // the function's variable. The variable is declared as result; Oracle ignores the case of
  // unquoted names.
  EXPECT_EQ(fields.DBCFMangleCalc("sum(x)"), "(sum(x)) Into Result");
  // The arguments are the name, the parameter list with its parentheses, the return type, the type
  // of the result variable, the statement and the expression to return. The last one is separate
  // so that a null value can be wrapped around the result.
  EXPECT_EQ(fields.GetDBCalcfieldSyntax("F", "(A Number)", "Number", "Number", "select 1", "R"),
            "Create or Replace function F (A Number) return Number as result Number; begin "
            "select 1; return R; end;");
}

// Each BaseAlias.FIELD becomes a parameter BaseAlias_FIELD typed after the table's field, and
// #START and #END, in any case, become sDt and eDt. In the first case BKG_RES_ID is an integer, so
// the list opens with BaseAlias_BKG_RES_ID Number, and the two dates follow because the condition
// uses the markers. In the second, res_id and RES_ID give one parameter; the list is sorted by
// name, while the body keeps each spelling as written.
TEST_F(CalcFields, FunctionTextsOfCalculatedFields) {
  // The later cases cover the additions. Own lines put OWNIDRESxyz and OWNIDUSRxyz into the list,
  // a null value turns the return into nvl(Result,'none'), and markers inside quotes stay as they
  // are. A function without parameters gets no parentheses at all, as Oracle rejects an empty
  // pair.
  struct Case {
    const char* name;
    CalcDef def;
    std::string text;
    Lines driving;
  } cases[] = {
      {"date-sensitive field reading a base field",
       {.name = "X",
        .calc = "sum(RES_HOURS)",
        .from = "RES",
        .condition = "RES_KEY = BaseAlias.BKG_RES_ID and RES_START < #END and RES_END > #start"},
       "Create or Replace function KOC2_BKG_X (BaseAlias_BKG_RES_ID Number, sDt date, eDt date) "
       "return Number as result Number; begin  /*  X  */ Select  (sum(RES_HOURS)) Into Result "
       "From RES where RES_KEY = BaseAlias_BKG_RES_ID and RES_START < eDt and RES_END > sDt; "
       "return Result; end;",
       {"BKG_RES_ID"}},
      {"one base field named twice, a text field and a date field",
       {.name = "Y",
        .calc = "count(*)",
        .from = "RES",
        .condition = "RES_OWNER = BaseAlias.res_id or RES_BOSS = BaseAlias.RES_ID or RES_NAME = "
                     "BaseAlias.BKG_NAME or RES_DAY = BaseAlias.BKG_START"},
       "Create or Replace function KOC2_BKG_Y (BaseAlias_BKG_NAME varchar2,BaseAlias_BKG_START "
       "Date,BaseAlias_RES_ID Number) return Number as result Number; begin  /*  Y  */ Select  "
       "(count(*)) Into Result From RES where RES_OWNER = BaseAlias_res_id or RES_BOSS = "
       "BaseAlias_RES_ID or RES_NAME = BaseAlias_BKG_NAME or RES_DAY = BaseAlias_BKG_START; "
       "return Result; end;",
       {"BKG_NAME", "BKG_START", "RES_ID"}},
      {"two number parameters, no base fields",
       {.name = "P",
        .calc = "max(JOB_ID)",
        .from = "JOB",
        .condition = "JOB_ID in (#PARAM1, #PARAM2)",
        .params = {core::ftInteger, core::ftFloat}},
       "Create or Replace function KOC2_BKG_P (PARAM1 Number,PARAM2 Number) return Number as "
       "result Number; begin  /*  P  */ Select  (max(JOB_ID)) Into Result From JOB where JOB_ID "
       "in (PARAM1, PARAM2); return Result; end;",
       {}},
      {"a wide-string field, own lines, a null value and quoted markers",
       {.name = "W",
        .type = core::ftWideString,
        .calc = "max(RES_DESCR)",
        .from = "RES",
        .condition = "RES_DESCR <> '#START BaseAlias.X'",
        .nullValue = "'none'",
        .resOwnLine = true,
        .usrOwnLine = true},
       "Create or Replace function KOC2_BKG_W ( OWNIDRESxyz Integer, OWNIDUSRxyz Integer) return "
       "Number as result Number; begin  /*  W  */ Select  (max(RES_DESCR)) Into Result From RES "
       "where RES_DESCR <> '#START BaseAlias.X'; return nvl(Result,'none'); end;",
       {}},
      {"a name of its own",
       {.name = "Z",
        .type = core::ftDate,
        .calc = "min(RES_START)",
        .from = "RES",
        .dbFnName = "MY_FN"},
       "Create or Replace function MY_FN  return Date as result Date; begin  /*  Z  */ Select  "
       "(min(RES_START)) Into Result From RES ; return Result; end;",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A host and builder per case, so that the field and the recorded statements of one case
    // cannot show up in the next.
    Host h;
    TDBCalcFields f(h);
    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName("BKG");
    // The table offers four fields in every case, but only those named through BaseAlias become
    // parameters and driving fields: the first case reads BKG_RES_ID and leaves the other three
    // out.
    for (const auto& [n, t] :
         std::vector<std::pair<std::string, core::TFieldType>>{{"BKG_RES_ID", core::ftInteger},
                                                               {"RES_ID", core::ftInteger},
                                                               {"BKG_NAME", core::ftString},
                                                               {"BKG_START", core::ftDateTime}}) {
      auto field = std::make_unique<schema::TTableFieldInfo>();
      field->SetFieldName(n);
      field->SetFieldType(t);
      table->AddField(std::move(field));
    }
    schema::TTableInfo& bkg = h.structure.AddObject("BKG", std::move(table));
    schema::TTableFunctionFieldInfo& field = Calc(bkg, c.def);
    Lines script;
    f.ProcessDBFnField(field, bkg, false, [&](const std::string& l) { script.push_back(l); });
    // The whole function is one entry in the script, not one entry per clause.
    EXPECT_EQ(script, Lines{c.text});
    EXPECT_EQ(Driving(field), c.driving);
    EXPECT_FALSE(field.DisallowStoredFunction());
    EXPECT_TRUE(h.created.empty()) << "built, not created";
    EXPECT_EQ(field.GetCalc(), c.def.calc) << "the field's texts are left as they were";
    EXPECT_EQ(field.GetNullValue(), c.def.nullValue);
  }
}

// KOC2_RES_ and the 31 letters of the field name would make 40 characters. The cut keeps 24,
// KOC2_RES_TOTAL_AVAILABLE, and the hash modulo 1000000 adds at most six digits, so the name stays
// within 30, the classic Oracle limit for identifiers. The hash keeps apart long names that begin
// alike.
TEST_F(CalcFields, ALongNameIsCutAndEndsInItsHash) {
  schema::TTableInfo& res = Table("RES", {});
  schema::TTableFunctionFieldInfo& f =
      Calc(res, {.name = "TOTAL_AVAILABLE_HOURS_THIS_YEAR", .calc = "1", .from = "DUAL"});
  const Lines script = Run(f, res);
  // Stops the test here when there is no line, since script[0] is read next. The 56 characters
  // compared are the 27 of the leading words with their blank and the 29 of the name.
  ASSERT_EQ(script.size(), 1u);
  // 24 characters and the ELF hash of the UTF-16 name modulo 1000000,
  // worked out with Python: 93888.
  EXPECT_EQ(script[0].substr(0, 56), "Create or Replace function KOC2_RES_TOTAL_AVAILABLE93888");
}

// Without a From text there is no select to build a function around, so the run gives no text
// unless the session allows Dual. The field is examined all the same: its driving fields and its
// date flag are set in both cases, because other code depends on them and not on the function.
TEST_F(CalcFields, WithoutFromAFieldGetsAFunctionOnlyOverDual) {
  schema::TTableInfo& bkg = Table("BKG", {{"BKG_START", core::ftDateTime}});
  const CalcDef def{.name = "D", .calc = "BaseAlias.BKG_START - #START"};
  schema::TTableFunctionFieldInfo& plain = Calc(bkg, def);
  EXPECT_TRUE(Run(plain, bkg).empty());
  EXPECT_EQ(Driving(plain), Lines{"BKG_START"}) << "still learns what it reads";
  EXPECT_TRUE(plain.DateSensitive());

  host.db.addDual = true;
  // A fresh field, as plain has already been through a run. Its calculation names only #START, yet
  // the function takes both sDt and eDt: a date-sensitive field always gets the pair.
  schema::TTableFunctionFieldInfo& dual = Calc(bkg, {.name = "E", .calc = def.calc});
  EXPECT_EQ(Run(dual, bkg),
            Lines{"Create or Replace function KOC2_BKG_E (BaseAlias_BKG_START Date, sDt date, eDt "
                  "date) return Number as result Number; begin Select ( /*  E  */ ((BaseAlias_"
                  "BKG_START - sDt) Into Result)) from Dual; return Result; end;"});
}

// The first run marks the field as processed and the second one passes it over. This is what lets
// a function built early, on behalf of another field, be met again later without a second text.
TEST_F(CalcFields, AFieldIsBuiltOnce) {
  schema::TTableInfo& res = Table("RES", {});
  schema::TTableFunctionFieldInfo& f = Calc(res, {.name = "N", .calc = "1", .from = "DUAL"});
  EXPECT_EQ(Run(f, res).size(), 1u);
  EXPECT_TRUE(f.Processed());
  EXPECT_TRUE(Run(f, res).empty());
}

// Either the argument of the run or the force flag of the field is enough to send the statement;
// with neither, nothing reaches the host.
TEST_F(CalcFields, CreationFollowsTheSettingOrTheFieldsForce) {
  struct Case {
    const char* name;
    bool create, force;
    size_t created;
  } cases[] = {
      {"neither", false, false, 0},
      {"setting", true, false, 1},
      {"forced field", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    TDBCalcFields f(h);
    schema::TTableInfo& res = h.structure.AddObject("RES", std::make_unique<schema::TTableInfo>());
    res.SetTableName("RES");
    schema::TTableFunctionFieldInfo& field =
        Calc(res, {.name = "N", .calc = "count(*)", .from = "JOB"});
    field.SetForceDBCalcField(c.force);
    // The sink is left empty here, so building and creating must also work for a caller that wants
    // no script.
    f.ProcessDBFnField(field, res, c.create, {});
    EXPECT_EQ(h.created.size(), c.created);
    EXPECT_FALSE(field.DisallowStoredFunction());
  }
}

// An unknown base field and an unfit name are noticed before any statement goes out, while a
// refused creation has already been recorded by the host. Hence created is 0, 1 and 0 for the
// field itself. In each case the error stays inside the run, and the flag tells later queries not
// to call the function.
TEST_F(CalcFields, AFieldThatCannotBeBuiltFallsBackToItsSubSelect) {
  struct Case {
    const char* name;
    CalcDef def;
    std::string failCreate;
    size_t created;
  } cases[] = {
      {"reads a field the table does not store",
       {.name = "U", .calc = "1", .from = "RES", .condition = "RES_ID = BaseAlias.NOPE"},
       "",
       0},
      {"creation refused", {.name = "C", .calc = "1", .from = "RES"}, "KOC2_BKG_C ", 1},
      {"own name is no plain SQL name",
       {.name = "Q", .calc = "1", .from = "RES", .dbFnName = "F(x) return 1; drop table RES; --"},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    h.failCreate = c.failCreate;
    TDBCalcFields f(h);
    schema::TTableInfo& bkg = h.structure.AddObject("BKG", std::make_unique<schema::TTableInfo>());
    bkg.SetTableName("BKG");
    // The failing field is added before the good one, so the good one is built only if the run
    // carries on after the failure.
    schema::TTableFunctionFieldInfo& bad = Calc(bkg, c.def);
    schema::TTableFunctionFieldInfo& good = Calc(bkg, {.name = "G", .calc = "2", .from = "RES"});
    Lines script;
    f.ProcessDBCalcFields(bkg, true, [&](const std::string& l) { script.push_back(l); });
    EXPECT_TRUE(bad.DisallowStoredFunction());
    EXPECT_FALSE(good.DisallowStoredFunction()) << "other fields are not affected";
    // One more than the case's own count, for the function of G, which is created every time.
    EXPECT_EQ(h.created.size(), c.created + 1);
    // 27 characters of leading words and the 11 of the name with its blank. The last statement
    // belongs to G, so the run did reach the second field.
    EXPECT_EQ(h.created.back().substr(0, 38), "Create or Replace function KOC2_BKG_G ");
  }
}

// The runs do not create anything, so the builder asks the host whether each function exists. A
// query calling a missing function would fail; the flag keeps such a field on its sub-select.
TEST_F(CalcFields, WithStoredFunctionsOnAFunctionMissingFromTheDatabaseIsNotCalled) {
  host.db.useDBCalcFields = true;
  sql::TDataLayerSettings settings = sql::DataLayerSettings();
  // A precondition of the test: with the setting off, the names expected in checked would not have
  // been asked for.
  ASSERT_TRUE(settings.CheckDBCFExistence) << "on by default";
  schema::TTableInfo& res = Table("RES", {});
  schema::TTableFunctionFieldInfo& present = Calc(res, {.name = "A", .calc = "1", .from = "X"});
  schema::TTableFunctionFieldInfo& missing = Calc(res, {.name = "B", .calc = "1", .from = "X"});
  Run(present, res);
  // Changed only after the first field has been run, so that A is found and B is not.
  host.exists = false;
  Run(missing, res);
  EXPECT_EQ(host.checked, (Lines{"KOC2_RES_A", "KOC2_RES_B"}));
  EXPECT_FALSE(present.DisallowStoredFunction());
  EXPECT_TRUE(missing.DisallowStoredFunction());
}

// With stored functions in use, a field that uses another field calls that
// field's function, which is built first and passes on the base fields it
// reads; the whole-schema run then finds it built.
TEST_F(CalcFields, AFunctionCalledByAnotherIsBuiltFirst) {
  host.db.useDBCalcFields = true;
  schema::TTableInfo& bkg = Table("BKG", {{"BKG_RES_ID", core::ftInteger}});
  // OUTER is added before INNER, so the run comes to the caller first and has to build INNER on
  // the way. OUTER reads no base field itself; its parameter BaseAlias_BKG_RES_ID is there only to
  // be passed on to INNER.
  Calc(bkg, {.name = "OUTER", .calc = "count(*)", .from = "RES", .condition = "RES_H > INNER"});
  schema::TTableFunctionFieldInfo& inner =
      Calc(bkg, {.name = "INNER",
                 .calc = "sum(RES_H)",
                 .from = "RES",
                 .condition = "RES_KEY = BaseAlias.BKG_RES_ID"});
  Lines script;
  // This sink hears of OUTER alone. INNER went to the session's sink while OUTER was being built,
  // and counts as processed when the run gets to it.
  fields.ProcessDBCalcfields(true, [&](const std::string& l) { script.push_back(l); });
  const Lines innerText{
      "Create or Replace function KOC2_BKG_INNER (BaseAlias_BKG_RES_ID Number) return Number as "
      "result Number; begin  /*  INNER  */ Select  (sum(RES_H)) Into Result From RES where "
      "RES_KEY = BaseAlias_BKG_RES_ID; return Result; end;"};
  EXPECT_EQ(host.sessionScript, innerText) << "built on the way, through the session's sink";
  EXPECT_EQ(script,
            Lines{"Create or Replace function KOC2_BKG_OUTER (BaseAlias_BKG_RES_ID Number) return "
                  "Number as result Number; begin  /*  OUTER  */ Select  (count(*)) Into Result "
                  "From RES where RES_H >  /*  INNER  */ KOC2_BKG_INNER( BaseAlias_BKG_RES_ID); "
                  "return Result; end;"});
  // The order matters to the database: created the other way round, OUTER would refer to a
  // function that does not exist yet.
  EXPECT_EQ(host.created, (Lines{innerText[0], script[0]}));
  EXPECT_EQ(Driving(inner), Lines{"BKG_RES_ID"});
}

// The second call repeats the statement to make it fail, as table T is there by then. The
// database's error has to reach the caller, and the query must go back to the session on both ways
// out, or each failure would keep one.
TEST(RunFnCreationSQL, RunsTheStatementAndGivesTheQueryBack) {
  testing::SqliteSession db;
  RunFnCreationSQL(db, "CREATE TABLE T (A INTEGER)");
  EXPECT_EQ(db.log, Lines{"CREATE TABLE T (A INTEGER)"});
  EXPECT_NE(test_support::ErrorOf([&] {
              RunFnCreationSQL(db, "CREATE TABLE T (A INTEGER)");
            }).find("already exists"),
            std::string::npos);
  EXPECT_EQ(db.queriesReturned, 2) << "also after the failure";
}

}  // namespace
}  // namespace kov::database
