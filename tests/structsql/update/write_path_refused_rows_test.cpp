// Change requests whose rows cannot all be written as asked, over the
// stand-in server, in process and over TCP: each is written whole or
// refused whole, never answered as written while rows were left out. The
// sqlite3 CLI reads what the server's database holds afterwards.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"
#include "platform/exception.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace refused_rows {

const core::Json kFlat = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"]})");
const core::Json kWithResource = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR"]}]})");
const core::Json kNested = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR"]},
             {"table": "SBK", "linkProperty": "days", "join": "left",
              "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME"]}]})");

class WritePathRefusedRowsTest : public testing::RestoringStructSqlDemoTest {
 protected:
  std::string Q(const std::string& sql) const { return Sqlite3(sql); }
  // What a write to bookings, their days or resources changes, in short.
  std::string State() const {
    return Q("SELECT COUNT(*), MAX(BKG_ID), SUM(BKG_CHANGE_COUNT), GROUP_CONCAT(BKG_NOTES) "
             "FROM BKG; SELECT COUNT(*), SUM(SBK_CHANGE_COUNT), SUM(SBK_TIME), SUM(SBK_BKG_ID) "
             "FROM SBK; SELECT COUNT(*), SUM(RES_CHANGE_COUNT), GROUP_CONCAT(RES_DESCR) FROM RES;");
  }
  std::string Count(int id) const {
    return Q("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";");
  }
  core::Json Booking(int id, const std::string& notes) const {
    core::Json row;
    row["BKG"]["BKG_ID"] = id;
    row["BKG"]["BKG_CHANGE_COUNT"] = std::stoi(Count(id));
    row["BKG"]["BKG_NOTES"] = notes;
    return row;
  }
  static core::Json NewBooking(const std::string& notes, int resource = 1) {
    core::Json row;
    row["BKG"] = {{"BKG_NOTES", notes},       {"BKG_START", "2027-03-01T09:00:00Z"},
                  {"BKG_END", "2027-03-01T17:00:00Z"}, {"BKG_RES_ID", resource},
                  {"BKG_JOB_ID", 1}};
    return row;
  }
  // The whole request (select, values and any other member) through a
  // fresh executor; the answer's values, or "refused <message>".
  std::string Outcome(TStructuredSQLUpdaterBase& updater, core::Json query,
                      TDataFormat format = dfDataSet) {
    TStructuredSQLJSONExecutor executor;
    executor.SetDB(session_.get());
    executor.SetData(query.dump());
    executor.SetDataFormat(format);
    executor.SetOutputMetadata(false);
    try {
      executor.ExecuteUpdate(updater);
      return executor.GetOutput();
    } catch (const Exception& e) {
      return "refused " + e.Message();
    }
  }
  static core::Json Request(const core::Json& select, const core::Json& values) {
    return core::Json::object({{"select", select}, {"values", values}});
  }
};

// The query's row limit shapes what a select answers; the rows a change
// names are read whole for their version check, whatever the limit.
TEST_P(WritePathRefusedRowsTest, RowLimitOfTheQueryDoesNotRefuseAChange) {
  LogOn();
  for (const int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    const std::string notes = "limited " + std::to_string(limit);
    core::Json query =
        Request(kFlat, core::Json::array({Booking(3, notes), Booking(4, notes), Booking(5, notes)}));
    query["limit"] = limit;
    TStructuredSQLUpdater updater(true);
    const std::string outcome = Outcome(updater, query);
    ASSERT_EQ(outcome.rfind("refused", 0), std::string::npos) << outcome;
    EXPECT_EQ(core::Json::parse(outcome).size(), 3u) << outcome;
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (3, 4, 5) AND BKG_NOTES = '" + notes +
                "';"),
              "3");
  }
}

// A row the request names by its id that the run cannot write as asked is
// refused with the row it is, and nothing of the request is stored.
TEST_P(WritePathRefusedRowsTest, NamedRowsThatCannotBeWrittenAreRefused) {
  LogOn();
  const std::string day = Q("SELECT MIN(SBK_ID) FROM SBK;");
  // A resource linked to neither booking 1 nor booking 2.
  const std::string other =
      Q("SELECT MIN(RES_ID) FROM RES WHERE RES_ID NOT IN (SELECT BKG_RES_ID FROM BKG "
        "WHERE BKG_ID IN (1, 2));");
  core::Json newWithOldDay = NewBooking("new parent");
  newWithOldDay["BKG"]["days"] = core::Json::array(
      {core::Json::object({{"SBK", {{"SBK_ID", std::stoi(day)}, {"SBK_TIME", 1}}}})});
  core::Json otherResource = Booking(1, "other resource");
  otherResource["BKG"]["resource"]["RES"] = {{"RES_ID", std::stoi(other)},
                                             {"RES_DESCR", "taken over"}};
  core::Json otherResourceFlat = Booking(2, "other resource");
  otherResourceFlat["RES"] = {{"RES_ID", std::stoi(other)}, {"RES_DESCR", "taken over"}};
  core::Json newWithResource = NewBooking("new parent", 1);
  newWithResource["BKG"]["resource"]["RES"] = {{"RES_ID", 1}, {"RES_DESCR", "taken over"}};
  core::Json newWithResourceFlat = NewBooking("new parent", 1);
  newWithResourceFlat["RES"] = {{"RES_ID", 1}, {"RES_DESCR", "taken over"}};
  struct Case {
    const char* what;
    bool insert;
    core::Json values;
    const core::Json& select;
    TDataFormat format;
    std::string named;
  } cases[] = {
      {"existing child under a new parent", true, core::Json::array({newWithOldDay}), kNested, dfEntities,
       "table SBK, id " + day},
      {"existing row among new rows", true,
       core::Json::array({NewBooking("first new"), Booking(3, "kept out")}), kFlat,
       dfDataSet,
       "values element 1, table BKG, id 3"},
      {"single-row link naming another row", false, core::Json::array({otherResource}),
       kNested, dfEntities,
       "The linked row is not the row its parent links to (values element 0, table RES, id " +
           other + ")"},
      {"existing linked row under a new parent", true, core::Json::array({newWithResource}),
       kNested, dfEntities,
       "A new row cannot change an existing linked row (values element 0, table RES, id 1)"},
      {"existing dataset linked row beside a new parent", true,
       core::Json::array({newWithResourceFlat}), kWithResource, dfDataSet,
       "A new row cannot change an existing linked row (values element 0, table RES, id 1)"},
      {"dataset link naming another row", false, core::Json::array({otherResourceFlat}),
       kWithResource, dfDataSet,
       "The linked row is not the row its parent links to (values element 0, table RES, id " +
           other + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = State();
    TStructuredSQLInserter inserter;
    TStructuredSQLUpdater updater(false);
    TStructuredSQLUpdaterBase& run = c.insert ? static_cast<TStructuredSQLUpdaterBase&>(inserter)
                                              : static_cast<TStructuredSQLUpdaterBase&>(updater);
    const std::string outcome = Outcome(run, Request(c.select, c.values), c.format);
    EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(c.named), std::string::npos) << outcome;
    EXPECT_EQ(State(), before);
  }
}

// The row a booking links to, named with its own id, is written in either
// format: only another row than the linked one is refused.
TEST_P(WritePathRefusedRowsTest, TheLinkedRowItselfIsWrittenInEitherFormat) {
  LogOn();
  const std::string resource = Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = 1;");
  const int count = std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = " + resource + ";"));
  const core::Json own = {{"RES_ID", std::stoi(resource)}, {"RES_CHANGE_COUNT", count}};
  for (const TDataFormat format : {dfEntities, dfDataSet}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string descr = "own " + std::to_string(static_cast<int>(format));
    core::Json row = Booking(1, "with its resource");
    core::Json linked = own;
    linked["RES_CHANGE_COUNT"] =
        std::stoi(Q("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = " + resource + ";"));
    linked["RES_DESCR"] = descr;
    if (format == dfEntities) {
      row["BKG"]["resource"]["RES"] = linked;
    } else {
      row["RES"] = linked;
    }
    TStructuredSQLUpdater updater(false);
    const std::string outcome = Outcome(
        updater, Request(format == dfEntities ? kNested : kWithResource, core::Json::array({row})),
        format);
    EXPECT_EQ(outcome.rfind("refused", 0), std::string::npos) << outcome;
    EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = " + resource + ";"), descr);
  }
}

// Cut into one batch per root row (or per row), a request is still one
// write: a new row refused in a later batch takes back the new rows of the
// earlier ones, and no transaction is left open.
TEST_P(WritePathRefusedRowsTest, RefusalInALaterBatchRollsBackTheEarlierOnes) {
  LogOn();
  for (const TBatchSize size : {bsRootEntity, bsNestedEntity}) {
    SCOPED_TRACE(static_cast<int>(size));
    const std::string before = State();
    TStructuredSQLInserter inserter;
    inserter.SetBatchSize(size);
    const std::string outcome = Outcome(
        inserter, Request(kFlat, core::Json::array({NewBooking("first batch"),
                                                    NewBooking("second batch", 999999)})));
    EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("values element 1"), std::string::npos) << outcome;
    EXPECT_EQ(State(), before);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_NOTES LIKE '% batch';"), "0");
    EXPECT_FALSE(session_->GetInTransaction());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, WritePathRefusedRowsTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace refused_rows
}  // namespace kov::structsql
