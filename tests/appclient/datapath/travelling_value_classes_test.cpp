// Travelling rows whose values are of every class a column of each declared
// type holds (null, zero, the 32-bit limits, fractions and whole numbers in
// a double column, empty, long and non-ASCII texts), read in batches of a
// few rows so that each result spans many batches, with calculated columns
// beside them: one of whole numbers and one whose values change class from
// row to row. The sqlite3 program reading the same file is the oracle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

// More rows than several batches of kClassBatchRows, and not a multiple of it.
constexpr int kClassRows = 23;
constexpr int kClassBatchRows = 5;

// One value a case, each as an SQL literal; the rows take them in turn, so
// that neighbouring rows hold values of different classes.
const char* const kClassTimes[] = {"NULL", "0", "2147483647", "-2147483648", "'12'", "480", "-1"};
const char* const kClassLoadings[] = {"2.5", "NULL", "4", "-0.25", "100", "0.125"};
const char* const kClassNotes[] = {
    "NULL",
    "''",
    "'plain'",
    "'Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe2\x9c\x93'",
    "hex(zeroblob(4500))",  // 9,000 characters: longer than any text column's size
    "'a|b'",
};

std::vector<std::string> ValueClassRowsSetUp() {
  std::string sql = "DELETE FROM BKG;";
  for (int i = 1; i <= kClassRows; ++i) {
    const auto pick = [i](const auto& values) {
      return std::string(values[static_cast<size_t>(i) % std::size(values)]);
    };
    sql += " INSERT INTO BKG (BKG_ID, BKG_TIME, BKG_LOADING, BKG_NOTES, BKG_STATUS) VALUES (" +
           std::to_string(i) + ", " + pick(kClassTimes) + ", " + pick(kClassLoadings) + ", " +
           pick(kClassNotes) + ", " + (i % 4 == 0 ? std::string("NULL") : "'P'") + ");";
  }
  return {sql};
}

class TravellingValueClassesTest : public ::testing::TestWithParam<Transport> {
 protected:
  TravellingValueClassesTest() : folder_("travelling_value_classes"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(
        GetParam(), folder_, ValueClassRowsSetUp(),
        "QueryBatchRows=" + std::to_string(kClassBatchRows) + "\n");
  }
  ~TravellingValueClassesTest() override { server_.reset(); }

  std::vector<std::string> Oracle(const std::string& sql) {
    return Lines(demo_test::Sqlite3(server_->DatabasePath(), sql));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(TravellingValueClassesTest, EveryValueClassTravelsAsStoredAcrossBatches) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  // Stored columns alone, and then with calculated columns among them.
  struct Case {
    const char* name;
    bool calculated;
    std::vector<std::string> columns;
    std::string oracle;
  };
  const std::vector<Case> cases = {
      {"StoredColumns",
       false,
       {"BKG_ID", "BKG_TIME", "BKG_LOADING", "BKG_NOTES", "BKG_STATUS"},
       "SELECT BKG_ID, BKG_TIME, CASE WHEN BKG_LOADING IS NULL THEN '' ELSE printf('%g', "
       "BKG_LOADING) END, BKG_NOTES, BKG_STATUS FROM BKG ORDER BY BKG_ID"},
      {"CalculatedColumnsAmongThem",
       true,
       {"BKG_ID", "TWICE", "BKG_NOTES", "MIXED", "BKG_TIME"},
       "SELECT BKG_ID, BKG_ID * 2, BKG_NOTES, CASE WHEN BKG_ID % 2 = 0 THEN BKG_NOTES ELSE "
       "BKG_TIME END, BKG_TIME FROM BKG ORDER BY BKG_ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("BKG", "BKG", false, std::string(), true);
    object->AddSQLField("BKG", "BKG_ID");
    if (c.calculated) {
      object->AddSQLField("", "BKG.BKG_ID * 2", "TWICE");
      object->AddSQLField("BKG", "BKG_NOTES");
      // A text in even rows, a whole number or null in odd ones.
      object->AddSQLField(
          "", "CASE WHEN BKG.BKG_ID % 2 = 0 THEN BKG.BKG_NOTES ELSE BKG.BKG_TIME END", "MIXED");
      object->AddSQLField("BKG", "BKG_TIME");
    } else {
      for (const char* column : {"BKG_TIME", "BKG_LOADING", "BKG_NOTES", "BKG_STATUS"})
        object->AddSQLField("BKG", column);
    }
    object->AddSQLSortField("BKG", "BKG_ID");
    const std::vector<std::string> expected = Oracle(c.oracle);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kClassRows));
    EXPECT_EQ(RunQuery(*session, *object, c.columns).rows, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, TravellingValueClassesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
