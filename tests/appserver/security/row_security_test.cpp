// Row and field security through the data path on the demonstration
// database: jsmith, whose role limits it to its own resource's bookings and
// whose role group hides the resources' e-mail addresses, sees less than
// Administrator, with schemas kept per connection and shared per user.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/connection/delegates_list.h"
#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_query.h"
#include "core/db/security.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

std::unique_ptr<sql::Tq3SQL> Bookings(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLField("BKG", "BKG_ID");
  object->AddSQLField("BKG", "BKG_RES_ID");
  object->AddSQLSortField("BKG", "BKG_ID");
  return object;
}

// The columns a query without select fields gets: every readable field.
std::vector<std::string> ReadableResourceColumns(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  std::vector<std::string> names;
  auto& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  for (schema::TFieldInfo* field : ds.FieldsList().Items()) names.push_back(field->FieldName());
  query->Close();
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_P(DataPathTest, JsmithSeesOnlyItsOwnBookingsAndNoEMailAddressesUnderBothSchemaSettings) {
  const auto [all, own] = StoredBookings(server_->DatabasePath());
  ASSERT_FALSE(own.empty());
  ASSERT_LT(own.size(), all.size());
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "SharedStructure=1" : "SharedStructure=0");
    SharedStructureScope scope(shared);
    std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    auto adminBookings = Bookings(*admin);
    auto jsmithBookings = Bookings(*jsmith);
    EXPECT_EQ(RunQuery(*admin, *adminBookings, {"BKG_ID", "BKG_RES_ID"}).rows, all);
    EXPECT_EQ(RunQuery(*jsmith, *jsmithBookings, {"BKG_ID", "BKG_RES_ID"}).rows, own);

    EXPECT_TRUE(Contains(ReadableResourceColumns(*admin), "RES_EMAIL"));
    const std::vector<std::string> jsmithColumns = ReadableResourceColumns(*jsmith);
    EXPECT_TRUE(Contains(jsmithColumns, "RES_DESCR"));
    EXPECT_FALSE(Contains(jsmithColumns, "RES_EMAIL"));
    // The session's tables answer its connection's user and resources.
    schema::TInternalTable* bookings =
        static_cast<appclient::Tq3DistDatabase&>(*jsmith).TableByName("BKG");
    ASSERT_NE(bookings, nullptr);
    EXPECT_EQ(bookings->GetUserID(), 3);
    EXPECT_EQ(bookings->GetResID(), 2);
    EXPECT_EQ(bookings->GetOriginatorID(), 2);

    schema::TFieldInfo* email = jsmith->DatabaseStructure()->GetFieldInfo("RES", "RES_EMAIL");
    ASSERT_NE(email, nullptr);
    EXPECT_FALSE(email->GetFieldSecurity().Contains(core::scRead));
  }
}

// Users' sessions open on connections the server keeps from closed
// sessions: each user, logging on in turn after the other has closed, reads
// under its own rules and never through the views another user's session
// made on the same connection.
TEST_P(DataPathReadTest, UsersLoggingOnInTurnReadUnderTheirOwnRules) {
  const auto [all, own] = StoredBookings(server_->DatabasePath());
  ASSERT_LT(own.size(), all.size());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const bool jsmith : {true, false}) {
      std::unique_ptr<database::TQ3Database> session =
          jsmith ? LogOn("jsmith", kUserPassword) : LogOn("Administrator", kAdminPassword);
      auto bookings = Bookings(*session);
      EXPECT_EQ(RunQuery(*session, *bookings, {"BKG_ID", "BKG_RES_ID"}).rows, jsmith ? own : all);
      EXPECT_EQ(Contains(ReadableResourceColumns(*session), "RES_EMAIL"), !jsmith);
    }
  }
}

// One session closed and opened again under another user, and back: each
// open reads under the user it opened for, never the one before it.
TEST_P(DataPathReadTest, ASessionReopenedUnderAnotherUserReadsUnderThatUsersRules) {
  const auto [all, own] = StoredBookings(server_->DatabasePath());
  ASSERT_LT(own.size(), all.size());
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  struct Turn {
    const char* user;
    const char* password;
    bool jsmith;
  };
  const Turn turns[] = {{"jsmith", kUserPassword, true},
                        {"Administrator", kAdminPassword, false},
                        {"jsmith", kUserPassword, true}};
  bool first = true;
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.user);
    if (!first) {
      session->Close();
      session->SetUserName(turn.user);
      session->SetPassword(turn.password);
      session->Open();
    }
    first = false;
    EXPECT_EQ(session->GetUserName(), turn.user);
    auto bookings = Bookings(*session);
    EXPECT_EQ(RunQuery(*session, *bookings, {"BKG_ID", "BKG_RES_ID"}).rows,
              turn.jsmith ? own : all);
    EXPECT_EQ(Contains(ReadableResourceColumns(*session), "RES_EMAIL"), !turn.jsmith);
    schema::TInternalTable* table =
        static_cast<appclient::Tq3DistDatabase&>(*session).TableByName("BKG");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetUserID(), turn.jsmith ? 3 : 2);
  }
}

// With schemas shared per user, a user's second connection takes the schema
// the first fetched, and still reads through tables of its own.
TEST_P(DataPathTest, TheSecondSessionOfAUserWithASharedSchemaReadsAsTheFirst) {
  SharedStructureScope scope(true);
  const std::vector<std::string> columns{"RES_ID", "RES_DESCR", "GRD_DESCR", "SHOUT", "TENFOLD"};
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, RES_DESCR, GRD_DESCR, RES_OFFICE || '!', RES_ID * 10 FROM RES JOIN GRD ON "
      "RES_GRD_ID = GRD_ID ORDER BY RES_ID"));
  std::unique_ptr<database::TQ3Database> first = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> second = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(first->DatabaseStructure(), second->DatabaseStructure());
  auto firstObject = ResourcesWithGrades(*first);
  auto secondObject = ResourcesWithGrades(*second);
  EXPECT_EQ(RunQuery(*first, *firstObject, columns).rows, expected);
  EXPECT_EQ(RunQuery(*second, *secondObject, columns).rows, expected);
  // The first session still reads after the second was set up.
  second.reset();
  EXPECT_EQ(RunQuery(*first, *firstObject, columns).rows, expected);
}

TEST_P(DataPathReadTest, TheDelegatesListOfASessionComesFromItsTableDelegates) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const appclient::TDelegatesList list = appclient::TDelegatesList::CreateforDB(*session, 1);
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT DELEGATEFORID, DELEGATEFORDESC FROM DELEGATES WHERE ORIGINATORID = 1"));
  std::vector<std::string> got;
  for (int32_t i = 0; i < list.NumberOfDelegates(); ++i)
    got.push_back(std::to_string(list.DelegateID(i)) + "|" + list.DelegateName(i));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(appclient::TDelegatesList::CreateforDB(*session, 5).NumberOfDelegates(), 0);
}

// jsmith reads the users and the rules that make up everyone's rights, but
// cannot grant itself a role, take one away, or change a user: only
// Administrator changes them.
TEST_P(DataPathWriteTest, OnlyAnAdministratorChangesUsersRolesAndRules) {
  const std::string path = server_->DatabasePath();
  const std::string roles = "SELECT URL_USR_ID, URL_ROL_ID FROM URL ORDER BY URL_ID";
  const std::string users = "SELECT USR_ID, USR_FULLNAME FROM USR ORDER BY USR_ID";
  const std::string rules = "SELECT TAC_ID, TAC_LEVEL FROM TAC ORDER BY TAC_ID";
  const std::string before = demo_test::Sqlite3(path, roles + ";" + users + ";" + rules);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto grantAdministrators = [](schema::TQ3DataSet& ds) {
    ds.Append();
    ds.FieldByName("URL_USR_ID").SetAsInteger(3);
    ds.FieldByName("URL_ROL_ID").SetAsInteger(1);
    ds.Post();
  };
  auto rename = [](schema::TQ3DataSet& ds) {
    ds.Edit();
    ds.FieldByName("USR_FULLNAME").SetAsString("Owned");
    ds.Post();
  };
  auto dropRow = [](schema::TQ3DataSet& ds) { ds.Delete(); };
  auto loosen = [](schema::TQ3DataSet& ds) {
    ds.Edit();
    ds.FieldByName("TAC_LEVEL").SetAsInteger(15);
    ds.Post();
  };
  EXPECT_NE(ChangeRows(*jsmith, "URL", "URL.URL_ID = 0", grantAdministrators), "");
  EXPECT_NE(ChangeRows(*jsmith, "USR", "USR.USR_ID = 2", rename), "");
  EXPECT_NE(ChangeRows(*jsmith, "URL", "URL.URL_USR_ID = 3 AND URL.URL_ROL_ID = 6", dropRow),
            "");
  EXPECT_NE(ChangeRows(*jsmith, "TAC", "TAC.TAC_ROL_ID = 3", loosen), "");
  EXPECT_EQ(demo_test::Sqlite3(path, roles + ";" + users + ";" + rules), before);
  // It still reads them all.
  std::unique_ptr<sql::Tq3SQL> object = jsmith->GetSQLObject();
  object->AddSQLTable("URL", "URL");
  object->AddSQLField("URL", "URL_USR_ID");
  object->AddSQLField("URL", "URL_ROL_ID");
  object->AddSQLSortField("URL", "URL_ID");
  EXPECT_EQ(RunQuery(*jsmith, *object, {"URL_USR_ID", "URL_ROL_ID"}).rows,
            Lines(demo_test::Sqlite3(path, roles)));

  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(ChangeRows(*admin, "USR", "USR.USR_ID = 3", rename), "");
  EXPECT_EQ(demo_test::Sqlite3(path, "SELECT USR_FULLNAME FROM USR WHERE USR_ID = 3"), "Owned");
}

// jsmith reads every resource but changes only its own record, and neither
// adds nor deletes a resource; Administrator is not limited.
TEST_P(DataPathWriteTest, JsmithChangesOnlyItsOwnResourceAndAddsOrDeletesNone) {
  const std::string path = server_->DatabasePath();
  const std::string resources = "SELECT RES_ID, RES_DESCR, RES_OFFICE FROM RES ORDER BY RES_ID";
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  auto move = [](schema::TQ3DataSet& ds) {
    ds.Edit();
    ds.FieldByName("RES_OFFICE").SetAsString("Leeds");
    ds.Post();
  };
  auto dropRow = [](schema::TQ3DataSet& ds) { ds.Delete(); };
  auto add = [](schema::TQ3DataSet& ds) {
    ds.Append();
    ds.FieldByName("RES_DESCR").SetAsString("Added, By Smith");
    ds.Post();
  };
  const struct {
    const char* what;
    const char* condition;
    std::function<void(schema::TQ3DataSet&)> change;
    bool allowed;
  } cases[] = {
      {"another resource's record", "RES.RES_ID = 3", move, false},
      {"its own record", "RES.RES_ID = 2", move, true},
      {"a delete of its own record", "RES.RES_ID = 2", dropRow, false},
      {"a delete of another's", "RES.RES_ID = 5", dropRow, false},
      {"a new resource", "RES.RES_ID = 0", add, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = demo_test::Sqlite3(path, resources);
    const std::string error = ChangeRows(*jsmith, "RES", c.condition, c.change);
    if (c.allowed) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(demo_test::Sqlite3(path, "SELECT RES_OFFICE FROM RES WHERE RES_ID = 2"), "Leeds");
    } else {
      EXPECT_NE(error, "");
      EXPECT_EQ(demo_test::Sqlite3(path, resources), before);
    }
  }
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(ChangeRows(*admin, "RES", "RES.RES_ID = 3", move), "");
  EXPECT_EQ(demo_test::Sqlite3(path, "SELECT RES_OFFICE FROM RES WHERE RES_ID = 3"), "Leeds");
}

// Deleting a booking request decides its lines for good, as changing its
// status would: a record delete of the request is refused when the user's
// row rules hide any of its lines (jsmith sees only the bookings of its
// resource, 2), and the refusal rolls back the client's whole transaction.
// The lines stay as they are whoever deletes the request.
TEST_P(DataPathWriteTest, ARequestIsDeletedOnlyByAUserWhoSeesEveryLine) {
  const std::string path = server_->DatabasePath();
  const std::string requests = "SELECT group_concat(BRQ_ID, ',') FROM BRQ";
  const std::string stored =
      "SELECT * FROM BRQ ORDER BY BRQ_ID; SELECT * FROM BKG WHERE BKG_BRQ_ID IS NOT NULL "
      "ORDER BY BKG_ID";
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  // Deletes the picked requests in the order of their IDs.
  auto dropRows = [](schema::TQ3DataSet& ds) {
    int32_t last = 0;
    while (!ds.Eof()) {
      const int32_t id = ds.FieldByName("BRQ_ID").AsInteger();
      ASSERT_GT(id, last);
      last = id;
      ds.Delete();
    }
  };
  auto hides = [](int hidden, int lines) {
    return "Record 900 of table BRQ may not be deleted: the user's row rules hide " +
           std::to_string(hidden) + " of its " + std::to_string(lines) +
           " rows in table BKG, which the deletion would decide";
  };
  struct Case {
    const char* what;
    const char* setUp;  // run by the sqlite3 program first, when set
    database::TQ3Database* user;
    const char* condition;
    std::string refusal;  // "" when the delete is committed
    const char* requestsAfter;
  };
  const Case cases[] = {
      {"every line hidden", nullptr, jsmith.get(), "BRQ.BRQ_ID = 900", hides(3, 3),
       "1,880,881,882,900,901,902"},
      // Request 1's one line is jsmith's: its delete went back with the batch.
      {"a seen request, then a hidden one", nullptr, jsmith.get(), "BRQ.BRQ_ID IN (1, 900)",
       hides(3, 3), "1,880,881,882,900,901,902"},
      {"one line hidden", "UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_ID IN (900, 901)",
       jsmith.get(), "BRQ.BRQ_ID = 900", hides(1, 3), "1,880,881,882,900,901,902"},
      {"every line seen", nullptr, jsmith.get(), "BRQ.BRQ_ID = 1", "", "880,881,882,900,901,902"},
      {"by the administrator", nullptr, admin.get(), "BRQ.BRQ_ID = 900", "", "880,881,882,901,902"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setUp) {
      ASSERT_EQ(demo_test::Sqlite3(path, c.setUp), "");
    }
    const std::string before = demo_test::Sqlite3(path, stored);
    const std::string lines = demo_test::Sqlite3(path, "SELECT * FROM BKG ORDER BY BKG_ID");
    const std::string refusal = ChangeRows(*c.user, "BRQ", c.condition, dropRows);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
      EXPECT_EQ(demo_test::Sqlite3(path, stored), before);
    }
    EXPECT_EQ(demo_test::Sqlite3(path, requests), c.requestsAfter);
    EXPECT_EQ(demo_test::Sqlite3(path, "SELECT * FROM BKG ORDER BY BKG_ID"), lines);
  }
}

// Whether the session must fetch the booking from the server rather than
// take it from its record cache.
bool BookingNeedsFetch(database::TQ3Database& session, const DataPathServer& server, int32_t id) {
  return RowNeedsFetch(session, server, "BKG", id);
}

// A session takes cached rows without asking the server again, so the rows
// Administrator's session cached (in clear, every booking) must not reach
// jsmith's session, which may read only its own resource's bookings; and
// jsmith's logon leaves Administrator's cache for his next session.
TEST_P(DataPathReadTest, NoSessionLoadsRowsAnotherUsersSessionCached) {
  const std::string db = server_->DatabasePath();
  const int32_t others = std::stoi(
      demo_test::Sqlite3(db, "SELECT min(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2"));
  const int32_t own = std::stoi(
      demo_test::Sqlite3(db, "SELECT min(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2"));
  {
    std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
    auto bookings = Bookings(*admin);
    RunQuery(*admin, *bookings, {"BKG_ID"});
    EXPECT_FALSE(BookingNeedsFetch(*admin, *server_, others));
    admin->Close();
  }
  {
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    EXPECT_TRUE(BookingNeedsFetch(*jsmith, *server_, others));
    EXPECT_TRUE(BookingNeedsFetch(*jsmith, *server_, own));
    jsmith->Close();
  }
  std::unique_ptr<database::TQ3Database> again = LogOn("Administrator", kAdminPassword);
  EXPECT_FALSE(BookingNeedsFetch(*again, *server_, others));
}

}  // namespace
}  // namespace kov::appserver::datapath_test
