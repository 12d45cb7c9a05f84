// A client's transaction of many new bookings as its portal connection
// sends it: one batch of the start, the table link's change lists and the
// commit. The server checks the rows a run of inserts wrote at the run's
// end rather than row by row; what it stores must be what single saves of
// the same rows store, and one row the user may not reach, in any place of
// the run, must refuse the whole transaction with nothing stored. Through
// the stand-in server in process and over TCP, as jsmith (who may add only
// bookings of his own resource, 2) and as Administrator; sqlite3 reads the
// file.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "database/session.h"
#include "hostile_fixture.h"
#include "protocol/remote_classes.h"
#include "row_edit_fixture.h"

namespace kov::appserver::hostile {
namespace {

struct Change {
  int32_t id = 0;
  StoredRow row;
  uint8_t kind = 1;
};
// A change list: one member of the batch.
using ChangeList = std::vector<Change>;

class BatchCommitTest : public HostileClientTest {
 protected:
  static appclient::TDistributedConnection& ConnectionOf(database::TQ3Database& session) {
    return static_cast<appclient::Tq3DistDatabase&>(session).Connection();
  }
  static std::unique_ptr<RawObject> BookingLink(database::TQ3Database& session) {
    return std::make_unique<RawObject>(ConnectionOf(session).ConnectionCommunicator(),
                                       "TCSTableLink",
                                       [](protocol::TCommandStream& s) { s.WriteString("BKG"); });
  }

  // The lists as one transaction of the session's connection, each list a
  // member sent by its link; answers the commit's refusal, "" when stored.
  static std::string Transaction(database::TQ3Database& session,
                                 const std::vector<std::pair<RawObject*, ChangeList>>& members) {
    appclient::TDistributedConnection& connection = ConnectionOf(session);
    appclient::TCommunicator& comm = *connection.ConnectionCommunicator();
    connection.StartTransaction();
    for (const auto& [link, list] : members) {
      std::lock_guard guard(comm.CommunicationLock());
      link->GetHandle();
      protocol::TCommandStream& stream = comm.ClientCommandStream;
      link->InitFunctionCall(stream, protocol::cmdMakeTableChanges);
      for (const Change& change : list) WriteRowChange(stream, change.id, change.row, change.kind);
      connection.AddToTransactionBatch(stream);
      stream.Clear();
    }
    try {
      connection.CommitTransaction(nullptr);
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  // New bookings for resource 2 made from booking 9 (jsmith's own), told
  // apart by their booked minutes; every other one has a column more (a
  // grouping bit), so the run has two shapes of insert in turn.
  std::vector<StoredRow> NewBookings(database::TQ3Database& session, RawObject& link, int count,
                                     int32_t firstMinutes) {
    std::vector<StoredRow> rows;
    for (int i = 0; i < count; ++i) {
      StoredRow row = RefreshRow(link, 9);
      SetRowInteger(session, row, "BKG_TIME", firstMinutes + i);
      if (i % 2) SetRowInteger(session, row, "BKG_GROUPED_BIT", 1);
      rows.push_back(std::move(row));
    }
    return rows;
  }
  static ChangeList Inserts(const std::vector<StoredRow>& rows, size_t from, size_t to) {
    ChangeList list;
    for (size_t i = from; i < to; ++i) list.push_back({0, rows[i], 1});
    return list;
  }

  // Every column of the bookings added after the ID but their IDs and
  // write dates, in booked-minutes order.
  std::string AddedAfter(const std::string& id) {
    const std::string columns = Sqlite3(
        "SELECT group_concat(name, ' || ''|'' || ') FROM (SELECT 'quote(' || name || ')' AS name "
        "FROM pragma_table_info('BKG') WHERE name NOT IN ('BKG_ID', 'BKG_CHANGE_DATE') ORDER BY "
        "cid)");
    return Sqlite3("SELECT " + columns + " FROM BKG WHERE BKG_ID > " + id + " ORDER BY BKG_TIME");
  }
  std::string LastID() { return Sqlite3("SELECT MAX(BKG_ID) FROM BKG"); }
};

TEST_P(BatchCommitTest, ATransactionOfInsertsStoresWhatSavesOfOneRowEachStore) {
  std::unique_ptr<database::TQ3Database> admin = LogOn(kAdministrator, kAdministratorPassword);
  for (database::TQ3Database* session : {session_.get(), admin.get()}) {
    SCOPED_TRACE(session == admin.get() ? "Administrator" : "jsmith");
    std::unique_ptr<RawObject> link = BookingLink(*session);
    const std::vector<StoredRow> rows = NewBookings(*session, *link, 12, 2000);
    // Members of one row and of several, so a run goes on across members
    // and inside one.
    const std::string before = LastID();
    ASSERT_EQ(Transaction(*session, {{link.get(), Inserts(rows, 0, 1)},
                                     {link.get(), Inserts(rows, 1, 2)},
                                     {link.get(), Inserts(rows, 2, 6)},
                                     {link.get(), Inserts(rows, 6, 7)},
                                     {link.get(), Inserts(rows, 7, 12)}}),
              "");
    const std::string batch = AddedAfter(before);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*), COUNT(BKG_GROUPED_BIT), SUM(BKG_RES_ID = 2) FROM BKG "
                      "WHERE BKG_ID > " + before),
              "12|6|12");
    Sqlite3Write("DELETE FROM BKG WHERE BKG_ID > " + before);

    const std::string single = LastID();
    for (const StoredRow& row : rows) ASSERT_EQ(SendRowChange(*link, 0, row, 1), "");
    EXPECT_EQ(AddedAfter(single), batch);
    Sqlite3Write("DELETE FROM BKG WHERE BKG_ID > " + single);
  }
}

TEST_P(BatchCommitTest, ARowTheUserMayNotReachRefusesTheWholeRunWhereverItStands) {
  std::unique_ptr<RawObject> link = BookingLink(*session_);
  std::unique_ptr<RawObject> other = BookingLink(*session_);
  std::vector<StoredRow> rows = NewBookings(*session_, *link, 9, 3000);
  StoredRow foreign = RefreshRow(*link, 9);
  SetRowInteger(*session_, foreign, "BKG_RES_ID", 3);  // not jsmith's resource
  const StoredRow own = RefreshRow(*link, 9);
  const std::string count = Sqlite3("SELECT COUNT(*) FROM BKG");

  const ChangeList bad{{0, foreign, 1}};
  struct Case {
    const char* name;
    std::vector<std::pair<RawObject*, ChangeList>> members;
  };
  const Case cases[] = {
      {"a member of its own in the run's middle",
       {{link.get(), Inserts(rows, 0, 4)}, {link.get(), bad}, {link.get(), Inserts(rows, 4, 9)}}},
      {"inside one member",
       {{link.get(), [&] {
          ChangeList list = Inserts(rows, 0, 4);
          list.push_back(bad[0]);
          ChangeList rest = Inserts(rows, 4, 9);
          list.insert(list.end(), rest.begin(), rest.end());
          return list;
        }()}}},
      {"last, checked at the commit", {{link.get(), Inserts(rows, 0, 9)}, {link.get(), bad}}},
      {"before an edit in the same list",
       {{link.get(), Inserts(rows, 0, 4)},
        {link.get(), [&] {
          ChangeList list = bad;
          list.push_back({9, own, 0});
          return list;
        }()}}},
      {"before another link's member",
       {{link.get(), Inserts(rows, 0, 4)}, {link.get(), bad}, {other.get(), Inserts(rows, 4, 9)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = Transaction(*session_, c.members);
    EXPECT_NE(refusal.find("Attempted to insert a record without appropriate security"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), count);
    EXPECT_EQ(Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 9"),
              std::to_string(own.changeCount));
  }

  // Outside a transaction, one list: refused whole as well.
  ChangeList list = Inserts(rows, 0, 4);
  list.push_back(bad[0]);
  const std::string refusal = [&] {
    try {
      link->Call(protocol::cmdMakeTableChanges, [&](auto& s) {
        for (const Change& change : list) WriteRowChange(s, change.id, change.row, change.kind);
      });
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  EXPECT_NE(refusal.find("without appropriate security"), std::string::npos) << refusal;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), count);

  // Nothing of a refused run is left to judge the next: a sound one is
  // stored whole.
  ASSERT_EQ(Transaction(*session_, {{link.get(), Inserts(rows, 0, 5)},
                                    {other.get(), Inserts(rows, 5, 9)}}),
            "");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), std::to_string(std::stoi(count) + 9));
}

// jsmith's edit of his booking, read before Administrator changed it, goes
// in a transaction after new bookings: refused as stale, nothing stored.
TEST_P(BatchCommitTest, AStaleEditAfterARunOfInsertsRefusesTheTransaction) {
  std::unique_ptr<RawObject> link = BookingLink(*session_);
  const std::vector<StoredRow> rows = NewBookings(*session_, *link, 4, 4000);
  StoredRow read = RefreshRow(*link, 9);
  SetRowInteger(*session_, read, "BKG_NON_WORK", 1);

  std::unique_ptr<database::TQ3Database> admin = LogOn(kAdministrator, kAdministratorPassword);
  std::unique_ptr<RawObject> adminLink = BookingLink(*admin);
  StoredRow theirs = RefreshRow(*adminLink, 9);
  SetRowInteger(*admin, theirs, "BKG_FIXEDTIME", 1);
  ASSERT_EQ(SendRowChange(*adminLink, 9, theirs), "");

  const std::string count = Sqlite3("SELECT COUNT(*) FROM BKG");
  const std::string refusal =
      Transaction(*session_, {{link.get(), Inserts(rows, 0, 2)},
                              {link.get(), [&] {
                                 ChangeList list = Inserts(rows, 2, 4);
                                 list.push_back({9, read, 0});
                                 return list;
                               }()}});
  EXPECT_NE(refusal.find("Record 9 of table BKG was changed by another user"), std::string::npos)
      << refusal;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), count);
  EXPECT_EQ(Sqlite3("SELECT BKG_NON_WORK, BKG_FIXEDTIME FROM BKG WHERE BKG_ID = 9"), "0|1");
}

KOV_HOSTILE_TRANSPORTS(BatchCommitTest);

}  // namespace
}  // namespace kov::appserver::hostile
