// In-process servers started one after another in one test process, each
// over a demonstration database of its own, reached by a portal's client:
// a server over a file like the last one's hands its clients the schemas
// built before, and one whose tables or settings differ hands them its
// own, for jsmith and Administrator alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

// One server's start: its set-up statements, further lines of its
// settings, and what its clients must see of the JOB table.
struct ServerStart {
  const char* name;
  std::vector<std::string> setUp;
  std::string settings;
  bool hasNote;
  const char* protectionAlias;
};

constexpr const char* kDefaultAlias = "Contains unrecognised characters";
constexpr const char* kOtherAlias = "Holds characters not recognised";

// Each start's view of JOB through a portal's logon of each user, and the
// resources the user reads against the sqlite3 program's count.
TEST(SharedServerSchemasTest, EachInProcessServerHandsOutTheSchemaOfItsOwnFileAndSettings) {
  const ServerStart starts[] = {
      {"plain", {}, "", false, kDefaultAlias},
      {"a column added",
       {"ALTER TABLE JOB ADD COLUMN JOB_NOTE VARCHAR(20)"},
       "",
       true,
       kDefaultAlias},
      {"plain again", {}, "", false, kDefaultAlias},
      {"another alias setting",
       {},
       std::string("[UNICODEPROTECT]\nPROTECTIONFIELDALIAS=") + kOtherAlias + "\n",
       false,
       kOtherAlias},
      {"plain once more", {}, "", false, kDefaultAlias},
  };
  for (const ServerStart& start : starts) {
    SCOPED_TRACE(start.name);
    test_support::TempFolder folder("shared_server_schemas");
    PortalClientScope client(folder);
    DataPathServer server(Transport::InProcess, folder, start.setUp, start.settings);
    const int resources = std::stoi(server.Sqlite3("SELECT count(*) FROM RES"));
    for (const auto& [user, password] :
         {std::pair{"Administrator", kAdminPassword}, std::pair{"jsmith", kUserPassword}}) {
      SCOPED_TRACE(user);
      std::unique_ptr<database::TQ3Database> session = LogOnSession(server.Group(), user, password);
      schema::TTableInfo* job = session->DatabaseStructure()->GetTableInfo("JOB");
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->GetFieldInfo("JOB_NOTE") != nullptr, start.hasNote);
      schema::TTableFieldInfo* protection = job->GetFieldInfo("JOB_DUMBED");
      ASSERT_NE(protection, nullptr);
      EXPECT_EQ(protection->GetFieldDescription(), start.protectionAlias);
      const int read = ReadResources(*session);
      if (std::string(user) == "Administrator")
        EXPECT_EQ(read, resources);
      else
        EXPECT_GT(read, 0);
      session->Close();
    }
  }
}

}  // namespace
}  // namespace kov::appserver::datapath_test
