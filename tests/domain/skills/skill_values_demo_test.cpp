// The skill values entity through the portal session over the stand-in
// server and the demonstration database: reading a resource's values and
// pending requests, storing edits, clears, deleted skills and files, one
// blob as a data URI, and request JSON a hostile client might send. The
// sqlite3 program reads the rows written and Python's base64 module gives
// the expected data URI. The demonstration catalogue gains a class
// "Profile" (attribute 960) whose fields hold an integer, a Boolean, a
// float and a date, each in a value table of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/data/updates_passer.h"
#include "core/json/json.h"
#include "core/time/date_time.h"
#include "datapath/attribute_fixture.h"
#include "domain/skills/skill_value_hooks.h"
#include "domain/skills/skill_values.h"
#include "domain_demo_fixture.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/registry/entity_registries.h"
#include "protocol/attribute_update_stream.h"
#include "structsql/entities/entity_updaters.h"
#include "support/error_of.h"
#include "support/run_command.h"

namespace kov::domain::testing {
namespace {

std::vector<std::string> ProfileSetUp() {
  std::vector<std::string> statements;
  const std::pair<const char*, const char*> tables[] = {
      {"AVN", "INTEGER"}, {"AVL", "BOOLEAN"}, {"AVF", "DOUBLE"}, {"AVD", "TIMESTAMP"}};
  for (const auto& [code, type] : tables) {
    const std::string c = code;
    statements.push_back("CREATE TABLE " + c + " (" + c + "_ID INTEGER PRIMARY KEY, " + c +
                         "_TBL_ID INTEGER, " + c + "_ATB_ID INTEGER, " + c + "_ATR_ID INTEGER, " +
                         c + "_ACF_ID INTEGER, " + c + "_VALUE " + type + ", " + c +
                         "_CHANGE_DATE TIMESTAMP, " + c + "_ATH_ID INTEGER, " + c +
                         "_CHANGE_COUNT INTEGER DEFAULT 1)");
    statements.push_back("INSERT INTO TBL (TBL_CODE, TBL_DESCR) VALUES ('" + c + "', '" + c +
                         " values')");
    statements.push_back("INSERT INTO IDC (IDC_TABLE, IDC_IDCOUNT) VALUES ('" + c + "', 0)");
  }
  statements.push_back(
      "INSERT INTO AFT (AFT_ID, AFT_TYPE, AFT_TABLE) VALUES (5, 'Count', 'AVN'), (6, 'Flag', "
      "'AVL'), (7, 'Score', 'AVF'), (8, 'Day', 'AVD')");
  statements.push_back("INSERT INTO ACL (ACL_ID, ACL_DESCR) VALUES (4, 'Profile')");
  statements.push_back(
      "INSERT INTO ACF (ACF_ID, ACF_ACL_ID, ACF_DESCR, ACF_ALG_ID, ACF_TYPE, ACF_ORDER, ACF_RULES, "
      "ACF_REQUESTRULES, ACF_INTEREST) VALUES (6, 4, 'Count', 0, 'Count', 1, 'Edit', 'Request', 0), "
      "(7, 4, 'Active', 0, 'Flag', 2, 'Edit', 'Request', 0), (8, 4, 'Score', 0, 'Score', 3, "
      "'Edit', 'Request', 0), (9, 4, 'Since', 0, 'Day', 4, 'Edit', 'Request', 0)");
  statements.push_back(
      "INSERT INTO ATR (ATR_ID, ATR_ACL_ID, ATR_DESCR, ATR_TOPLEVEL) VALUES (960, 4, 'Profile', "
      "0)");
  statements.push_back("INSERT INTO ATC (ATC_PAR_ATR_ID, ATC_CHD_ATR_ID, ATC_ORDER) VALUES (1, 960, 9)");
  // Resource 2: a Boolean that holds true, a pending request for its C++
  // rating (set 2 is the request set of set 1), a pending request to clear
  // its SQL years, and its C++ skill first in its list.
  statements.push_back(
      "INSERT INTO AVL (AVL_TBL_ID, AVL_ATB_ID, AVL_ATR_ID, AVL_ACF_ID, AVL_VALUE) VALUES (2, 1, "
      "960, 7, 1)");
  statements.push_back(
      "INSERT INTO AVT (AVT_TBL_ID, AVT_ATB_ID, AVT_ATR_ID, AVT_ACF_ID, AVT_VALUE) VALUES (2, 2, 3, "
      "1, '4')");
  statements.push_back(
      "INSERT INTO AVI (AVI_TBL_ID, AVI_ATB_ID, AVI_ATR_ID, AVI_ACF_ID, AVI_VALUE) VALUES (2, 2, 4, "
      "2, NULL)");
  statements.push_back(
      "INSERT INTO ATS (ATS_ID, ATS_RES_ID, ATS_OWNER_RES_ID, ATS_ATB_ID, ATS_ATR_ID, "
      "ATS_SORTORDER) VALUES (1, 2, 2, 1, 3, 0)");
  return statements;
}

// Installs the skill sets (1, requests in 2) and an upload store of the
// test's own; restores what it replaced. The suite's tests share its
// server, each test's writes undone.
class SkillValuesDemoTest : public ::testing::TestWithParam<Transport>, protected DomainDemoServer {
 protected:
  static void TearDownTestSuite() { StopSuiteServers(); }
  SkillValuesDemoTest() : DomainDemoServer(GetParam(), ProfileSetUp(), ServerUse::Suite) {
    previousSets_ = SetSkillValueSets({1, 2});
    previousUploads_ = SetSkillUploadedFiles(
        [this](const std::string& key, std::string& fileName, std::string& content) {
          const auto found = uploads_.find(key);
          if (found == uploads_.end()) return false;
          fileName = found->second.first;
          content = found->second.second;
          return true;
        });
    previousCreator_ = SetTempFileCreator(nullptr);
  }
  ~SkillValuesDemoTest() override {
    SetSkillValueSets(previousSets_);
    SetSkillUploadedFiles(previousUploads_);
    SetTempFileCreator(previousCreator_);
  }

  static std::shared_ptr<TSkillValuesEntity> Read(int32_t resId) {
    auto values = std::make_shared<TSkillValuesEntity>();
    values->SetResId(resId);
    EXPECT_TRUE(values->refreshFromRepository());
    return values;
  }

  // Stores the request JSON on a new entity.
  static void Store(const std::string& json) {
    auto values = std::make_shared<TSkillValuesEntity>();
    values->setJson(json);
    values->storeToRepository(true);
  }

  // Every value row of resource 2 in sets 1 and 2, "<table>:<attr>/<field>/<set>=<value>".
  std::string ValueRows() const {
    std::string sql;
    for (const char* t : {"AVT", "AVI", "AVC", "AVN", "AVL", "AVF", "AVD"}) {
      const std::string c = t;
      sql += std::string(sql.empty() ? "" : " UNION ALL ") + "SELECT '" + c + ":' || " + c +
             "_ATR_ID || '/' || " + c + "_ACF_ID || '/' || " + c + "_ATB_ID || '=' || coalesce(" +
             c + "_VALUE, 'null') AS R FROM " + c + " WHERE " + c + "_TBL_ID = 2";
    }
    sql += " UNION ALL SELECT 'AVB:' || AVB_ATR_ID || '/' || AVB_ACF_ID || '/' || AVB_ATB_ID || "
           "'=' || AVB_FILENAME || ':' || hex(AVB_VALUE) FROM AVB WHERE AVB_TBL_ID = 2";
    return Sqlite3("SELECT group_concat(R, ',') FROM (" + sql + " ORDER BY R)");
  }

  std::map<std::string, std::pair<std::string, std::string>> uploads_;

 private:
  TSkillValueSets previousSets_;
  TSkillUploadedFiles previousUploads_;
  TSkillTempFileCreator previousCreator_;
};

// Resource 2's values of set 1 and its pending requests of set 2, skills in
// the order of their first row, the stored list position where there is
// one, files unloaded, a request to clear without a value.
TEST_P(SkillValuesDemoTest, ReadsTheSetAndItsRequestSet) {
  const std::string json = Read(2)->getJson();
  EXPECT_EQ(json,
            R"({"ResId":2,"SetId":1,"SkillValues":[)"
            R"({"AttrId":3,"SortOrder":0,"Deleted":false,"IsRequest":false,"Fields":[)"
            R"({"FieldId":1,"SetId":1,"IsRequest":false,"ATHID":0,"Value":"3"},)"
            R"({"FieldId":1,"SetId":2,"IsRequest":false,"ATHID":0,"Value":"4"},)"
            R"({"FieldId":2,"SetId":1,"IsRequest":false,"Date":"2026-06-01T00:00:00","ATHID":0,"Value":"6"}]},)"
            R"({"AttrId":4,"SortOrder":-1,"Deleted":false,"IsRequest":false,"Fields":[)"
            R"({"FieldId":1,"SetId":1,"IsRequest":false,"ATHID":0,"Value":"2"},)"
            R"({"FieldId":2,"SetId":1,"IsRequest":false,"Date":"2026-06-01T00:00:00","ATHID":0,"Value":"4"},)"
            R"({"FieldId":2,"SetId":2,"IsRequest":false,"ATHID":0,"Value":""}]},)"
            R"({"AttrId":10,"SortOrder":-1,"Deleted":false,"IsRequest":false,"Fields":[)"
            R"({"FieldId":3,"SetId":1,"AttrId":10,"Value":{"attrid":10,"fieldid":3,"setid":1,"loaded":false}},)"
            R"({"FieldId":4,"SetId":1,"AttrId":10,"Value":{"attrid":10,"fieldid":4,"setid":1,"loaded":false}}]},)"
            R"({"AttrId":12,"SortOrder":-1,"Deleted":false,"IsRequest":false,"Fields":[)"
            R"({"FieldId":5,"SetId":1,"IsRequest":false,"Date":"2026-06-01T00:00:00","ATHID":0,"Value":"3"}]},)"
            R"({"AttrId":960,"SortOrder":-1,"Deleted":false,"IsRequest":false,"Fields":[)"
            R"({"FieldId":7,"SetId":1,"IsRequest":false,"ATHID":0,"Value":1}]}]})");
  // The values read are the rows stored (the blob's content aside).
  EXPECT_EQ(ValueRows(),
            "AVB:10/3/1=Safety.txt:" + Sqlite3("SELECT hex(AVB_VALUE) FROM AVB WHERE AVB_ID = 1") +
                ",AVC:10/4/1=Passed with distinction.,AVI:12/5/1=3,AVI:3/2/1=6,AVI:4/2/1=4,"
                "AVI:4/2/2=null,AVL:960/7/1=1,AVT:3/1/1=3,AVT:3/1/2=4,AVT:4/1/1=2");
  // Every set: the request set's values with the others, its null skipped.
  auto every = std::make_shared<TSkillValuesEntity>();
  every->SetResId(2);
  every->SetSetId(0);
  every->refreshFromRepository();
  EXPECT_EQ(every->SkillValues().size(), 5u);
  EXPECT_EQ(every->SkillValues()[1]->Fields().size(), 2u);
}

// Storing: a changed value is written, an equal one is not touched, a new
// skill's values are added, dates are read as XML date-times in UTC, and a
// false Boolean clears the value rather than storing false.
TEST_P(SkillValuesDemoTest, StoresEditsAndAFalseBooleanClears) {
  const std::string untouched = Sqlite3("SELECT AVT_ID || ':' || AVT_CHANGE_COUNT FROM AVT WHERE "
                                        "AVT_TBL_ID = 2 AND AVT_ATB_ID = 1 AND AVT_ATR_ID = 3");
  const std::string history = Sqlite3("SELECT COUNT(*) FROM ATH");
  Store(R"({"ResId":2,"SetId":1,"SkillValues":[)"
        R"({"AttrId":3,"SortOrder":1,"Fields":[{"FieldId":1,"Value":"3"},{"FieldId":2,"Value":7}]},)"
        R"({"AttrId":960,"SortOrder":2,"Fields":[{"FieldId":6,"Value":12},{"FieldId":7,"Value":false},)"
        R"({"FieldId":8,"Value":2.5},{"FieldId":9,"Value":"2027-01-05T10:30:00+01:00"}]}]})");
  EXPECT_EQ(Sqlite3("SELECT AVT_ID || ':' || AVT_CHANGE_COUNT FROM AVT WHERE AVT_TBL_ID = 2 AND "
                    "AVT_ATB_ID = 1 AND AVT_ATR_ID = 3"),
            untouched);
  EXPECT_EQ(Sqlite3("SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATB_ID = 1 AND "
                    "AVI_ATR_ID = 3; SELECT AVN_VALUE FROM AVN WHERE AVN_TBL_ID = 2; SELECT "
                    "COUNT(*) FROM AVL WHERE AVL_TBL_ID = 2; SELECT AVF_VALUE FROM AVF WHERE "
                    "AVF_TBL_ID = 2; SELECT AVD_VALUE FROM AVD WHERE AVD_TBL_ID = 2"),
            "7\n12\n0\n2.5\n2027-01-05 09:30:00");
  EXPECT_EQ(Sqlite3("SELECT group_concat(ATS_ATR_ID || ':' || ATS_SORTORDER, ',') FROM (SELECT * "
                    "FROM ATS WHERE ATS_RES_ID = 2 ORDER BY ATS_ATR_ID)"),
            "3:1,960:2");
  // One history row per change: years, count, the clear, score and date.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) - " + history + " FROM ATH; SELECT COUNT(*) FROM ATH WHERE "
                    "ATH_TBL_ID = 2 AND ATH_ATR_ID = 960 AND ATH_ACF_ID = 7 AND ATH_STATUS = "
                    "'Cleared'"),
            "5\n1");
}

// A deleted skill clears every value it holds in the set, and a skill whose
// values are only pending requests has them rejected.
TEST_P(SkillValuesDemoTest, DeletingASkillClearsItOrRejectsItsRequests) {
  Sqlite3Write(
      "DELETE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND AVI_ATB_ID = 2; INSERT INTO "
      "AVT (AVT_TBL_ID, AVT_ATB_ID, AVT_ATR_ID, AVT_ACF_ID, AVT_VALUE) VALUES (2, 2, 7, 1, '3')");
  Store(R"({"ResId":2,"SetId":1,"SkillValues":[{"AttrId":4,"Deleted":true},{"AttrId":7,"Deleted":true}]})");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM AVT WHERE AVT_TBL_ID = 2 AND AVT_ATR_ID IN (4, 7); "
                    "SELECT COUNT(*) FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4; SELECT "
                    "group_concat(ATH_ATR_ID || ATH_STATUS, ',') FROM (SELECT * FROM ATH WHERE "
                    "ATH_TBL_ID = 2 AND ATH_ATR_ID IN (4, 7) ORDER BY ATH_ATR_ID, ATH_ACF_ID)"),
            "0\n0\n4Cleared,4Cleared,7Rejected");
}

// A file value names an uploaded file: its content and name are stored;
// read back alone, without a temporary-file creator, it is a data URI with
// a line break after every 76 characters.
TEST_P(SkillValuesDemoTest, AFileIsStoredAndReadBackAsADataUri) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += static_cast<char>((i * 37) % 256);
  uploads_["upload1"] = {"badge.png", content};
  Store(R"({"ResId":2,"SkillValues":[{"AttrId":11,"Fields":[{"FieldId":3,"Value":"upload1"}]}]})");
  std::string hex;
  for (unsigned char c : content) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  EXPECT_EQ(Sqlite3("SELECT AVB_FILENAME || ':' || hex(AVB_VALUE) FROM AVB WHERE AVB_TBL_ID = 2 "
                    "AND AVB_ATR_ID = 11"),
            "badge.png:" + hex);

  auto blob = std::make_shared<TSkillFieldBlobValueEntity>();
  blob->SetResId(2);
  blob->SetSetId(1);
  blob->SetAttrId(11);
  blob->SetFieldId(3);
  ASSERT_TRUE(blob->refreshFromRepository());
  const std::string expected = test_support::RunCommand(
      "python3 -c 'import base64, sys; d = base64.b64encode(bytes((i * 37) % 256 for i in "
      "range(200))).decode(); sys.stdout.write(\"data:image/png;base64,\" + \"\\r\\n\".join(d[i:i "
      "+ 76] for i in range(0, len(d), 76)))'");
  EXPECT_EQ(blob->Value().AsString(), expected);
  const core::Json json = blob->getJsonAsSuperObject();
  EXPECT_EQ(json.dump(), R"({"FieldId":3,"SetId":1,"AttrId":11,"Value":{"fileName":)" +
                             core::Json(expected).dump() + R"(,"loaded":true}})");

  // A value the resource does not have loads nothing.
  auto none = std::make_shared<TSkillFieldBlobValueEntity>();
  none->SetResId(3);
  none->SetSetId(1);
  none->SetAttrId(11);
  none->SetFieldId(3);
  EXPECT_FALSE(none->refreshFromRepository());

  // With the frame's temporary-file creator the value is the file's URL.
  SetTempFileCreator([](const std::string& name, const std::string& bytes) {
    return "/cache/" + name + "/" + std::to_string(bytes.size());
  });
  auto again = std::make_shared<TSkillFieldBlobValueEntity>();
  again->SetResId(2);
  again->SetSetId(1);
  again->SetAttrId(10);
  again->SetFieldId(3);
  ASSERT_TRUE(again->refreshFromRepository());
  EXPECT_EQ(again->Value().AsString(),
            "/cache/Safety.txt/" + Sqlite3("SELECT length(AVB_VALUE) FROM AVB WHERE AVB_ID = 1"));
}

// Request JSON a client should not send: each is refused with its reason
// before anything is staged, and nothing is written.
TEST_P(SkillValuesDemoTest, RefusesHostileJsonAndWritesNothing) {
  const std::string before = ValueRows();
  const std::string history = Sqlite3("SELECT COUNT(*) FROM ATH");
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const Case parsed[] = {
      {"not JSON", "{\"ResId\":2,", "The skill values are not valid JSON"},
      {"an array", "[1,2]", "The skill values must be a JSON object"},
      {"an unknown member", R"({"ResId":2,"Owner":1})",
       "Unknown member \"Owner\" in the skill values"},
      {"an unknown skill member", R"({"ResId":2,"SkillValues":[{"AttrId":3,"Sql":"x"}]})",
       "Unknown member \"Sql\" in a skill value"},
      {"a text id", R"({"ResId":"2"})", "\"ResId\" of the skill values must be a 32-bit integer"},
      {"a huge id", R"({"ResId":2,"SkillValues":[{"AttrId":4294967299}]})",
       "\"AttrId\" of a skill value must be a 32-bit integer"},
      {"skills not a list", R"({"ResId":2,"SkillValues":{"AttrId":3}})",
       "\"SkillValues\" of the skill values must be an array"},
      {"a skill without its attribute", R"({"ResId":2,"SkillValues":[{"Deleted":true}]})",
       "A skill value has no \"AttrId\""},
      {"a field without its id", R"({"ResId":2,"SkillValues":[{"AttrId":3,"Fields":[{"Value":1}]}]})",
       "A field value has no \"FieldId\""},
      {"a value that is a list",
       R"({"ResId":2,"SkillValues":[{"AttrId":3,"Fields":[{"FieldId":1,"Value":[1]}]}]})",
       "\"Value\" of a field value must be a number, true or false, text or null"},
      {"a field of another skill",
       R"({"ResId":2,"SkillValues":[{"AttrId":3,"Fields":[{"FieldId":1,"AttrId":4,"Value":"1"}]}]})",
       "A field value names another attribute than its skill value"},
      {"a negative place", R"({"ResId":2,"SkillValues":[{"AttrId":3,"SortOrder":-5}]})",
       "\"SortOrder\" of a skill value must be -1 or more"},
      {"a Boolean that is text",
       R"({"ResId":2,"SkillValues":[{"AttrId":3,"Deleted":"yes"}]})",
       "\"Deleted\" of a skill value must be true or false"},
  };
  for (const Case& c : parsed) {
    auto values = Read(2);
    const std::string json = values->getJson();
    EXPECT_EQ(test_support::ErrorOf<ESkillValuesJson>([&] { values->setJson(c.json); }), c.error)
        << c.name;
    EXPECT_EQ(values->getJson(), json) << c.name;
  }

  uploads_["huge"] = {"huge.bin", std::string(17 * 1024 * 1024, 'x')};
  const Case stored[] = {
      {"an unknown attribute", R"({"ResId":2,"SkillValues":[{"AttrId":4711,"Deleted":true}]})",
       nullptr},
      {"a missing file", R"({"ResId":2,"SkillValues":[{"AttrId":11,"Fields":[{"FieldId":3,"Value":"nope"}]}]})",
       "Cannot find file for blob field: First Aid"},
      {"a file too large",
       R"({"ResId":2,"SkillValues":[{"AttrId":3,"Fields":[{"FieldId":2,"Value":9}]},)"
       R"({"AttrId":11,"Fields":[{"FieldId":3,"Value":"huge"}]}]})",
       nullptr},
      {"a text too long",
       R"({"ResId":2,"SkillValues":[{"AttrId":3,"Fields":[{"FieldId":1,"Value":")"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       R"("}]}]})",
       nullptr},
      {"a date that is no date",
       R"({"ResId":2,"SkillValues":[{"AttrId":960,"Fields":[{"FieldId":9,"Value":"tomorrow"}]}]})",
       "'tomorrow' is not an XML date-time"},
  };
  for (const Case& c : stored) {
    const std::string error = test_support::ErrorOf([&] { Store(c.json); });
    if (c.error != nullptr)
      EXPECT_EQ(error, c.error) << c.name;
    else
      EXPECT_NE(error, test_support::kNoError) << c.name;
  }
  EXPECT_EQ(ValueRows(), before);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM ATH"), history);
}

// A user writes the skill values of a resource it may edit and no other:
// jsmith edits its own resource (2) but not resource 3, whichever the JSON
// names.
TEST_P(SkillValuesDemoTest, OnlyAResourceTheUserMayEditIsWritten) {
  LogOn("jsmith", kUserPassword);
  const std::string other = Sqlite3("SELECT group_concat(AVI_VALUE, ',') FROM AVI WHERE AVI_TBL_ID = 3");
  EXPECT_EQ(test_support::ErrorOf([&] {
              Store(R"({"ResId":3,"SetId":1,"SkillValues":[{"AttrId":4,"Fields":[{"FieldId":2,"Value":1}]}]})");
            }),
            "No right to the skills of resource 3");
  EXPECT_EQ(Sqlite3("SELECT group_concat(AVI_VALUE, ',') FROM AVI WHERE AVI_TBL_ID = 3"), other);
  Store(R"({"ResId":2,"SetId":1,"SkillValues":[{"AttrId":4,"Fields":[{"FieldId":2,"Value":5}]}]})");
  EXPECT_EQ(Sqlite3("SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND "
                    "AVI_ATB_ID = 1"),
            "5");
}

// A user reads the skill values of a resource whose skills it may view and
// no other: jsmith views only its own skills (resource 2), so the values
// and files of resources 3 and 4 are refused, whatever the JSON names.
TEST_P(SkillValuesDemoTest, OnlyAResourceTheUserMayViewIsRead) {
  Sqlite3Write(
      "INSERT INTO AVB (AVB_TBL_ID, AVB_ATB_ID, AVB_ATR_ID, AVB_ACF_ID, AVB_FILENAME, "
      "AVB_VALUE) VALUES (3, 1, 10, 3, 'Other.txt', X'4142')");
  LogOn("jsmith", kUserPassword);
  for (const int32_t resId : {3, 4}) {
    SCOPED_TRACE(resId);
    for (const int32_t setId : {1, 0}) {
      auto values = std::make_shared<TSkillValuesEntity>();
      values->setJson(R"({"ResId":)" + std::to_string(resId) + R"(,"SetId":)" +
                      std::to_string(setId) + "}");
      EXPECT_EQ(test_support::ErrorOf([&] { values->refreshFromRepository(); }),
                "No right to the skills of resource " + std::to_string(resId));
      EXPECT_TRUE(values->SkillValues().empty());
    }
    auto blob = std::make_shared<TSkillFieldBlobValueEntity>();
    blob->SetResId(resId);
    blob->SetSetId(1);
    blob->SetAttrId(10);
    blob->SetFieldId(3);
    EXPECT_EQ(test_support::ErrorOf([&] { blob->refreshFromRepository(); }),
              "No right to the skills of resource " + std::to_string(resId));
    EXPECT_TRUE(blob->Value().IsNull());
  }
  // The own resource reads as before.
  EXPECT_EQ(Read(2)->SkillValues().size(), 5u);
}

// A value that is no number, sent for a float field, is refused and written
// nowhere; the resource's later edits still store.
TEST_P(SkillValuesDemoTest, TextForAFloatFieldIsRefusedAndLaterEditsStillStore) {
  const std::string before = Sqlite3("SELECT COUNT(*) FROM AVF");
  EXPECT_NE(test_support::ErrorOf([&] {
              Store(R"({"ResId":2,"SetId":1,"SkillValues":[{"AttrId":960,"Fields":[{"FieldId":8,"Value":"abc"}]}]})");
            }),
            test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM AVF"), before);
  EXPECT_EQ(test_support::ErrorOf([&] {
              Store(R"({"ResId":2,"SetId":1,"SkillValues":[{"AttrId":960,"Fields":[{"FieldId":6,"Value":6}]}]})");
            }),
            test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT AVN_VALUE FROM AVN WHERE AVN_TBL_ID = 2"), "6");
}

// The server refuses a plain value that does not read as its column's
// type, whoever sent it: a stream a client makes by hand, with an allowed
// value before it, writes nothing; through the entity the same refusal
// comes before anything is sent.
TEST_P(SkillValuesDemoTest, TheServerRefusesAValueOfTheWrongTypeAndWritesNothing) {
  const std::string before = ValueRows();
  appclient::TDistUpdatesPasser passer(appserver::datapath_test::CommunicatorOf(*session_));
  auto entry = [](int32_t field, int32_t type, core::Variant value) {
    protocol::TAttributeUpdateEntry e;
    e.TblID = 2;
    e.SetID = 1;
    e.AttrID = 960;
    e.FieldID = field;
    e.FieldTypeID = type;
    e.Value = std::move(value);
    return e;
  };
  // The Boolean has a stored row: the entry names it as its base.
  auto flag = [&](core::Variant value) {
    protocol::TAttributeUpdateEntry e = entry(7, 6, std::move(value));
    const std::string where = " FROM AVL WHERE AVL_TBL_ID = 2 AND AVL_ATR_ID = 960";
    e.BaseID = std::stoi(Sqlite3("SELECT AVL_ID" + where));
    e.BaseChangeCount = std::stoi(Sqlite3("SELECT AVL_CHANGE_COUNT" + where));
    return e;
  };
  const protocol::TAttributeUpdateEntry allowed = entry(6, 5, core::Variant(int32_t{3}));
  struct Case {
    protocol::TAttributeUpdateEntry wrong;
    const char* refusal;
  };
  const Case cases[] = {
      {entry(8, 7, core::Variant(std::string("abc"))), "field type Score must be a number"},
      {entry(8, 7, core::Variant(std::string("2.5 "))), "field type Score must be a number"},
      {entry(8, 7, core::Variant(std::string("nan"))), "field type Score must be a number"},
      {entry(6, 5, core::Variant(std::string("1.5"))), "field type Count must be a whole number"},
      {entry(6, 5, core::Variant(2.5)), "field type Count must be a whole number"},
      {entry(6, 5, core::Variant(std::string("99999999999999999999"))),
       "field type Count must be a whole number"},
      {entry(9, 8, core::Variant(std::string("tomorrow"))), "field type Day must be a date"},
      {entry(9, 8, core::Variant(std::string("2027-02-30"))), "field type Day must be a date"},
      {flag(core::Variant(std::string("yes"))), "field type Flag must be true or false"},
      {flag(core::Variant(int32_t{2})), "field type Flag must be true or false"},
  };
  for (const Case& c : cases) {
    protocol::TAttributeUpdateStream content;
    content.updates = {allowed, c.wrong};
    const std::string refusal = test_support::ErrorOf([&] { passer.ApplyUpdates(content, nullptr); });
    EXPECT_THAT(refusal, ::testing::HasSubstr("EAttributeValueInvalid")) << c.refusal;
    EXPECT_THAT(refusal, ::testing::HasSubstr(c.refusal));
    EXPECT_EQ(ValueRows(), before) << c.refusal;
  }
  EXPECT_EQ(test_support::ErrorOf([&] {
              Store(R"({"ResId":2,"SkillValues":[{"AttrId":960,"Fields":[{"FieldId":7,"Value":"yes"}]}]})");
            }),
            "A value of the field type Flag must be true or false");
  EXPECT_EQ(ValueRows(), before);

  // Values of the right type in each of their forms are stored.
  protocol::TAttributeUpdateStream good;
  good.updates = {entry(6, 5, core::Variant(std::string("-4"))),
                  entry(8, 7, core::Variant(std::string("1e3"))),
                  entry(9, 8, core::Variant(std::string("2027-01-05 10:30:00")))};
  passer.ApplyUpdates(good, nullptr);
  EXPECT_EQ(Sqlite3("SELECT AVN_VALUE FROM AVN WHERE AVN_TBL_ID = 2; SELECT AVF_VALUE FROM AVF "
                    "WHERE AVF_TBL_ID = 2; SELECT AVD_VALUE FROM AVD WHERE AVD_TBL_ID = 2"),
            "-4\n1000.0\n2027-01-05 10:30:00");
}

// The request set holds requests only: a user who may edit a skill may not
// clear its pending request by naming the request set, from the entity's
// JSON or a stream made by hand; a pending request goes by its rejection,
// which needs the rejection rights jsmith lacks.
TEST_P(SkillValuesDemoTest, APendingRequestIsNotClearedByNamingTheRequestSet) {
  LogOn("jsmith", kUserPassword);
  const std::string before = ValueRows();
  EXPECT_NE(test_support::ErrorOf([&] {
              Store(R"({"ResId":2,"SetId":2,"SkillValues":[{"AttrId":3,"Deleted":true}]})");
            }),
            test_support::kNoError);
  EXPECT_EQ(ValueRows(), before);
  appclient::TDistUpdatesPasser passer(appserver::datapath_test::CommunicatorOf(*session_));
  protocol::TAttributeUpdateEntry clear;
  clear.TblID = 2;
  clear.SetID = 2;
  clear.AttrID = 3;
  clear.FieldID = 1;
  clear.FieldTypeID = 1;
  clear.Null = true;
  // Based on the stored request, as a client that loaded it sends it (a
  // tag value's rows load with no change count).
  clear.BaseID = std::stoi(Sqlite3("SELECT MIN(AVT_ID) FROM AVT WHERE AVT_TBL_ID = 2 AND "
                                   "AVT_ATB_ID = 2 AND AVT_ATR_ID = 3 AND AVT_ACF_ID = 1"));
  protocol::TAttributeUpdateStream content;
  content.updates = {clear};
  EXPECT_THAT(test_support::ErrorOf([&] { passer.ApplyUpdates(content, nullptr); }),
              ::testing::HasSubstr("No permission to edit the skill C++"));
  EXPECT_EQ(ValueRows(), before);
}

// The four entity names reach their classes.
TEST_P(SkillValuesDemoTest, TheEntityNamesAreRegistered) {
  for (const char* name : {"SKLVALUES", "SKLVALUE", "SKLFIELDVALUE", "SKLFIELDBLOBVALUE"})
    EXPECT_NE(entity::GetEntityClass(name), nullptr) << name;
}

KOV_DOMAIN_TRANSPORTS(SkillValuesDemoTest);

// "Value" by the field's type.
TEST(SkillValueJson, WritesEachKindOfValue) {
  const core::TDateTime day = core::EncodeDate(2026, 12, 14) + core::EncodeTime(9, 30, 5, 0);
  struct Case {
    core::TFieldType type;
    core::Variant value;
    const char* json;  // null when "Value" is left out
  };
  const Case cases[] = {
      {core::ftInteger, core::Variant(int32_t{5}), "5"},
      {core::ftSmallint, core::Variant(std::string("7")), "7"},
      {core::ftLargeint, core::Variant(int64_t{1} << 40), "1099511627776"},
      {core::ftInteger, core::Variant::Null(), nullptr},
      {core::ftBoolean, core::Variant(true), "1"},
      {core::ftBoolean, core::Variant(false), "0"},
      {core::ftBoolean, core::Variant::Null(), nullptr},
      {core::ftFloat, core::Variant(2.5), "2.5"},
      {core::ftFloat, core::Variant::Null(), nullptr},
      {core::ftDateTime, core::Variant::Date(day), "\"2026-12-14T09:30:05\""},
      {core::ftDate, core::Variant(std::string("2026-12-14")), "\"2026-12-14\""},
      {core::ftDateTime, core::Variant::Date(0), "\"\""},
      {core::ftDateTime, core::Variant::Null(), "\"\""},
      {core::ftBlob, core::Variant(std::string("upload1")), "\"upload1\""},
      {core::ftString, core::Variant(std::string("Expert")), "\"Expert\""},
      {core::ftString, core::Variant::Null(), "\"\""},
  };
  for (const Case& c : cases) {
    const auto json = SkillValueJson(c.type, c.value);
    if (c.json == nullptr)
      EXPECT_TRUE(json.is_discarded()) << c.value.AsString();
    else
      EXPECT_EQ(json.dump(), c.json);
  }
}

// A change request for the skill values entity carries its lists of skills
// and fields: the entity updater hands them to the entity, which stores
// them, or refuses the request when they are malformed.
TEST_P(SkillValuesDemoTest, ChangeRequestsCarryTheSkillValueLists) {
  LogOn("jsmith", kUserPassword);
  struct Case {
    const char* name;
    const char* body;
    const char* error;
    const char* years;  // resource 2's SQL years in set 1 afterwards
  };
  const std::string stored = Sqlite3(
      "SELECT coalesce(AVI_VALUE, 'null') FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND "
      "AVI_ATB_ID = 1");
  const Case cases[] = {
      {"an unknown member of a skill",
       R"({"entity":{"SKLVALUES":{"ResId":2,"SetId":1,"SkillValues":[{"AttrId":4,"Sql":"x",)"
       R"("Fields":[{"FieldId":2,"Value":6}]}]}}})",
       "Unknown member \"Sql\" in a skill value", stored.c_str()},
      {"a value", R"({"entity":{"SKLVALUES":{"ResId":2,"SetId":1,"SkillValues":[{"AttrId":4,)"
                  R"("Fields":[{"FieldId":2,"Value":5}]}]}}})",
       test_support::kNoError, "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Json body = core::Json::parse(c.body);
    structsql::TStructuredSQLEntityUpdater updater(
        "SKLVALUES", -1, std::make_shared<entity::TEntityJsonSerializer>(), false);
    updater.SetUpdateData(&body);
    EXPECT_EQ(test_support::ErrorOf([&] { updater.Execute(); }), c.error);
    EXPECT_EQ(Sqlite3("SELECT coalesce(AVI_VALUE, 'null') FROM AVI WHERE AVI_TBL_ID = 2 AND "
                      "AVI_ATR_ID = 4 AND AVI_ATB_ID = 1"),
              c.years);
  }
}

}  // namespace
}  // namespace kov::domain::testing
