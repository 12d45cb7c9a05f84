// JSON change requests written through the JSON executor and the updaters
// to the stand-in server over the demonstration database, in process and
// over TCP; the sqlite3 CLI reads what the server's database holds.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/json_executor.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/settings/engine_limits.h"
#include "structsql/update/structured_updaters.h"
#include "structsql/update/table_update_order.h"
#include "structsql_demo_fixture.h"
#include "structsql_output_support.h"

namespace kov::structsql {
namespace {

// Bookings with their resource (many-to-one) and their days (one-to-many).
const core::Json kBookingSelect = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR"]},
             {"table": "SBK", "linkProperty": "days", "join": "left",
              "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME"]}]})");

// Bookings alone, flat rows.
const core::Json kFlatSelect = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"]})");

// Each test logs on, sends a change through the engine and then checks the stored rows with the
// sqlite3 CLI, so an answer that merely echoes the request does not pass for a write. The tests
// need the demonstration data back before each run: booking 61 is deleted by two of them, both run
// once per transport, and each expects the row count to fall.
class StructuredUpdateDemoTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // Runs the request through a fresh executor; the answer's values.
  core::Json Run(TStructuredSQLUpdaterBase& updater, const core::Json& select,
                 const core::Json& values, TDataFormat format = dfDataSet) {
    // Uses the fixture's session, so a test calls LogOn before this. Exceptions from the engine
    // pass through, and the refusal tests catch them by type.
    return RunChange(session_.get(), updater, select, values, format);
  }

  std::string Notes(int id) const {
    return Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";");
  }
  // Tests send this value as the version of a row, so it is read just before the request is built.
  // std::stoi throws when the query prints nothing, so a missing booking ends the test rather than
  // counting as zero.
  int ChangeCount(int id) const {
    return std::stoi(Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = " +
                             std::to_string(id) + ";"));
  }
  // The columns sit under the table's name, the shape the updaters take for a row. Only the id,
  // the version and the notes are sent, although kFlatSelect also selects the dates and the
  // foreign keys.
  static core::Json FlatRow(int id, int changeCount, const std::string& notes) {
    core::Json row;
    row["BKG"]["BKG_ID"] = id;
    row["BKG"]["BKG_CHANGE_COUNT"] = changeCount;
    row["BKG"]["BKG_NOTES"] = notes;
    return row;
  }
};

TEST_P(StructuredUpdateDemoTest, WriteOrderPutsManyToOneBeforeAndOneToManyAfterTheParent) {
  LogOn();
  std::shared_ptr<ISqlMetadata> metadata;
  core::Json query;
  query["select"] = kBookingSelect;
  // The call fills metadata through its last argument; the pointer is empty until then and is
  // dereferenced right after.
  TSQLOutputFactory::GenerateSqlObjectFromJSON(query, SQL_OBJECT, asNone, asNone,
                                               testing::kDefaultLinks, session_.get(), metadata);
  std::string order;
  for (TMetadataTable* table : TStructuredSQLTableUpdateOrderProvider().GetOrderedTablesArray(*metadata)) {
    order += table->TableName() + " ";
  }
  // A booking holds the key of its resource in BKG_RES_ID, so RES comes first; a day holds the key
  // of its booking in SBK_BKG_ID, so SBK comes last. The trailing blank comes from the loop, which
  // adds one after each name.
  EXPECT_EQ(order, "RES BKG SBK ");
}

TEST_P(StructuredUpdateDemoTest, CurrentVersionIsWrittenAndAnswered) {
  LogOn();
  const int before = ChangeCount(1);
  TStructuredSQLUpdater updater(true);
  // The quotes inside the text show that the value reaches the column unchanged, in the answer as
  // well as in the stored row.
  const core::Json answer = Run(updater, kFlatSelect, core::Json::array({FlatRow(1, before, "it's 'new'")}));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["BKG_ID"], 1);
  EXPECT_EQ(answer[0]["BKG_NOTES"], "it's 'new'");
  EXPECT_EQ(Notes(1), "it's 'new'");
  // One write raises the count by exactly one, which is what makes the count sent here stale for
  // the next writer.
  EXPECT_EQ(ChangeCount(1), before + 1);
}

TEST_P(StructuredUpdateDemoTest, TableAtOnceWritesEveryRow) {
  LogOn();
  TStructuredSQLUpdater updater(true);
  // Switches the updater to writing a table's rows together; the outcome must be the same as for
  // single rows, each checked against its own change count.
  updater.SetWriteChangesSetting(wcBatchTable);
  const core::Json values = core::Json::array(
      {FlatRow(1, ChangeCount(1), "batch one"), FlatRow(2, ChangeCount(2), "batch two")});
  Run(updater, kFlatSelect, values);
  EXPECT_EQ(Notes(1), "batch one");
  EXPECT_EQ(Notes(2), "batch two");
}

TEST_P(StructuredUpdateDemoTest, StaleVersionRollsTheWholeBatchBack) {
  LogOn();
  const std::string notes1 = Notes(1);
  const std::string notes2 = Notes(2);
  // Any count other than the stored one is stale; adding 5 gives a value that the row does not
  // hold.
  const int stale = ChangeCount(2) + 5;
  // With false a row may leave its version out, but a version that is sent is still compared, so
  // the second row is refused here too.
  TStructuredSQLUpdater updater(false);
  const core::Json values =
      core::Json::array({FlatRow(1, ChangeCount(1), "first"), FlatRow(2, stale, "second")});
  try {
    Run(updater, kFlatSelect, values);
    FAIL() << "a stale change count was written";
  } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
    // The element index counts from zero, so element 1 is the second row, the one with the stale
    // count.
    EXPECT_EQ(e.Message(), "version is not up to date (values element 1, table BKG, id 2)");
  }
  // The first row was valid by itself; its unchanged notes show that the refusal of the second
  // undid the whole batch.
  EXPECT_EQ(Notes(1), notes1);
  EXPECT_EQ(Notes(2), notes2);
}

TEST_P(StructuredUpdateDemoTest, MandatoryVersionRefusesARowWithoutOne) {
  LogOn();
  const std::string notes = Notes(1);
  // The count of 0 is only a filler for the helper; the next line removes the member, so the row
  // carries no version at all rather than a wrong one.
  core::Json row = FlatRow(1, 0, "unversioned");
  row["BKG"].erase("BKG_CHANGE_COUNT");
  TStructuredSQLUpdater mandatory(true);
  EXPECT_THROW(Run(mandatory, kFlatSelect, core::Json::array({row})), InvalidSQLQueryEntityNotUpToDate);
  EXPECT_EQ(Notes(1), notes);
  // The same row passes once the version is optional, so it was the missing count alone that the
  // mandatory updater refused.
  TStructuredSQLUpdater optional(false);
  Run(optional, kFlatSelect, core::Json::array({row}));
  EXPECT_EQ(Notes(1), "unversioned");
}

TEST_P(StructuredUpdateDemoTest, NewParentWithChildrenFillsTheirForeignKeys) {
  LogOn();
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG;");
  // Neither the booking's id nor SBK_BKG_ID is sent: the first is made by the insert and the
  // second has to be taken from it. The days are nested under "days", the linkProperty of SBK in
  // kBookingSelect.
  const core::Json values = core::Json::parse(R"([{"BKG": {
      "BKG_NOTES": "made with its days", "BKG_START": "2027-03-01T09:00:00Z",
      "BKG_END": "2027-03-02T17:00:00Z", "BKG_RES_ID": 1, "BKG_JOB_ID": 1,
      "days": [{"SBK": {"SBK_TIME": 480}}, {"SBK": {"SBK_TIME": 240}}]}}])");
  TStructuredSQLInserter inserter;
  const core::Json answer = Run(inserter, kBookingSelect, values, dfEntities);
  // In the dfEntities format the answer is a flat list: the booking at 0, then its two days, which
  // makes three elements.
  ASSERT_EQ(answer.size(), 3u) << answer.dump();
  const int booking = answer[0]["BKG_ID"].get<int>();
  EXPECT_GT(booking, 0);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG;"), std::to_string(std::stoi(bookings) + 1) + "");
  // Selecting by the answered booking id proves both the foreign key and the answer; ordering by
  // SBK_ID shows that the days were inserted in the order sent.
  EXPECT_EQ(Sqlite3("SELECT SBK_TIME FROM SBK WHERE SBK_BKG_ID = " + std::to_string(booking) +
                    " ORDER BY SBK_ID;"),
            "480\n240");
  EXPECT_GT(answer[1]["SBK_ID"].get<int>(), 0);
}

TEST_P(StructuredUpdateDemoTest, ARowTheUserMayNotWriteRollsTheBatchBack) {
  LogOn("jsmith", testing::kUserPassword);
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG;");
  // jsmith (resource 2) may book only himself: the second row is refused.
  const core::Json values = core::Json::parse(R"([
      {"BKG": {"BKG_NOTES": "mine", "BKG_START": "2027-03-01T09:00:00Z",
               "BKG_END": "2027-03-01T17:00:00Z", "BKG_RES_ID": 2, "BKG_JOB_ID": 1}},
      {"BKG": {"BKG_NOTES": "not mine", "BKG_START": "2027-03-01T09:00:00Z",
               "BKG_END": "2027-03-01T17:00:00Z", "BKG_RES_ID": 3, "BKG_JOB_ID": 1}}])");
  TStructuredSQLInserter inserter;
  try {
    Run(inserter, kFlatSelect, values);
    FAIL() << "a refused row was written";
  } catch (const StructuredSQLEntityPersistException& e) {
    EXPECT_NE(e.Message().find("security"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("(values element 1, table BKG, new row)"), std::string::npos)
        << e.Message();
  }
  // The first row was allowed, so an unchanged count means that it was rolled back along with the
  // refused one. The same session then inserts it alone, which also shows that the failed batch
  // left the session usable.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG;"), bookings);
  // The allowed row alone is written.
  Run(inserter, kFlatSelect, core::Json::array({values[0]}));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG;"), std::to_string(std::stoi(bookings) + 1));
}

TEST_P(StructuredUpdateDemoTest, HostileRequestsAreRefusedAndValuesStayData) {
  LogOn();
  TStructuredSQLUpdater updater(false);
  core::Json unknownTable = kFlatSelect;
  // The table name comes from the request, and this one carries a second statement; it must be
  // refused as an unknown name and not reach the SQL text.
  unknownTable["table"] = "BKG; DROP TABLE BKG";
  EXPECT_THROW(Run(updater, unknownTable, core::Json::array({FlatRow(1, 1, "x")})),
               InvalidSQLQueryException);
  EXPECT_THROW(Run(updater, kFlatSelect, core::Json::object({{"BKG_NOTES", "x"}})),
               InvalidSQLQueryWrongFormat);
  // A member the query does not select is not written.
  core::Json row = FlatRow(1, ChangeCount(1), "'); DROP TABLE BKG; --");
  // BKG_STATUS is a real column but not among the fields of kFlatSelect. The update still succeeds
  // for the notes, and the status read beforehand must be unchanged.
  row["BKG"]["BKG_STATUS"] = "X";
  const std::string status = Sqlite3("SELECT BKG_STATUS FROM BKG WHERE BKG_ID = 1;");
  Run(updater, kFlatSelect, core::Json::array({row}));
  EXPECT_EQ(Notes(1), "'); DROP TABLE BKG; --");
  EXPECT_EQ(Sqlite3("SELECT BKG_STATUS FROM BKG WHERE BKG_ID = 1;"), status);
  // A batch beyond the bound is refused before anything is read.
  core::Json huge = core::Json::array();
  // One row more than the limit is the smallest batch that must be refused: with a limit of 10 the
  // loop would build 11.
  for (int i = 0; i < EngineLimits().maxChangeRows + 1; ++i) huge.push_back(FlatRow(1, 1, "x"));
  EXPECT_THROW(Run(updater, kFlatSelect, huge), InvalidSQLQueryLimitException);
}

TEST_P(StructuredUpdateDemoTest, DeleterRemovesExactlyTheNamedRows) {
  LogOn();
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG;");
  core::Json values = core::Json::array();
  // Rows to delete are named by id alone; the deleter takes them without a change count.
  for (int id : {60, 61}) values.push_back(core::Json::parse("{\"BKG\": {\"BKG_ID\": " + std::to_string(id) + "}}"));
  TStructuredSQLDeleter deleter;
  Run(deleter, kFlatSelect, values);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (60, 61);"), "0");
  // The total falling by exactly two shows that no row besides the named ones went.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG;"), std::to_string(std::stoi(bookings) - 2) + "");
}

TEST_P(StructuredUpdateDemoTest, TwoClientsWritingOneRowOneWinsAndNothingIsLost) {
  LogOn();
  // Read once and sent by both writers, so both claim the same version and only one of them can
  // still be right when it commits.
  const int before = ChangeCount(5);
  std::atomic<int> ready{0};
  std::atomic<int> won{0};
  std::atomic<int> refused{0};
  std::string winner[2];
  auto write = [&](int n) {
    // Each thread logs on with a session of its own and makes it current for that thread; the
    // fixture's session is not shared between them.
    std::unique_ptr<database::TQ3Database> session =
        appserver::datapath_test::LogOnSession(server_->Group(), "Administrator", testing::kAdminPassword);
    database::CurrentSessionScope current(session.get());
    core::Json query = core::Json::object();
    query["select"] = kFlatSelect;
    query["values"] = core::Json::array({FlatRow(5, before, "writer " + std::to_string(n))});
    TStructuredSQLJSONExecutor executor;
    executor.SetDB(session.get());
    executor.SetData(query.dump());
    // Both threads wait here until the other is ready, so the updates start close together.
    // Without this the slower logon could begin after the other had finished, and the two would
    // hardly ever overlap.
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    try {
      TStructuredSQLUpdater updater(true);
      executor.ExecuteUpdate(updater);
      winner[n] = "writer " + std::to_string(n);
      ++won;
    } catch (const StructuredSQLEntityPersistException& e) {
      // The row changed under the loser between its read and its commit.
      EXPECT_NE(e.Message().find("changed by another user"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("values element 0"), std::string::npos) << e.Message();
      ++refused;
    } catch (const InvalidSQLQueryEntityNotUpToDate&) {
      // Or its read already saw the winner's commit.
      ++refused;
    }
  };
  std::thread first(write, 0);
  std::thread second(write, 1);
  first.join();
  second.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  // The loser leaves its slot empty, so joining the two strings gives the winner's text whichever
  // thread won. Reading them without a lock is fine because both threads have been joined.
  EXPECT_EQ(Notes(5), winner[0] + winner[1] + "");
  EXPECT_EQ(ChangeCount(5), before + 1);
}

// A path that ends in a record id: the executor runs in single-record mode
// with the id filter, and "values" is the one record, with or without its id.
TEST_P(StructuredUpdateDemoTest, SingleRecordModeChangesTheRecordOfThePath) {
  LogOn();
  // Builds the executor itself instead of going through Run, because the id filter, the record id
  // and the single-record output have to be set before the update. With null values the request
  // has no "values" member.
  auto run = [this](TStructuredSQLUpdaterBase& updater, int id, const core::Json* values) {
    core::Json query = core::Json::object();
    query["select"] = kFlatSelect;
    if (values != nullptr) query["values"] = *values;
    TStructuredSQLJSONExecutor executor;
    executor.SetDB(session_.get());
    executor.SetData(query.dump());
    executor.SetPreprocessors({ppIdFilter});
    executor.SetSingleRecordId(id);
    executor.SetSingleRecordOutput(true);
    executor.SetOutputMetadata(false);
    executor.ExecuteUpdate(updater);
    return core::Json::parse(executor.GetOutput());
  };
  const int bookings = std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG;"));
  struct Case {
    const char* what;
    core::Json values;
  } cases[] = {
      {"object without id", core::Json::parse(R"({"BKG": {"BKG_NOTES": "single 1"}})")},
      {"object with the id", core::Json::parse(R"({"BKG": {"BKG_ID": 5, "BKG_NOTES": "single 2"}})")},
      {"array of one", core::Json::parse(R"([{"BKG": {"BKG_NOTES": "single 3"}}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // None of the cases sends a change count, so the version has to be optional here.
    TStructuredSQLUpdater updater(false);
    const core::Json answer = run(updater, 5, &c.values);
    // Takes the expected text from the object or from the first element of the array, as the
    // answer is one plain record in each case.
    const std::string notes = (c.values.is_array() ? c.values[0] : c.values)["BKG"]["BKG_NOTES"];
    EXPECT_EQ(Notes(5), notes);
    EXPECT_EQ(answer["BKG_ID"], 5) << answer.dump();
    EXPECT_EQ(answer["BKG_NOTES"], notes);
  }
  // Another record's id than the path's is refused.
  const core::Json other = core::Json::parse(R"({"BKG": {"BKG_ID": 6, "BKG_NOTES": "other"}})");
  const std::string notes6 = Notes(6);
  TStructuredSQLUpdater updater(false);
  // The path says 5 and the record says 6. The mismatch is an error instead of one id winning, and
  // the notes of booking 6 must stay as they were.
  EXPECT_THROW(run(updater, 5, &other), InvalidSQLQueryNotValidEntityId);
  EXPECT_EQ(Notes(6), notes6);
  // A delete needs no values: the path names the record.
  TStructuredSQLDeleter deleter;
  run(deleter, 61, nullptr);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 61;"), "0");
  EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG;")), bookings - 1);
}

// Runs each test above twice, once per transport, so a test must not depend on what another one
// has written.
INSTANTIATE_TEST_SUITE_P(Transports, StructuredUpdateDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
