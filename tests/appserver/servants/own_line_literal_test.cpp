// A value of the user's own line written into a condition by
// _CACHEDOWNLINE is a literal of its value, never SQL of its own, whatever
// the column's type: through the data path on the demonstration database,
// in process and over TCP, with the sqlite3 program as the oracle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"

namespace kov::appserver::datapath_test {
namespace {

// Every resource's own line holds text that would be SQL if it were
// spliced: in a large text column and in a blob column added to RES. One
// booking's note equals each value.
class OwnLineLiterals : public ::testing::TestWithParam<Transport> {
 protected:
  OwnLineLiterals()
      : folder_("ownline"),
        client_(folder_),
        server_(GetParam(), folder_,
                {"ALTER TABLE RES ADD COLUMN RES_NOTES TEXT",
                 "ALTER TABLE RES ADD COLUMN RES_PHOTO BLOB",
                 "UPDATE RES SET RES_NOTES = ''''' or 1=1', RES_PHOTO = CAST('1 or 1=1' AS BLOB)",
                 "UPDATE BKG SET BKG_NOTES = ''''' or 1=1' WHERE BKG_ID = 5",
                 "UPDATE BKG SET BKG_NOTES = '1 or 1=1' WHERE BKG_ID = 6"}) {}

  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer server_;
};

TEST_P(OwnLineLiterals, AreComparedAsValuesWhateverTheColumnType) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_.Group(), "Administrator", kAdminPassword);
  struct Case {
    const char* condition;
    const char* oracle;
  } cases[] = {
      {"BKG.BKG_NOTES = _CACHEDOWNLINE(RES.RES_NOTES)",
       "SELECT BKG_ID FROM BKG WHERE BKG_NOTES = ''''' or 1=1' ORDER BY BKG_ID"},
      {"BKG.BKG_NOTES = _CACHEDOWNLINE(RES.RES_PHOTO)",
       "SELECT BKG_ID FROM BKG WHERE BKG_NOTES = '1 or 1=1' ORDER BY BKG_ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLSortField("BKG", "BKG_ID");
    object->SetCondition(c.condition);
    const std::vector<std::string> expected = Lines(server_.Sqlite3(c.oracle));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(RunQuery(*session, *object, {"BKG_ID"}).rows, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, OwnLineLiterals,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
