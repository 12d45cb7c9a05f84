// The entity REST controller over the stand-in server and the
// demonstration database, in process and over TCP: bookings read, created,
// changed with their version check and deleted through the four verbs, the
// sqlite3 command line reading what the server holds; the limited user
// jsmith; two sessions changing the same booking; the hooks that refuse a
// change; and the client's field names kept out of the SQL.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "dispatch/rest/restful_controller_entity.h"
#include "entity/command/prompt.h"
#include "entity/list/entity_list.h"
#include "support/request_fixture.h"

namespace kov::appserver::datapath_test {
namespace restful_controller_entity_test {

using dispatch::request_fixture::TRequestFixture;

std::string UrlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields)
    out += (out.empty() ? "" : "&") + name + "=" + UrlEncoded(value);
  return out;
}

// The bookings controller with hooks a test can set.
class TBookings : public dispatch::TKovRestFulControllerEntity {
 public:
  TBookings() : TKovRestFulControllerEntity("BKG") {}
  std::string refuseUpdate, refuseDelete, refusePostUpdate;
  bool CheckUpdatable(entity::IKovaniTableEntity&, std::string& error) override {
    error = refuseUpdate;
    return refuseUpdate.empty();
  }
  bool CheckDeleteable(entity::IKovaniTableEntity&, std::string& error) override {
    error = refuseDelete;
    return refuseDelete.empty();
  }
  bool CheckPostable(entity::IKovaniTableEntity& e, std::string& error,
                     dispatch::EPostingfrom from) override {
    if (from == dispatch::pfUpdate && !refusePostUpdate.empty()) {
      error = refusePostUpdate;
      return false;
    }
    return TKovRestFulControllerEntity::CheckPostable(e, error, from);
  }
  using TKovRestFulControllerEntity::DeleteEntities;
};

class RestfulControllerEntityTest : public RestoringServerDataPathTest {
 protected:
  void As(const std::string& user, const std::string& password) {
    current_.reset();
    session_ = LogOn(user, password);
    current_ = std::make_unique<database::CurrentSessionScope>(session_.get());
  }
  void AsAdmin() { As("Administrator", kAdminPassword); }
  void AsJsmith() { As("jsmith", kUserPassword); }

  // One request through a new controller; the reply's body. The thread's
  // prompts go with the request, as the dispatcher lets them go.
  std::string Run(const std::string& verb, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& fields = {},
                  TBookings* controller = nullptr) {
    TRequestFixture r({"POST"}, target, Form(fields), {{"kov_http_method", verb}});
    TBookings own;
    TBookings& c = controller ? *controller : own;
    c.DoRestAction(nullptr, *r.request, *r.response);
    entity::ReleasePromptHandler();
    return r.reply.Body();
  }
  static core::Json Parse(const std::string& text) {
    return core::Json::parse(text, nullptr, false);
  }
  // The outcome word of an envelope's feedback ("ok", "error", ...).
  static std::string Outcome(const core::Json& envelope) {
    return envelope.at("feedback").at("outcome").get<std::string>();
  }
  std::string Q(const std::string& sql) const { return server_->Sqlite3(sql); }
  std::string Row(int id) const {
    return Q("SELECT BKG_CHANGE_COUNT, coalesce(BKG_NOTES, '') FROM BKG WHERE BKG_ID = " +
             std::to_string(id) + ";");
  }
  // The booking's attributes as the controller answers them, with the
  // notes changed: a body as a client sends it.
  std::string Edited(int id, const std::string& notes) {
    core::Json booking =
        Parse(Run("get", "/kvpajax/B?id=" + std::to_string(id))).at("result").at("BKG");
    booking["BKG_NOTES"] = notes;
    return booking.dump();
  }

  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

TEST_P(RestfulControllerEntityTest, ReadsOneBookingByIdOrTheList) {
  AsAdmin();
  for (const int id : {1, 5}) {
    SCOPED_TRACE(id);
    const core::Json answer = Parse(Run("get", "/kvpajax/B?id=" + std::to_string(id)));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("result").at("BKG").at("BKG_ID").get<int>(), id);
    EXPECT_EQ(answer.at("result").at("BKG").at("BKG_RES_ID").get<int>(),
              std::stoi(Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + std::to_string(id))));
  }
  EXPECT_EQ(Parse(Run("get", "/kvpajax/B?id=99999")).at("result"), core::Json::object());
  // No id, 0, a negative or a non-integer id: the list.
  const size_t all = std::stoul(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID <> 0;"));
  for (const char* query : {"", "?id=0", "?id=-3", "?id=5x"}) {
    SCOPED_TRACE(query);
    const core::Json answer = Parse(Run("get", std::string("/kvpajax/B") + query));
    ASSERT_TRUE(answer.at("result").is_array());
    EXPECT_EQ(answer.at("result").size(), all);
  }
}

// The client's field lists reach the SQL only as the table's own fields.
TEST_P(RestfulControllerEntityTest, FieldListsNameOnlyTheTablesFields) {
  AsAdmin();
  const core::Json some =
      Parse(Run("get", "/kvpajax/B?id=5", {{"fields", R"({"fields":["BKG_ID","BKG_NOTES"]})"}}));
  EXPECT_EQ(some.at("result").at("BKG").at("BKG_ID").get<int>(), 5);
  const std::string rows = Q("SELECT COUNT(*) FROM BKG;");
  for (const char* name : {"NO_SUCH_FIELD", "BKG_ID FROM BKG; DELETE FROM BKG --",
                           "1) OR (1=1", "RES_NAME"}) {
    for (const char* list : {"fields", "calcfields"}) {
      SCOPED_TRACE(std::string(list) + " " + name);
      const std::string json = core::Json{{"fields", {name}}}.dump();
      try {
        Run("get", "/kvpajax/B", {{list, json}});
        ADD_FAILURE() << "a name the table does not have was taken";
      } catch (const dispatch::ERestFieldError& e) {
        EXPECT_EQ(e.Message(), std::string("The table BKG has no field \"") + name + "\"");
      }
    }
  }
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG;"), rows);
}

TEST_P(RestfulControllerEntityTest, CreatesChangesAndDeletesABooking) {
  AsAdmin();
  const int before = std::stoi(Q("SELECT MAX(BKG_ID) FROM BKG;"));
  const std::string row17 = Row(17);
  // The body's id is not the stored one: a new row is made.
  core::Json body = Parse(Edited(5, "created over REST"));
  body["BKG_ID"] = 17;
  const core::Json created = Parse(Run("post", "/kvpajax/B", {{"body", body.dump()}}));
  ASSERT_TRUE(created.is_object());
  EXPECT_EQ(Outcome(created), "ok") << created.dump();
  const int id = created.at("result").at("BKG").at("BKG_ID").get<int>();
  EXPECT_GT(id, before);
  EXPECT_EQ(Q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"),
            "created over REST");
  EXPECT_EQ(Row(17), row17);
  // A change that stores answers the body as sent.
  const std::string edit = Edited(id, "changed over REST");
  EXPECT_EQ(Run("put", "/kvpajax/B", {{"id", std::to_string(id)}, {"body", edit}}), edit);
  EXPECT_EQ(Q("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"),
            "changed over REST");
  // The id below 1 changes nothing and answers nothing.
  EXPECT_EQ(Run("put", "/kvpajax/B", {{"id", "0"}, {"body", edit}}), "");
  const core::Json deleted = Parse(Run("delete", "/kvpajax/B", {{"id", std::to_string(id)}}));
  EXPECT_EQ(Outcome(deleted), "ok") << deleted.dump();
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"), "0");
}

// A change or delete that would store nothing, or store another row than
// the one the request names, is refused with its reason and no row
// changes: none of them answers success.
TEST_P(RestfulControllerEntityTest, ChangesAndDeletesThatWouldStoreNothingAreRefused) {
  AsAdmin();
  const std::string row5 = Row(5), row6 = Row(6), rows = Q("SELECT COUNT(*) FROM BKG;");
  core::Json wrapped = core::Json::object();
  wrapped["BKG"] = Parse(Edited(5, "wrapped"));
  core::Json otherId = Parse(Edited(5, "through another id"));
  otherId["BKG_ID"] = 6;
  const std::string noField = "The body names no field of the table BKG";
  const std::string noId = "The body names no BKG_ID of an entity to delete";
  struct Case {
    const char* what;
    const char* verb;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a body wrapped as the read answers it", "put", {{"id", "5"}, {"body", wrapped.dump()}},
       noField},
      {"only another table's fields", "put", {{"id", "5"}, {"body", R"({"RES_NAME":"x"})"}},
       noField},
      {"a body that is no object", "put", {{"id", "5"}, {"body", "[1]"}}, noField},
      {"a body naming another id", "put", {{"id", "5"}, {"body", otherId.dump()}},
       "The body names BKG_ID 6, not the entity 5 being changed"},
      {"a delete whose body names no id", "delete",
       {{"id", "0"}, {"body", R"({"BKG_NOTES":"x"})"}}, noId},
      {"a delete whose body is empty", "delete", {{"id", "0"}, {"body", "{}"}}, noId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::Json answer = Parse(Run(c.verb, "/kvpajax/B", c.fields));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(Outcome(answer), "error") << answer.dump();
    EXPECT_EQ(answer.at("feedback").at("messages").at(0).at("description"), c.reason);
    EXPECT_EQ(Row(5), row5);
    EXPECT_EQ(Row(6), row6);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG;"), rows);
  }
}

// Two sessions change the same booking: the one that read it before the
// other stored is refused, and the other's change stays.
TEST_P(RestfulControllerEntityTest, TheStaleOfTwoChangesIsRefusedAndNothingIsLost) {
  AsAdmin();
  const std::string staleEdit = Edited(4, "second session");
  const std::string firstEdit = Edited(4, "first session");
  EXPECT_EQ(Run("put", "/kvpajax/B", {{"id", "4"}, {"body", firstEdit}}), firstEdit);
  const std::string afterFirst = Row(4);
  EXPECT_NE(afterFirst.find("first session"), std::string::npos);
  // Another session of the same user, holding the version read earlier.
  auto other = LogOn("Administrator", kAdminPassword);
  const database::CurrentSessionScope otherCurrent(other.get());
  const core::Json stale = Parse(Run("put", "/kvpajax/B", {{"id", "4"}, {"body", staleEdit}}));
  ASSERT_TRUE(stale.contains("feedback")) << "a stale change was answered as stored: "
                                          << stale.dump() << "\n" << Row(4);
  EXPECT_EQ(Outcome(stale), "error") << stale.dump();
  EXPECT_EQ(stale.at("feedback").at("messages").at(0).at("description"),
            "entity version is not up to date");
  EXPECT_EQ(stale.at("result").at("BKG").at("BKG_NOTES"), "first session");
  EXPECT_EQ(Row(4), afterFirst);
}

// jsmith reads and changes his own bookings only; another's booking reads
// as missing, and what he may not store is refused and kept.
TEST_P(RestfulControllerEntityTest, JsmithSeesAndChangesOnlyWhatHisRightsAllow) {
  AsJsmith();
  const core::Json list = Parse(Run("get", "/kvpajax/B"));
  EXPECT_EQ(list.at("result").size(), std::stoul(Q("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 2;")));
  for (const core::Json& b : list.at("result")) EXPECT_EQ(b.at("BKG").at("BKG_RES_ID"), 2);
  EXPECT_EQ(Parse(Run("get", "/kvpajax/B?id=60")).at("result"), core::Json::object());
  const std::string before = Row(60) + Row(9);
  // Another's booking cannot be loaded to change or delete.
  EXPECT_ANY_THROW(Run("put", "/kvpajax/B", {{"id", "60"}, {"body", R"({"BKG_NOTES":"x"})"}}));
  EXPECT_ANY_THROW(Run("delete", "/kvpajax/B", {{"id", "60"}}));
  // His own booking handed to another resource is refused.
  core::Json moved = Parse(Edited(9, "moved"));
  moved["BKG_RES_ID"] = 1;
  // The entity framework refuses the field as the body sets it: the
  // dispatcher answers that with the error envelope.
  try {
    const std::string answer = Run("put", "/kvpajax/B", {{"id", "9"}, {"body", moved.dump()}});
    ADD_FAILURE() << "the move was answered: " << answer;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Field \"Resource\" could not be set because of security restrictions");
  }
  EXPECT_EQ(Row(60) + Row(9), before);
  EXPECT_EQ(Q("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = 9;"), "2");
}

// The hooks refuse with the reason as an error message titled "Error": a
// change whose result the posting check refuses, a delete, and every
// member of a list delete.
TEST_P(RestfulControllerEntityTest, TheHooksRefuseUpdatesAndDeletesOfEveryKind) {
  AsAdmin();
  const std::string before = Row(4) + Row(5);
  struct Case {
    const char* what;
    std::string TBookings::*hook;
    const char* verb;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const std::string edit = Edited(4, "refused");
  const Case cases[] = {
      {"update refused", &TBookings::refuseUpdate, "put", {{"id", "4"}, {"body", edit}}},
      {"posting of an update refused", &TBookings::refusePostUpdate, "put",
       {{"id", "4"}, {"body", edit}}},
      {"delete refused", &TBookings::refuseDelete, "delete", {{"id", "4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBookings controller;
    controller.*c.hook = c.what;
    const core::Json answer = Parse(Run(c.verb, "/kvpajax/B", c.fields, &controller));
    ASSERT_TRUE(answer.contains("feedback")) << "answered as stored";
    EXPECT_EQ(Outcome(answer), "error");
    const core::Json& message = answer.at("feedback").at("messages").at(0);
    EXPECT_EQ(message.at("title"), "Error");
    EXPECT_EQ(message.at("description"), c.what);
    EXPECT_EQ(Row(4) + Row(5), before);
  }
  // A list delete asks each member too.
  TBookings controller;
  controller.refuseDelete = "kept";
  TRequestFixture r("/kvpajax/B");
  std::shared_ptr<entity::IKovaniEntityCollection> both = entity::TEntityList::findTableEntities(
      "BKG", "BKG_ID IN (4, 5)", nullptr, core::q3oAsc, false, nullptr);
  ASSERT_EQ(both->getCount(), 2);
  const entity::IKOFeedbackRef feedback = controller.DeleteEntities(both, false);
  EXPECT_EQ(feedback->getMessageCount(), 1);
  EXPECT_EQ(feedback->getMessageDescription(0), "kept");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (4, 5);"), "2");
}

INSTANTIATE_TEST_SUITE_P(Transports, RestfulControllerEntityTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace restful_controller_entity_test
}  // namespace kov::appserver::datapath_test
