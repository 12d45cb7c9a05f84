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
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway/text_numbers.h"
#include "gateway_demo_fixture.h"
#include "platform/convert_error.h"
#include "sql/sql_object.h"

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
  s.SetPosition(0);
  TSearchFav back;
  back.ReadFromStream(s);
  // The stream form does not carry the lines' table and connector: the page
  // gives them again, as it does when it shows a saved search.
  for (size_t i = 0; i < back.FResLineData.size(); ++i) {
    back.FResLineData[i].FTableName = AFav.FResLineData[i].FTableName;
    back.FResLineData[i].FLogical = AFav.FResLineData[i].FLogical;
  }
  return back;
}

class SelectionSqlDemoTest : public GatewayDemoFixture {
 protected:
  SelectionSqlDemoTest()
      : GatewayDemoFixture("selection_sql",
                           {"INSERT INTO RES (RES_ID, RES_DESCR, RES_GRD_ID, RES_OFFICE) VALUES "
                            "(40, 'O''Neil % _x', 3, 'a'), (41, 'Oxxxxx', 3, NULL), "
                            "(42, 'Ren\xc3\xa9" "e', NULL, 'b')"}) {}

  // The RES_IDs the condition selects through the gateway, in id order.
  std::string Run(TGetDbData& AGateway, const std::string& ACondition) {
    std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLSortField("RES", "RES_ID");
    object->SetCondition(ACondition);
    std::string ids;
    for (const auto& row : gateway_demo_fixture::RunObject(AGateway, *object))
      ids += (ids.empty() ? "" : ",") + row.at("RES_ID");
    return ids;
  }

  std::string Oracle(const std::string& AWhere) {
    std::string out = Sqlite3("SELECT group_concat(RES_ID, ',') FROM (SELECT RES_ID FROM RES WHERE " +
                              AWhere + " ORDER BY RES_ID)");
    return out;
  }
};

TEST_P(SelectionSqlDemoTest, TheExampleSearchStringIsWrittenExactly) {
  AsEachUser([&](TGetDbData& gateway, bool) {
    TSearchFav fav;
    fav.FResLineData = {Line("RES_DESCR", OPER_CONTAINS_V, "smith"),
                        Line("RES_GRD_ID", OPER_EQUALS_V, "3", LOGICAL_OR)};
    fav.FResLineData[0].FTableName.clear();
    fav.FResLineData[1].FTableName.clear();
    std::unique_ptr<TSelectionFields> sel = GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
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
  const std::string nasty = std::string("x') OR 1=1 --");
  const std::vector<Case> cases = {
      {"contains", {Line("RES_DESCR", OPER_CONTAINS_V, "o")}, "upper(RES_DESCR) LIKE '%O%'"},
      {"equals ignores case", {Line("RES_DESCR", OPER_EQUALS_V, "smith, john")},
       "upper(RES_DESCR) = 'SMITH, JOHN'"},
      {"quote, percent and underscore match as text",
       {Line("RES_DESCR", OPER_EQUALS_V, "O'Neil % _x")}, "RES_DESCR = 'O''Neil % _x'"},
      {"non-ASCII", {Line("RES_DESCR", OPER_EQUALS_V, "Ren\xc3\xa9" "e")}, "RES_ID = 42"},
      {"injection attempt matches nothing", {Line("RES_DESCR", OPER_EQUALS_V, nasty)}, "0"},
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
      const std::string got = Run(gateway, sel->SearchString);
      const std::string want = Oracle(c.oracle);
      if (admin) {
        EXPECT_EQ(got, want) << sel->SearchString;
      } else {
        for (size_t at = 0; !got.empty() && at != std::string::npos;) {
          const size_t comma = got.find(',', at);
          const std::string id = got.substr(at, comma == std::string::npos ? comma : comma - at);
          EXPECT_NE(("," + want + ",").find("," + id + ","), std::string::npos) << id;
          at = comma == std::string::npos ? comma : comma + 1;
        }
      }
    }
  });
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM RES WHERE RES_ID = 40"), "1") << "RES is untouched";
}

TEST_P(SelectionSqlDemoTest, NumbersAndListsAreCheckedBeforeTheyReachTheSql) {
  AsEachUser([&](TGetDbData& gateway, bool) {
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
    fav.FResLineData = {Line("RES_NOPE", OPER_EQUALS_V, "1"), Line("USR_LOGON", OPER_EQUALS_V, "x"),
                        Line("USR_ID", OPER_EQUALS_V, "1")};
    fav.FResLineData[1].FTableName = "USR";
    fav.FResLineData[2].FTableName = "USR";
    std::unique_ptr<TSelectionFields> sel = GetSelectionFields(&fav, "RES", nullptr, "", 0, gateway);
    EXPECT_EQ(sel->SearchString, "");
    EXPECT_EQ(sel->NonBaseTables.Count(), 1);
  });
}

TEST(SelectionSql, StringsOfTheSmallBuilders) {
  EXPECT_EQ(GetOperAsStr(0), "=");
  EXPECT_EQ(GetOperAsStr(99), "=");
  EXPECT_EQ(GetOperAsStr(OPER_NOT_BLANK_V), "is not Null");
  EXPECT_EQ(GetSqlDateCondition(core::EncodeDate(2024, 3, 5) + 0.75), "_ymd(2024, 3, 5)");
  EXPECT_EQ(GetImportance("I"), "_Important");
  EXPECT_EQ(GetImportance("x"), "_Vital");
  EXPECT_EQ(GetBlobCond("sales::::marketing", "Near"), "sales NEAR marketing");
  EXPECT_EQ(GetBlobCond("a\" OR b", "="), "\"a\"\" OR b\"");
  EXPECT_EQ(GetBlobCond("x::::\" NOT y", "Near"), "x NEAR \"\"\" NOT y\"");
  EXPECT_THROW(GetBlobCond("sales:::: ", "Near"), Exception);
  TSearchConditions c;
  c.AddCondition(LOGICAL_AND, "A");
  c.AddCondition(LOGICAL_OR, "B");
  c.AddCondition(LOGICAL_AND, "C");
  EXPECT_EQ(c.GetSelectionString(), "((A) OR B) AND C");
  TSearchConditions sub;
  sub.AddCondition(LOGICAL_SUB, "A");
  EXPECT_EQ(sub.GetSelectionString(), "NOT A");
}

INSTANTIATE_TEST_SUITE_P(Transports, SelectionSqlDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::gateway
