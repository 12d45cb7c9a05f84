// Saved searches read from JSON through the data gateway over the stand-in
// server on a demonstration database of the suite's own, in process and over
// TCP: resource lines take their field's type and description from the
// schema, skill lines their type from the attribute catalogue. The sqlite3
// program says what the database holds; Python's json module reads what is
// written.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "database/attributes/attribute_records.h"
#include "datapath/attribute_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/models/search_fav.h"
#include "gateway/models/search_fav_json.h"
#include "gateway_demo_fixture.h"
#include "platform/convert_error.h"
#include "support/run_command.h"

namespace kov::gateway {
namespace {

using appserver::demo_test::Transport;
using gateway_demo_fixture::GatewayDemoFixture;

// The suite's tests only read: they share a server per transport, put back
// after each test (gateway_demo_fixture.h).
class SearchFavDemoTest : public GatewayDemoFixture {
 protected:
  SearchFavDemoTest()
      : GatewayDemoFixture(
            "searchfav",
            {"INSERT INTO FLD (FLD_TBL, FLD_NAME, FLD_ATTRIBUTE, FLD_VALUE) "
             "VALUES ('RES', 'RES_UPDATED_ON', 'ALI', 'Updated on')",
             // A date field of the "Qualification" class, its values in a table of their own.
             "CREATE TABLE AVD (AVD_ID INTEGER PRIMARY KEY, AVD_TBL_ID INTEGER, AVD_ATB_ID INTEGER, "
             "AVD_ATR_ID INTEGER, AVD_ACF_ID INTEGER, AVD_VALUE TIMESTAMP, AVD_CHANGE_DATE "
             "TIMESTAMP, AVD_ATH_ID INTEGER, AVD_CHANGE_COUNT INTEGER DEFAULT 1)",
             "INSERT INTO AFT (AFT_ID, AFT_TYPE, AFT_TABLE) VALUES (5, 'Date', 'AVD')",
             "INSERT INTO ACF (ACF_ID, ACF_ACL_ID, ACF_DESCR, ACF_TYPE, ACF_ORDER) "
             "VALUES (6, 2, 'Expires', 'Date', 3)"}) {
    Connect(gateway_, false);
    current_ = gateway_.MakeCurrent();
  }
  ~SearchFavDemoTest() override {
    current_.reset();
    gateway_.CloseConnection();
  }

  // The attribute catalogue a session shares is read from this suite's
  // server and forgotten at the test's end, so no other suite sees it.
  appserver::datapath_test::SharedCatalogueReset reset_;
  TGetDbData gateway_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

constexpr const char* kSearch = R"({"reslines":[
  {"tableName":"RES","fieldName":"RES_UPDATED_ON","valueControlVal":"05/03/2024","operID":"3",
   "valueControlValID":"abc","tbllogical":1},
  {"tableName":"RES","fieldName":"RES_DESCR","valueControlVal":"Smith","operID":0},
  {"tableName":"RES","fieldName":"RES_ACTIVE_BIT","valueControlVal":"1","operID":"abc"},
  {"tableName":"RES","fieldName":"Utilisation","valueControlVal":"50"},
  {"tableName":"ZZZ","fieldName":"RES_DESCR","valueControlVal":"x"},
  {"tableName":"RES","fieldName":"RES_DESCR FROM RES --","valueControlVal":"y"}],
 "skilllines":[
  {"attrID":"10","attrName":"Safety Certificate","fieldID":6,"parAttrID":9,
   "parAttrName":"Qualifications","valueControlVal":"31/12/2025","operID":2},
  {"attrID":3,"fieldID":2,"valueControlVal":"5","operID":6},
  {"attrID":3,"fieldID":99,"valueControlVal":"5"}],
 "scr_id":77})";

TEST_P(SearchFavDemoTest, LinesTakeTheirTypesFromTheSchemaAndTheCatalogue) {
  TSearchFav fav;
  fav.SetSavedID(12);
  UpdateSearchFavFromJson(fav, kSearch, &gateway_);
  EXPECT_EQ(fav.SavedID(), 12) << "scr_id is not read";
  ASSERT_EQ(fav.FResLineData.size(), 6u);
  ASSERT_EQ(fav.FSkillLineData.size(), 3u);

  // Stored columns: the declared type and the alias the database holds.
  EXPECT_EQ(Sqlite3("SELECT type FROM pragma_table_info('RES') WHERE name = 'RES_UPDATED_ON'"),
            "TIMESTAMP");
  const TSearchResData& updated = fav.FResLineData[0];
  EXPECT_EQ(updated.FFieldType, core::ftDateTime);
  EXPECT_EQ(updated.FFieldAlias, Sqlite3("SELECT FLD_VALUE FROM FLD WHERE FLD_TBL = 'RES' AND "
                                         "FLD_NAME = 'RES_UPDATED_ON' AND FLD_ATTRIBUTE = 'ALI'"));
  EXPECT_EQ(updated.FDateValue, core::EncodeDate(2024, 3, 5));
  EXPECT_EQ(updated.FIDValue, -1);
  EXPECT_EQ(updated.FOperator, 3);
  EXPECT_EQ(updated.FLogical, 1);
  EXPECT_EQ(fav.FResLineData[1].FFieldAlias,
            Sqlite3("SELECT FLD_VALUE FROM FLD WHERE FLD_TBL = 'RES' AND FLD_NAME = 'RES_DESCR' "
                    "AND FLD_ATTRIBUTE = 'ALI'"));
  EXPECT_EQ(fav.FResLineData[2].FOperator, 0);
  // A calculated field of the table (ftFloat in the calculated-fields file).
  EXPECT_EQ(fav.FResLineData[3].FFieldType, core::ftFloat);
  // No such table or field: nothing looked up.
  for (size_t i : {4u, 5u}) {
    EXPECT_EQ(fav.FResLineData[i].FFieldType, core::ftUnknown) << i;
    EXPECT_EQ(fav.FResLineData[i].FFieldAlias, "") << i;
  }

  // Skill lines: the class field's value table and its column's declared type.
  EXPECT_EQ(Sqlite3("SELECT AFT_TABLE || '|' || (SELECT type FROM pragma_table_info(AFT_TABLE) "
                    "WHERE name = AFT_TABLE || '_VALUE') FROM ACF JOIN AFT ON AFT_TYPE = ACF_TYPE "
                    "WHERE ACF_ID IN (6, 2) ORDER BY ACF_ID DESC"),
            "AVD|TIMESTAMP\nAVI|VARCHAR(255)");
  const TSearchSkillData& expires = fav.FSkillLineData[0];
  EXPECT_EQ(expires.FFieldType, core::ftDateTime);
  EXPECT_EQ(expires.FDateValue, core::EncodeDate(2025, 12, 31));
  EXPECT_EQ(expires.FSklAttrID, 10);
  EXPECT_EQ(expires.FSklParAttrName, "Qualifications");
  EXPECT_EQ(fav.FSkillLineData[1].FFieldType, core::ftString);
  EXPECT_EQ(fav.FSkillLineData[1].FDateValue, 0);
  EXPECT_EQ(fav.FSkillLineData[2].FFieldType, core::ftUnknown) << "the class has no field 99";

  // Written back and read by Python: descriptions, display values, date flags.
  const std::string text = SearchFavToJson(fav, "d mmm yyyy");
  const std::string python = test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,sys\n"
      "d = json.loads(sys.argv[1])\n"
      "for l in d[\"reslines\"] + d[\"skilllines\"]:\n"
      "    print(\"%s|%s|%s|%s\" % (l[\"fieldName\"], l[\"fieldDescr\"], l[\"valueDisplayVal\"], "
      "l[\"isDate\"]))\n"
      "print(d[\"scr_id\"])' " +
      test_support::ShellQuoted(text) + " 2>&1");
  EXPECT_EQ(python,
            "RES_UPDATED_ON|Updated on|5 Mar 2024|True\n"
            "RES_DESCR|" + fav.FResLineData[1].FFieldAlias + "|Smith|False\n"
            "RES_ACTIVE_BIT|" + fav.FResLineData[2].FFieldAlias + "|true|False\n"
            "Utilisation|" + fav.FResLineData[3].FFieldAlias + "|50|False\n"
            "RES_DESCR||x|False\n"
            "RES_DESCR FROM RES --||y|False\n"
            // Skill lines show their display value, which JSON does not carry in.
            "||31 Dec 2025|True\n"
            "|||False\n"
            "|||False\n"
            "12\n")
      << text;

  // What was written reads back to the same text.
  TSearchFav copy;
  copy.SetSavedID(12);
  UpdateSearchFavFromJson(copy, text, &gateway_);
  EXPECT_EQ(SearchFavToJson(copy, "d mmm yyyy"), text);

  // Role criteria copied to another role go through the same form, then
  // are stored as a new object.
  TRoleCriteria criteria;
  criteria.SetFromJson(fav.GetAsJson("dd/mm/yyyy"), &gateway_);
  criteria.SetSavedID(12);
  EXPECT_EQ(criteria.GetAsJson("d mmm yyyy"), text);
  criteria.ClearSavedIds();
  EXPECT_EQ(criteria.SavedID(), 0);
}

TEST_P(SearchFavDemoTest, ALineThatFailsLeavesTheSearchAsItWas) {
  TSearchFav fav;
  UpdateSearchFavFromJson(fav, kSearch, &gateway_);
  const std::string before = SearchFavToJson(fav, "dd/mm/yyyy");
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"reslines":[{"tableName":"RES","fieldName":"RES_UPDATED_ON",)"
       R"("valueControlVal":"31/02/2024"}]})",
       "Invalid argument to date encode"},
      {R"({"reslines":[],"skilllines":[{"attrID":999,"fieldID":2}]})", "No Matching Attribute"},
      {R"({"skilllines":[{"fieldID":2}]})", "No Matching Attribute"},
      {R"({"skilllines":[{"attrID":10,"fieldID":6,"valueControlVal":"1/13/2025"}]})",
       "Invalid argument to date encode"},
  };
  for (const auto& c : cases) {
    try {
      UpdateSearchFavFromJson(fav, c.json, &gateway_);
      ADD_FAILURE() << "read: " << c.json;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.json;
    }
    EXPECT_EQ(SearchFavToJson(fav, "dd/mm/yyyy"), before) << c.json;
  }
  // An attribute without a class (a heading of the tree) has no fields: its
  // type stays.
  EXPECT_EQ(Sqlite3("SELECT ATR_ACL_ID FROM ATR WHERE ATR_ID = 9"), "0");
  UpdateSearchFavFromJson(fav, R"({"skilllines":[{"attrID":9,"fieldID":6}]})", &gateway_);
  ASSERT_EQ(fav.FSkillLineData.size(), 1u);
  EXPECT_EQ(fav.FSkillLineData[0].FFieldType, core::ftUnknown);
  EXPECT_TRUE(fav.FResLineData.empty());
}

// jsmith may not read RES_EMAIL (a field rule of its role group): the line
// learns nothing of it, as for a field the schema does not have.
TEST_P(SearchFavDemoTest, AFieldTheUserMayNotReadIsUnknown) {
  EXPECT_FALSE(TGetDbData::IsFieldVisible(gateway_.GetFieldInfo("RES", "RES_EMAIL")));
  ASSERT_NE(gateway_.GetFieldInfo("RES", "RES_EMAIL"), nullptr) << "the schema has the field";
  TSearchFav fav;
  UpdateSearchFavFromJson(
      fav,
      R"({"reslines":[{"tableName":"RES","fieldName":"RES_EMAIL","valueControlVal":"a@b.c"},)"
      R"({"tableName":"RES","fieldName":"RES_DESCR","valueControlVal":"Smith"}]})",
      &gateway_);
  ASSERT_EQ(fav.FResLineData.size(), 2u);
  EXPECT_EQ(fav.FResLineData[0].FFieldType, core::ftUnknown);
  EXPECT_EQ(fav.FResLineData[0].FFieldAlias, "");
  EXPECT_EQ(fav.FResLineData[0].FValue, "a@b.c");
  EXPECT_NE(fav.FResLineData[1].FFieldType, core::ftUnknown);
  EXPECT_NE(fav.FResLineData[1].FFieldAlias, "");
}

INSTANTIATE_TEST_SUITE_P(Transports, SearchFavDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         appserver::datapath_test::AttributeTransportName);

}  // namespace
}  // namespace kov::gateway
