// A table definition that changes on the server while clients hold it in
// their schema caches: the server answers each cached definition by its
// hash, and both ends keep hashes between logons, so a kept hash that
// outlived its definition would leave the client on the old one.

#include <gtest/gtest.h>

#include <cstdint>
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
  // The filter groups of each table, as the logged-on client's schema has
  // them.
  static std::vector<std::vector<int32_t>> FiltersOf(database::TQ3Database& session,
                                                     const std::vector<std::string>& tables) {
    std::vector<std::vector<int32_t>> filters;
    for (const std::string& name : tables) {
      schema::TTableInfo* table = session.DatabaseStructure()->GetTableInfo(name);
      filters.push_back(table ? table->Filters() : std::vector<int32_t>{-1});
    }
    return filters;
  }

  // Logs on, notes the filters and closes, which writes the schema cache.
  std::vector<std::vector<int32_t>> LogOnAndClose(const std::vector<std::string>& tables) {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    std::vector<std::vector<int32_t>> filters = FiltersOf(*session, tables);
    session->Close();
    return filters;
  }
};

TEST_P(DefinitionChangeTest, AFilterGroupAddedOnTheServerReachesTheNextLogonFromTheCache) {
  const std::vector<std::string> tables = {"BKG", "JOB", "RES"};
  // Jobs (0) holds JOB and BKG, Resources (1) RES and BKG.
  const std::vector<std::vector<int32_t>> before = {{0, 1}, {0}, {1}};
  // The first logon fetches every definition and leaves them in the cache;
  // the second names them by their hashes, which both ends then keep.
  EXPECT_EQ(LogOnAndClose(tables), before);
  EXPECT_EQ(LogOnAndClose(tables), before);

  // A third group, sorted last, for BKG and JOB; the server's schema of
  // the user is kept and gains it at the next logon.
  server_->Sqlite3(
      "INSERT INTO FTG (FTG_ID, FTG_DESCR) VALUES (3, 'Scenarios');"
      "INSERT INTO FTT (FTT_FTG_ID, FTT_TBL) VALUES (3, 'BKG'), (3, 'JOB');");
  const std::vector<std::vector<int32_t>> after = {{0, 1, 2}, {0, 2}, {1}};
  EXPECT_EQ(LogOnAndClose(tables), after);
  // And it stays: the cache now holds the new definitions.
  EXPECT_EQ(LogOnAndClose(tables), after);
}

INSTANTIATE_TEST_SUITE_P(Transports, DefinitionChangeTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
