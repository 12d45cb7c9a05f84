// Servers of one process over copies of one file hand each other the
// schemas they built (the base session's and each user's), and a server
// whose settings, calculated-fields script or tables differ builds its own.

#include "appserver/main/shared_schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appserver/main/server_database.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "demo_support.h"
#include "platform/mutex.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"
#include "sql/sql_object.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using demo_test::DemoFile;

const ServerUser kSharedJsmith{3, 2, 3, "jsmith", true};
const ServerUser kSharedAdministrator{2, 1, 2, "Administrator", true};
const std::string kDemoScript = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";

sql::TDataLayerSettings LayerWithScript(const std::string& script) {
  sql::TDataLayerSettings s;
  s.CalcFieldsFile = script;
  return s;
}

std::shared_ptr<TServerDatabase> OpenServer(const DemoFile& demo) {
  ServerDatabaseSettings s;
  s.path = demo.path();
  s.defaultPath = false;
  s.configFolder = demo.folder().str();
  return TServerDatabase::Open(s);
}

std::shared_ptr<schema::TTableStructure> BaseSchema(TServerDatabase& server) {
  platform::RecursiveMutexLock guard(server.BaseLock());
  return server.BaseSession().DatabaseStructure();
}

// The IDs of the bookings the session reads, in order, one a line, as
// the sqlite3 program prints them.
std::string BookingsSeen(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> sql = session.GetSQLObject();
  sql->AddSQLTable("BKG", "B");
  sql->AddSQLField("B", "BKG_ID", "ID");
  std::vector<int64_t> ids;
  session.ForEachRow(*sql, [&ids](const database::TRowValues& row) {
    ids.push_back(std::stoll(core::VarToStr(row.at(0))));
  });
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (const int64_t id : ids) text += std::to_string(id) + "\n";
  return text;
}

class SharedSchemasTest : public ::testing::Test {
 protected:
  SharedSchemasTest() { security::RegisterSecurityLogic(); }

  sql::testing::ScopedDataLayerSettings layer{LayerWithScript(kDemoScript)};
};

// The second server over a copy of the file takes the first one's schemas;
// a server started after both stopped still does, and reads through them.
// jsmith's schema is not Administrator's: his security is laid on it.
TEST_F(SharedSchemasTest, ServersOverCopiesOfOneFileShareTheBaseAndEachUsersSchema) {
  DemoFile firstFile{"shared_schemas_a"};
  DemoFile secondFile{"shared_schemas_b"};
  std::shared_ptr<TServerDatabase> first = OpenServer(firstFile);
  std::shared_ptr<TServerDatabase> second = OpenServer(secondFile);
  EXPECT_EQ(BaseSchema(*first), BaseSchema(*second));

  const auto jsmithA = first->OpenUserSession(kSharedJsmith);
  const auto jsmithB = second->OpenUserSession(kSharedJsmith);
  const auto adminA = first->OpenUserSession(kSharedAdministrator);
  const auto adminB = second->OpenUserSession(kSharedAdministrator);
  EXPECT_EQ(jsmithA->DatabaseStructure(), jsmithB->DatabaseStructure());
  EXPECT_EQ(adminA->DatabaseStructure(), adminB->DatabaseStructure());
  EXPECT_NE(jsmithA->DatabaseStructure(), adminA->DatabaseStructure());
  EXPECT_NE(jsmithA->DatabaseStructure(), BaseSchema(*first));

  // Each server reads its own file through the shared schemas.
  ASSERT_EQ(secondFile.Query("DELETE FROM BKG WHERE BKG_ID = (SELECT max(BKG_ID) FROM BKG)"), "");
  const std::string all = firstFile.Query("SELECT BKG_ID FROM BKG ORDER BY BKG_ID") + "\n";
  const std::string jsmithSees = BookingsSeen(*jsmithA);
  EXPECT_EQ(BookingsSeen(*adminA), all);
  EXPECT_EQ(BookingsSeen(*adminB),
            secondFile.Query("SELECT BKG_ID FROM BKG ORDER BY BKG_ID") + "\n");
  EXPECT_LT(jsmithSees.size(), all.size()) << "jsmith reads only part of the bookings";
  EXPECT_LE(BookingsSeen(*jsmithB).size(), jsmithSees.size());

  const std::shared_ptr<schema::TTableStructure> jsmithSchema = jsmithA->DatabaseStructure();
  const std::shared_ptr<schema::TTableStructure> base = BaseSchema(*first);
  for (const auto& session : {jsmithA, jsmithB, adminA, adminB}) session->Close();
  first.reset();
  second.reset();

  DemoFile thirdFile{"shared_schemas_c"};
  std::shared_ptr<TServerDatabase> third = OpenServer(thirdFile);
  EXPECT_EQ(BaseSchema(*third), base) << "kept for the next server";
  const auto jsmithC = third->OpenUserSession(kSharedJsmith);
  EXPECT_EQ(jsmithC->DatabaseStructure(), jsmithSchema);
  EXPECT_EQ(BookingsSeen(*jsmithC), jsmithSees);
}

// What each case changes for the second server, and how its schemas show
// the change.
struct ChangeCase {
  const char* name;
  std::function<void(const DemoFile& file, const test_support::TempFolder& folder,
                     sql::TDataLayerSettings& layer)>
      change;
  std::function<bool(schema::TTableStructure& schema)> changed;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw Exception(std::string("no such text: ") + from);
  return text.replace(at, from.size(), to);
}

const ChangeCase kChanges[] = {
    {"ASettingTheSchemaLoadReads",
     [](const DemoFile&, const test_support::TempFolder&, sql::TDataLayerSettings& layer) {
       layer.DumbedDescription = "Holds characters not recognised";
     },
     [](schema::TTableStructure& schema) {
       schema::TTableFieldInfo* field = schema.GetTableInfo("JOB")->GetFieldInfo("JOB_DUMBED");
       return field != nullptr && field->GetFieldDescription() == "Holds characters not recognised";
     }},
    {"ACalculatedFieldsScript",
     [](const DemoFile&, const test_support::TempFolder& folder, sql::TDataLayerSettings& layer) {
       // The same file's bytes at another path would share; these differ.
       const std::string script = folder / "CalcFields.Txt";
       std::ofstream(script, std::ios::binary)
           << ReplacedOnce(ReadText(kDemoScript), "FieldName = ResOverallocationThreshold",
                           "FieldName = ResOverThreshold");
       layer.CalcFieldsFile = script;
     },
     [](schema::TTableStructure& schema) {
       schema::TTableInfo* res = schema.GetTableInfo("RES");
       return res->GetFunctionFieldInfo("ResOverThreshold") != nullptr &&
              res->GetFunctionFieldInfo("ResOverallocationThreshold") == nullptr;
     }},
    {"ATable",
     [](const DemoFile& file, const test_support::TempFolder&, sql::TDataLayerSettings&) {
       if (!file.Query("ALTER TABLE JOB ADD COLUMN JOB_NOTE VARCHAR(20)").empty())
         throw Exception("the column was not added");
     },
     [](schema::TTableStructure& schema) {
       return schema.GetTableInfo("JOB")->GetFieldInfo("JOB_NOTE") != nullptr;
     }},
};

class SharedSchemasChangeTest : public SharedSchemasTest,
                                public ::testing::WithParamInterface<ChangeCase> {};

// The second server builds its own schemas, which show the change; the
// first server's show none of it, and a third one like the first takes the
// first one's again.
TEST_P(SharedSchemasChangeTest, AServerWhoseInputsDifferBuildsItsOwnSchemas) {
  const ChangeCase& change = GetParam();
  DemoFile firstFile{"shared_schemas_same"};
  std::shared_ptr<TServerDatabase> first = OpenServer(firstFile);
  const auto jsmithA = first->OpenUserSession(kSharedJsmith);
  const auto adminA = first->OpenUserSession(kSharedAdministrator);
  ASSERT_FALSE(change.changed(*BaseSchema(*first)));

  DemoFile secondFile{"shared_schemas_changed"};
  {
    sql::TDataLayerSettings layer = LayerWithScript(kDemoScript);
    change.change(secondFile, secondFile.folder(), layer);
    sql::testing::ScopedDataLayerSettings changed{layer};
    std::shared_ptr<TServerDatabase> second = OpenServer(secondFile);
    EXPECT_NE(BaseSchema(*second), BaseSchema(*first));
    EXPECT_TRUE(change.changed(*BaseSchema(*second)));
    for (const ServerUser& user : {kSharedJsmith, kSharedAdministrator}) {
      const auto session = second->OpenUserSession(user);
      const auto& theFirst = user.userID == kSharedJsmith.userID ? jsmithA : adminA;
      EXPECT_NE(session->DatabaseStructure(), theFirst->DatabaseStructure()) << user.logon;
      EXPECT_TRUE(change.changed(*session->DatabaseStructure())) << user.logon;
      EXPECT_FALSE(change.changed(*theFirst->DatabaseStructure())) << user.logon;
    }
  }

  DemoFile thirdFile{"shared_schemas_like_first"};
  std::shared_ptr<TServerDatabase> third = OpenServer(thirdFile);
  EXPECT_EQ(BaseSchema(*third), BaseSchema(*first));
  EXPECT_EQ(third->OpenUserSession(kSharedJsmith)->DatabaseStructure(),
            jsmithA->DatabaseStructure());
}

INSTANTIATE_TEST_SUITE_P(Changes, SharedSchemasChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.name);
                         });

// Two servers starting at once, each on a thread of its own, over copies of
// one file with jsmith and Administrator logging on to each: every session
// reads what the sqlite3 program reads, whichever schema was built first.
TEST_F(SharedSchemasTest, ServersStartingAtOnceOnTwoThreadsEachReadTheirFile) {
  DemoFile files[] = {DemoFile{"shared_schemas_t1"}, DemoFile{"shared_schemas_t2"}};
  ASSERT_EQ(files[1].Query("DELETE FROM BKG WHERE BKG_ID = (SELECT max(BKG_ID) FROM BKG)"), "");
  std::string seen[2][2];
  std::string failures[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      try {
        std::shared_ptr<TServerDatabase> server = OpenServer(files[i]);
        int u = 0;
        for (const ServerUser& user : {kSharedAdministrator, kSharedJsmith}) {
          const auto session = server->OpenUserSession(user);
          seen[i][u++] = BookingsSeen(*session);
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(seen[i][0], files[i].Query("SELECT BKG_ID FROM BKG ORDER BY BKG_ID") + "\n");
    EXPECT_FALSE(seen[i][1].empty());
    EXPECT_LT(seen[i][1].size(), seen[i][0].size());
  }
}

// Schemas no server holds any more: only the most lately used are kept.
// One a server holds stays findable however many come after it.
TEST(SharedSchemasStoreTest, KeepsTheLatestUnheldSchemasAndEveryHeldOne) {
  TSharedSchemas store;
  auto held = std::make_shared<schema::TTableStructure>();
  store.Keep("held", held);
  for (size_t i = 0; i < 3 * TSharedSchemas::kHeldUnused; ++i)
    store.Keep(std::string("other ") + std::to_string(i),
               std::make_shared<schema::TTableStructure>());
  EXPECT_EQ(store.Count(), TSharedSchemas::kHeldUnused + 1);
  EXPECT_EQ(store.Find("held"), held);
  EXPECT_EQ(store.Find("other 0"), nullptr);
  EXPECT_NE(store.Find(std::string("other ") + std::to_string(3 * TSharedSchemas::kHeldUnused - 1)),
            nullptr);
  EXPECT_EQ(store.Find("never kept"), nullptr);

  // A schema kept again under its key replaces the one before.
  auto again = std::make_shared<schema::TTableStructure>();
  store.Keep("held", again);
  EXPECT_EQ(store.Find("held"), again);
}

}  // namespace
}  // namespace kov::appserver
