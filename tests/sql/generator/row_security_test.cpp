// Row-level security of a statement: the table conditions made from the
// rights that field values grant and from a table's security logic.

#include <gtest/gtest.h>

#include "core/stream/stream_version.h"
#include "generator/generator_fixture.h"
#include "generator/row_security_support.h"
#include "settings_guard.h"
#include "support/error_of.h"
#include "support/structure_version_guard.h"

namespace kov::sql::testing {
namespace {

using core::TSecurity;

// The counterpart of Value for a rule whose value is worked out from a text such as "%RESID".
// IsFormula marks the rule as computed, and the Value member keeps its default.
SqlValueSecurity Formula(const std::string& formula, TSecurity rights) {
  SqlValueSecurity v;
  v.Security = rights;
  v.IsFormula = true;
  v.Formula = formula;
  return v;
}

using test_support::StructureVersionGuard;

// Each test gets a new fixture, so its schema starts empty and its parameters are numbered from
// SecurityParam0.
class RowSecurity : public ::testing::Test {
 protected:
  // A field F of table R whose value rules are the entries given; values
  // that no rule lists grant Default.
  MemTable& ValueSecured(std::vector<SqlValueSecurity> entries, TSecurity Default = {}) {
    // Field appends, so fields.back() is F here. The rules have to be set before the caller adds
    // another field to the returned table.
    MemTable& t = db.Table("R").Field("R_ID").Field("F");
    // The tests that read the parameters back expect integer ones from this field.
    t.fields.back().DataType = core::ftInteger;
    t.fields.back().ValueSecurity.Default = Default;
    t.fields.back().ValueSecurity.Entries = std::move(entries);
    return t;
  }
  // Adds one table and runs the whole security pass over the statement. An empty asked set still
  // demands reading, as the tests without asked rights show. The result is a copy, so it can be
  // checked after gen has changed.
  TSQLTable Secured(const std::string& name, const std::string& alias, TSecurity asked = {},
                    bool requireRecord = false) {
    gen.AddSQLTable(name, alias, requireRecord);
    gen.SetSecuritySet(asked);
    gen.AddSecurityToSQLObject();
    // The last index is that of the table just added, also when a test put other tables into gen
    // before it.
    return gen.GetTable(static_cast<uint16_t>(gen.TableCount() - 1));
  }

  // The session has to be declared before the generator, which takes its address on construction
  // and is destroyed first.
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(RowSecurity, StoredValuesBecomeParameters) {
  const TSecurity read = Rights({core::scRead});
  ValueSecured({Value(core::Variant(3), read), Value(core::Variant(5), read)});
  const TSQLTable t = Secured("R", "R");
  // Each stored value that grants reading takes a parameter of its own, numbered in the order of
  // the rules: 3 goes to SecurityParam0 and 5 to SecurityParam1.
  EXPECT_EQ(t.TableCondition, "R.F in ( :SecurityParam0 , :SecurityParam1 )");
  EXPECT_FALSE(t.IncludeZeroRecord);
  EXPECT_EQ(gen.Params().ParamByName("SecurityParam0").Value().AsInteger(), 3);
  EXPECT_EQ(gen.Params().ParamByName("SecurityParam1").Value().AsInteger(), 5);
}

TEST_F(RowSecurity, ValueListsByRule) {
  const TSecurity read = Rights({core::scRead});
  struct Case {
    std::vector<SqlValueSecurity> entries;
    const char* condition;
  };
  // Formulas take no parameters. %RESID and %USRID are written into the list as plain numbers,
  // here 42 and 7, while a formula naming a user field becomes an _OwnLine path. In the last case
  // value 1 grants only updating, so no value is left for a list and the condition turns false for
  // every row.
  const Case cases[] = {
      {{Formula("%RESID", read)}, "R.F in (42)"},
      {{Formula("%USRID", read), Formula("%RES_GRADE", read)}, "R.F in (7,_OwnLine(Res.RES_GRADE))"},
      {{Formula("%USR_DEPT", read)}, "R.F in (_OwnLine(USR.USR_DEPT))"},
      // A field none of whose values grants reading lets no row through.
      {{Value(core::Variant(1), Rights({core::scUpdate}))}, " 1 = 0 "},
  };
  for (const Case& c : cases) {
    // A session and a generator for each case keep the rules and tables of one case out of the
    // next.
    MemSession session;
    MemTable& t = session.Table("R").Field("R_ID").Field("F");
    // With an empty default, a value that no entry lists grants nothing, so the list alone decides
    // which rows pass.
    t.fields.back().ValueSecurity.Default = {};
    t.fields.back().ValueSecurity.Entries = c.entries;
    TQ3DBSQL sql(&session);
    sql.AddSQLTable("R", "R");
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(sql.GetTable(0).TableCondition, c.condition);
  }
}

TEST_F(RowSecurity, RightsThroughLinkedRows) {
  // The rules sit on the linked table: LNK states on its own columns what a row of R gets through
  // its link. The condition therefore looks for the linked row with Exists, joined by the link's
  // field LNK_ID.
  MemTable& r = db.Table("R").Field("R_ID").Field("F", {{"LNK", "", "LNK_ID"}});
  r.fields.back().HasLinkSecurity = true;
  MemTable& lnk = db.Table("LNK").Field("LNK_ID").Field("G").Field("H");
  SqlFieldSecurity rules;
  rules.Default = {};
  rules.Entries = {Value(core::Variant(4), Rights({core::scRead})),
                   Value(core::Variant(6), Rights({core::scRead}))};
  // Fields 1 and 2 are G and H, as LNK_ID is field 0. The rules are filed under the name of the
  // table they apply to, once as "r" and once as "R", and both have to be found for table R.
  lnk.fields[1].ForeignSecurity = {{"r", rules}};
  lnk.fields[2].ForeignSecurity = {{"R", rules}};
  // A row whose link is empty is not restricted by it.
  EXPECT_EQ(Secured("R", "Q").TableCondition,
            "(Exists (Select 1 from LNK where LNK.LNK_ID = Q.F and ((G in ( :SecurityParam0 , "
            ":SecurityParam1 ) or H in ( :SecurityParam2 , :SecurityParam3 )) )) or Q.F is null)");
  // Two columns with two values each make four parameters. The last one belongs to H and holds its
  // second value, 6.
  EXPECT_EQ(gen.Params().ParamByName("SecurityParam3").Value().AsInteger(), 6);
}

TEST_F(RowSecurity, UnsecuredTableKeepsItsCondition) {
  // With neither value rules nor link security on R, even an asked right has nothing to turn into
  // a condition.
  db.Table("R").Field("R_ID").Field("F");
  const TSQLTable t = Secured("R", "R", Rights({core::scUpdate}));
  EXPECT_EQ(t.TableCondition, "");
  EXPECT_FALSE(t.IncludeZeroRecord);
}

TEST_F(RowSecurity, DefaultRightOpensTheTableInOrSecurity) {
  const TSecurity read = Rights({core::scRead});
  // The default holds updating but not reading. The expected condition lists just the value that
  // grants reading, 3 as SecurityParam0, and the asked updating adds no term of its own.
  ValueSecured({Value(core::Variant(3), read)}, Rights({core::scUpdate}));
  EXPECT_EQ(Secured("R", "X", Rights({core::scUpdate})).TableCondition,
            "X.F in ( :SecurityParam0 )");
}

// Fields without value rules decide every row by their defaults: one that
// lacks the right closes the table unless a field grants it (Or) or closes
// it outright (And); one that holds it opens an Or table and leaves an And
// table to the others; unrestricted defaults change nothing. Alone, beside
// one another, and beside a field with rules, before and after it.
TEST_F(RowSecurity, DefaultsOfFieldsWithoutRules) {
  const TSecurity read = Rights({core::scRead});
  // An empty set and an unrestricted one are opposites here: under Or, a lone field with none
  // closes the table with 1 = 0, while one with scNotSet leaves it without a condition.
  const TSecurity none;
  const TSecurity unrestricted = Rights({core::scNotSet});
  struct Case {
    SqlSecurityType type;
    std::vector<TSecurity> before;  // defaults of rule-less fields before F
    bool withRules;                 // F: value 3 grants reading, others nothing
    std::vector<TSecurity> after;
    const char* condition;
  };
  // An empty condition leaves the table open, and 1 = 0 selects nothing. The same default weighs
  // differently by type: under Or, F between two fields with none still yields its list, while
  // under And a single none after F replaces the list with 1 = 0.
  const Case cases[] = {
      {SqlSecurityType::Or, {none}, false, {}, " 1 = 0 "},
      {SqlSecurityType::Or, {read}, false, {}, ""},
      {SqlSecurityType::Or, {none, read, none}, false, {}, ""},
      {SqlSecurityType::Or, {unrestricted}, false, {unrestricted}, ""},
      {SqlSecurityType::Or, {none}, true, {none}, "R.F in ( :SecurityParam0 )"},
      {SqlSecurityType::Or, {none}, true, {read}, ""},
      {SqlSecurityType::Or, {unrestricted}, true, {}, "R.F in ( :SecurityParam0 )"},
      {SqlSecurityType::And, {read}, false, {}, ""},
      {SqlSecurityType::And, {read, none}, false, {}, " 1 = 0 "},
      {SqlSecurityType::And, {read}, true, {read}, "R.F in ( :SecurityParam0 )"},
      {SqlSecurityType::And, {}, true, {none}, " 1 = 0 "},
      {SqlSecurityType::And, {unrestricted}, true, {unrestricted}, "R.F in ( :SecurityParam0 )"},
  };
  // The index tells failing cases apart, since several of them expect the same text.
  int n = 0;
  for (const Case& c : cases) {
    MemSession session;
    MemTable& t = session.Table("R").Field("R_ID");
    t.securityType = c.type;
    int field = 0;
    // The counter runs on across both lists, so the names stay distinct: {none}, F, {none} gives
    // the fields D0, F and D1. The order of the calls is the order of the fields, which lets the
    // cases place defaults on either side of F.
    auto addDefault = [&](TSecurity rights) {
      t.Field("D" + std::to_string(field++));
      t.fields.back().ValueSecurity.Default = rights;
    };
    for (const TSecurity rights : c.before) addDefault(rights);
    if (c.withRules) {
      t.Field("F");
      t.fields.back().DataType = core::ftInteger;
      // Values other than 3 fall back to this empty default, so F never opens the table by itself.
      t.fields.back().ValueSecurity.Default = none;
      t.fields.back().ValueSecurity.Entries = {Value(core::Variant(3), read)};
    }
    for (const TSecurity rights : c.after) addDefault(rights);
    TQ3DBSQL sql(&session);
    sql.AddSQLTable("R", "R", false);
    sql.SetSecuritySet(read);
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(sql.GetTable(0).TableCondition, c.condition) << "case " << n;
    ++n;
  }
}

TEST_F(RowSecurity, ExistingConditionIsKept) {
  ValueSecured({Value(core::Variant(3), Rights({core::scRead}))});
  // The empty alias makes the table's own name qualify the secured field, giving R.F.
  gen.AddSQLTable("R", "", false, "R_ID > 1");
  gen.AddSecurityToSQLObject();
  // Both parts are put in parentheses before they are joined, so an "or" inside either one could
  // not let rows past the other.
  EXPECT_EQ(gen.GetTable(0).TableCondition, "( R_ID > 1 ) and ( R.F in ( :SecurityParam0 ) )");
}

TEST_F(RowSecurity, LogicConditionsPerRight) {
  MemTable& t = db.Table("L").Field("L_ID");
  t.securityType = SqlSecurityType::Logic;
  // BaseAlias stands for the alias of the table in the statement and becomes Q when it qualifies a
  // field. Inside a quoted string it is plain data and has to stay.
  t.logicSQL = {{core::scRead, "BaseAlias.A = 1"}, {core::scUpdate, "B = 'BaseAlias'"}};
  // At this structure version the zero record is reported through IncludeZeroRecord, and the
  // condition text stays free of it. The guard has to outlive the loop.
  StructureVersionGuard version(core::PassIncludeZeroRecSV);
  struct Case {
    TSecurity asked;
    bool requireRecord;
    const char* condition;
    bool zeroRecord;
  };
  // Reading is demanded beside whatever is asked, so asking for updating joins both texts with
  // "and", while an empty set gives the reading text alone. The flag is set just for the table
  // whose record is not required.
  const Case cases[] = {
      {Rights({core::scUpdate}), true, "(Q.A = 1) and (B = 'BaseAlias')", false},
      {{}, true, "Q.A = 1", false},
      {{}, false, "Q.A = 1", true},
  };
  for (const Case& c : cases) {
    // The schema is shared by the cases, but each builds its own generator, so table 0 is the
    // table of that case.
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("L", "Q", c.requireRecord);
    sql.SetSecuritySet(c.asked);
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(sql.GetTable(0).TableCondition, c.condition);
    EXPECT_EQ(sql.GetTable(0).IncludeZeroRecord, c.zeroRecord) << c.condition;
  }
}

TEST_F(RowSecurity, ZeroRecordBeforeTheFlagWidensTheCondition) {
  MemTable& t = db.Table("L").Field("L_ID");
  t.securityType = SqlSecurityType::Logic;
  t.logicSQL = {{core::scRead, "A = 1"}};
  // At this version the flag stays false, and the zero record is let in by the condition itself.
  StructureVersionGuard version(core::UpdatableModelErrorsSV);
  const TSQLTable table = Secured("L", "L");
  // The logic is wrapped before the "or" is added, so an "and" or "or" of its own would still be
  // read as one unit.
  EXPECT_EQ(table.TableCondition, "(A = 1) or L_ID = 0");
  EXPECT_FALSE(table.IncludeZeroRecord);
}

TEST_F(RowSecurity, UnknownTable) {
  // Adding the table does not look it up. The add stands outside ErrorOf, so an error raised here
  // would fail the test; the name is checked in the security pass.
  gen.AddSQLTable("NOPE", "N");
  EXPECT_EQ(test_support::ErrorOf([&] { gen.AddSecurityToSQLObject(); }), "Cannot find table NOPE");
}

TEST_F(RowSecurity, ParametersNumberedAcrossTables) {
  const TSecurity read = Rights({core::scRead});
  ValueSecured({Value(core::Variant(3), read)});
  gen.AddSQLTable("R", "A");
  gen.AddSQLTable("R", "B");
  // One pass secures both uses of R. The value is 3 each time, yet B gets SecurityParam1, because
  // parameters are not shared between tables.
  gen.AddSecurityToSQLObject();
  EXPECT_EQ(gen.GetTable(0).TableCondition, "A.F in ( :SecurityParam0 )");
  EXPECT_EQ(gen.GetTable(1).TableCondition, "B.F in ( :SecurityParam1 )");
  // Clearing starts the numbering again.
  gen.Clear();
  gen.AddSQLTable("R", "C");
  gen.AddSecurityToSQLObject();
  EXPECT_EQ(gen.GetTable(0).TableCondition, "C.F in ( :SecurityParam0 )");
}

TEST_F(RowSecurity, ContextLogicReplacesTheReadLogic) {
  MemTable& t = db.Table("L").Field("L_ID");
  t.securityType = SqlSecurityType::Logic;
  t.logicSQL = {{core::scRead, "A = 1"}};
  // The logic is found under the context, a dot and the table name, so the context "Planning"
  // selects this text for L.
  db.logics["Planning.L"] = "BaseAlias.B = 2";
  gen.SetSecurityContext("Planning");
  // The context's text takes the place of "A = 1" and is not joined to it. Requiring the record
  // keeps the zero record out of the condition, so the test needs no fixed structure version.
  EXPECT_EQ(Secured("L", "Q", {}, true).TableCondition, "Q.B = 2");
}

TEST_F(RowSecurity, SecurityMacrosOfTheMainCondition) {
  ValueSecured({Value(core::Variant(3), Rights({core::scRead}))});
  // A table without security shows the plain outcome of each macro: _TBL gives its bare name and
  // _TBLCOND gives 1=1.
  db.Table("OPEN").Field("OPEN_ID");
  db.Table("ATR").Field("ATR_ID").Field("ATR_CODE");
  // A stored logic name turns _LOGIC into a subselect that keeps the table name as its alias. A
  // name that is not stored, such as Nothing, gives 1=1.
  db.logics["Plain"] = "X = 1";
  struct Case {
    const char* condition;
    const char* expanded;
  };
  // The order of the cases matters: they share one generator that is never cleared, so _TBL(R)
  // takes SecurityParam0 and the later _TBLCOND(R) takes SecurityParam1. The expansions begin with
  // a space of their own, which explains the double space after "and".
  const Case cases[] = {
      {"A in _TBL(R)", "A in  (Select * from R where R.F in ( :SecurityParam0 ))"},
      {"_TBL(OPEN)", " OPEN"},
      {"_TBLCOND(OPEN)", " (1=1)"},
      {"_TBLCOND(R)", " (R.F in ( :SecurityParam1 ))"},
      {"_LOGIC(RES, Nothing)", " 1=1"},
      {"_LOGIC(RES, Plain)", " (Select * from RES where X = 1) RES"},
      {"_FILTEREDATTRIBUTES(Search)", " 1=1"},
      // With the structure not shared, own-line paths wait for the rendering.
      {"_OWNLINE(RES.RES_DESCR)", "_OWNLINE(RES.RES_DESCR)"},
      // Names in any letter case, after other underscores.
      {"_tbl(OPEN)", " OPEN"},
      {"RES_ID = 1 and _TblCond(OPEN)", "RES_ID = 1 and  (1=1)"},
      // Near misses, other macros and quoted text stay as they are.
      {"_TBL (OPEN)", "_TBL (OPEN)"},
      {"_TBLX(OPEN) and MY_LOGIC", "_TBLX(OPEN) and MY_LOGIC"},
      {"_UPPER(RES_DESCR) like _UPPER(:P0)", "_UPPER(RES_DESCR) like _UPPER(:P0)"},
      {"RES_DESCR = '_TBL(OPEN)'", "RES_DESCR = '_TBL(OPEN)'"},
  };
  for (const Case& c : cases) {
    gen.SetCondition(c.condition);
    gen.AddSecurityToSQLObject();
    EXPECT_EQ(gen.Condition(), c.expanded);
  }
  // The argument counts are checked: _LOGIC does not accept one argument, and the other two do not
  // accept two.
  for (const char* wrong : {"_LOGIC(RES)", "_TBL(A, B)", "_FILTEREDATTRIBUTES(A, B)"}) {
    gen.SetCondition(wrong);
    EXPECT_EQ(test_support::ErrorOf([&] { gen.AddSecurityToSQLObject(); }), "Assertion failure");
  }
}

TEST_F(RowSecurity, AttributeFilterFields) {
  db.Table("ATR").Field("ATR_ID").Field("ATR_CODE");
  db.Table("RES").Field("RES_ID").Field("RES_DESCR");
  struct Case {
    std::vector<std::string> chain;
    const char* sql;
  };
  // A name that is a field of ATR or RES comes back as it was written, with its letter case kept.
  // Other names are taken as attribute keys and read through a subselect on ASP, where a quote in
  // the key is doubled to stay inside the SQL string.
  const Case cases[] = {
      {{"Grade"}, "(Select ASP_VALUE from ASP where ASP_ATR_ID = ATR_ID and ASP_KEY = 'Grade')"},
      {{"It's"}, "(Select ASP_VALUE from ASP where ASP_ATR_ID = ATR_ID and ASP_KEY = 'It''s')"},
      {{"atr_code"}, "atr_code"},
      {{"RES_DESCR"}, "RES_DESCR"},
  };
  for (const Case& c : cases) EXPECT_EQ(gen.ATTRGetFieldSubQueryFn(c.chain), c.sql);
}

TEST_F(RowSecurity, SkillLogicThatCannotRunMatchesNothing) {
  // A text that does not parse, whether or not the language is registered.
  db.logics["Skills.Search"] = "Grade = = 1";
  // A logic that is stored but cannot be parsed closes the filter, whereas a missing one leaves it
  // open: the macro test gets 1=1 for the same name.
  EXPECT_EQ(gen.FILTEREDATTRIBUTES("Search"), "1=0");
}

TEST_F(RowSecurity, VirtualTablesReadSecuredTables) {
  const TSecurity read = Rights({core::scRead});
  ValueSecured({Value(core::Variant(3), read)});
  db.Table("OPEN").Field("OPEN_ID");
  MemTable& logic = db.Table("L").Field("L_ID");
  logic.securityType = SqlSecurityType::Logic;
  logic.logicSQL = {{core::scRead, "BaseAlias.A = 1"}};
  StructureVersionGuard version(core::PassIncludeZeroRecSV);
  struct Case {
    const char* named;
    bool useOr;
    const char* read;
  };
  // The prefix decides what tbl() becomes. A bare name gives a readable source, CND. gives just
  // the condition in parentheses, and ATR. gives the attribute filter, here 1=1 because no such
  // logic is stored. For L the zero record is added by OR or by Union, depending on the setting,
  // and CND.L leaves it out.
  const Case cases[] = {
      {"R", true, "( Select * from R where R.F in ( :SecurityParam0 )) "},
      {"OPEN", true, "OPEN"},
      {"CND.R", true, "( R.F in ( :SecurityParam0 ) )"},
      {"CND.OPEN", true, "( 1=1 )"},
      {"ATR.Search", true, "1=1"},
      {"L", true, "( Select * from L where ( L.A = 1 ) OR ( L_ID = 0 ) )"},
      {"L", false, "( Select * from L where L.A = 1 Union  Select * from L where L_ID = 0)"},
      {"CND.L", true, "( L.A = 1 )"},
  };
  for (const Case& c : cases) {
    TDataLayerSettings s;
    s.ZeroRecordsSecurityUseOr = c.useOr;
    // The settings hold until the end of this pass of the loop, so they cover the security pass
    // below, where the choice between OR and Union shows.
    ScopedDataLayerSettings settings(s);
    db.Table("V").virtualSQL = std::string("Select * from tbl(") + c.named + ") where 2 > 1";
    // A new generator restarts the numbering, which is why every case with parameters expects
    // SecurityParam0.
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("V", "V", true);
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(sql.GetTable(0).TableSQL,
              std::string("(Select * from ") + c.read + " where 2 > 1)")
        << c.named;
  }
}

TEST_F(RowSecurity, VirtualTableParametersJoinTheStatement) {
  const TSecurity read = Rights({core::scRead});
  ValueSecured({Value(core::Variant(3), read), Value(core::Variant(8), read)});
  // R is named twice in the text, once as a source and once as a condition, and each use makes its
  // own pair of parameters.
  db.Table("V").virtualSQL = "Select * from tbl(R) where tbl(CND.R)";
  gen.AddSQLTable("R", "A");
  gen.AddSQLTable("V", "V", true);
  gen.AddSQLTable("R", "B");
  gen.AddSecurityToSQLObject();
  EXPECT_EQ(gen.GetTable(0).TableCondition, "A.F in ( :SecurityParam0 , :SecurityParam1 )");
  // The numbers follow the place in the statement: A has 0 and 1, the two uses inside V have 2 to
  // 5, and B goes on with 6 and 7.
  EXPECT_EQ(gen.GetTable(1).TableSQL,
            "(Select * from ( Select * from R where R.F in ( :SecurityParam2 , :SecurityParam3 )) "
            " where ( R.F in ( :SecurityParam4 , :SecurityParam5 ) ))");
  EXPECT_EQ(gen.GetTable(2).TableCondition, "B.F in ( :SecurityParam6 , :SecurityParam7 )");
  ASSERT_EQ(gen.Params().Count(), 8);
  // The position in the list has to match the number in the name, also for the parameters made
  // inside the virtual table. Each use of R adds 3 and then 8, so even positions hold 3.
  for (int32_t i = 0; i < 8; ++i) {
    const core::TParam& p = gen.Params()[i];
    EXPECT_EQ(p.Name(), "SecurityParam" + std::to_string(i));
    EXPECT_EQ(p.DataType(), core::ftInteger);
    EXPECT_EQ(p.Value().AsInteger(), i % 2 == 0 ? 3 : 8) << p.Name();
  }
}

TEST_F(RowSecurity, VirtualTableThatNamesItselfIsRefused) {
  // V reads W and W reads V, so expanding them would never end. The chain is stopped with an error
  // that names V, the first table met again.
  db.Table("V").virtualSQL = "Select * from tbl(W)";
  db.Table("W").virtualSQL = "Select * from tbl(V)";
  gen.AddSQLTable("V", "V", true);
  EXPECT_EQ(test_support::ErrorOf([&] { gen.AddSecurityToSQLObject(); }),
            "The virtual table V refers to itself");
}

// Fields as "table.field alias", in select order.
std::vector<std::string> SelectedFields(const TQ3DBSQL& sql) {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < sql.FieldCount(); ++i) {
    const TSQLField f = sql.GetField(i);
    // The table part is the alias when one was given, so field R_ID under the alias X reads
    // "X.R_ID X_R_ID".
    out.push_back(f.Table + "." + f.Field + " " + f.Alias);
  }
  return out;
}

TEST_F(RowSecurity, FieldsByTheRightsTheyGrant) {
  MemTable& t = db.Table("R").Field("R_ID").Field("SECRET").Field("NOTE");
  // SECRET grants updating but not reading, so a statement that asks for reading drops it. R_ID
  // has no rights set at all and stays selectable.
  t.fields[1].FieldSecurity = Rights({core::scUpdate});
  t.fields[2].FieldSecurity = Rights({core::scRead, core::scUpdate});
  // The history field appears in none of the expected lists, not even when all fields are asked
  // for.
  t.HistoryField("GRADES", "GRD", "RGR");
  using Fields = std::vector<std::string>;
  struct Case {
    const char* alias;
    bool all;
    Fields fields;
  };
  // An alias that equals the table name in any letter case counts as none: "r" gives the same
  // fields as an empty alias. A different alias also prefixes the field aliases, which keeps them
  // distinct between tables.
  const Case cases[] = {
      {"", false, {"R.R_ID R_ID", "R.NOTE NOTE"}},
      {"r", false, {"R.R_ID R_ID", "R.NOTE NOTE"}},
      {"X", false, {"X.R_ID X_R_ID", "X.NOTE X_NOTE"}},
      {"X", true, {"X.R_ID X_R_ID", "X.SECRET X_SECRET", "X.NOTE X_NOTE"}},
  };
  for (const Case& c : cases) {
    TQ3DBSQL sql(&db);
    // The rights have to be set before the table is added, because the add itself picks the
    // fields; no security pass follows.
    sql.SetSecuritySet(Rights({core::scRead}));
    if (c.all)
      sql.AddSQLTableandAllFields("R", c.alias, false, "", false, "", "");
    else
      sql.AddSQLTableandFields("R", c.alias, false, "", false, "", "");
    EXPECT_EQ(SelectedFields(sql), c.fields) << c.alias;
    EXPECT_EQ(sql.TableCount(), 1);
  }
  TQ3DBSQL readable(&db);
  // An unknown table adds nothing and raises no error, unlike in the security pass. The call after
  // it selects by reading although no rights were set.
  readable.addReadableFields("NOPE", "");
  readable.addReadableFields("R", "");
  EXPECT_EQ(SelectedFields(readable), (Fields{"R.R_ID R_ID", "R.NOTE NOTE"}));
}

}  // namespace
}  // namespace kov::sql::testing
