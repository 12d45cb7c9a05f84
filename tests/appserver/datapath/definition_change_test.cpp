// A table definition that changes on the server while clients hold it in
// their schema caches: the server answers each cached definition by its
// hash, and both ends keep hashes between logons, so a kept hash that
// outlived its definition would leave the client on the old one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datapath_fixture.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

class DefinitionChangeTest : public DataPathTest {
 protected:
  // Logs on, notes the tables' descriptions as the client's schema has
  // them, and closes, which writes the schema cache.
  std::vector<std::string> LogOnAndClose(const std::vector<std::string>& tables) {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    std::vector<std::string> descriptions;
    for (const std::string& name : tables) {
      schema::TTableInfo* table = session->DatabaseStructure()->GetTableInfo(name);
      descriptions.push_back(table ? table->TableDescription() : "(missing)");
    }
    session->Close();
    return descriptions;
  }

  // Renames BKG and adds or removes a role nobody holds: the role changes
  // the user's security rules, so the server builds the user's schema again
  // and reads the new name.
  void RenameBookings(const std::string& description, bool withRole) {
    server_->Sqlite3("UPDATE TBL SET TBL_DESCR = '" + description + "' WHERE TBL_CODE = 'BKG';" +
                     (withRole ? "INSERT INTO ROL (ROL_ID, ROL_DESCR) VALUES (900, 'Unheld');"
                               : "DELETE FROM ROL WHERE ROL_ID = 900;"));
  }
};

TEST_P(DefinitionChangeTest, ADefinitionChangedOnTheServerReachesTheNextLogonFromTheCache) {
  const std::vector<std::string> tables = {"BKG", "JOB"};
  // The first logon fetches every definition and leaves them in the cache;
  // the second names them by their hashes, which both ends then keep.
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));

  RenameBookings("Reservations", true);
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Reservations", "Jobs"}));
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Reservations", "Jobs"}));

  // Back to the first definition: the cache holds the second one, whose
  // hash is not the first one's, whatever either end kept.
  RenameBookings("Bookings", false);
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
  EXPECT_EQ(LogOnAndClose(tables), (std::vector<std::string>{"Bookings", "Jobs"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, DefinitionChangeTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
