// Hostile change requests against the write path over the stand-in server,
// in process and over TCP; the sqlite3 CLI reads what the server's database
// holds afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <string>

#include "core/json/json.h"
#include "database/changes/table_generations.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity_class.h"
#include "entity/impl/entity_impl.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"
#include "structsql/entities/entity_updaters.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/entity_executor.h"
#include "structsql/executor/entity_output_cache.h"
#include "structsql/executor/json_executor.h"
#include "structsql/factory/sql_output_factory.h"
#include "sql/sql_object.h"
#include "structsql_output_support.h"
#include "structsql_query_support.h"
#include "structsql/settings/engine_limits.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace write_faults {

// The fields of RES include RES_DESCR, the column the hostile requests try to change, so a refusal
// can't be put down to a column the select leaves out.
const core::Json kBookingSelect = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR", "RES_EMAIL"]}]})");
const core::Json kFlat = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"]})");
// SBK_BKG_ID is selected along with the days, so that an answer can show which booking a day was
// stored under.
const core::Json kWithDays = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR"]},
             {"table": "SBK", "linkProperty": "days", "join": "left",
              "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME", "SBK_BKG_ID"]}]})");

// Cacheable entity whose content is a row count of BKG. A kept answer that outlives a change to
// the table therefore gives itself away as a wrong number.
class FaultsCountEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(FaultsCountEntity)
 public:
  // The condition "1=1" adds no restriction of its own, and an empty table gives a count of 0 with
  // the refresh still reported as successful.
  bool refreshFromRepository() override {
    count_ = entity::TEntityList::findTableEntities("BKG", "1=1", nullptr, core::q3oAsc, false,
                                                    nullptr)->getCount();
    return true;
  }
  // The outer key is the identifier the fixture registers; the cache test finds the number under
  // "entity", "FAULTSCOUNT", "count".
  nlohmann::ordered_json getJsonAsSuperObject() override {
    core::Json json;
    json["FAULTSCOUNT"]["count"] = count_;
    return json;
  }
  std::string getJson() override { return entity::WriteJsonText(getJsonAsSuperObject()); }
  void setJson(const std::string&) override {}
  bool IsCacheable() override { return true; }
  // The key is the same whatever BKG holds, so a changed table doesn't lead to a different key.
  // Dropping an outdated answer is left entirely to the cache.
  std::string GetCacheKey(int32_t) override { return "all"; }

 private:
  int32_t count_ = 0;
};

// The class object is a function-local static, built on the first call and kept until the program
// ends. That matters because the fixture registers its address.
const entity::TEntityClass& FaultsCountEntity::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<FaultsCountEntity>(
      "FaultsCountEntity", TEntityImpl::StaticClass(), [](auto&) {});
  return cls;
}

class WritePathFaultsTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // GoogleTest builds a new fixture for each test, so the names are registered anew each time.
  // Clearing the cache keeps an answer from an earlier test from being served in this one.
  WritePathFaultsTest() {
    entity::RegisterEntityIdentifier("FAULTSCOUNT", "FaultsCountEntity",
                                     &FaultsCountEntity::StaticClass());
    entity::RegisterEntityTable("BKG", "BKG");
    EntityOutputCache().Clear();
  }
  // Takes back both registrations and empties the cache, also after a failed assertion, so that
  // later tests don't meet this entity kind or its answers.
  ~WritePathFaultsTest() override {
    entity::GetEntityMappingRegistry().UnregisterEntityName("FAULTSCOUNT");
    entity::GetEntityMappingRegistry().UnregisterEntityName("BKG");
    EntityOutputCache().Clear();
  }
  // The format must match the shape of the values. In dfDataSet a linked row stands beside the
  // booking as {"BKG": ..., "RES": ...}; in dfEntities it is nested in the booking under its link
  // property, such as "resource" or "days".
  core::Json Run(database::TQ3Database* db, TStructuredSQLUpdaterBase& updater,
                 const core::Json& select, const core::Json& values,
                 TDataFormat format = dfDataSet) {
    return RunChange(db, updater, select, values, format);
  }
  // Sends the same request text on each call, so a repeated call can be answered from the output
  // cache. The result is the JSON text of the whole answer, which the caller has to parse.
  std::string Count(database::TQ3Database* db) {
    TStructuredSQLEntityExecutor executor("FAULTSCOUNT", -1, serializer_, -1);
    executor.SetDB(db);
    executor.SetData("{}");
    executor.ExecuteSelect();
    return executor.GetOutput();
  }
  // The result is text, so counts are compared with strings such as "1", and numbers from a JSON
  // answer go through dump() first.
  std::string Q(const std::string& sql) { return Sqlite3(sql); }
  std::shared_ptr<entity::IEntityJsonSerializer> serializer_ =
      std::make_shared<entity::TEntityJsonSerializer>();
};


// A many-to-one row named inside a selected row must be the selected row's
// own; another row of that table is neither changed nor linked.
TEST_P(WritePathFaultsTest, LinkedRowOutsideTheSelectionIsNotWritten) {
  LogOn();
  // Both cases name resource 7 beneath a booking that belongs to another resource, once nested
  // through the link property and once side by side with the booking.
  struct Case {
    const char* what;
    const char* values;
    TDataFormat format;
  } cases[] = {
      {"entity format", R"([{"BKG": {"BKG_ID": 1, "resource": {"RES": {"RES_ID": 7, "RES_DESCR": "hijacked"}}}}])",
       dfEntities},
      {"dataset format", R"([{"BKG": {"BKG_ID": 2}, "RES": {"RES_ID": 7, "RES_DESCR": "hijacked"}}])",
       dfDataSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string booking = c.format == dfEntities ? "1" : "2";
    const std::string resource = Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + booking + ";");
    const std::string descr = Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 7;");
    // If the booking already had resource 7, changing that row would be a legitimate write and the
    // case would prove nothing.
    ASSERT_NE(resource, "7");
    TStructuredSQLUpdater updater(false);
    // The updater may refuse the request or pass over the foreign row; both are accepted, and the
    // database checks below decide. An exception of another type still fails the test.
    try {
      Run(session_.get(), updater, kBookingSelect, core::Json::parse(c.values), c.format);
    } catch (const InvalidSQLQueryException&) {
    } catch (const StructuredSQLEntityPersistException&) {
    }
    // The two checks cover separate harms: the description of resource 7 being overwritten, and
    // the booking being linked to it.
    EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 7;"), descr);
    EXPECT_EQ(Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + booking + ";"), resource);
  }
}

// The inserter makes new rows only: an existing linked row it names is not
// changed (it has no version check to protect it).
TEST_P(WritePathFaultsTest, InserterDoesNotChangeExistingLinkedRows) {
  LogOn();
  const std::string descr = Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 6;");
  // The booking carries no BKG_RES_ID of its own; the resource is named solely through the nested
  // row, which already exists.
  const core::Json values = core::Json::parse(R"([{"BKG": {
      "BKG_NOTES": "probe", "BKG_START": "2027-03-01T09:00:00Z",
      "BKG_END": "2027-03-02T17:00:00Z", "BKG_JOB_ID": 1,
      "resource": {"RES": {"RES_ID": 6, "RES_DESCR": "changed by an insert"}}}}])");
  TStructuredSQLInserter inserter;
  try {
    Run(session_.get(), inserter, kBookingSelect, values, dfEntities);
  } catch (const InvalidSQLQueryException&) {
  } catch (const StructuredSQLEntityPersistException&) {
    // The resource is passed over, so the booking lacks its mandatory one.
  }
  EXPECT_EQ(Q("SELECT RES_DESCR FROM RES WHERE RES_ID = 6;"), descr);
}

// An id or value the column cannot take is refused, never answered as
// written while the database keeps its old value or gets a new row.
TEST_P(WritePathFaultsTest, UnusableValuesAreRefusedNotAnsweredAsWritten) {
  LogOn();
  // Each entry is JSON text that replaces one member of a valid row. The large numbers are picked
  // to hit real ids if cut to 32 bits: 4294967298 is 2^32 + 2 and would become 2, 4294967297 would
  // become 1. Likewise 1.9 would truncate to 1, the booking being watched.
  struct Case {
    const char* member;
    const char* json;
  } cases[] = {
      {"BKG_START", R"("not a date")"}, {"BKG_RES_ID", R"("abc")"},
      {"BKG_RES_ID", "4294967298"},     {"BKG_ID", R"("1 OR 1=1")"},
      {"BKG_ID", "1.9"},                {"BKG_ID", "4294967297"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " = " + c.json);
    const std::string before = Q("SELECT * FROM BKG WHERE BKG_ID = 1;");
    const std::string bookings = Q("SELECT COUNT(*) FROM BKG;");
    // Every member starts out with a usable value, so the one replaced below is the reason for a
    // refusal.
    core::Json row;
    row["BKG"]["BKG_ID"] = 1;
    row["BKG"]["BKG_NOTES"] = "unusable value";
    row["BKG"]["BKG_START"] = "2027-03-01T09:00:00Z";
    row["BKG"]["BKG_END"] = "2027-03-01T17:00:00Z";
    row["BKG"]["BKG_RES_ID"] = 1;
    row["BKG"]["BKG_JOB_ID"] = 1;
    row["BKG"][c.member] = core::Json::parse(c.json);
    TStructuredSQLUpdater updater(false);
    EXPECT_ANY_THROW(Run(session_.get(), updater, kFlat, core::Json::array({row})));
    // Comparing the whole row shows a partial write as well, for instance new notes stored while
    // the bad date was dropped. The count below catches a row inserted under a misread id.
    EXPECT_EQ(Q("SELECT * FROM BKG WHERE BKG_ID = 1;"), before);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG;"), bookings);
  }
}

// The answer shows what the database holds: a child's foreign key taken
// from its new parent is answered as written, not as the request gave it.
TEST_P(WritePathFaultsTest, AnswerShowsTheForeignKeyTakenFromTheParent) {
  LogOn();
  // The day claims booking 999999 while it is nested in a new booking without an id, so the
  // request's key and the parent's real key are bound to differ.
  const core::Json values = core::Json::parse(R"([{"BKG": {"BKG_NOTES": "parent",
      "BKG_START": "2027-03-01T09:00:00Z", "BKG_END": "2027-03-01T17:00:00Z", "BKG_JOB_ID": 1,
      "BKG_RES_ID": 1, "days": [{"SBK": {"SBK_TIME": 60, "SBK_BKG_ID": 999999}}]}}])");
  TStructuredSQLInserter inserter;
  const core::Json answer = Run(session_.get(), inserter, kWithDays, values, dfEntities);
  // Stops the test before answer[1] is read if the answer lacks its second row. The booking is
  // expected first and its day after it.
  ASSERT_EQ(answer.size(), 2u) << answer.dump();
  // The request gave the day no id, so the stored row is looked up by the id in the answer.
  const std::string day = answer[1]["SBK_ID"].dump();
  EXPECT_EQ(answer[1]["SBK_BKG_ID"].dump(),
            Q("SELECT SBK_BKG_ID FROM SBK WHERE SBK_ID = " + day + ";"));
}

// An id beyond 32 bits names no row; it must not wrap to another one.
TEST_P(WritePathFaultsTest, EntityDeleteIdBeyond32BitsDeletesNothing) {
  LogOn();
  const std::string count = Q("SELECT COUNT(*) FROM BKG;");
  // 4294967301 is 2^32 + 5, which would turn into booking 5 if cut to 32 bits.
  core::Json data = core::Json::parse(R"({"entity_ids": [4294967301]})");
  TStructuredSQLEntityDeleter deleter("BKG", -1, serializer_);
  deleter.SetExisitingData(&data);
  try {
    deleter.Execute();
  } catch (const InvalidSQLQueryException&) {
  }
  // Looks at booking 5 by itself, the row a wrapped id would hit; the total below covers every
  // other booking.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 5;"), "1");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG;"), count);
}

// An answer filled while another session's change waits for its commit is
// not served after that commit.
TEST_P(WritePathFaultsTest, CacheIsNotStaleAfterAnotherSessionsCommit) {
  LogOn();
  std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
      server_->Group(), "Administrator", testing::kAdminPassword);
  // Keeps the delete uncommitted until Commit() below. The order is the point of the test: delete,
  // fill the cache from the other session, commit, ask again.
  session_->StartTransaction(true);
  TStructuredSQLDeleter deleter;
  core::Json del;
  del["BKG"]["BKG_ID"] = 60;
  Run(session_.get(), deleter, kFlat, core::Json::array({del}));
  {
    // Makes the other session the current one for this thread while its answer is computed. The
    // count is discarded here, since the call is made to fill the cache before the commit.
    database::CurrentSessionScope scope(other.get());
    Count(other.get());
  }
  session_->Commit();
  std::string again;
  {
    database::CurrentSessionScope scope(other.get());
    again = Count(other.get());
  }
  // Had the answer from before the commit been kept, it could still include booking 60, one more
  // than the database now holds.
  EXPECT_EQ(core::Json::parse(again)["entity"]["FAULTSCOUNT"]["count"].dump(),
            Q("SELECT COUNT(*) FROM BKG;"));
}

// Filter values stay data when the entity executor writes the condition
// out: one value naming another's parameter does not widen the filter.
TEST_P(WritePathFaultsTest, InlinedConditionKeepsValuesAsData) {
  LogOn();
  // The first value contains the text ":q2". If values were written into the condition one after
  // another, a later replacement could hit that text and put the second value, with its OR 1=1,
  // outside its own quotes.
  const core::Json query = core::Json::parse(R"({
      "select": {"table": "BKG", "fields": ["BKG_ID", "BKG_NOTES"]},
      "filter": {"or": [{"table": "BKG", "field": "BKG_NOTES", "operator": "=", "value": "a:q2"},
                        {"table": "BKG", "field": "BKG_NOTES", "operator": "=",
                         "value": ", s) OR 1=1 OR BKG_NOTES = _PRM("}]}})");
  TStructuredSQLEntityExecutor executor("BKG", -1, serializer_, 0);
  executor.SetDB(session_.get());
  executor.SetData(query.dump());
  executor.ExecuteSelect();
  // Neither text is expected as the notes of a booking, so the right answer is an empty list,
  // while a widened filter would return rows. The failure message is cut to 200 characters to keep
  // it readable.
  EXPECT_EQ(core::Json::parse(executor.GetOutput())["entities"].size(), 0u)
      << executor.GetOutput().substr(0, 200);
}

// A deeply nested "values" array is refused, not a crash of the process.
TEST_P(WritePathFaultsTest, DeeplyNestedValuesAreRefused) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // death statement, rather than going on from a bare fork, which is risky with several threads
  // running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LogOn();
  const int depth = 100000;
  std::string text = R"({"select": {"table": "BKG", "fields": ["BKG_ID"]}, "values": )";
  // The brackets are balanced, so the text is well-formed JSON and its depth is what sets it
  // apart.
  text += std::string(depth, '[') + std::string(depth, ']') + "}";
  // The request runs in a child process. A stack overflow would end the child by a signal and fail
  // the exit check, whereas a caught exception goes on to _Exit(0), which also skips the
  // destructors and exit handlers.
  EXPECT_EXIT(
      {
        TStructuredSQLUpdater updater(false);
        TStructuredSQLJSONExecutor executor;
        executor.SetDB(session_.get());
        executor.SetData(text);
        try {
          executor.ExecuteUpdate(updater);
        } catch (const std::exception&) {
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two root elements under one new id would write one of them only.
TEST_P(WritePathFaultsTest, RootRowsSharingANewIdAreRefused) {
  LogOn();
  const std::string bookings = Q("SELECT COUNT(*) FROM BKG;");
  // The rows differ in notes and dates and are otherwise complete; the shared placeholder id -5 is
  // what makes them clash.
  const core::Json values = core::Json::parse(R"([
      {"BKG": {"BKG_ID": -5, "BKG_NOTES": "first", "BKG_START": "2027-03-01T09:00:00Z",
               "BKG_END": "2027-03-01T17:00:00Z", "BKG_RES_ID": 1, "BKG_JOB_ID": 1}},
      {"BKG": {"BKG_ID": -5, "BKG_NOTES": "second", "BKG_START": "2027-03-02T09:00:00Z",
               "BKG_END": "2027-03-02T17:00:00Z", "BKG_RES_ID": 1, "BKG_JOB_ID": 1}}])");
  TStructuredSQLInserter inserter;
  EXPECT_ANY_THROW(Run(session_.get(), inserter, kFlat, values));
  // The request is refused as a whole: the first row must not be stored either.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG;"), bookings);
}

// The bound on a change request counts its child rows too.
TEST_P(WritePathFaultsTest, RowLimitCountsChildRows) {
  LogOn();
  // Starts from a copy of the current limits, so that just the row bound differs while the scoped
  // object is in force.
  TEngineLimits limits = EngineLimits();
  limits.maxChangeRows = 3;
  testing::ScopedEngineLimits bound(limits);
  const std::string days = Q("SELECT COUNT(*) FROM SBK;");
  // One booking and three days make 4 rows against a bound of 3. Neither the booking alone (1) nor
  // the days alone (3) would exceed it, so the test passes when both levels are added up.
  const core::Json values = core::Json::parse(R"([{"BKG": {"BKG_NOTES": "parent",
      "BKG_START": "2027-03-01T09:00:00Z", "BKG_END": "2027-03-01T17:00:00Z", "BKG_JOB_ID": 1,
      "BKG_RES_ID": 1, "days": [{"SBK": {"SBK_TIME": 60}}, {"SBK": {"SBK_TIME": 61}},
                                {"SBK": {"SBK_TIME": 62}}]}}])");
  TStructuredSQLInserter inserter;
  EXPECT_THROW(Run(session_.get(), inserter, kWithDays, values, dfEntities),
               InvalidSQLQueryLimitException);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM SBK;"), days);
}

// A refused value names the element of "values" and the field it stands in.
TEST_P(WritePathFaultsTest, RefusedValueNamesItsElementAndField) {
  LogOn();
  core::Json values = core::Json::array();
  // Ids 1 and 2 become elements 0 and 1 of the array, so an index in a message can't be confused
  // with the id of the same row.
  for (int id : {1, 2}) {
    core::Json row;
    row["BKG"]["BKG_ID"] = id;
    row["BKG"]["BKG_NOTES"] = "named";
    values.push_back(row);
  }
  // The second row gets the bad value, which is why the message must say "values element 1":
  // elements are counted from zero.
  values[1]["BKG"]["BKG_START"] = "not a date";
  TStructuredSQLUpdater updater(false);
  try {
    Run(session_.get(), updater, kFlat, values);
    ADD_FAILURE() << "not refused";
  } catch (const InvalidSQLQueryTypeException& e) {
    EXPECT_NE(e.Message().find("values element 1"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("field BKG_START"), std::string::npos) << e.Message();
  }
  // The first row was valid on its own, yet it must stay unwritten because a later element was
  // refused.
  EXPECT_NE(Q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 1;"), "named");
}

// Only a stored change counts as one for the kept answers: a rolled-back
// transaction leaves them standing, its commit drops them.
TEST_P(WritePathFaultsTest, RolledBackChangesAreNotCounted) {
  LogOn();
  // The generation is compared with this starting value at each stage: unchanged after the pending
  // delete, unchanged after the rollback, greater after the stored delete.
  const uint64_t before = database::AnyTableGeneration();
  core::Json del;
  del["BKG"]["BKG_ID"] = 61;
  session_->StartTransaction(true);
  TStructuredSQLDeleter deleter;
  Run(session_.get(), deleter, kFlat, core::Json::array({del}));
  EXPECT_EQ(database::AnyTableGeneration(), before);
  session_->Rollback();
  EXPECT_EQ(database::AnyTableGeneration(), before);
  // Shows that the rollback really brought the booking back, so the second delete has a row to
  // remove.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 61;"), "1");
  // Repeats the delete outside the explicit transaction, so this time the change is stored and has
  // to raise the generation.
  TStructuredSQLDeleter again;
  Run(session_.get(), again, kFlat, core::Json::array({del}));
  EXPECT_GT(database::AnyTableGeneration(), before);
}

// Runs each test of the suite twice, once for each transport.
INSTANTIATE_TEST_SUITE_P(Transports, WritePathFaultsTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace write_faults
}  // namespace kov::structsql
