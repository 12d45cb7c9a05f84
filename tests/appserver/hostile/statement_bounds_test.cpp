// Queries a client may pass that would run for ever or answer millions of
// rows: each statement stops at the server's time limit, a result stops at
// its row limit, rows are held a batch at a time, and an open query never
// holds up another user's write. Portal sessions run over TCP and in
// process; the database file is checked with the sqlite3 command line.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appclient/driver/dist_query.h"
#include "appserver/db/read_only_select.h"
#include "appserver/sqlite/held_bytes_budget.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "database/thread_state.h"
#include "demo/demo_support.h"
#include "hostile/bounds_fixture.h"
#include "hostile/hostile_fixture.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "tcp_relay.h"

namespace kov::appserver::hostile {
namespace {

// The portal fixture with the server started by each test, on the [Server]
// settings it gives, and sessions of the Administrator.
class StatementBounds : public HostileClientTest {
 protected:
  void SetUp() override {}

  void Start(const std::string& serverSettings) {
    demo_test::DemoServerOptions options;
    options.name = "limits";
    options.passwords = kPasswords;
    options.calculatedFields = true;
    options.serverSection = serverSettings;
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, options);
  }

  std::unique_ptr<database::TQ3Database> LogOn() const {
    return HostileClientTest::LogOn(kAdministrator, kAdministratorPassword);
  }

  // The bookings joined with themselves `ways` times, sorted on the last
  // copy's end, so that the first row comes only after every row is made.
  static std::unique_ptr<sql::Tq3SQL> CrossJoin(database::TQ3Database& session, int ways) {
    std::unique_ptr<sql::Tq3SQL> object = UnsortedJoin(session, ways);
    object->AddSQLSortField("B" + std::to_string(ways - 1), "BKG_END");
    return object;
  }

  // The same join in SQLite's own order: its rows are made as they are
  // read, so a query of many rows that is held open between fetches costs
  // only the rows sent and the batch held, not a sort of all of them.
  static std::unique_ptr<sql::Tq3SQL> UnsortedJoin(database::TQ3Database& session, int ways) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    for (int i = 0; i < ways; ++i) object->AddSQLTable("BKG", "B" + std::to_string(i));
    object->AddSQLField("B0", "BKG_ID");
    return object;
  }

  // A portal session and the queries it holds open.
  struct Client {
    std::unique_ptr<database::TQ3Database> session;
    std::vector<std::unique_ptr<sql::Tq3Query>> open;
  };

  // The memory the buffers of every client's open queries take (none
  // known for the library's server).
  int64_t HeldQueryMemory() const {
    const ServerCounters* counters = server_->Counters();
    return counters ? counters->heldQueryMemory->Held() : 0;
  }

  // Opens queries of 300,763 rows on the client, which the server holds a
  // batch of, until one fails or `most` are open; answers the failure's
  // message. A refused query gives back what it had taken.
  std::string OpenUntilRefused(Client& client, size_t most) const {
    auto current = database::MakeCurrent(*client.session);
    while (client.open.size() < most) {
      std::unique_ptr<sql::Tq3SQL> object = UnsortedJoin(*client.session, 3);
      object->AddSQLField("", "B1.BKG_ID + B2.BKG_ID", "S");
      const int64_t before = HeldQueryMemory();
      std::unique_ptr<sql::Tq3Query> query = client.session->GetQuery();
      try {
        query->GenerateSQLFromSqlObject(*object);
        query->Open();
      } catch (const std::exception& e) {
        EXPECT_EQ(HeldQueryMemory(), before);
        sql::Tq3Query::FreeToCache(std::move(query));
        return std::string(e.what());
      }
      client.open.push_back(std::move(query));
    }
    return std::string();
  }

  static void CloseAll(Client& client) {
    auto current = database::MakeCurrent(*client.session);
    for (auto& query : client.open) {
      query->Close();
      sql::Tq3Query::FreeToCache(std::move(query));
    }
    client.open.clear();
  }

  // Opens the query and reads every row; answers the count of rows, or the
  // failure's message.
  static std::string ReadAll(database::TQ3Database& session, sql::Tq3SQL& object) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn giveBack(query);
    try {
      query->GenerateSQLFromSqlObject(object);
      query->Open();
      auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      int64_t count = 0;
      for (; !rows.Eof(); rows.Next()) ++count;
      query->Close();
      return std::to_string(count);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_P(StatementBounds, AStatementPastItsTimeLimitIsStoppedAndTheServerGoesOn) {
  Start("StatementTimeLimit=300\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  const std::string outcome = ReadAll(*session, *CrossJoin(*session, 4));
  EXPECT_NE(outcome.find("ran longer than the server's limit of 300 ms and was stopped"),
            std::string::npos)
      << outcome;
  // The same session, and a second user's logon, go on at once.
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), server_->Sqlite3("SELECT COUNT(*) FROM BKG"));
  EXPECT_NO_THROW(LogOn());
}

TEST_P(StatementBounds, AResultBeyondTheRowLimitIsRefusedAndOneWithinItAnswered) {
  Start("MaxQueryRows=100\nQueryBatchRows=10\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), server_->Sqlite3("SELECT COUNT(*) FROM BKG"));
  const std::string outcome = ReadAll(*session, *CrossJoin(*session, 2));
  EXPECT_NE(outcome.find("The query answers more than the server's limit of 100 rows"),
            std::string::npos)
      << outcome;
}

TEST_P(StatementBounds, AValueBeyondTheSizeLimitIsRefusedAndOneWithinItAnswered) {
  Start("MaxValueSize=100000\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto sized = [&](int bytes) {
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("", "length(hex(zeroblob(" + std::to_string(bytes) + ")))", "BIG");
    return object;
  };
  EXPECT_EQ(ReadAll(*session, *sized(1000)), "8");
  // hex() doubles it past the limit: refused, not made.
  const std::string outcome = ReadAll(*session, *sized(60000));
  EXPECT_NE(outcome.find("too big"), std::string::npos) << outcome;
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), server_->Sqlite3("SELECT COUNT(*) FROM BKG"));
}

// Rows of large values come a few at a time: a batch ends at the first row
// that brings it to QueryBatchBytes, whatever QueryBatchRows allows, and
// every value arrives whole, as the sqlite3 program reads it.
TEST_P(StatementBounds, ABatchOfLargeValuesIsBoundedByBytesAndEveryValueArrivesWhole) {
  constexpr int kBatchBytes = 100000;
  Start("QueryBatchBytes=" + std::to_string(kBatchBytes) + "\n");
  // About 40 KB of text in each booking's notes, different in each.
  Sqlite3Write("UPDATE BKG SET BKG_NOTES = BKG_ID || ':' || hex(randomblob(20000))");
  const std::string expected = Sqlite3(
      "SELECT COUNT(*) || '|' || SUM(length(BKG_NOTES)) || '|' || "
      "group_concat(substr(BKG_NOTES, 1 + (BKG_ID * 97) % 39000, 16), '') "
      "FROM (SELECT * FROM BKG ORDER BY BKG_ID)");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("BKG", "B");
  object->AddSQLField("B", "BKG_ID");
  // An expression, so that the values travel in the query's own rows.
  object->AddSQLField("", "substr(B.BKG_NOTES, 1)", "NOTES");
  object->AddSQLSortField("B", "BKG_ID");
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  const ServerCounters* counters = server_->Counters();
  int64_t count = 0, length = 0, mostHeld = 0;
  std::string pieces;
  for (; !rows.Eof(); rows.Next()) {
    const int64_t id = rows.FieldValue(0).AsInteger();
    const std::string notes = rows.FieldValue(1).AsString();
    ++count;
    length += static_cast<int64_t>(notes.size());
    pieces += notes.substr(static_cast<size_t>((id * 97) % 39000), 16);
  }
  // The buffers' memory at its most, while the rows were read (a query link
  // that has sent its last row holds none).
  if (counters) mostHeld = counters->heldQueryMemory->Peak();
  query->Close();
  EXPECT_EQ(std::to_string(count) + "|" + std::to_string(length) + "|" + pieces, expected);
  // The batch held at most the limit and the one row that reached it, in
  // buffers that grow by doubling (all the rows, about 3 MB, without the
  // limit).
  if (counters) {
    EXPECT_GT(mostHeld, 0);
    EXPECT_LE(mostHeld, 2 * (kBatchBytes + 41000));
  }
}

// A row is bounded as its values are read, not only between rows: a row of
// copies of large values that passes MaxQueryBytes is refused, however few
// rows the batch holds, and the same values within it arrive whole, as the
// sqlite3 program reads them.
TEST_P(StatementBounds, ARowOfLargeValuesIsBoundedAsItsValuesAreRead) {
  Start("QueryBatchBytes=100000\nMaxQueryBytes=300000\n");
  // About 40 KB of text in each booking's notes.
  Sqlite3Write("UPDATE BKG SET BKG_NOTES = BKG_ID || ':' || hex(randomblob(20000))");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  // The booking's notes `copies` times over in one row, for the first
  // bookings: their lengths' sum and a few bytes of each, or the failure.
  const auto read = [&](int copies, int bookings) {
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("BKG", "B", false, "B.BKG_ID <= " + std::to_string(bookings));
    object->AddSQLField("B", "BKG_ID");
    for (int i = 0; i < copies; ++i)
      object->AddSQLField("", "substr(B.BKG_NOTES, 1)", "N" + std::to_string(i));
    object->AddSQLSortField("B", "BKG_ID");
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    try {
      query->GenerateSQLFromSqlObject(*object);
      query->Open();
      auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      int64_t length = 0;
      std::string pieces;
      for (; !rows.Eof(); rows.Next())
        for (int i = 1; i <= copies; ++i) {
          const std::string notes = rows.FieldValue(i).AsString();
          length += static_cast<int64_t>(notes.size());
          pieces += notes.substr(notes.size() - 8);
        }
      query->Close();
      return std::to_string(length) + "|" + pieces;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  const auto expected = [&](int copies, int bookings) {
    std::string tails = "''";
    for (int i = 0; i < copies; ++i) tails += " || substr(BKG_NOTES, -8)";
    return Sqlite3("SELECT (" + std::to_string(copies) + " * SUM(length(BKG_NOTES))) || '|' || "
                   "group_concat(" + tails + ", '') FROM (SELECT * FROM BKG WHERE BKG_ID <= " +
                   std::to_string(bookings) + " ORDER BY BKG_ID)");
  };
  // Two copies in a row, five rows: within the bound, each batch ending
  // after the row that reaches QueryBatchBytes.
  EXPECT_EQ(read(2, 5), expected(2, 5));
  // Eight copies (about 320 KB) in one row pass the bound: refused.
  const std::string outcome = read(8, 1);
  EXPECT_NE(outcome.find("more than the server's limit of 300000 bytes"), std::string::npos)
      << outcome;
  // The session goes on.
  EXPECT_EQ(read(1, 3), expected(1, 3));
}

// Queries left open hold a batch of rows each between fetches. The memory
// their buffers take stays within MaxHeldQueryBytesPerClient for one client
// and MaxHeldQueryBytes for all: a query that would pass either fails with
// the server's error and gives back what it held, closing queries makes
// room again, and the other clients' queries go on.
TEST_P(StatementBounds, OpenQueriesHoldNoMoreThanTheClientsAndTheServersLimit) {
  // A query of 300,763 rows: the client reads a first part of them, and
  // the server holds a batch of 1,000 rows (about 130 KB) of the rest. Both
  // clients come from one address, whose share is more than the whole here.
  Start("MaxHeldQueryBytesPerClient=400000\nMaxHeldQueryBytesPerAddress=1000000\n"
        "MaxHeldQueryBytes=600000\n");
  const ServerCounters* counters = server_->Counters();
  Client first{LogOn(), {}}, second{LogOn(), {}};
  const std::string own = OpenUntilRefused(first, 20);
  EXPECT_NE(own.find("this client's open queries hold would take more than the server's limit "
                     "of 400000 bytes"),
            std::string::npos)
      << own;
  EXPECT_GE(first.open.size(), 2u);
  const std::string all = OpenUntilRefused(second, 20);
  EXPECT_NE(all.find("every client's open queries hold would take more than the server's "
                     "limit of 600000 bytes"),
            std::string::npos)
      << all;
  EXPECT_GE(second.open.size(), 1u);
  if (counters) {
    EXPECT_LE(counters->heldQueryMemory->Peak(), 600000);
    EXPECT_GT(HeldQueryMemory(), 400000);
  }
  // Closed queries make room: the second client opens more, and every
  // open query still reads its rows whole.
  CloseAll(first);
  EXPECT_EQ(OpenUntilRefused(second, second.open.size() + 1), "");
  CloseAll(second);
  if (counters) {
    EXPECT_LT(HeldQueryMemory(), 4096);
  }
  EXPECT_EQ(ReadAll(*first.session, *CrossJoin(*first.session, 1)),
            server_->Sqlite3("select count(*) from BKG"));
}

// The clients of one address share a budget between each client's and the
// server's: however many clients one address logs on, their open queries
// hold no more than MaxHeldQueryBytesPerAddress, so a client from another
// address (over TCP, through a relay that reaches the server from
// 127.0.0.2) still gets its queries while the first address is at its
// limit. In-process clients count as one address.
TEST_P(StatementBounds, OneAddressHoldsNoMoreThanItsShareAndAnotherStillGetsItsQueries) {
  Start("MaxHeldQueryBytesPerClient=300000\nMaxHeldQueryBytesPerAddress=450000\n"
        "MaxHeldQueryBytes=800000\n");
  const ServerCounters* counters = server_->Counters();
  // Clients of the first address open queries until a refusal names the
  // address's limit: without it, four clients would fill the server.
  std::vector<Client> first;
  std::string refusal;
  while (first.size() < 4 && refusal.find("address") == std::string::npos) {
    first.push_back({LogOn(), {}});
    refusal = OpenUntilRefused(first.back(), 20);
  }
  EXPECT_NE(refusal.find("The rows the open queries from this client's address hold would take "
                         "more than the server's limit of 450000 bytes"),
            std::string::npos)
      << refusal;
  size_t opened = 0;
  for (const Client& client : first) opened += client.open.size();
  EXPECT_GE(opened, 3u);
  if (GetParam() == Transport::Tcp) {
    ASSERT_NE(counters, nullptr);
    const auto address = counters->heldQueryMemoryByAddress->ForAddress("127.0.0.1");
    EXPECT_GT(address->Held(), 300000);
    EXPECT_LE(address->Peak(), 450000);
    // A client of the second address opens two queries at once, and is
    // then held to its own limit, not the first address's.
    TcpRelay relay(server_->Port(), "127.0.0.2");
    Client second{datapath_test::LogOnSession("CTCP_127.0.0.1:" + std::to_string(relay.Port()),
                                              kAdministrator, kAdministratorPassword),
                  {}};
    EXPECT_EQ(OpenUntilRefused(second, 2), "");
    const std::string own = OpenUntilRefused(second, 20);
    EXPECT_NE(own.find("this client's open queries hold would take more than the server's "
                       "limit of 300000 bytes"),
              std::string::npos)
        << own;
    EXPECT_EQ(counters->heldQueryMemoryByAddress->ForAddress("127.0.0.2")->Held() +
                  address->Held(),
              HeldQueryMemory());
    EXPECT_LE(counters->heldQueryMemory->Peak(), 800000);
    CloseAll(second);
  } else {
    // Another in-process client shares the first ones' address.
    Client another{LogOn(), {}};
    const std::string shared = OpenUntilRefused(another, 20);
    EXPECT_NE(shared.find("open queries from this client's address"), std::string::npos)
        << shared;
    EXPECT_TRUE(another.open.empty());
  }
  // Closing the first address's queries gives its share back.
  for (Client& client : first) CloseAll(client);
  Client again{LogOn(), {}};
  EXPECT_EQ(OpenUntilRefused(again, 2), "");
  CloseAll(again);
}

// With only the whole set, a client's share follows its address's share
// (a quarter of a quarter): one client fills no more than its own, and
// another client of the same address still opens its queries.
TEST_P(StatementBounds, OneClientCannotFillItsAddresssShareWhenOnlyTheWholeIsSet) {
  // Address 1,000,000 bytes, client 250,000: a client's share holds a
  // query's batch or two, its address's several clients' shares.
  Start("MaxHeldQueryBytes=4000000\n");
  Client first{LogOn(), {}}, second{LogOn(), {}};
  const std::string own = OpenUntilRefused(first, 20);
  EXPECT_NE(own.find("this client's open queries hold would take more than the server's limit "
                     "of 250000 bytes"),
            std::string::npos)
      << own;
  EXPECT_GE(first.open.size(), 1u);
  EXPECT_EQ(OpenUntilRefused(second, 1), "");
  CloseAll(first);
  CloseAll(second);
}

// A result that fills its last batch exactly ends with a fetch that reads
// no rows: the link gives its buffers back then too, read to the end or
// closed, however many such links the client has used.
TEST_P(StatementBounds, AQueryWhoseLastBatchIsFullHoldsNothingOnceReadToTheEnd) {
  Start("");
  const std::string bookings = server_->Sqlite3("select count(*) from BKG");
  const std::string path = server_->DatabasePath();
  server_.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  Start("QueryBatchRows=" + bookings + "\n");
  const ServerCounters* counters = server_->Counters();
  const auto held = [&] { return counters ? counters->heldQueryMemory->Held() : 0; };
  // Empty buffers still count a few bytes each; a batch's rows take some
  // thousands.
  const int64_t empty = held() + 1024;
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto current = database::MakeCurrent(*session);
  for (int link = 0; link < 3; ++link) {
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    query->GenerateSQLFromSqlObject(*CrossJoin(*session, 1));
    query->Open();
    auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    int64_t count = 0;
    for (; !rows.Eof(); rows.Next()) ++count;
    EXPECT_EQ(std::to_string(count), bookings);
    EXPECT_LE(held(), empty) << link;
    query->Close();
    sql::Tq3Query::FreeToCache(std::move(query));
    EXPECT_LE(held(), empty) << link;
  }
}

// The server's counts of the rows every open query holds, and their bytes,
// follow each query through its life: a batch while rows are left to read,
// none once read to the end, closed with rows held, or left open by a
// session that goes away; fetches that change nothing leave them as they
// were. Known for the server in this process's own code (TCP).
TEST_P(StatementBounds, TheServersHeldRowsFollowEveryQueryToItsEnd) {
  Start("QueryBatchRows=7\n");
  const ServerCounters* counters = server_->Counters();
  struct Held {
    int64_t rows = 0;
    int64_t bytes = 0;
    bool operator==(const Held&) const = default;
  };
  const auto held = [&] {
    return counters ? Held{counters->heldQueryRows.load(), counters->heldQueryBytes.load()}
                    : Held{};
  };
  const Held none = held();
  std::unique_ptr<database::TQ3Database> session = LogOn();
  std::optional<database::CurrentSessionScope> current(std::in_place, session.get());
  // The bookings joined `ways` times, with a calculated field, so that the
  // server runs the query and holds its rows.
  const auto open = [&](int ways) {
    std::unique_ptr<sql::Tq3SQL> object = UnsortedJoin(*session, ways);
    object->AddSQLField("", "B0.BKG_ID + B1.BKG_ID", "S");
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    return query;
  };
  const auto rowsOf = [](sql::Tq3Query & query) -> auto& {
    return static_cast<appclient::Tq3DistQuery&>(query).Dataset();
  };
  const auto close = [](std::unique_ptr<sql::Tq3Query> query) {
    query->Close();
    sql::Tq3Query::FreeToCache(std::move(query));
  };

  // Pairs of bookings arrive whole with the first fetch: the server read
  // them to the end and holds nothing.
  std::unique_ptr<sql::Tq3Query> pairs = open(2);
  int64_t count = 0;
  for (auto& rows = rowsOf(*pairs); !rows.Eof(); rows.Next()) ++count;
  EXPECT_EQ(std::to_string(count), server_->Sqlite3("select count(*) from BKG A, BKG B"));
  EXPECT_EQ(held(), none);
  close(std::move(pairs));
  EXPECT_EQ(held(), none);

  // Triples do not: each query holds a batch of them.
  std::unique_ptr<sql::Tq3Query> first = open(3);
  const Held one = held();
  std::unique_ptr<sql::Tq3Query> second = open(3);
  const Held two = held();
  if (counters) {
    EXPECT_GT(one.rows, none.rows);
    EXPECT_LE(one.rows, none.rows + 7);
    EXPECT_GT(one.bytes, none.bytes);
    EXPECT_EQ(two.rows - one.rows, one.rows - none.rows);
    EXPECT_EQ(two.bytes - one.bytes, one.bytes - none.bytes);
  }
  // Rows the client already has change nothing.
  rowsOf(*first).Next();
  EXPECT_EQ(held(), two);
  // Closed with rows held, a query gives them back.
  close(std::move(first));
  EXPECT_EQ(held(), (Held{two.rows - one.rows + none.rows, two.bytes - one.bytes + none.bytes}));
  // A query left open by a session that goes away gives them back when the
  // server ends the connection.
  second.reset();
  current.reset();
  session.reset();
  for (int wait = 0; wait < 2000 && held() != none; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held(), none);
}

KOV_HOSTILE_TRANSPORTS(StatementBounds);

// The Administrator's session on the server itself, as a logon opens it.
std::shared_ptr<database::TQ3Database> AdministratorSession(BoundedServer& server) {
  ServerUser administrator;
  administrator.userID = 2;
  administrator.logon = "Administrator";
  administrator.authenticated = true;
  return server.database->OpenUserSession(administrator);
}

// A query left open between fetches holds only a read of the file, which
// in write-ahead mode never holds off a writer: the sqlite3 command line
// (which does not wait for locks) writes at once.
TEST(OpenQuery, HoldsABatchOfRowsAndNeverHoldsOffAWriter) {
  sql::testing::ScopedDataLayerSettings dataLayer{datapath_test::PortalClientScope::DataLayer()};
  BoundedServer server;
  server.statementLimits.batchRows = 25;
  server.Start();
  EXPECT_EQ(server.Sqlite3("PRAGMA journal_mode"), "wal");
  std::shared_ptr<database::TQ3Database> session = AdministratorSession(server);
  auto& sqlite = dynamic_cast<TSqliteDatabase&>(*session);
  auto current = database::MakeCurrent(sqlite);
  TReadOnlyCursor cursor(sqlite, "SELECT A.BKG_ID FROM BKG A, BKG B, BKG C", core::TParams());
  TSqliteDataSet rows;
  cursor.ReadBatch(rows, static_cast<size_t>(sqlite.Limits().batchRows));
  EXPECT_EQ(rows.RowCount(), 25u);
  EXPECT_FALSE(cursor.AtEnd());
  EXPECT_EQ(server.Sqlite3("UPDATE BKG SET BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 1 WHERE "
                           "BKG_ID = 1; SELECT changes();"),
            "1");
  cursor.ReadBatch(rows, 25);
  EXPECT_EQ(cursor.RowsRead(), 50);
  // A byte limit ends a batch at the first row that reaches it.
  cursor.ReadBatch(rows, 25, 1);
  EXPECT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(cursor.RowsRead(), 51);
}

// The session's own queries read their result whole, but never more bytes
// than MaxQueryBytes: a value that would pass them fails the query.
TEST(SessionQuery, ReadsNoMoreBytesThanTheLimit) {
  sql::testing::ScopedDataLayerSettings dataLayer{datapath_test::PortalClientScope::DataLayer()};
  BoundedServer server;
  server.statementLimits.maxHeldBytes = 1000000;
  server.Start();
  // About 40 KB in each of the demonstration bookings: some 3 MB in all.
  server.Sqlite3Write("UPDATE BKG SET BKG_NOTES = BKG_ID || ':' || hex(randomblob(20000))");
  std::shared_ptr<database::TQ3Database> session = AdministratorSession(server);
  auto current = database::MakeCurrent(*session);
  const auto lengths = [&](const std::string& text) {
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    query->SQL().SetText(text);
    try {
      query->Open();
    } catch (const EStatementLimit& e) {
      return std::string(e.what());
    }
    int64_t length = 0;
    for (core::TDataSet& rows = query->DS(); !rows.Eof(); rows.Next())
      length += static_cast<int64_t>(rows.FieldValue(0).AsString().size());
    query->Close();
    return std::to_string(length);
  };
  EXPECT_EQ(lengths("SELECT BKG_NOTES FROM BKG WHERE BKG_ID <= 10"),
            server.Sqlite3("SELECT SUM(length(BKG_NOTES)) FROM BKG WHERE BKG_ID <= 10"));
  const std::string whole = lengths("SELECT BKG_NOTES FROM BKG");
  EXPECT_NE(whole.find("more than the server's limit of 1000000 bytes"), std::string::npos)
      << whole;
  // One row wider than the limit, few as the rows are.
  const std::string wide =
      lengths("SELECT BKG_NOTES, hex(zeroblob(600000)) FROM BKG WHERE BKG_ID = 1");
  EXPECT_NE(wide.find("more than the server's limit of 1000000 bytes"), std::string::npos)
      << wide;
}

// The session's own queries read their result whole, but never more than
// the row limit: one past it fails the query.
TEST(SessionQuery, ReadsNoMoreThanTheRowLimit) {
  sql::testing::ScopedDataLayerSettings dataLayer{datapath_test::PortalClientScope::DataLayer()};
  // The limit is the demonstration database's number of bookings.
  const int64_t bookings = std::stoll(demo_test::DemoFile("row_limit").Query("SELECT COUNT(*) FROM BKG"));
  BoundedServer server;
  server.statementLimits.maxRows = bookings;
  server.Start();
  std::shared_ptr<database::TQ3Database> session = AdministratorSession(server);
  auto current = database::MakeCurrent(*session);
  const auto rowsOf = [&](const std::string& text) {
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    query->SQL().SetText(text);
    query->Open();
    int64_t count = 0;
    for (core::TDataSet& rows = query->DS(); !rows.Eof(); rows.Next()) ++count;
    query->Close();
    return count;
  };
  EXPECT_EQ(server.Sqlite3("SELECT COUNT(*) FROM BKG"), std::to_string(bookings));
  EXPECT_EQ(rowsOf("SELECT BKG_ID FROM BKG"), bookings);
  try {
    rowsOf("SELECT A.BKG_ID FROM BKG A, BKG B");
    ADD_FAILURE() << "read past the row limit";
  } catch (const EStatementLimit& e) {
    EXPECT_NE(std::string(e.what()).find("limit of " + std::to_string(bookings) + " rows"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kov::appserver::hostile
