// Saved searches turned into SQL conditions and run through the data
// gateway over the stand-in server on a demonstration database of the
// test's own, as jsmith and as Administrator, in process and over TCP. A
// search is saved to its stream form, read back, turned into SQL and run;
// sqlite3 says which rows it must give. Hostile texts must match as texts
// and never change what the SQL does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "gateway/get_db_data.h"
#include "gateway/models/display_val_builder.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway/text_numbers.h"
#include "gateway_demo_fixture.h"
#include "platform/convert_error.h"
#include "server/settings/server_globals.h"
#include "sql/sql_object.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace {

using gateway_demo_fixture::GatewayDemoFixture;
using gateway_demo_fixture::Transport;

TSearchResData Line(const std::string& AField, int32_t AOper, const std::string& AValue,
                    int32_t ALogical = LOGICAL_AND) {
  TSearchResData line;
  line.FTableName = "RES";
  line.FFieldName = AField;
  line.FOperator = AOper;
  line.FValue = AValue;
  line.FLogical = ALogical;
  // A link field (RES_GRD_ID) is searched by the selected record's id.
  if (!TryTextToInt32(AValue, line.FIDValue)) line.FIDValue = -1;
  return line;
}

// The search through its stream form, as the main form keeps it.
TSearchFav SavedAndReadBack(const TSearchFav& AFav) {
  core::TMemoryStream s;
  AFav.WriteToStream(s);
  // Writing leaves the position at the end, so without this the read would find no bytes.
  s.SetPosition(0);
  TSearchFav back;
  back.ReadFromStream(s);
  // The stream form does not carry the lines' table and connector: the page
  // gives them again, as it does when it shows a saved search.
  for (size_t i = 0; i < back.FResLineData.size(); ++i) {
    // Lines come back in the order they were written, so index i is the same line in both
    // searches.
    back.FResLineData[i].FTableName = AFav.FResLineData[i].FTableName;
    back.FResLineData[i].FLogical = AFav.FResLineData[i].FLogical;
  }
  return back;
}

// The row tests build a condition for each user and compare the ids that Run gets through the
// gateway with the ids that Oracle gets from sqlite3 directly. Both return them in id order with
// commas between, so the two texts can be compared as they are.
class SelectionSqlDemoTest : public GatewayDemoFixture {
 protected:
  // Row 40 holds a quote, a percent sign and an underscore, row 42 a non-ASCII letter, and the
  // NULL office and grade serve the blank operators. The literal is split after \xa9 because the
  // following e would otherwise be read as a further hex digit. The loading of 0.1 has no exact
  // binary form, which gives the float equality cases something to find.
  SelectionSqlDemoTest()
      : GatewayDemoFixture("selection_sql",
                           {"INSERT INTO RES (RES_ID, RES_DESCR, RES_GRD_ID, RES_OFFICE) VALUES "
                            "(40, 'O''Neil % _x', 3, 'a'), (41, 'Oxxxxx', 3, NULL), "
                            "(42, 'Ren\xc3\xa9" "e', NULL, 'b')",
                            // Day numbers: 2026-03-05 at 18:00, at midnight, the day after.
                            "UPDATE RES SET RES_UPDATED_ON = CASE RES_ID WHEN 40 THEN 46086.75 "
                            "WHEN 41 THEN 46086 WHEN 42 THEN 46087 END WHERE RES_ID IN (40, 41, 42)",
                            "UPDATE BKG SET BKG_LOADING = 0.1 WHERE BKG_ID = 1"}) {}

  // The ids of the table's rows the condition selects through the gateway,
  // in id order.
  std::string Run(TGetDbData& AGateway, const std::string& ACondition,
                  const std::string& ATable = "RES") {
    std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
    const std::string id = ATable + "_ID";
    object->AddSQLTable(ATable, ATable);
    object->AddSQLField(ATable, id);
    object->AddSQLSortField(ATable, id);
    object->SetCondition(ACondition);
    std::string ids;
    for (const auto& row : gateway_demo_fixture::RunObject(AGateway, *object))
      ids += (ids.empty() ? "" : ",") + row.at(id);
    return ids;
  }

  std::string Oracle(const std::string& AWhere, const std::string& ATable = "RES") {
    const std::string id = ATable + "_ID";
    // group_concat joins the rows in the order it gets them, so the sorting is done in the inner
    // query. A condition of "0" selects no row and stands for an empty id list.
    return Sqlite3("SELECT group_concat(" + id + ", ',') FROM (SELECT " + id + " FROM " + ATable +
                   " WHERE " + AWhere + " ORDER BY " + id + ")");
  }

  // Administrator sees every row the oracle gives; jsmith may see fewer,
  // but only rows among them.
  static void ExpectRows(const std::string& AGot, const std::string& AWant, bool AAdmin) {
    if (AAdmin) {
      EXPECT_EQ(AGot, AWant);
      return;
    }
    // The ids are taken one at a time. Commas are put round both sides of the search, so 4 is not
    // found inside "40,41": ",4," does not occur in ",40,41,". An empty list has nothing to check
    // and passes.
    for (size_t at = 0; !AGot.empty() && at != std::string::npos;) {
      const size_t comma = AGot.find(',', at);
      const std::string id = AGot.substr(at, comma == std::string::npos ? comma : comma - at);
      EXPECT_NE(("," + AWant + ",").find("," + id + ","), std::string::npos) << id;
      at = comma == std::string::npos ? comma : comma + 1;
    }
  }
};

TEST_P(SelectionSqlDemoTest, TheExampleSearchStringIsWrittenExactly) {
  AsEachUser([&](TGetDbData& gateway, bool) {
    TSearchFav fav;
    fav.FResLineData = {Line("RES_DESCR", OPER_CONTAINS_V, "smith"),
                        Line("RES_GRD_ID", OPER_EQUALS_V, "3", LOGICAL_OR)};
    // With no table name the lines are taken as belonging to the base table RES, which the
    // expected text shows by its RES. prefixes.
    fav.FResLineData[0].FTableName.clear();
    fav.FResLineData[1].FTableName.clear();
    std::unique_ptr<TSelectionFields> sel = GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
    // The contains text gets its percent signs inside the parameter, and both sides are
    // upper-cased, so smith finds Smith. A missing grade counts as 0 through _NULLVAL. The second
    // line's OR joins the two bracketed conditions.
    EXPECT_EQ(sel->SearchString,
              "((_UPPER(_NULLVAL(RES.RES_DESCR, ' ')) Like _UPPER(_PRM('%smith%', s)))) OR "
              "(_NULLVAL(RES.RES_GRD_ID, 0) = 3)");
    EXPECT_EQ(Run(gateway, sel->SearchString),
              Oracle("upper(RES_DESCR) LIKE '%SMITH%' OR RES_GRD_ID = 3"));
  });
}

TEST_P(SelectionSqlDemoTest, SavedSearchesRunAsSqliteSays) {
  struct Case {
    const char* name;
    std::vector<TSearchResData> lines;
    const char* oracle;
  };
  // Pasted between quotes this text would close the literal and the bracket, and OR 1=1 would
  // select every row; as a parameter it equals no name, so the oracle is "0".
  const std::string nasty = std::string("x') OR 1=1 --");
  // The length 13 in the NUL case keeps the x behind the NUL; cut at the NUL the text would be
  // "Smith, John", the name the second case looks for. In the mixed case LOGICAL_SUB means AND NOT
  // and applies to the whole OR before it. A blank office is NULL or only blanks, and a blank
  // grade is NULL or 0.
  const std::vector<Case> cases = {
      {"contains", {Line("RES_DESCR", OPER_CONTAINS_V, "o")}, "upper(RES_DESCR) LIKE '%O%'"},
      {"equals ignores case", {Line("RES_DESCR", OPER_EQUALS_V, "smith, john")},
       "upper(RES_DESCR) = 'SMITH, JOHN'"},
      {"quote, percent and underscore match as text",
       {Line("RES_DESCR", OPER_EQUALS_V, "O'Neil % _x")}, "RES_DESCR = 'O''Neil % _x'"},
      {"non-ASCII", {Line("RES_DESCR", OPER_EQUALS_V, "Ren\xc3\xa9" "e")}, "RES_ID = 42"},
      {"injection attempt matches nothing", {Line("RES_DESCR", OPER_EQUALS_V, nasty)}, "0"},
      {"a NUL does not end the text",
       {Line("RES_DESCR", OPER_EQUALS_V, std::string("Smith, John\0x", 13))}, "0"},
      {"very long text", {Line("RES_DESCR", OPER_CONTAINS_V, std::string(4000, 'q'))}, "0"},
      {"or then and not",
       {Line("RES_GRD_ID", OPER_EQUALS_V, "3"), Line("RES_OFFICE", OPER_NOT_BLANK_V, "", LOGICAL_OR),
        Line("RES_ID", OPER_MORETHAN_V, "41", LOGICAL_SUB)},
       "(RES_GRD_ID = 3 OR trim(ifnull(RES_OFFICE, '')) <> '') AND NOT RES_ID > 41"},
      {"in-list of names",
       {Line("RES_OFFICE", OPER_IN_V,
             "<history><hist><id>1</id><name>a</name><date/></hist>"
             "<hist><id>2</id><name>b</name><date/></hist></history>")},
       "RES_OFFICE IN ('a', 'b')"},
      {"integer is null", {Line("RES_GRD_ID", OPER_IS_BLANK_V, "")},
       "ifnull(RES_GRD_ID, 0) = 0"},
  };
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TSearchFav fav;
      fav.FResLineData = c.lines;
      const TSearchFav back = SavedAndReadBack(fav);
      std::unique_ptr<TSelectionFields> sel =
          GetSelectionFields(&back, "RES", nullptr, "", 0, gateway);
      ASSERT_FALSE(sel->SearchString.empty());
      // jsmith may see fewer resources than the database holds; what he
      // sees must be among the oracle's rows, Administrator sees them all.
      SCOPED_TRACE(sel->SearchString);
      ExpectRows(Run(gateway, sel->SearchString), Oracle(c.oracle), admin);
    }
  });
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM RES WHERE RES_ID = 40"), "1") << "RES is untouched";
}

// A team role's criteria sent as a JSON filter become the base table's
// condition: the lines are read with the session's schema (a field the
// table lacks is left out) and every value reaches the SQL as a parameter.
TEST_P(SelectionSqlDemoTest, RoleCriteriaFromAJsonFilterRunAsSqliteSays) {
  // operID 3 is "greater than" and tbllogical 1 is OR, as the oracle spells out. The third line
  // names a field RES does not have, so neither its name nor its value may appear, and the search
  // for 1=1 below checks that.
  const std::string filter = R"({"reslines":[
    {"tableName":"RES","fieldName":"RES_DESCR","valueControlVal":"O'Neil % _x","operID":0},
    {"tableName":"RES","fieldName":"RES_ID","valueControlVal":"41","operID":3,"tbllogical":1},
    {"tableName":"RES","fieldName":"RES_NO_SUCH","valueControlVal":"x') OR 1=1 --"}]})";
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    const std::string condition = TRoleCriteria::GetFilterSqlFromJSON(filter, "RES", gateway);
    SCOPED_TRACE(condition);
    EXPECT_EQ(condition.find("1=1"), std::string::npos);
    ExpectRows(Run(gateway, condition), Oracle("RES_DESCR = 'O''Neil % _x' OR RES_ID > 41"), admin);
    EXPECT_EQ(TRoleCriteria::GetFilterSqlFromJSON("not json", "RES", gateway), "");
  });
}

// Hostile JSON filters: a text value matches only as a text (the rows
// sqlite3 gives for it), and a number or id list that is not one is refused
// before any SQL is made; nothing in a filter changes what the SQL does.
TEST_P(SelectionSqlDemoTest, HostileJsonFiltersCannotChangeTheSql) {
  // Value and operator go in as raw JSON, so the caller writes the quotes. That allows an operator
  // sent as a text, such as "0 OR 1=1".
  auto line = [](const std::string& AField, const std::string& AValueJson, const std::string& AOper) {
    return R"({"reslines":[{"tableName":"RES","fieldName":")" + AField + R"(","valueControlVal":)" +
           AValueJson + R"(,"operID":)" + AOper + "}]}";
  };
  struct TextCase {
    const char* name;
    std::string filter;
    std::string oracle;
  };
  // An oracle of "0" means no rows; "1" is a mark for "no condition at all" and is not run as SQL.
  // The link field case expects the rows with grade 0 or NULL because the filter sends no id,
  // which reads as 0. In the in-list case the text holds no list entries, so nothing matches.
  const std::vector<TextCase> texts = {
      {"quote ends no literal", line("RES_DESCR", R"("O'Neil % _x")", "0"), "RES_DESCR = 'O''Neil % _x'"},
      {"percent is no wildcard", line("RES_DESCR", R"("%")", "0"), "RES_DESCR = '%'"},
      {"underscore is no wildcard", line("RES_DESCR", R"("O_Neil % _x")", "0"), "0"},
      {"contains with a quote", line("RES_DESCR", R"("' OR ''='")", "4"), "0"},
      {"NUL inside the text", line("RES_DESCR", R"("O'Neil\u0000' OR 'a'='a")", "0"), "0"},
      {"very long text", line("RES_DESCR", "\"" + std::string(20000, 'q') + "'\"", "4"), "0"},
      {"an operator that is no number reads as equals", line("RES_DESCR", R"("Oxxxxx")", R"("0 OR 1=1")"),
       "RES_DESCR = 'Oxxxxx'"},
      // A link field compares the selected record's id, never the text.
      {"a link field's text is not used", line("RES_GRD_ID", R"("3 OR 1=1")", "0"),
       "ifnull(RES_GRD_ID, 0) = 0"},
      {"a link field's in-list that is no list", line("RES_GRD_ID", R"("1,2) OR (1=1")", "8"), "0"},
      {"a field name with SQL in it is no field",
       line("RES_DESCR = RES_DESCR OR 1", R"("1")", "0"), "1"},
      {"a table name with SQL in it is no table",
       R"({"reslines":[{"tableName":"RES WHERE 1=1 --","fieldName":"RES_DESCR","valueControlVal":"x"}]})",
       "1"},
  };
  struct RefusedCase {
    const char* name;
    std::string filter;
  };
  // These lines raise an error rather than matching nothing, because numbers and list ids have to
  // pass a conversion first. 1e3 is refused too, although it is a common way to write 1000: the
  // conversion takes plain notation only.
  const std::vector<RefusedCase> refused = {
      {"a float with SQL after it", line("RES_BKG_EDIT_HOURS", R"("1) OR (1=1")", "3")},
      {"a number in exponent form", line("RES_BKG_EDIT_HOURS", R"("1e3")", "0")},
      {"an in-list of ids that are no ids",
       line("RES_GRD_ID", R"("<history><hist><id>1) OR (1=1</id><name>a</name></hist></history>")", "8")},
  };
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    for (const TextCase& c : texts) {
      SCOPED_TRACE(c.name);
      const std::string condition = TRoleCriteria::GetFilterSqlFromJSON(c.filter, "RES", gateway);
      // Only the first 200 characters are traced; the long text case would otherwise put 20000
      // into the failure message.
      SCOPED_TRACE(condition.substr(0, 200));
      EXPECT_EQ(condition.find("1=1"), std::string::npos);
      if (c.oracle == "1") {
        EXPECT_EQ(condition, "") << "nothing of an unknown field or table reaches the SQL";
        continue;
      }
      ASSERT_FALSE(condition.empty());
      ExpectRows(Run(gateway, condition), Oracle(c.oracle), admin);
    }
    for (const RefusedCase& c : refused) {
      SCOPED_TRACE(c.name);
      EXPECT_THROW(TRoleCriteria::GetFilterSqlFromJSON(c.filter, "RES", gateway), EConvertError);
    }
  });
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM RES WHERE RES_ID IN (40, 41, 42)"), "3") << "RES is untouched";
}

// Date lines compare the day of a date-time column; float lines, with the
// number-equality setting on, go through the generator's _NUMBER_EQUALITY.
TEST_P(SelectionSqlDemoTest, DateAndFloatLinesRunAsSqliteSays) {
  test_support::TempFolder program("numberequality");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Global]\nUseNumberEqualityMacro=1\n");
  // Constructing the globals reads the ini file and makes this object the one ServerGlobals()
  // returns, so it has to outlive the gateway calls below. The two assertions stop the test if the
  // setting did not arrive, since the macro check would then fail for the wrong reason.
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_EQ(server::ServerGlobals(), &globals);
  ASSERT_TRUE(globals.FUseNumberEqualityMacro);
  struct Case {
    const char* table;
    TSearchResData line;
    const char* oracle;
  };
  auto dateLine = [](int32_t AOper, core::TDateTime ADate) {
    TSearchResData line = Line("RES_UPDATED_ON", AOper, "");
    line.FDateValue = ADate;
    return line;
  };
  auto loading = [](int32_t AOper, const char* AValue) {
    TSearchResData line = Line("BKG_LOADING", AOper, AValue);
    line.FTableName = "BKG";
    return line;
  };
  // sqlite3 reads the day numbers as dates of its own: day 0 is 1899-12-30.
  const std::string day = "date(RES_UPDATED_ON + 2415018.5)";
  // Noon equals neither stored time: row 41 is at midnight and row 40 at 18:00. Equality must
  // still find both, and "greater than" must leave row 40 out although 18:00 is later. The
  // 2415018.5 in the oracle is the Julian day of day 0, so 46086 becomes 2461104.5, which sqlite3
  // reads as 2026-03-05 at midnight.
  const core::TDateTime march5 = core::EncodeDate(2026, 3, 5) + 0.5;
  const std::vector<Case> cases = {
      {"RES", dateLine(OPER_EQUALS_V, march5), "date(RES_UPDATED_ON + 2415018.5) = '2026-03-05'"},
      {"RES", dateLine(OPER_MORETHAN_V, march5), "date(RES_UPDATED_ON + 2415018.5) > '2026-03-05'"},
      {"RES", dateLine(OPER_CONTAINS_V, march5), "date(RES_UPDATED_ON + 2415018.5) = '2026-03-05'"},
      {"RES", dateLine(OPER_IS_BLANK_V, 0), "RES_UPDATED_ON IS NULL"},
      {"RES", dateLine(OPER_NOT_BLANK_V, 0), "RES_UPDATED_ON IS NOT NULL"},
      {"BKG", loading(OPER_EQUALS_V, "50"), "BKG_LOADING = 50"},
      {"BKG", loading(OPER_EQUALS_V, "0.1"), "BKG_LOADING = 0.1"},
      {"BKG", loading(OPER_LESSTHAN_V, "60.5"), "BKG_LOADING < 60.5"},
      {"BKG", loading(OPER_MORETHAN_EQUALS_V, "100"), "BKG_LOADING >= 100"},
      {"BKG", loading(OPER_NOTEQUALS_V, "100"), "BKG_LOADING <> 100"},
  };
  ASSERT_EQ(Oracle(day + " = '2026-03-05'"), "40,41") << "the set-up's dates";
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.oracle);
      TSearchFav fav;
      fav.FResLineData = {c.line};
      std::unique_ptr<TSelectionFields> sel =
          GetSelectionFields(&fav, c.table, nullptr, "", 0, gateway);
      ASSERT_FALSE(sel->SearchString.empty());
      SCOPED_TRACE(sel->SearchString);
      // A matching result alone would not show that the setting was used; the macro's name in the
      // text does.
      if (std::string(c.table) == "BKG") {
        EXPECT_NE(sel->SearchString.find("_NUMBER_EQUALITY("), std::string::npos);
      }
      const std::string want = Oracle(c.oracle, c.table);
      // A case whose oracle finds no row would be met by a condition that selects nothing, so each
      // case has to have rows to find.
      ASSERT_FALSE(want.empty());
      ExpectRows(Run(gateway, sel->SearchString, c.table), want, admin);
    }
  });
}

TEST_P(SelectionSqlDemoTest, NumbersAndListsAreCheckedBeforeTheyReachTheSql) {
  AsEachUser([&](TGetDbData& gateway, bool) {
    // The first has SQL after a number, the second an exponent, the third a list id that is no
    // number. All three must fail while the condition is being built, so no SQL comes out.
    const TSearchResData bad[] = {
        Line("RES_BKG_EDIT_HOURS", OPER_EQUALS_V, "3 OR 1=1"),
        Line("RES_BKG_EDIT_HOURS", OPER_MORETHAN_V, "1e3"),
        Line("RES_GRD_ID", OPER_IN_V, "<history><hist><id>1) OR (1=1</id><name/></hist></history>"),
    };
    for (const TSearchResData& line : bad) {
      SCOPED_TRACE(line.FValue);
      TSearchFav fav;
      fav.FResLineData = {line};
      EXPECT_THROW(GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway), EConvertError);
    }
    // Unknown tables and fields add nothing; other tables go apart.
    TSearchFav fav;
    // The unknown RES field is dropped. The two USR lines name a table other than the base table,
    // so they stay out of SearchString and share one entry in NonBaseTables, which is why its
    // count is 1 and not 2.
    fav.FResLineData = {Line("RES_NOPE", OPER_EQUALS_V, "1"), Line("USR_LOGON", OPER_EQUALS_V, "x"),
                        Line("USR_ID", OPER_EQUALS_V, "1")};
    fav.FResLineData[1].FTableName = "USR";
    fav.FResLineData[2].FTableName = "USR";
    std::unique_ptr<TSelectionFields> sel = GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
    EXPECT_EQ(sel->SearchString, "");
    EXPECT_EQ(sel->NonBaseTables.Count(), 1);
  });
}

TEST_P(SelectionSqlDemoTest, DisplayValuesOfResourceAndSkillLines) {
  AsEachUser([&](TGetDbData& gateway, bool) {
    const TSearchResData contains = Line("RES_DESCR", OPER_CONTAINS_V, "smith");
    std::unique_ptr<TDisplayValBuilder> plain = GetDisplayValBuilder(contains, gateway);
    EXPECT_EQ(plain->DisplayVal(), "Contains smith");
    EXPECT_EQ(plain->Field(), Sqlite3("SELECT FLD_VALUE FROM FLD WHERE FLD_TBL = 'RES' AND "
                                      "FLD_NAME = 'RES_DESCR' AND FLD_ATTRIBUTE = 'ALI'"));
    const TSearchResData in = Line("RES_OFFICE", OPER_IN_V,
                                   "<history><hist><id>1</id><name>a</name></hist>"
                                   "<hist><id>2</id><name>b&amp;c</name></hist></history>");
    // The names are read from the list as XML, so b&amp;c comes out as b&c. They are joined by
    // commas alone, unlike TSearchResData::GetDisplayValue, which puts "or" before the last name.
    EXPECT_EQ(GetDisplayValBuilder(in, gateway)->DisplayVal(), "in a, b&c");
    // C++ (attribute 3) of the class whose field 1, Rating, has the levels
    // of group 1 in the catalogue.
    const std::string levels = Sqlite3(
        "SELECT group_concat(ALV_DESCR, '|') FROM (SELECT ALV_DESCR FROM ALV WHERE ALV_ALG_ID = "
        "(SELECT ACF_ALG_ID FROM ACF WHERE ACF_ID = 1) ORDER BY ALV_LVL)");
    // The cases below rely on this order: value 2 is the second level, Intermediate, while 0 and 5
    // lie outside the four and show nothing after the equals sign.
    ASSERT_EQ(levels, "Basic|Intermediate|Advanced|Expert");
    struct Case {
      int32_t field;
      const char* value;
      const char* display;
      const char* caption;
    };
    // Field 99 gives no name, so the caption ends after the dash and the value is shown as typed,
    // without a level name.
    for (const Case& c : {Case{1, "2", "= Intermediate", "C++ - Rating"}, Case{1, "5", "= ", "C++ - Rating"},
                          Case{1, "0", "= ", "C++ - Rating"}, Case{99, "x", "= x", "C++ - "}}) {
      SCOPED_TRACE(c.value);
      TSearchSkillData skill;
      skill.FSklAttrID = 3;
      skill.FSklFieldID = c.field;
      skill.FValue = c.value;
      std::unique_ptr<TDisplayValBuilder> builder = GetDisplayValBuilder(skill, gateway);
      EXPECT_EQ(builder->DisplayVal(), c.display);
      EXPECT_EQ(builder->Field(), c.caption);
    }
    TSearchSkillData notANumber;
    notANumber.FSklAttrID = 3;
    notANumber.FSklFieldID = 1;
    notANumber.FValue = "two";
    EXPECT_THROW(GetDisplayValBuilder(notANumber, gateway)->Value(), EConvertError);
  });
}

// The customer-firm mode, over the demonstration catalogue (C++ and French
// of the class Skill, whose levels field is Rating; Spanish of the class
// Language): a line with industry data becomes search parameters of its
// own and no SQL; any other line compares its field's levels field.
TEST_P(SelectionSqlDemoTest, CustomerFirmModeSkillLines) {
  test_support::TempFolder program("zqxmode");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Global]\nZQXMode=1\n[Skills]\nSpecClass=Skill\nIndClass=Language\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_TRUE(globals.FZQXMode);
  ASSERT_EQ(globals.FSpecClass, "Skill");
  AsEachUser([&](TGetDbData& gateway, bool) {
    TSearchFav fav;
    TSearchSkillData& industry = fav.FSkillLineData.emplace_back();
    industry.FSklAttrID = 2;
    industry.FSklFieldID = 3;
    industry.FFieldName = "C++";
    industry.FIndSklAttrID = 6;
    industry.FIndSklFieldID = 12;
    industry.FIndSklField = "Spanish";
    industry.FOperator = OPER_MORETHAN_EQUALS_V;
    industry.FValue = "2";
    industry.FFieldType = core::ftInteger;
    // This call fills FSpecData and FIndData from the ids and names set above, and it has to come
    // before the search is turned into SQL: the industry data decides whether the line becomes
    // parameters or a comparison.
    industry.SetIndSpecData(gateway.GetSklAttrs());
    ASSERT_TRUE(industry.FSpecData && industry.FIndData);
    EXPECT_EQ(industry.FSpecData->SklID, 3);
    EXPECT_EQ(industry.FSpecData->SklName, "C++");
    EXPECT_EQ(industry.FIndData->SklID, 12);
    EXPECT_EQ(industry.FIndData->SklName, "Spanish");
    TSearchSkillData& plain = fav.FSkillLineData.emplace_back();
    plain.FSklAttrID = 6;
    plain.FSklFieldID = 7;
    plain.FFieldName = "French";
    plain.FOperator = OPER_EQUALS_V;
    plain.FValue = "2";
    plain.FFieldType = core::ftInteger;
    std::unique_ptr<TSelectionFields> sel = GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
    ASSERT_EQ(sel->SklParams().size(), 1u);
    const RZQXSklParams& p = sel->SklParams()[0];
    EXPECT_EQ(std::vector<int32_t>({p.SklSpecID, p.SklSubSpecID, p.SklSubSubSpecID, p.SklIndID, p.SklSubIndID}),
              std::vector<int32_t>({3, 0, 0, 12, 0}));
    EXPECT_EQ(p.SklValue, "2");
    EXPECT_EQ(p.SklOper, ">=");
    // Field0 stands for entry 0 of SklFields, whose calculated column is checked below; the
    // industry line leaves no trace in the text.
    EXPECT_EQ(sel->SearchString, "#FNFLD(Field0) = 2");
    ASSERT_EQ(sel->SklFields.Count(), 1);
    EXPECT_EQ(sel->SklFields[0], "Q3Calcfn_Attr_" + GetSklSelCol(*gateway.GetTableInfo("RES")) + "_French_Rating_LVL");
  });
}

TEST(SelectionSql, StringsOfTheSmallBuilders) {
  EXPECT_EQ(GetOperAsStr(0), "=");
  EXPECT_EQ(GetOperAsStr(99), "=");
  EXPECT_EQ(GetOperAsStr(OPER_NOT_BLANK_V), "is not Null");
  // Only the day goes into the condition: the 0.75, which is 18:00, is dropped.
  EXPECT_EQ(GetSqlDateCondition(core::EncodeDate(2024, 3, 5) + 0.75), "_ymd(2024, 3, 5)");
  EXPECT_EQ(GetImportance("I"), "_Important");
  EXPECT_EQ(GetImportance("x"), "_Vital");
  EXPECT_EQ(GetBlobCond("sales::::marketing", "Near"), "sales NEAR marketing");
  // A plain word stays as it is. A text with quotes and blanks is put in double quotes with its
  // own quotes doubled, so an OR or NOT inside it stays part of the phrase. The "::::" parts the
  // two sides of a NEAR search, and each side is quoted by itself.
  EXPECT_EQ(GetBlobCond("a\" OR b", "="), "\"a\"\" OR b\"");
  EXPECT_EQ(GetBlobCond("x::::\" NOT y", "Near"), "x NEAR \"\"\" NOT y\"");
  EXPECT_THROW(GetBlobCond("sales:::: ", "Near"), Exception);
  TSearchConditions c;
  c.AddCondition(LOGICAL_AND, "A");
  c.AddCondition(LOGICAL_OR, "B");
  c.AddCondition(LOGICAL_AND, "C");
  // Each addition brackets what is there already, so the conditions apply from left to right and
  // the last AND covers the whole OR before it. The connector of the first condition is not
  // written, except that LOGICAL_SUB leaves its NOT.
  EXPECT_EQ(c.GetSelectionString(), "((A) OR B) AND C");
  TSearchConditions sub;
  sub.AddCondition(LOGICAL_SUB, "A");
  EXPECT_EQ(sub.GetSelectionString(), "NOT A");
}

// Criteria tested in memory. The values are operands of the logic, never
// its text: a quote, a keyword or an operand's name in a value only ever
// compares as text.
TEST(SelectionSql, ConditionsTestedInMemory) {
  // The second name has blanks round it, yet the value "b" must be found, so names are compared
  // trimmed.
  const std::string list = "<history><hist><id>1</id><name>a</name></hist>"
                           "<hist><id>2</id><name> b </name></hist></history>";
  struct Case {
    const char* value;
    std::string criterion;
    int32_t oper;
    core::TFieldType type;
    bool met;
  };
  // The type decides the comparison: 10 is greater than 9 as a float but not as a text, where "1"
  // sorts before "9", and 7.5 equals 7.50 only as a number. Contains works on the text even for an
  // integer, so 234 is found in 12345.
  const Case cases[] = {
      {"Smith", "Smith", OPER_EQUALS_V, core::ftString, true},
      {"Smith", "Jones", OPER_EQUALS_V, core::ftString, false},
      {"John Smith", "Smith", OPER_CONTAINS_V, core::ftString, true},
      {"John", "Smith", OPER_CONTAINS_V, core::ftString, false},
      {"John", "' or 'a'='a' or 'x'='", OPER_CONTAINS_V, core::ftString, false},
      {"John", "Value1", OPER_CONTAINS_V, core::ftString, false},
      {"John", "x' = 'x", OPER_EQUALS_V, core::ftString, false},
      {"12345", "234", OPER_CONTAINS_V, core::ftInteger, true},
      {"7.5", "7.50", OPER_EQUALS_V, core::ftFloat, true},
      {"10", "9", OPER_MORETHAN_V, core::ftFloat, true},
      {"10", "9", OPER_MORETHAN_V, core::ftString, false},
      {"2024-03-05", "2024-03-05", OPER_CONTAINS_V, core::ftDate, true},
      {"b", list, OPER_IN_V, core::ftString, true},
      {"c", list, OPER_IN_V, core::ftString, false},
      {"c", list, OPER_NOT_IN_V, core::ftString, true},
      {"a", list, OPER_NOT_IN_V, core::ftString, false},
      {"", "", OPER_IS_BLANK_V, core::ftString, true},
      {"x", "", OPER_IS_BLANK_V, core::ftString, false},
      {"x", "", OPER_NOT_BLANK_V, core::ftString, true},
      {"", "", OPER_NOT_BLANK_V, core::ftString, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + GetOperAsStr(c.oper) + " " + c.criterion);
    EXPECT_EQ(IsConditionValid(c.value, c.criterion, c.oper, c.type), c.met);
  }
}

// Each TEST_P above runs once in process and once over TCP, and inside each run AsEachUser goes
// through both users, so a body is carried out four times. The plain TEST cases run once.
INSTANTIATE_TEST_SUITE_P(Transports, SelectionSqlDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::gateway
