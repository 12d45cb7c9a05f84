// Users' sessions on connections the server reuses: what one user's
// session did on its connection is nothing another user's session can see.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "datapath/clients_at_once.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

// Administrator's edit of a resource, committed.
void EditResource(database::TQ3Database& session, const std::string& office) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "RES_OFFICE");
  object->SetCondition("RES.RES_ID = 4");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  session.StartTransaction(false);
  ds.Edit();
  ds.FieldByName("RES_OFFICE").SetAsString(office);
  ds.Post();
  session.Commit();
  query->Close();
}

// Resource 2's ID and the expression, read by a query of the session; the
// failure's text when the query is refused.
std::string ReadWith(database::TQ3Database& session, const std::string& expression) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("", expression, "VALUE");
  object->SetCondition("RES.RES_ID = 2");
  try {
    const QueryRun run = RunQuery(session, *object, {"RES_ID", "VALUE"});
    return run.rows.empty() ? std::string("no row") : run.rows.front();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// SQLite's counters of a connection's writes and its last inserted row ID
// cannot be cleared, and a reused connection carries them from the last
// user's session: a client's query may not read them, on a fresh
// connection or a reused one, however it spells them. The session reads
// on after the refusal.
TEST_P(DataPathWriteTest, ANewSessionSeesNoneOfThePreviousSessionsWriteCounters) {
  struct Case {
    const char* expression;
    const char* function;
  };
  const Case cases[] = {
      {"total_changes()", "total_changes"},
      {"changes() + 0", "changes"},
      {"last_insert_rowid()", "last_insert_rowid"},
      {"Last_Insert_RowID()", "last_insert_rowid"},
  };
  const auto readAll = [&](database::TQ3Database& session) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expression);
      const std::string got = ReadWith(session, c.expression);
      EXPECT_NE(got.find(std::string("ERefusedStatement: The query may not call ") + c.function +
                         "()"),
                std::string::npos)
          << got;
    }
    EXPECT_EQ(ReadWith(session, "RES.RES_ID * 10"), "2|20");
  };
  {
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    readAll(*jsmith);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
      EditResource(*admin, "Office " + std::to_string(round));
    }
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    readAll(*jsmith);
  }
}

// The booking IDs the session reads, in order.
std::vector<std::string> BookingIDs(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLField("BKG", "BKG_ID");
  object->AddSQLSortField("BKG", "BKG_ID");
  return RunQuery(session, *object, {"BKG_ID"}).rows;
}

class ConnectionReuseTest : public DataPathTest {};

// Clients of both users log on, read and log off again and again at once,
// so that each user's sessions keep taking connections the other's gave
// back: each reads under its own user's rules every time.
TEST_P(ConnectionReuseTest, UsersLoggingOnAndOffAtOnceEachReadUnderTheirOwnRules) {
  const std::string db = server_->DatabasePath();
  const std::vector<std::string> expected[] = {
      Lines(demo_test::Sqlite3(db, "SELECT BKG_ID FROM BKG ORDER BY BKG_ID")),
      Lines(demo_test::Sqlite3(db, "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID"))};
  ASSERT_LT(expected[1].size(), expected[0].size());
  constexpr int kClients = 8;
  constexpr int kRounds = 4;
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          const int who = (i + round) % 2;
          std::string fault;
          try {
            auto session =
                who == 0 ? LogOn("Administrator", kAdminPassword) : LogOn("jsmith", kUserPassword);
            if (BookingIDs(*session) != expected[who]) fault = "read another user's rows";
          } catch (const std::exception& e) {
            fault = e.what();
          }
          if (!fault.empty())
            faults.Add(std::to_string(i) + "/" + std::to_string(round) + ": " + fault);
        }
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionReuseTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
