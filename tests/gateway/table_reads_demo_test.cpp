// The gateway's generic table reads over the stand-in server and a
// demonstration database of the test's own, in process and over TCP, as
// jsmith and as Administrator: the row, table and column rules hold on
// every read, names reach the SQL only as the schema spells them, and texts
// travel as bound parameters. sqlite3 is the oracle of the rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway/records/kov_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {
namespace table_reads_demo_test {

using namespace gateway_demo_fixture;

// Each test connects a gateway as one or both users, makes it current, and compares what it reads
// with what Sqlite3 finds in the same database, so most expected values are looked up rather than
// written out. Reads that return a query go through Take, which turns it into rows and column
// names; reads of a single value are compared directly. Jsmith is resource 2, and the tests lean
// on that to choose records inside and outside his rights. The suite's instantiation at the end
// repeats every test for both transports.
class TableReadsDemoTest : public GatewayDemoFixture {
 protected:
  TableReadsDemoTest()
      : GatewayDemoFixture("table_reads",
                           {"UPDATE RES SET RES_NOTESID = 'o''brien@example.com' WHERE RES_ID = 3",
                            "UPDATE JOB SET JOB_CODE = 'Q''1' WHERE JOB_ID = 6"}) {}

  // The rows of a returned query, handed back afterwards.
  static std::vector<Row> Take(std::unique_ptr<sql::Tq3Query> query,
                               std::vector<std::string>* columns = nullptr) {
    // Constructed before the read so that its destructor runs after ReadRows has built the result,
    // and also when ReadRows throws.
    sql::TQueryReturn giveBack(query);
    return ReadRows(*query, columns);
  }
};

TEST_P(TableReadsDemoTest, OneRecordWithItsReadableColumns) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    std::vector<std::string> columns;
    std::vector<Row> rows = Take(gateway.GetTableData(3, "RES", true, {}, true), &columns);
    // An ASSERT leaves the whole test body, so rows[0] is never touched on an empty result; a
    // failure for jsmith also skips the pass as Administrator.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("RES_DESCR"), Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 3"));
    // RES_EMAIL is closed to jsmith's role group.
    EXPECT_EQ(rows[0].count("RES_EMAIL"), admin ? 1u : 0u);
    // A named unreadable column is left out as an unknown one is.
    rows = Take(gateway.GetTableData(3, "RES", false, {"RES_EMAIL", "NO_SUCH", "RES_DESCR"}, false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count("RES_EMAIL"), admin ? 1u : 0u);
    EXPECT_EQ(rows[0].count("NO_SUCH"), 0u);
    // A record that does not exist: an open query at its end.
    EXPECT_TRUE(Take(gateway.GetTableData(999, "RES", true, {}, false)).empty());
    // Bookings of another resource are not jsmith's to read.
    const std::string other = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2");
    // The same booking is asked for by both users. For jsmith the row rule shows as an empty
    // result, just like a missing record, and not as an exception.
    rows = Take(gateway.GetTableData(std::stoi(other), "BKG", true, {}, false));
    ASSERT_EQ(rows.size(), admin ? 1u : 0u);
    if (admin) {
      // The linked resource's description arrives under a name joined from both columns: RES_DESCR
      // and BKG_RES_ID give RES_DESCR_BKG_RES_ID.
      EXPECT_EQ(rows[0].at("RES_DESCR_BKG_RES_ID"),
                Sqlite3("SELECT RES_DESCR FROM BKG JOIN RES ON RES_ID = BKG_RES_ID WHERE BKG_ID = " +
                        other));
    }
  }
}

TEST_P(TableReadsDemoTest, JobReadsCarryTheJobFlagsFirst) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  std::vector<std::string> columns;
  std::vector<Row> rows = Take(gateway.GetTableData(4, "JOB", true, {}, false), &columns);
  ASSERT_EQ(rows.size(), 1u);
  // Five flags and at least one column of the table itself; this also keeps begin() + 5 within the
  // vector.
  ASSERT_GE(columns.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 5),
            (std::vector<std::string>{"IsMyMgrJob", "IsAdminJob", "IsMgrDelegateJob",
                                      "IsLockedTmplJob", "IsUnLockedTmplJob"}));
  // Job 4 is internal (client code INT).
  EXPECT_EQ(rows[0].at("IsAdminJob"), "Y");
  EXPECT_EQ(rows[0].at("IsLockedTmplJob"), "N");
  // Emptied so that the comparison of the whole vector cannot meet names left from the first read.
  columns.clear();
  Take(gateway.GetTableData(4, "JOB", false, {"JOB_DESCR"}, false), &columns);
  // With columns named, the order is reversed and the set smaller: the requested column comes
  // first, followed by two of the five flags.
  EXPECT_EQ(columns, (std::vector<std::string>{"JOB_DESCR", "IsMyMgrJob", "IsAdminJob"}));
  std::unique_ptr<TJobData> job = gateway.GetJobData(4, true, {}, false);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->ID, 4);
  // Asked in lower case here and in upper case below: the field is found by name in either letter
  // case.
  ASSERT_NE(job->GetFieldByName("job_descr"), nullptr);
  EXPECT_EQ(job->GetFieldByName("JOB_DESCR")->StrValue(), "Training");
  EXPECT_FALSE(job->IsTeamTemplLocked);
  std::unique_ptr<TResourceData> res = gateway.GetResData(2, false, {"RES_DESCR"}, false);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetFieldByName("RES_DESCR")->StrValue(), "Smith, John");
  // Description is the field's label from the schema, not the RES_DESCR value checked just above.
  EXPECT_EQ(res->GetFieldByName("RES_DESCR")->Description,
            gateway.GetFieldInfo("RES", "RES_DESCR")->GetFieldDescription());
}

TEST_P(TableReadsDemoTest, NamesFromCallersAreCheckedAgainstTheSchema) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::vector<std::string> none;
  EXPECT_THROW(gateway.IsIDUsed("RES", "RES_ID = 1 OR 1", 1), Exception);
  EXPECT_THROW(gateway.IsIDUsed("RES; DROP TABLE RES", "RES_ID", 1), Exception);
  // A real column, but closed to jsmith: it is refused with the same exception type as a name the
  // schema does not hold.
  EXPECT_THROW(gateway.IsIDUsed("RES", "RES_EMAIL", 1), Exception);
  // The sort argument must be one column name; a direction or a second key inside the text is
  // refused. The direction has its own argument.
  EXPECT_THROW(gateway.GetTableDataRows("RES", true, none, "", "RES_DESCR DESC, 1", false),
               Exception);
  EXPECT_THROW(gateway.GetTableData(1, "ZZZ", true, none, false), Exception);
  // This call reports a bad field name by an empty text, where the calls above throw.
  EXPECT_EQ(gateway.getRecordFieldValue(1, "RES", "RES_DESCR FROM RES --", false), "");
  // The database still holds every resource.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

TEST_P(TableReadsDemoTest, ValueLookUpsFollowTheRowRules) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    // Resource 1's bookings: jsmith sees none of them.
    EXPECT_EQ(gateway.IsIDUsed("BKG", "BKG_RES_ID", 1), admin);
    EXPECT_TRUE(gateway.IsIDUsed("BKG", "BKG_RES_ID", 2));
    // An id no booking uses gives false for both users, so a true above comes from a matching row.
    EXPECT_FALSE(gateway.IsIDUsed("BKG", "BKG_RES_ID", 999));
    // Texts with quotes travel as parameters.
    EXPECT_EQ(gateway.GetResUsrLogonByEmail("o'brien@example.com"),
              Sqlite3("SELECT IFNULL(RES_USRLOGON, '') FROM RES WHERE RES_ID = 3"));
    // Spliced into the SQL, this text would end the literal and add a condition true for every
    // row. Bound as one value, it is merely an address nobody has.
    EXPECT_EQ(gateway.GetResUsrLogonByEmail("x' OR '1'='1"), "");
    // Each pair is a column and the name it gets in the result: JOB_DESCR comes back as NAME,
    // while the empty second text leaves JOB_ID under its own name.
    std::vector<Row> rows =
        Take(gateway.GetJobDetailsbyCode("Q'1", {{"JOB_DESCR", "NAME"}, {"JOB_ID", ""}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("NAME"), Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 6"));
    EXPECT_EQ(rows[0].at("JOB_ID"), "6");
    EXPECT_EQ(gateway.GetJobName(6), Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 6"));
    // With the last argument true, the link is answered as the job's description instead of its
    // id. Jsmith gets an empty text for this booking.
    EXPECT_EQ(gateway.getRecordFieldValue(1, "BKG", "BKG_JOB_ID", true),
              admin ? Sqlite3("SELECT JOB_DESCR FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE "
                              "BKG_ID = 1")
                    : std::string());
    // A column closed to the user reads as an empty text here, whereas IsIDUsed throws for the
    // same column.
    EXPECT_EQ(gateway.getRecordFieldValue(3, "RES", "RES_EMAIL", false),
              admin ? Sqlite3("SELECT IFNULL(RES_EMAIL, '') FROM RES WHERE RES_ID = 3") : "");
  }
}

TEST_P(TableReadsDemoTest, RowsByConditionSortedByAReadableColumn) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  // The final true asks for descending order, as the oracle's DESC shows. RES_EMAIL is requested
  // on purpose, to see it dropped from each row.
  std::vector<Row> rows = Take(gateway.GetTableDataRows("RES", false, {"RES_DESCR", "RES_EMAIL"},
                                                        "RES.RES_ACTIVE_BIT = 1", "RES_DESCR", true));
  std::string names;
  for (const Row& row : rows) {
    names += row.at("RES_DESCR") + "\n";
    EXPECT_EQ(row.count("RES_EMAIL"), 0u);
  }
  // The names are joined in the order read, so this checks the sorting as well as the set of rows.
  // Sqlite3 returns its text without a final line break, hence the one added.
  EXPECT_EQ(names, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ACTIVE_BIT = 1 ORDER BY "
                           "RES_DESCR DESC") + "\n");
}

TEST_P(TableReadsDemoTest, HistoryColumnsReadAsTheirHistory) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  std::string history;
  // List entries may be null, and if several history fields exist the last one is used.
  for (schema::TFieldInfo* field : gateway.GetTableInfo("RES")->getOrderedFieldList().Items())
    if (field != nullptr && field->IsHistoryField()) history = field->FieldName();
  // Without this, a schema with no history field would send an empty name into the reads below.
  ASSERT_FALSE(history.empty());
  // Read singly, the column yields its history as an XML document; read with the whole record
  // below, it is one ordinary column.
  const std::string xml = gateway.getRecordFieldValue(1, "RES", history, false);
  ASSERT_TRUE(XmlLintParses(xml)) << xml;
  EXPECT_NE(xml.find("<history>"), std::string::npos) << xml;
  // The value in force today, or null when none is.
  std::vector<Row> rows = Take(gateway.GetTableData(1, "RES", true, {}, true));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count(history), 1u);
}

// Six tests over two transports make twelve runs, and the expectations do not depend on the
// transport.
INSTANTIATE_TEST_SUITE_P(Transports, TableReadsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace table_reads_demo_test
}  // namespace kov::gateway
