// Users' sessions on connections the server reuses: what one user's
// session did on its connection is nothing another user's session can see.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

// Administrator's edit of a resource, committed.
void EditResource(database::TQ3Database& session, const std::string& office) {
  // The change goes through the dataset of an opened query rather than an UPDATE text: the query
  // selects the single row 4, and Edit, Post and Commit then act on that row.
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  // Declared after the query it refers to, so it is destroyed first, while the query pointer still
  // exists.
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

// What SQLite's connection-wide counters tell a query of the session.
std::string ConnectionCounters(database::TQ3Database& session) {
  // SQLite keeps these three values per connection, not per database file or transaction, so a
  // write left over from an earlier session on the same connection would show in them. The empty
  // table name marks them as expressions, read back by their aliases.
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("", "total_changes()", "TOTAL");
  object->AddSQLField("", "changes()", "LAST");
  object->AddSQLField("", "last_insert_rowid()", "ROWID");
  // At most one row comes back, so the front row is the whole result. It is not row 4, which
  // EditResource changes.
  object->SetCondition("RES.RES_ID = 2");
  const QueryRun run = RunQuery(session, *object, {"TOTAL", "LAST", "ROWID"});
  return run.rows.empty() ? std::string("no row") : run.rows.front();
}

TEST_P(DataPathTest, ANewSessionSeesNoneOfThePreviousSessionsWriteCounters) {
  // The baseline is taken before any edit and compared as text, so the counters need not be zero.
  // The session ends with the lambda, before Administrator logs on.
  const std::string fresh = [&] {
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    return ConnectionCounters(*jsmith);
  }();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      // The inner scope ends this session before jsmith logs on again. The round number in the
      // office text makes the second edit a real change too.
      std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
      EditResource(*admin, "Office " + std::to_string(round));
    }
    std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
    EXPECT_EQ(ConnectionCounters(*jsmith), fresh);
  }
}

// The booking IDs the session reads, in order.
std::vector<std::string> BookingIDs(database::TQ3Database& session) {
  // No condition is set on the resource, so any narrowing of the rows comes from the session's
  // user. The sort lets the result be compared with == against an ordered list.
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
  // Indexed by who below: 0 is Administrator with all bookings, 1 is jsmith with those of resource
  // 2. The threads only read it, so it needs no lock.
  const std::vector<std::string> expected[] = {
      Lines(demo_test::Sqlite3(db, "SELECT BKG_ID FROM BKG ORDER BY BKG_ID")),
      Lines(demo_test::Sqlite3(db, "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID"))};
  // If both users read the same rows, a mix-up between them would go unnoticed.
  ASSERT_LT(expected[1].size(), expected[0].size());
  constexpr int kClients = 8;
  constexpr int kRounds = 4;
  std::latch start(kClients);
  std::mutex lock;
  std::vector<std::string> faults;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Client 0 goes 0, 1, 0, 1 and client 1 goes 1, 0, 1, 0, so each client changes user every
        // round.
        const int who = (i + round) % 2;
        std::string fault;
        // An exception leaving a thread's function would end the whole process, so it becomes a
        // fault text here.
        try {
          auto session = who == 0 ? LogOn("Administrator", kAdminPassword)
                                  : LogOn("jsmith", kUserPassword);
          if (BookingIDs(*session) != expected[who]) fault = "read another user's rows";
        } catch (const std::exception& e) {
          fault = e.what();
        }
        if (fault.empty()) continue;
        std::lock_guard guard(lock);
        faults.push_back(std::to_string(i) + "/" + std::to_string(round) + ": " + fault);
      }
    });
  }
  // Once all are joined, the faults can be read without the lock.
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionReuseTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
