// The entity executor and its output cache over the stand-in server: a
// cacheable entity kind is read once per user and query, and read again
// once a table changed; the entity updaters change bookings through the
// entity framework with their version checks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "appclient/connection/connection_settings.h"
#include "appclient/driver/dist_database.h"
#include "core/json/json.h"
#include "database/changes/data_event.h"
#include "database/changes/table_generations.h"
#include "database/thread_state.h"
#include "entity/base/entity_class.h"
#include "entity/contract/entity_errors.h"
#include "entity/impl/entity_impl.h"
#include "entity/impl/table_entity.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"
#include "structsql/entities/entity_manager.h"
#include "structsql/entities/entity_updaters.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/entity_executor.h"
#include "structsql/executor/entity_output_cache.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

// A cacheable entity kind without a table: the number of bookings the user
// sees, counting how often it was read.
class TBookingCountEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(TBookingCountEntity)
 public:
  static std::atomic<int> Reads;
  bool refreshFromRepository() override {
    ++Reads;
    count_ = entity::TEntityList::findTableEntities("BKG", "1=1", nullptr, core::q3oAsc, false,
                                                    nullptr)->getCount();
    return true;
  }
  nlohmann::ordered_json getJsonAsSuperObject() override {
    core::Json json;
    json["BOOKINGCOUNT"]["count"] = count_;
    return json;
  }
  std::string getJson() override { return entity::WriteJsonText(getJsonAsSuperObject()); }
  void setJson(const std::string&) override {}
  bool IsCacheable() override { return true; }
  std::string GetCacheKey(int32_t) override { return "all"; }

 private:
  int32_t count_ = 0;
};

std::atomic<int> TBookingCountEntity::Reads{0};

const entity::TEntityClass& TBookingCountEntity::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TBookingCountEntity>(
      "TBookingCountEntity", TEntityImpl::StaticClass(), [](auto&) {});
  return cls;
}

// A job with its bookings as the dependent list "Bookings": storing the job
// stores the bookings the request changed.
class TJobWithBookings : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TJobWithBookings)
 public:
  TJobWithBookings() { FEntityTable = "JOB"; }
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance() {
    return CreateTableEntity<TJobWithBookings>("JOB", 0);
  }
  int32_t fillEntity(int32_t id) override {
    const int32_t changes = TTableEntity::fillEntity(id);
    bookings_ = entity::TEntityList::findTableEntities(
        "BKG", "BKG_JOB_ID = " + std::to_string(id), nullptr, core::q3oAsc, false, nullptr);
    FDependentEntities->clear();
    FDependentEntities->addEntity(bookings_);
    return changes;
  }
  std::shared_ptr<entity::IKovaniEntityCollection> Bookings() const { return bookings_; }

 private:
  std::shared_ptr<entity::IKovaniEntityCollection> bookings_;
};

const entity::TEntityClass& TJobWithBookings::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TJobWithBookings>(
      "TJobWithBookings", TTableEntity::StaticClass(),
      [](core::TPropertyTableBuilder<TJobWithBookings>& p) {
        p.Interface<entity::IKovaniEntityCollection>("Bookings", "IKovaniEntityCollection",
                                                     &TJobWithBookings::Bookings);
      });
  return cls;
}

// The job entity with its dependent list "Bookings" registered for a test.
struct JobWithBookingsRegistered {
  size_t classes = entity::EntityClassCount();
  JobWithBookingsRegistered() {
    entity::RegisterEntityClass("JOB", &TJobWithBookings::StaticClass());
    entity::RegisterEntityTable("JOB", "JOB");
    entity::RegisterEntityProperty("JOB", "Bookings");
  }
  ~JobWithBookingsRegistered() {
    entity::GetTableMappingRegistry().UnregisterEntityClass("JOB");
    entity::GetEntityMappingRegistry().UnregisterEntityName("JOB");
    entity::ReleaseEntityClassesFrom(classes);
  }
};

class EntityExecutorDemoTest : public testing::RestoringStructSqlDemoTest {
 protected:
  EntityExecutorDemoTest() {
    entity::RegisterEntityIdentifier("BOOKINGCOUNT", "TBookingCountEntity",
                                     &TBookingCountEntity::StaticClass());
    entity::RegisterEntityTable("BKG", "BKG");
    EntityOutputCache().Clear();
  }
  ~EntityExecutorDemoTest() override {
    entity::GetEntityMappingRegistry().UnregisterEntityName("BOOKINGCOUNT");
    entity::GetEntityMappingRegistry().UnregisterEntityName("BKG");
    EntityOutputCache().Clear();
  }

  std::string Select(const std::string& name, int id, const std::string& data = "{}") {
    TStructuredSQLEntityExecutor executor(name, id, serializer_, -1);
    executor.SetDB(session_.get());
    executor.SetData(data);
    executor.ExecuteSelect();
    return executor.GetOutput();
  }

  std::shared_ptr<entity::IEntityJsonSerializer> serializer_ =
      std::make_shared<entity::TEntityJsonSerializer>();
};

TEST_P(EntityExecutorDemoTest, CacheKeyNamesOnlyCacheableKindsWithoutATable) {
  LogOn();
  TStructuredSQLEntityManager manager;
  EXPECT_EQ(manager.GetCacheKey("BOOKINGCOUNT", -1), "BOOKINGCOUNT:all");
  EXPECT_EQ(manager.GetCacheKey("BOOKINGCOUNT", 3), "");
  EXPECT_EQ(manager.Find("BOOKINGCOUNT", 3), nullptr);
  EXPECT_EQ(manager.GetCacheKey("NOSUCHENTITY", -1), "");
}

// A list of entities by a request's condition is bounded as a query is: the
// rows the user reads beyond the engine's row bound are refused whole with
// the bound named, and a list within it is answered whole.
TEST_P(EntityExecutorDemoTest, AListBeyondTheRowBoundIsRefusedWhole) {
  const int own = std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 2;"));
  ASSERT_GT(own, 1);
  TEngineLimits limits = EngineLimits();
  limits.maxRows = own;
  const testing::ScopedEngineLimits bound(limits);
  LogOn();
  try {
    Select("BKG", 0);
    ADD_FAILURE() << "every booking was listed";
  } catch (const InvalidSQLQueryLimitException& e) {
    EXPECT_NE(e.Message().find("at most " + std::to_string(own)), std::string::npos)
        << e.Message();
  }
  // jsmith reads only his own bookings: exactly as many as the bound.
  LogOn("jsmith", testing::kUserPassword);
  const core::Json answer = core::Json::parse(Select("BKG", 0));
  EXPECT_EQ(answer.at("entities").size(), static_cast<size_t>(own));
}

// Every id of 1 or more names one record, record 1 among them; only an id
// below 1 asks for the list.
TEST_P(EntityExecutorDemoTest, AnIdOfOneOrMoreNamesOneRecordAndBelowOneTheList) {
  LogOn();
  const size_t all = static_cast<size_t>(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG;")));
  const struct {
    int id;
    bool list;
  } cases[] = {{1, false}, {2, false}, {5, false}, {0, true}, {-1, true}};
  for (const auto& c : cases) {
    const core::Json answer = core::Json::parse(Select("BKG", c.id));
    if (c.list) {
      ASSERT_TRUE(answer.contains("entities")) << c.id << ": " << answer.dump().substr(0, 200);
      EXPECT_EQ(answer.at("entities").size(), all) << c.id;
      EXPECT_FALSE(answer.contains("entity")) << c.id;
    } else {
      ASSERT_TRUE(answer.contains("entity")) << c.id << ": " << answer.dump().substr(0, 200);
      EXPECT_EQ(answer.at("entity").at("BKG").at("BKG_ID").get<int>(), c.id);
      EXPECT_FALSE(answer.contains("entities")) << c.id;
    }
  }
}

TEST_P(EntityExecutorDemoTest, SecondRequestIsAHitUntilATableChanges) {
  LogOn();
  const int reads = TBookingCountEntity::Reads.load();
  const std::string first = Select("BOOKINGCOUNT", -1);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 1);
  EXPECT_EQ(core::Json::parse(first)["entity"]["BOOKINGCOUNT"]["count"].dump(),
            Sqlite3("SELECT COUNT(*) FROM BKG;"));
  EXPECT_EQ(Select("BOOKINGCOUNT", -1), first);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 1);
  // Another query is another answer.
  Select("BOOKINGCOUNT", -1, R"({"other": 1})");
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 2);
  // A deleted booking changes the table the entity read.
  TStructuredSQLEntityDeleter deleter("BKG", 60, serializer_);
  deleter.Execute();
  const std::string after = Select("BOOKINGCOUNT", -1);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 3);
  EXPECT_NE(after, first);
}

TEST_P(EntityExecutorDemoTest, AnotherUserIsNotAnsweredFromTheFirstUsersEntry) {
  LogOn();
  const std::string admin = Select("BOOKINGCOUNT", -1);
  const int reads = TBookingCountEntity::Reads.load();
  LogOn("jsmith", testing::kUserPassword);
  const std::string own = Select("BOOKINGCOUNT", -1);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 1);
  EXPECT_NE(own, admin);
}

// The key holds the rights the session knows, not only the user: a second
// session with the same rights is a hit, and after the server takes a role
// from the user (seen at the next logon) the answer is read again.
TEST_P(EntityExecutorDemoTest, ChangedRightsAreNotAnsweredFromTheOldEntry) {
  LogOn("jsmith", testing::kUserPassword);
  const std::string own = Select("BOOKINGCOUNT", -1);
  const int reads = TBookingCountEntity::Reads.load();
  LogOn("jsmith", testing::kUserPassword);
  EXPECT_EQ(Select("BOOKINGCOUNT", -1), own);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads);
  // Written behind the server's back: no data event drops the cache.
  Sqlite3Write("DELETE FROM URL WHERE URL_USR_ID = 3 AND URL_ROL_ID = 3;");
  LogOn("jsmith", testing::kUserPassword);
  const std::string widened = Select("BOOKINGCOUNT", -1);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 1);
  EXPECT_NE(widened, own);
}

TEST_P(EntityExecutorDemoTest, EntityUpdaterChecksTheVersion) {
  LogOn();
  const int stored = std::stoi(Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 4;"));
  const std::string notes = Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 4;");
  TStructuredSQLEntityUpdater stale("BKG", 4, serializer_, true);
  core::Json body;
  body["BKG"]["BKG_CHANGE_COUNT"] = stored + 1;
  body["BKG"]["BKG_NOTES"] = "entity edit";
  stale.SetUpdateData(&body);
  try {
    stale.Execute();
    FAIL() << "a stale entity was stored";
  } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
    EXPECT_STREQ(e.what(), "entity version is not up to date");
  }
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 4;"), notes);
  body["BKG"]["BKG_CHANGE_COUNT"] = stored;
  TStructuredSQLEntityUpdater current("BKG", 4, serializer_, true);
  current.SetUpdateData(&body);
  const core::Json answer = current.Execute();
  EXPECT_TRUE(answer.contains("entity")) << answer.dump();
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 4;"), "entity edit");
}

// A list the entity takes neither as a dependent nor as its own is refused
// by name, with nothing stored, wherever the attributes stand.
TEST_P(EntityExecutorDemoTest, ListsTheEntityDoesNotTakeAreRefusedByName) {
  LogOn();
  const std::string stored = Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 4;");
  const std::string row = "SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 4;";
  const std::string before = Sqlite3(row);
  const std::string attributes =
      R"({"BKG_CHANGE_COUNT": )" + stored + R"(, "BKG_NOTES": "from a list request", )";
  const std::pair<std::string, const char*> cases[] = {
      {R"({"BKG": )" + attributes + R"("fields": ["BKG_NOTES"]}})", "fields"},
      {R"({"entity": {"BKG": )" + attributes + R"("values": [{"BKG_NOTES": "x"}]}}})", "values"},
      {R"({"entity": {"BKG": )" + attributes + R"("Fields": []}}})", "Fields"}};
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    TStructuredSQLEntityUpdater updater("BKG", 4, serializer_, true);
    updater.SetUpdateData(&body);
    try {
      updater.Execute();
      ADD_FAILURE() << "the list was left out and the store reported success";
    } catch (const InvalidSQLQueryEntityWrongFormat& e) {
      EXPECT_EQ(e.Message(),
                std::string("The list \"") + key + "\" of the entity BKG cannot be updated");
    }
    EXPECT_EQ(Sqlite3(row), before);
  }
}

// A dependent list is applied wherever the request places it: among the
// attributes or beside them, with the entity wrapped in "entity" or not.
TEST_P(EntityExecutorDemoTest, ADependentListIsAppliedInTheWrappedAndThePlainForm) {
  LogOn();
  const JobWithBookingsRegistered registered;
  const std::string job = Sqlite3(
      "SELECT BKG_JOB_ID FROM BKG WHERE BKG_JOB_ID > 0 GROUP BY BKG_JOB_ID HAVING COUNT(*) > 1 "
      "ORDER BY BKG_JOB_ID LIMIT 1;");
  ASSERT_FALSE(job.empty());
  const std::string first = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_JOB_ID = " + job + ";");
  const std::string others = "SELECT group_concat(coalesce(BKG_NOTES, ''), '|') FROM (SELECT "
                             "BKG_NOTES FROM BKG WHERE BKG_JOB_ID = " + job +
                             " AND BKG_ID <> " + first + " ORDER BY BKG_ID);";
  const std::string untouched = Sqlite3(others);
  auto list = [&](const std::string& note) {
    return R"("Bookings": [{"entity_id": )" + first + R"(, "entity": {"BKG": {"BKG_NOTES": ")" +
           note + R"("}}}])";
  };
  const std::pair<std::string, const char*> cases[] = {
      {R"({"JOB": {)" + list("plain") + "}}", "plain"},
      {R"({"entity": {"JOB": {)" + list("wrapped") + "}}}", "wrapped"},
      {R"({"JOB": {}, )" + list("beside") + "}", "beside"},
      {R"({"entity": {"JOB": {}}, )" + list("beside entity") + "}", "beside entity"}};
  for (const auto& [text, note] : cases) {
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    TStructuredSQLEntityUpdater updater("JOB", std::stoi(job), serializer_, false);
    updater.SetUpdateData(&body);
    const core::Json answer = updater.Execute();
    EXPECT_TRUE(answer.contains("entity")) << answer.dump();
    EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + first + ";"), note);
    EXPECT_EQ(Sqlite3(others), untouched);
  }
}

// A request naming an attribute the entity does not have is refused with
// the name, nothing stored: a link's name alone ("RES", "JOB") is no
// attribute either, and must not be walked as a linked value.
TEST_P(EntityExecutorDemoTest, AnUnknownAttributeIsRefusedByName) {
  LogOn();
  const std::string row = "SELECT BKG_NOTES, BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 4;";
  const std::string before = Sqlite3(row);
  for (const char* name : {"RES", "JOB", "NO_SUCH_COLUMN"}) {
    for (const char* form : {R"({"BKG": {"BKG_NOTES": "x", "<name>": 1}})",
                             R"({"entity": {"BKG": {"<name>": 1, "BKG_NOTES": "x"}}})"}) {
      std::string text = form;
      text.replace(text.find("<name>"), 6, name);
      SCOPED_TRACE(text);
      core::Json body = core::Json::parse(text);
      TStructuredSQLEntityUpdater updater("BKG", 4, serializer_, false);
      updater.SetUpdateData(&body);
      try {
        updater.Execute();
        ADD_FAILURE() << "an unknown attribute was taken";
      } catch (const entity::EAttributeNotFound& e) {
        EXPECT_EQ(e.Message(), std::string("Attribute not found: ") + name);
      }
      EXPECT_EQ(Sqlite3(row), before);
    }
  }
}

// A request either applies the lists it carries or is refused: a list put
// ahead of the entity's table, a list beside the entity that the entity
// does not take, and the same list given twice with different contents
// never end in a success that left them out.
TEST_P(EntityExecutorDemoTest, ListsBesideTheEntityAreAppliedOrRefusedNeverLeftOut) {
  LogOn();
  const JobWithBookingsRegistered registered;
  const std::string job = Sqlite3(
      "SELECT BKG_JOB_ID FROM BKG WHERE BKG_JOB_ID > 0 GROUP BY BKG_JOB_ID HAVING COUNT(*) > 1 "
      "ORDER BY BKG_JOB_ID LIMIT 1;");
  ASSERT_FALSE(job.empty());
  const std::string first = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_JOB_ID = " + job + ";");
  const std::string notes = "SELECT coalesce(BKG_NOTES, '') FROM BKG WHERE BKG_ID = " + first + ";";
  const std::string descr = "SELECT coalesce(JOB_DESCR, '') FROM JOB WHERE JOB_ID = " + job + ";";
  const std::string stranger =
      Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_JOB_ID <> " + job + ";");
  auto list = [&](const std::string& name, const std::string& note,
                  const std::string& id = std::string()) {
    return "\"" + name + R"(": [{"entity_id": )" + (id.empty() ? first : id) +
           R"(, "entity": {"BKG": {"BKG_NOTES": ")" + note + R"("}}}])";
  };
  const struct {
    std::string text;
    const char* note;  // the booking's notes if the request is applied
    const char* descr;  // the job's description if the request is applied
    bool mayApply;      // false: only a refusal is right
  } cases[] = {
      {"{" + list("Bookings", "list first") + R"(, "JOB": {"JOB_DESCR": "after a list"}})",
       "list first", "after a list", true},
      {R"({"entity": {)" + list("Bookings", "wrapped list first") +
           R"(, "JOB": {"JOB_DESCR": "wrapped after a list"}}})",
       "wrapped list first", "wrapped after a list", true},
      {R"({"JOB": {"JOB_DESCR": "unknown beside"}, )" + list("Nonsense", "unknown") + "}",
       "", "", false},
      {R"({"entity": {"JOB": {"JOB_DESCR": "unknown beside entity"}}, )" +
           list("Nonsense", "unknown") + "}",
       "", "", false},
      {R"({"entity": {"JOB": {"JOB_DESCR": "twice", )" + list("Bookings", "inside") + "}}, " +
           list("Bookings", "outside") + "}",
       "", "", false},
      // A booking of another job is no member of this job's list.
      {R"({"JOB": {"JOB_DESCR": "stranger"}, )" + list("Bookings", "stranger", stranger) + "}",
       "", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string notesBefore = Sqlite3(notes), descrBefore = Sqlite3(descr);
    core::Json body = core::Json::parse(c.text);
    TStructuredSQLEntityUpdater updater("JOB", std::stoi(job), serializer_, false);
    updater.SetUpdateData(&body);
    bool refused = false;
    try {
      updater.Execute();
    } catch (const std::exception&) {
      refused = true;
    }
    if (refused) {
      EXPECT_EQ(Sqlite3(notes), notesBefore);
      EXPECT_EQ(Sqlite3(descr), descrBefore);
    } else {
      EXPECT_TRUE(c.mayApply) << "the request succeeded and left out part of it: notes '"
                              << Sqlite3(notes) << "', description '" << Sqlite3(descr) << "'";
      if (c.mayApply) {
        EXPECT_EQ(Sqlite3(notes), c.note);
        EXPECT_EQ(Sqlite3(descr), c.descr);
      }
    }
  }
}

// What a job request carries that nothing would apply is refused by name
// before anything is stored: a list element that is no entity or names no
// booking of the job, a new element without a name, an object beside the
// job, a list given twice, and a request without the job's own member.
TEST_P(EntityExecutorDemoTest, WhatNothingWouldApplyIsRefusedByName) {
  LogOn();
  const JobWithBookingsRegistered registered;
  const std::string job = Sqlite3(
      "SELECT BKG_JOB_ID FROM BKG WHERE BKG_JOB_ID > 0 GROUP BY BKG_JOB_ID HAVING COUNT(*) > 1 "
      "ORDER BY BKG_JOB_ID LIMIT 1;");
  ASSERT_FALSE(job.empty());
  const std::string first = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_JOB_ID = " + job + ";");
  const std::string rows =
      "SELECT group_concat(coalesce(BKG_NOTES, ''), '|') FROM BKG WHERE "
      "BKG_JOB_ID = " +
      job + "; SELECT JOB_DESCR FROM JOB WHERE JOB_ID = " + job + ";";
  const std::string booking =
      R"({"entity_id": )" + first + R"(, "entity": {"BKG": {"BKG_NOTES": "changed"}}})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"JOB": {"JOB_DESCR": "x", "Bookings": [)" + booking + R"(, 7]}})",
       "A list element is not an entity: 7"},
      {R"({"JOB": {"Bookings": [)" + booking + R"(, {"entity_id": 2147483647, "entity": {}}]}})",
       "The list holds no entity with the id 2147483647"},
      {R"({"JOB": {"Bookings": [)" + booking + R"(, {"entity": {"BKG_NOTES": "new"}}]}})",
       "Cannot find entity to update"},
      {R"({"JOB": {"JOB_DESCR": "x"}, "BKG": {"BKG_NOTES": "left out"}})",
       "The member \"BKG\" beside the entity JOB cannot be updated"},
      {R"({"entity": {"JOB": {"JOB_DESCR": "x"}}, "entity_id": )" + job +
           R"(, "BKG": {"BKG_NOTES": "left out"}})",
       "The member \"BKG\" beside the entity JOB cannot be updated"},
      {R"({"JOB": {"JOB_DESCR": "x", "Bookings": [)" + booking + R"(]}, "Bookings": []})",
       "The list \"Bookings\" of the entity JOB is given twice"},
      {R"({"Bookings": [)" + booking + "]}", "Cannot find entity to update"}};
  const std::string before = Sqlite3(rows);
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    TStructuredSQLEntityUpdater updater("JOB", std::stoi(job), serializer_, false);
    updater.SetUpdateData(&body);
    try {
      updater.Execute();
      ADD_FAILURE() << "the request was stored";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(Sqlite3(rows), before);
  }
}

// A dotted name is a linked value: a link and the column it reaches. One
// whose link or column the entity does not have is no attribute, and a
// change request naming it is refused, nothing stored, never taken in
// silence (the limited user, on its own booking).
TEST_P(EntityExecutorDemoTest, AnUnknownDottedAttributeIsRefused) {
  LogOn("jsmith", testing::kUserPassword);
  const std::string row = "SELECT coalesce(BKG_NOTES, '-') FROM BKG WHERE BKG_ID = 9;";
  ASSERT_EQ(Sqlite3(row), "-");
  for (const char* name : {"RES.NO_SUCH_COLUMN", "NO_SUCH_LINK.RES_NAME", "RES.", ".RES",
                           "BKG_NOTES.RES_NAME", "RES.JOB.NO_SUCH_COLUMN"}) {
    const std::string text =
        std::string(R"({"BKG": {"BKG_NOTES": "dotted", ")") + name + R"(": 1}})";
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    TStructuredSQLEntityUpdater updater("BKG", 9, serializer_, false);
    updater.SetUpdateData(&body);
    std::string error = "none";
    try {
      updater.Execute();
    } catch (const Exception& e) {
      error = e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(name), std::string::npos) << "refusal: " << error;
    EXPECT_EQ(Sqlite3(row), "-") << "the request was stored without the value it named";
    Sqlite3Write("UPDATE BKG SET BKG_NOTES = NULL WHERE BKG_ID = 9");
  }
}

// A linked value the entity does have, through one link or several, by
// the linked table's code or the link's name, ending on a column or a
// calculated field: it is read through the link, and a change request
// naming it is refused by name rather than stored without it.
TEST_P(EntityExecutorDemoTest, AKnownLinkedValueIsReadButNeverTakenAsAChange) {
  LogOn("jsmith", testing::kUserPassword);
  const std::string row = "SELECT coalesce(BKG_NOTES, '-') FROM BKG WHERE BKG_ID = 9;";
  ASSERT_EQ(Sqlite3(row), "-");
  TStructuredSQLEntityManager manager;
  std::shared_ptr<entity::IKovaniEntity> booking = manager.Find("BKG", 9);
  ASSERT_NE(booking, nullptr);
  const std::string grade = Sqlite3(
      "SELECT GRD_DESCR FROM BKG JOIN RES ON RES_ID = BKG_RES_ID "
      "JOIN GRD ON GRD_ID = RES_GRD_ID WHERE BKG_ID = 9;");
  const std::string client = Sqlite3(
      "SELECT CLT_DESCR FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID "
      "JOIN CLT ON CLT_ID = JOB_CLT_ID WHERE BKG_ID = 9;");
  ASSERT_FALSE(grade.empty());
  ASSERT_FALSE(client.empty());
  EXPECT_EQ(booking->getAttributeValue("Resource.Grade.GRD_DESCR").AsString(), grade);
  EXPECT_EQ(booking->getAttributeValue("JOB.Client.CLT_DESCR").AsString(), client);
  for (const char* name : {"RES.RES_DESCR", "Resource.RES_DESCR", "RES.Grade.GRD_DESCR",
                           "JOB.Client.CLT_DESCR", "RES.CurrGrade"}) {
    const std::string text =
        std::string(R"({"BKG": {"BKG_NOTES": "linked", ")") + name + R"(": "x"}})";
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    TStructuredSQLEntityUpdater updater("BKG", 9, serializer_, false);
    updater.SetUpdateData(&body);
    try {
      updater.Execute();
      ADD_FAILURE() << "a linked value was taken as a change";
    } catch (const entity::EOperationNotPermitted& e) {
      EXPECT_EQ(e.Message(), std::string("The linked value \"") + name +
                                 "\" of the entity BKG cannot be updated");
    }
    EXPECT_EQ(Sqlite3(row), "-") << "the request was stored without the value it named";
  }
}

TEST_P(EntityExecutorDemoTest, EntityRequestsWithoutValidIdsAreRefused) {
  LogOn();
  core::Json array = core::Json::parse(R"([{"entity_id": 0, "entity": {"BKG": {}}}])");
  TStructuredSQLEntityUpdater updater("BKG", -1, serializer_, false);
  updater.SetUpdateData(&array);
  EXPECT_THROW(updater.Execute(), InvalidSQLQueryNotValidEntityId);
  core::Json missing = core::Json::parse(R"([{"entity_id": 4, "entity": {"BKG": {}}},
                                             {"entity_id": 999999, "entity": {"BKG": {}}}])");
  updater.SetUpdateData(&missing);
  EXPECT_THROW(updater.Execute(), InvalidSQLQueryEntityNotFound);
  TStructuredSQLEntityDeleter deleter("BKG", -1, serializer_);
  EXPECT_THROW(deleter.Execute(), InvalidSQLQueryEntityWrongFormat);
  core::Json notArray = core::Json::parse(R"({"entity_ids": "5"})");
  deleter.SetExisitingData(&notArray);
  EXPECT_EQ(deleter.Execute(), core::Json::object());
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 5;"), "1");
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityExecutorDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

// Sessions that open a notification socket: another client's commit with
// data events reaches this process, and the cache cannot tell which tables
// it wrote.
class EntityCacheNotificationTest : public testing::StructSqlDemoTest {
 protected:
  EntityCacheNotificationTest() : StructSqlDemoTest(true) {
    appclient::TConnectionSettings settings = appclient::ConnectionSettings();
    settings.UseNotification = true;
    appclient::SetConnectionSettings(settings);
    entity::RegisterEntityIdentifier("BOOKINGCOUNT", "TBookingCountEntity",
                                     &TBookingCountEntity::StaticClass());
    EntityOutputCache().Clear();
  }
  ~EntityCacheNotificationTest() override {
    entity::GetEntityMappingRegistry().UnregisterEntityName("BOOKINGCOUNT");
    EntityOutputCache().Clear();
  }
  int Count() {
    TStructuredSQLEntityExecutor executor("BOOKINGCOUNT", -1, serializer_, -1);
    executor.SetDB(session_.get());
    executor.SetData("{}");
    executor.ExecuteSelect();
    return core::Json::parse(executor.GetOutput())["entity"]["BOOKINGCOUNT"]["count"].get<int>();
  }
  std::shared_ptr<entity::IEntityJsonSerializer> serializer_ =
      std::make_shared<entity::TEntityJsonSerializer>();
};

TEST_P(EntityCacheNotificationTest, AnotherClientsCommitWithDataEventsExpiresTheCache) {
  LogOn();
  ASSERT_NE(dynamic_cast<appclient::Tq3DistDatabase&>(*session_).NotificationSocket(), nullptr);
  const int before = Count();
  const int reads = TBookingCountEntity::Reads.load();
  // A change this process does not make and the server does not push (no
  // data events: the sqlite3 CLI stands for another program) is not seen.
  Sqlite3Write("DELETE FROM BKG WHERE BKG_ID = 61;");
  EXPECT_EQ(Count(), before);
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads);
  // Another client commits with a data event: the server pushes it here.
  const uint64_t generation = database::AnyTableGeneration();
  {
    std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
        server_->Group(), "jsmith", testing::kUserPassword);
    auto current = database::MakeCurrent(*other);
    other->StartTransaction(false);
    other->addDataEvent(database::TKODataEvent("Bookings changed", "bookings_changed", "{}"));
    other->Commit();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (database::AnyTableGeneration() == generation &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(database::AnyTableGeneration(), generation) << "no data event arrived";
  EXPECT_EQ(std::to_string(Count()), Sqlite3("SELECT COUNT(*) FROM BKG;"));
  EXPECT_EQ(TBookingCountEntity::Reads.load(), reads + 1);
}

// The in-process link has no sockets: only a server over TCP pushes.
INSTANTIATE_TEST_SUITE_P(Transports, EntityCacheNotificationTest,
                         ::testing::Values(testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
