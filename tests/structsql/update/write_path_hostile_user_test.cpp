// A user with limited rights (jsmith: his own bookings only, no e-mail
// column of resources) sends hostile change requests through the JSON and
// entity updaters to the stand-in server over the demonstration database,
// in process and over TCP; the sqlite3 CLI reads what the server holds.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <typeinfo>
#include <memory>
#include <string>

#include "core/json/json.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/registry/entity_registries.h"
#include "platform/exception.h"
#include "entity/base/entity_class.h"
#include "entity/impl/entity_impl.h"
#include "entity/json/json_writer.h"
#include "structsql/entities/entity_updaters.h"
#include "structsql/executor/entity_executor.h"
#include "structsql/executor/entity_output_cache.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace hostile_user {

const core::Json kFlat = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_START", "BKG_END",
                             "BKG_RES_ID", "BKG_JOB_ID"]})");
const core::Json kDays = core::Json::parse(R"({
  "table": "SBK", "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME", "SBK_BKG_ID"]})");
const core::Json kWithDays = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_RES_ID"],
  "tables": [{"table": "SBK", "linkProperty": "days", "join": "left",
              "fields": ["SBK_ID", "SBK_CHANGE_COUNT", "SBK_TIME", "SBK_BKG_ID"]}]})");
const core::Json kWithResource = core::Json::parse(R"({
  "table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES", "BKG_RES_ID"],
  "tables": [{"table": "RES", "linkProperty": "resource", "join": "left",
              "fields": ["RES_ID", "RES_CHANGE_COUNT", "RES_DESCR", "RES_EMAIL"]}]})");

constexpr int kNoSuchBooking = 987654;

// A cacheable entity kind that answers whatever the request names.
class EchoEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(EchoEntity)
 public:
  bool refreshFromRepository() override { return true; }
  nlohmann::ordered_json getJsonAsSuperObject() override {
    core::Json json;
    json["HOSTILEECHO"]["ok"] = true;
    return json;
  }
  std::string getJson() override { return entity::WriteJsonText(getJsonAsSuperObject()); }
  void setJson(const std::string&) override {}
  bool IsCacheable() override { return true; }
  std::string GetCacheKey(int32_t) override { return "all"; }
};

const entity::TEntityClass& EchoEntity::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<EchoEntity>(
      "HostileEchoEntity", TEntityImpl::StaticClass(), [](auto&) {});
  return cls;
}

class WritePathHostileUserTest : public testing::RestoringStructSqlDemoTest {
 protected:
  WritePathHostileUserTest() {
    entity::RegisterEntityTable("BKG", "BKG");
    entity::RegisterEntityIdentifier("HOSTILEECHO", "HostileEchoEntity", &EchoEntity::StaticClass());
    EntityOutputCache().Clear();
  }
  ~WritePathHostileUserTest() override {
    entity::GetEntityMappingRegistry().UnregisterEntityName("BKG");
    entity::GetEntityMappingRegistry().UnregisterEntityName("HOSTILEECHO");
    EntityOutputCache().Clear();
  }
  std::string Q(const std::string& sql) const { return Sqlite3(sql); }
  // Everything a refused write could have touched.
  std::string State() const {
    return Q("SELECT COUNT(*), SUM(BKG_CHANGE_COUNT), GROUP_CONCAT(BKG_NOTES, '|'), "
             "GROUP_CONCAT(BKG_RES_ID, '|') FROM BKG;") +
           Q("SELECT COUNT(*), SUM(SBK_BKG_ID), SUM(SBK_TIME) FROM SBK;") +
           Q("SELECT GROUP_CONCAT(RES_EMAIL, '|'), SUM(RES_CHANGE_COUNT) FROM RES;");
  }
  // What the client is told, with the id it named taken out, so that the
  // answers for two ids can be compared.
  static std::string Outcome(const std::function<core::Json()>& run, int id) {
    std::string text;
    try {
      text = "answer " + run().dump();
    } catch (const Exception& e) {
      text = std::string(typeid(e).name()) + " " + e.Message();
    } catch (const std::exception& e) {
      text = std::string(typeid(e).name()) + " " + e.what();
    }
    // Whole numbers only: the id may be a digit of another number.
    const std::string named = std::to_string(id);
    const auto digit = [&text](size_t at) { return at < text.size() && std::isdigit(text[at]); };
    for (size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) {
      if ((at > 0 && digit(at - 1)) || digit(at + named.size())) continue;
      text.replace(at, named.size(), "<id>");
    }
    return text;
  }
};

// A row the user may not read must look exactly like a row that does not
// exist, whatever the request does with it, and nothing may be written.
TEST_P(WritePathHostileUserTest, HiddenRowsAnswerLikeRowsThatDoNotExist) {
  LogOn("jsmith", testing::kUserPassword);
  const int hidden = std::stoi(Q("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2;"));
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const struct {
    const char* what;
    std::function<core::Json(int)> run;
  } cases[] = {
      {"change by id",
       [&](int id) {
         core::Json row;
         row["BKG"] = {{"BKG_ID", id}, {"BKG_CHANGE_COUNT", 1}, {"BKG_NOTES", "probe"}};
         TStructuredSQLUpdater updater(false);
         return RunChange(session_.get(), updater, kFlat, core::Json::array({row}));
       }},
      {"delete by id",
       [&](int id) {
         core::Json row;
         row["BKG"] = {{"BKG_ID", id}};
         TStructuredSQLDeleter deleter;
         return RunChange(session_.get(), deleter, kFlat, core::Json::array({row}));
       }},
      {"new day naming the booking",
       [&](int id) {
         core::Json row;
         row["SBK"] = {{"SBK_TIME", 60}, {"SBK_BKG_ID", id}};
         TStructuredSQLInserter inserter;
         return RunChange(session_.get(), inserter, kDays, core::Json::array({row}));
       }},
      {"entity change by path id",
       [&](int id) {
         core::Json body;
         body["BKG"] = {{"BKG_NOTES", "probe"}};
         TStructuredSQLEntityUpdater updater("BKG", id, serializer, false);
         updater.SetUpdateData(&body);
         return updater.Execute();
       }},
      {"entity delete by ids",
       [&](int id) {
         core::Json data = {{"entity_ids", core::Json::array({id})}};
         TStructuredSQLEntityDeleter deleter("BKG", -1, serializer);
         deleter.SetExisitingData(&data);
         return deleter.Execute();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = State();
    const std::string forHidden = Outcome([&] { return c.run(hidden); }, hidden);
    EXPECT_EQ(State(), before);
    const std::string forMissing = Outcome([&] { return c.run(kNoSuchBooking); }, kNoSuchBooking);
    EXPECT_EQ(forHidden, forMissing);
    EXPECT_EQ(State(), before);
  }
}

// Columns and rows the user may not write stay as they are, and the
// request is not answered as having written them: a row is refused, a
// column he may not even read is refused or left out of the answer.
TEST_P(WritePathHostileUserTest, WhatTheUserMayNotWriteIsRefusedAndKept) {
  LogOn("jsmith", testing::kUserPassword);
  const int own = std::stoi(Q("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2;"));
  const int version =
      std::stoi(Q("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = " + std::to_string(own) + ";"));
  core::Json moved;
  moved["BKG"] = {{"BKG_ID", own}, {"BKG_CHANGE_COUNT", version}, {"BKG_RES_ID", 1}};
  const int hiddenDay = std::stoi(Q(
      "SELECT MIN(SBK_ID) FROM SBK JOIN BKG ON BKG_ID = SBK_BKG_ID WHERE BKG_RES_ID <> 2;"));
  core::Json stolen;
  stolen["BKG"] = {{"BKG_ID", own}, {"BKG_CHANGE_COUNT", version},
                   {"days", core::Json::array({core::Json::object(
                                {{"SBK", {{"SBK_ID", hiddenDay}, {"SBK_TIME", 1}}}})})}};
  core::Json email;
  email["BKG"] = {{"BKG_ID", own}, {"BKG_CHANGE_COUNT", version}};
  email["RES"] = {{"RES_ID", 2}, {"RES_EMAIL", "thief@example.com"}};
  const struct {
    const char* what;
    core::Json select;
    core::Json values;
    bool mustThrow;
    TDataFormat format = dfDataSet;
  } cases[] = {
      {"own booking handed to another resource", kFlat, core::Json::array({moved}), true},
      {"e-mail column he may not read, through the linked resource", kWithResource,
       core::Json::array({email}), false},
      {"another booking's day named under his own booking", kWithDays,
       core::Json::array({stolen}), false, dfEntities},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = State();
    TStructuredSQLUpdater updater(false);
    try {
      const core::Json answer =
          RunChange(session_.get(), updater, c.select, c.values, c.format);
      EXPECT_FALSE(c.mustThrow) << answer.dump();
      EXPECT_EQ(answer.dump().find("thief"), std::string::npos) << answer.dump();
    } catch (const Exception& e) {
      SUCCEED() << e.Message();
    }
    EXPECT_EQ(State(), before);
  }
}

// The entity updaters set attributes from the client's JSON: neither the
// row's own id nor a key the user may not give moves the change elsewhere.
TEST_P(WritePathHostileUserTest, EntityAttributesCannotRedirectTheWrite) {
  LogOn("jsmith", testing::kUserPassword);
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const int own = std::stoi(Q("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2;"));
  const int hidden = std::stoi(Q("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2;"));
  const auto version = [this](int id) {
    return std::stoi(Q("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"));
  };
  const struct {
    const char* what;
    std::function<core::Json()> run;
  } cases[] = {
      {"own booking's body naming a hidden id",
       [&] {
         core::Json body;
         body["BKG"] = {{"BKG_ID", hidden}, {"BKG_CHANGE_COUNT", version(own)},
                        {"BKG_NOTES", "redirected"}};
         TStructuredSQLEntityUpdater updater("BKG", own, serializer, true);
         updater.SetUpdateData(&body);
         return updater.Execute();
       }},
      {"own booking handed to another resource",
       [&] {
         core::Json body;
         body["BKG"] = {{"BKG_CHANGE_COUNT", version(own)}, {"BKG_RES_ID", 1},
                        {"BKG_NOTES", "redirected"}};
         TStructuredSQLEntityUpdater updater("BKG", own, serializer, true);
         updater.SetUpdateData(&body);
         return updater.Execute();
       }},
      {"new booking for another resource",
       [&] {
         core::Json data;
         data["BKG"] = {{"BKG_NOTES", "redirected"}, {"BKG_START", "2027-04-05 09:00:00"},
                        {"BKG_END", "2027-04-05 17:00:00"}, {"BKG_RES_ID", 1}, {"BKG_JOB_ID", 1}};
         TStructuredSQLEntityInserter inserter("BKG", -1, serializer);
         inserter.SetUpdateData(&data);
         return inserter.Execute();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = State();
    try {
      const core::Json answer = c.run();
      // Only his own booking may have taken the change.
      EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_NOTES = 'redirected' AND BKG_ID <> " +
                  std::to_string(own) + ";"),
                "0")
          << answer.dump();
      EXPECT_EQ(Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + std::to_string(own) + ";"), "2");
    } catch (const Exception& e) {
      EXPECT_EQ(State(), before) << e.Message();
    }
  }
}

// Each distinct request text of a cacheable kind makes an entry of its
// own; once a write makes them stale they must not stay in the process
// for good, or a client sending ever new texts grows it without end.
TEST_P(WritePathHostileUserTest, StaleCacheEntriesDoNotPileUp) {
  LogOn("jsmith", testing::kUserPassword);
  const auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  const auto ask = [&](int n) {
    TStructuredSQLEntityExecutor executor("HOSTILEECHO", -1, serializer, -1);
    executor.SetDB(session_.get());
    executor.SetData("{\"n\": " + std::to_string(n) + "}");
    executor.ExecuteSelect();
  };
  constexpr int kTexts = 200;
  for (int n = 0; n < kTexts; ++n) ask(n);
  ASSERT_EQ(EntityOutputCache().Count(), static_cast<size_t>(kTexts));
  // A write of his own booking: every entry is stale now.
  const int own = std::stoi(Q("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2;"));
  core::Json row;
  row["BKG"] = {{"BKG_ID", own}, {"BKG_NOTES", "touched"}};
  TStructuredSQLUpdater updater(false);
  RunChange(session_.get(), updater, kFlat, core::Json::array({row}));
  ask(kTexts);
  EXPECT_LE(EntityOutputCache().Count(), 1u);
}

// A negative key that names no new row of the request names no row at all:
// it must not be stored as the booking's resource or a day's booking.
TEST_P(WritePathHostileUserTest, UnresolvedNegativeKeysAreNotStored) {
  LogOn();
  core::Json booking;
  booking["BKG"] = {{"BKG_NOTES", "negative key"}, {"BKG_START", "2027-04-05T09:00:00Z"},
                    {"BKG_END", "2027-04-05T17:00:00Z"}, {"BKG_RES_ID", -5}, {"BKG_JOB_ID", 1}};
  core::Json day;
  day["SBK"] = {{"SBK_TIME", 60}, {"SBK_BKG_ID", -3}};
  const struct {
    const char* what;
    core::Json select;
    core::Json values;
    const char* column;
  } cases[] = {
      {"booking of resource -5", kFlat, core::Json::array({booking}), "BKG_RES_ID"},
      {"day of booking -3", kDays, core::Json::array({day}), "SBK_BKG_ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TStructuredSQLInserter inserter;
    try {
      const core::Json answer = RunChange(session_.get(), inserter, c.select, c.values);
      ADD_FAILURE() << "answered as written: " << answer.dump();
    } catch (const Exception& e) {
      // The client is told which column of which row named no row.
      EXPECT_NE(e.Message().find(c.column), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("values element 0"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID < 0;"), "0");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM SBK WHERE SBK_BKG_ID < 0;"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, WritePathHostileUserTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace hostile_user
}  // namespace kov::structsql
