// A transaction that ends without its changes stored, rolled back by the
// client or refused by the server at its commit, must leave no value of it
// in any record cache: every kind of change (edit, insert, delete), posted
// row by row or as a batch of rows, with the dataset's checks or as an
// entity's store posts (its own checks made, the dataset's left out), over
// each session's own cache and a cache every session shares. Afterwards the changing
// session and a second one read each row as the sqlite3 program reads it,
// by ID through the table and through a query; and a committed transaction
// still leaves its values there.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"
#include "support/error_of.h"

namespace kov::appserver::datapath_test {
namespace rolled_back_rows {

enum class Change { Edit, Insert, Delete };
enum class Posting { Checked, Unchecked, Batch, UncheckedBatch };
enum class Caches { Own, Shared };
// Unanswered: the server stores the commit, but its answer never reaches
// the client, which takes the transaction for rolled back.
enum class Ending { Commit, Rollback, Refused, Unanswered };

bool StoredAtEnd(Ending ending) { return ending == Ending::Commit || ending == Ending::Unanswered; }

// The end an unstored transaction's changes write, which the server's
// triggers refuse, and the end a committed one writes.
constexpr int kRefusedEnd = 7777;
constexpr int kCommittedEnd = 8888;
// The unstored cases change rows from this ID on, where deletes are
// refused, the committed ones rows from kFirstCommittedRow on.
constexpr int kFirstCaseRow = 101;
constexpr int kFirstCommittedRow = 401;
// The steps of one transaction (StepsOfOneTransaction) change one row each
// from this ID on.
constexpr int kFirstStepsRow = 501;
constexpr int kRows = 600;

std::vector<std::string> ServerSetUp() {
  std::vector<std::string> setUp = GrowSubBookingsTo(kRows);
  const std::string end = std::to_string(kRefusedEnd);
  setUp.push_back("CREATE TRIGGER SBK_REFUSED_UPDATE BEFORE UPDATE ON SBK WHEN NEW.SBK_END = " +
                  end + " BEGIN SELECT RAISE(ABORT, 'refused update'); END");
  setUp.push_back("CREATE TRIGGER SBK_REFUSED_INSERT BEFORE INSERT ON SBK WHEN NEW.SBK_END = " +
                  end + " BEGIN SELECT RAISE(ABORT, 'refused insert'); END");
  setUp.push_back(
      "CREATE TRIGGER SBK_REFUSED_DELETE BEFORE DELETE ON SBK WHEN OLD.SBK_ID BETWEEN " +
      std::to_string(kFirstCaseRow) + " AND " + std::to_string(kFirstCommittedRow - 1) +
      " BEGIN SELECT RAISE(ABORT, 'refused delete'); END");
  return setUp;
}

struct Case {
  Change change;
  Posting posting;
  Caches caches;
  Ending ending;
};

std::string Name(const Case& c) {
  static const char* const changes[] = {"edit", "insert", "delete"};
  static const char* const postings[] = {"checked post", "unchecked post", "checked batch",
                                         "unchecked batch"};
  static const char* const caches[] = {"own caches", "shared cache"};
  static const char* const endings[] = {"committed", "rolled back", "refused at commit",
                                        "committed unanswered"};
  return std::string(changes[static_cast<int>(c.change)]) + " by " +
         postings[static_cast<int>(c.posting)] + ", " + caches[static_cast<int>(c.caches)] + ", " +
         endings[static_cast<int>(c.ending)];
}

class RolledBackRowsTest : public ::testing::TestWithParam<Transport> {
 public:
  RolledBackRowsTest() : folder_("rolled_back_rows"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, ServerSetUp());
  }
  ~RolledBackRowsTest() override { server_.reset(); }

  std::string Folder() const { return folder_.path().string(); }
  std::string DatabasePath() const { return server_->DatabasePath(); }

  std::unique_ptr<database::TQ3Database> LogOn() {
    return LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }

  // The stored row of ID as "ID|booking|start|end", or nothing.
  std::vector<std::string> Stored(int id) {
    return StoredSubBookings(server_->DatabasePath(), id, id - 1);
  }

  // The row of ID read through the session's table (its record cache first),
  // a row the cache or the server holds deleted read as none.
  static std::vector<std::string> ReadById(database::TQ3Database& session, int id) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<schema::TTableDataSet> ds = SubBookingTable(session).GetRecords({id});
    ds->Open();
    schema::TDataRecord* row = ds->RecordAt(0);
    if (row == nullptr || row->GetDeleted()) return {};
    return Rows(*ds, SubBookingColumns());
  }

  // The row of ID read through a query of the session.
  static std::vector<std::string> QueryById(database::TQ3Database& session, int id) {
    auto object = SubBookingsUpTo(session, id, id - 1);
    return RunQuery(session, *object, SubBookingColumns()).rows;
  }

  // Makes the case's change of the rows in a transaction of the session,
  // which then ends as the case says; answers the IDs of the rows it
  // changed or appended.
  std::vector<int> ChangeAndEnd(database::TQ3Database& session, const Case& c,
                                const std::vector<int>& ids) {
    auto current = database::MakeCurrent(session);
    const int end = StoredAtEnd(c.ending) ? kCommittedEnd : kRefusedEnd;
    std::vector<int> touched;
    session.StartTransaction(false);
    {
      auto object = SubBookingsUpTo(session, ids.back(), ids.front() - 1);
      HeldQuery held(session, *object);
      schema::TQ3DataSet& ds = held.Dataset();
      const bool batch = c.posting == Posting::Batch || c.posting == Posting::UncheckedBatch;
      ds.IgnoreSecurity = c.posting == Posting::Unchecked || c.posting == Posting::UncheckedBatch;
      if (batch) ds.BatchEdit();
      const size_t rows = batch ? 2 : 1;
      for (size_t r = 0; r < rows; ++r) {
        if (c.change == Change::Insert) {
          ds.Insert();
          ds.FieldByName("SBK_BKG_ID").SetAsInteger(1);
          ds.FieldByName("SBK_START").SetAsInteger(480);
          ds.FieldByName("SBK_END").SetAsInteger(end);
          ds.Post();
          continue;
        }
        ds.First();
        while (!ds.Eof() && ds.FieldByName("SBK_ID").AsInteger() != ids[r]) ds.Next();
        EXPECT_FALSE(ds.Eof()) << "row " << ids[r] << " is not shown";
        if (ds.Eof()) break;
        touched.push_back(ids[r]);
        if (c.change == Change::Delete) {
          ds.Delete();
        } else {
          ds.Edit();
          ds.FieldByName("SBK_END").SetAsInteger(end);
          ds.Post();
        }
      }
      if (batch) {
        EXPECT_TRUE(ds.BatchPost());
      }
      // New rows have their IDs once their post is sent.
      if (c.change == Change::Insert) {
        for (ds.First(); !ds.Eof(); ds.Next()) {
          const int id = ds.FieldByName("SBK_ID").AsInteger();
          if (id < ids.front() || id > ids.back()) touched.push_back(id);
        }
        EXPECT_EQ(touched.size(), rows);
      }
      if (c.ending == Ending::Commit) {
        session.Commit();
      } else if (c.ending == Ending::Rollback) {
        session.Rollback();
      } else if (c.ending == Ending::Unanswered) {
        // The batch's answer arrives empty: no member of it answered.
        ReplyTamperer lost([](protocol::TCommandStream& reply) {
          if (reply.CommandType() == protocol::ctBatch) reply.SetSize(0);
        });
        EXPECT_EQ(test_support::ErrorOf([&] { session.Commit(); }),
                  "Commit failed changes not posted - the server did not answer");
      } else {
        EXPECT_NE(test_support::ErrorOf([&] { session.Commit(); }).find("Commit failed"),
                  std::string::npos);
      }
    }
    return touched;
  }

 private:
  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

// The case run on rows of its own from `first` on, which both sessions
// read first, so that their caches hold them when the transaction changes
// them; afterwards every read of them must give what the database holds.
// A private cache is not told of another session's commit: after a commit
// only the sessions sharing the changing session's cache are asked by ID.
void RunCase(RolledBackRowsTest& test, const Case& c, int first);

std::vector<Case> Cases(std::initializer_list<Ending> endings,
                        std::initializer_list<Posting> postings) {
  std::vector<Case> cases;
  for (Caches caches : {Caches::Own, Caches::Shared})
    for (Change change : {Change::Edit, Change::Insert, Change::Delete})
      for (Posting posting : postings)
        for (Ending ending : endings) cases.push_back({change, posting, caches, ending});
  return cases;
}

TEST_P(RolledBackRowsTest, ATransactionEndedUnstoredLeavesEveryCacheAsTheDatabase) {
  int first = kFirstCaseRow;
  for (const Case& c :
       Cases({Ending::Rollback, Ending::Refused},
             {Posting::Checked, Posting::Unchecked, Posting::Batch, Posting::UncheckedBatch})) {
    RunCase(*this, c, first);
    first += 2;
  }
  ASSERT_LT(first, kFirstCommittedRow);
}

// The posts that change cached rows themselves, committed; and every post
// of a commit the server stored but whose answer was lost, which the
// client's caches must then read again. The answer is lost in process,
// where every reply reaches the tamperer as it is read.
TEST_P(RolledBackRowsTest, ACommittedTransactionLeavesItsValuesInTheCaches) {
  std::vector<Case> cases = Cases({Ending::Commit}, {Posting::Unchecked, Posting::UncheckedBatch});
  if (GetParam() == Transport::InProcess) {
    for (const Case& c : Cases({Ending::Unanswered}, {Posting::Checked, Posting::Unchecked,
                                                      Posting::Batch, Posting::UncheckedBatch}))
      cases.push_back(c);
  }
  int first = kFirstCommittedRow;
  for (const Case& c : cases) {
    RunCase(*this, c, first);
    first += 2;
  }
  ASSERT_LE(first, kRows);
}

void RunCase(RolledBackRowsTest& test, const Case& c, int first) {
  SCOPED_TRACE(Name(c));
  const std::vector<int> ids{first, first + 1};
  std::optional<FullySharedCacheScope> shared;
  if (c.caches == Caches::Shared) shared.emplace(test.Folder());
  std::unique_ptr<database::TQ3Database> changer = test.LogOn();
  std::unique_ptr<database::TQ3Database> other = test.LogOn();
  for (int id : ids) {
    ASSERT_EQ(test.ReadById(*changer, id), test.Stored(id));
    ASSERT_EQ(test.ReadById(*other, id), test.Stored(id));
  }
  const std::vector<int> touched = test.ChangeAndEnd(*changer, c, ids);
  ASSERT_FALSE(touched.empty());
  for (int id : touched) {
    const std::vector<std::string> stored = test.Stored(id);
    const bool gone = c.change == Change::Delete && StoredAtEnd(c.ending);
    if (c.change == Change::Insert ? StoredAtEnd(c.ending) : !gone) {
      EXPECT_EQ(stored.size(), 1u) << id << " is not stored";
    }
    EXPECT_EQ(test.ReadById(*changer, id), stored) << id << " by ID, changing session";
    if (!StoredAtEnd(c.ending) || c.caches == Caches::Shared) {
      EXPECT_EQ(test.ReadById(*other, id), stored) << id << " by ID, other session";
    }
    EXPECT_EQ(test.QueryById(*changer, id), stored) << id << " by query, changing session";
    EXPECT_EQ(test.QueryById(*other, id), stored) << id << " by query, other session";
  }
}

// ---- several steps within one transaction

// PerUser: the schema shared per user, each session with tables and
// caches of its own.
enum class StepCaches { Own, PerUser, Shared };

// One post of the row through a query of its own that the session holds
// meanwhile, without the dataset's checks (as an entity store posts):
// SBK_END set to `end`, or, without one, the row deleted.
class HeldRow {
 public:
  HeldRow(database::TQ3Database& session, int id)
      : current_(database::MakeCurrent(session)),
        object_(SubBookingsUpTo(session, id, id - 1)),
        held_(session, *object_) {
    Dataset().IgnoreSecurity = true;
    Dataset().First();
    EXPECT_FALSE(Dataset().Eof()) << "row " << id << " is not shown";
  }
  schema::TQ3DataSet& Dataset() { return held_.Dataset(); }
  void Post(std::optional<int> end) {
    if (!end) {
      Dataset().Delete();
      return;
    }
    Dataset().Edit();
    Dataset().FieldByName("SBK_END").SetAsInteger(*end);
    Dataset().Post();
  }
  // The row as the dataset shows it, "ID|booking|start|end", or none when
  // the dataset shows it deleted.
  std::vector<std::string> Shown() {
    schema::TDataRecord* row = Dataset().RecordAt(0);
    if (row == nullptr || row->GetDeleted()) return {};
    return Rows(Dataset(), SubBookingColumns());
  }

 private:
  database::CurrentSessionScope current_;
  std::unique_ptr<sql::Tq3SQL> object_;
  HeldQuery held_;
};

void PostRow(database::TQ3Database& session, int id, std::optional<int> end) {
  HeldRow(session, id).Post(end);
}

struct Steps {
  const char* name;
  // Runs in the changing session, its transaction open; the ending is the
  // steps' own.
  std::function<void(RolledBackRowsTest&, database::TQ3Database& changer,
                     database::TQ3Database& other, int id)>
      run;
};

TEST_P(RolledBackRowsTest, StepsOfOneTransactionLeaveEveryCacheAsTheDatabase) {
  using S = database::TQ3Database;
  const auto end = [](int value) { return std::optional<int>(value); };
  const std::vector<Steps> steps{
      {"edited twice, rolled back",
       [&](RolledBackRowsTest&, S& changer, S&, int id) {
         PostRow(changer, id, end(7001));
         PostRow(changer, id, end(7002));
         changer.Rollback();
       }},
      {"edited then deleted, rolled back",
       [&](RolledBackRowsTest&, S& changer, S&, int id) {
         PostRow(changer, id, end(7001));
         PostRow(changer, id, std::nullopt);
         changer.Rollback();
       }},
      {"edited by two datasets held at once, rolled back",
       [&](RolledBackRowsTest& test, S& changer, S&, int id) {
         const std::vector<std::string> stored = test.Stored(id);
         HeldRow first(changer, id);
         HeldRow second(changer, id);
         first.Post(end(7001));
         second.Post(end(7002));
         changer.Rollback();
         // A row changed in place is shown as it was; a shared cache's row
         // was changed as each dataset's own copy.
         if (!schema::RecordLayerSettings().FullySharedCache) {
           EXPECT_EQ(first.Shown(), stored) << "first dataset";
           EXPECT_EQ(second.Shown(), stored) << "second dataset";
         }
       }},
      {"edited, let go of by the cache, read and edited again, rolled back",
       [&](RolledBackRowsTest& test, S& changer, S&, int id) {
         PostRow(changer, id, end(7001));
         SubBookingTable(changer).CacheInvalidateID(id);
         // Read again inside the transaction, the row shows the
         // transaction's own change over what is stored.
         std::vector<std::string> own = test.Stored(id);
         ASSERT_EQ(own.size(), 1u);
         own[0] = own[0].substr(0, own[0].rfind('|') + 1) + "7001";
         EXPECT_EQ(test.ReadById(changer, id), own);
         PostRow(changer, id, end(7002));
         changer.Rollback();
       }},
      {"edited while another client commits the row, rolled back",
       [&](RolledBackRowsTest& test, S& changer, S&, int id) {
         PostRow(changer, id, end(7001));
         demo_test::Sqlite3Write(test.DatabasePath(),
                                 "UPDATE SBK SET SBK_END = 8001, SBK_CHANGE_COUNT = "
                                 "SBK_CHANGE_COUNT + 1 WHERE SBK_ID = " +
                                     std::to_string(id));
         changer.Rollback();
       }},
      {"rolled back, then edited again and committed",
       [&](RolledBackRowsTest&, S& changer, S&, int id) {
         PostRow(changer, id, end(7001));
         changer.Rollback();
         changer.StartTransaction(false);
         PostRow(changer, id, end(8002));
         changer.Commit();
       }},
      {"edit begun before the transaction, committed",
       [&](RolledBackRowsTest&, S& changer, S&, int id) {
         changer.Rollback();
         {
           HeldRow row(changer, id);
           row.Dataset().IgnoreSecurity = false;
           row.Dataset().Edit();
           row.Dataset().FieldByName("SBK_END").SetAsInteger(8003);
           changer.StartTransaction(false);
           row.Dataset().Post();
         }
         changer.Commit();
       }},
      {"deleted while the other session shows the row, rolled back",
       [&](RolledBackRowsTest& test, S& changer, S& other, int id) {
         const std::vector<std::string> stored = test.Stored(id);
         HeldRow shown(other, id);
         {
           HeldRow row(changer, id);
           row.Dataset().IgnoreSecurity = false;
           row.Post(std::nullopt);
         }
         auto current = database::MakeCurrent(changer);
         changer.Rollback();
         EXPECT_EQ(shown.Shown(), stored) << "the other session's dataset";
       }},
      {"deleted through the table while the other session shows the row, rolled back",
       [&](RolledBackRowsTest& test, S& changer, S& other, int id) {
         const std::vector<std::string> stored = test.Stored(id);
         HeldRow shown(other, id);
         auto current = database::MakeCurrent(changer);
         {
           std::unique_ptr<schema::TTableDataSet> ds = SubBookingTable(changer).GetRecords({id});
           ds->Open();
           ds->Delete();
         }
         changer.Rollback();
         EXPECT_EQ(shown.Shown(), stored) << "the other session's dataset";
       }},
  };
  int id = kFirstStepsRow;
  for (StepCaches caches : {StepCaches::Own, StepCaches::PerUser, StepCaches::Shared}) {
    for (const Steps& s : steps) {
      static const char* const names[] = {"own caches", "schema per user", "shared cache"};
      SCOPED_TRACE(std::string(s.name) + ", " + names[static_cast<int>(caches)]);
      std::optional<SharedStructureScope> perUser;
      std::optional<FullySharedCacheScope> shared;
      if (caches == StepCaches::PerUser) perUser.emplace(true);
      if (caches == StepCaches::Shared) shared.emplace(Folder());
      std::unique_ptr<database::TQ3Database> changer = LogOn();
      std::unique_ptr<database::TQ3Database> other = LogOn();
      const std::vector<std::string> before = Stored(id);
      ASSERT_EQ(ReadById(*changer, id), before);
      ASSERT_EQ(ReadById(*other, id), before);
      {
        auto current = database::MakeCurrent(*changer);
        changer->StartTransaction(false);
        s.run(*this, *changer, *other, id);
      }
      const std::vector<std::string> stored = Stored(id);
      EXPECT_EQ(ReadById(*changer, id), stored) << "by ID, changing session";
      // A session's own cache (each session has its tables, also with a
      // schema shared per user) is not told of another's commit.
      if (caches == StepCaches::Shared || stored == before) {
        EXPECT_EQ(ReadById(*other, id), stored) << "by ID, other session";
      }
      EXPECT_EQ(QueryById(*changer, id), stored) << "by query, changing session";
      EXPECT_EQ(QueryById(*other, id), stored) << "by query, other session";
      ++id;
    }
  }
  ASSERT_LT(id, kRows - 1);
}

// A session closed with its transaction open stored nothing, and the
// record cache files it leaves hold none of the transaction's values.
TEST_P(RolledBackRowsTest, ASessionClosedInATransactionLeavesNoValueInItsCacheFiles) {
  const int id = kRows - 1;
  {
    std::unique_ptr<database::TQ3Database> changer = LogOn();
    ASSERT_EQ(ReadById(*changer, id), Stored(id));
    auto current = database::MakeCurrent(*changer);
    changer->StartTransaction(false);
    PostRow(*changer, id, 7001);
  }
  std::unique_ptr<database::TQ3Database> next = LogOn();
  EXPECT_EQ(ReadById(*next, id), Stored(id));
}

INSTANTIATE_TEST_SUITE_P(Transports, RolledBackRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace rolled_back_rows
}  // namespace kov::appserver::datapath_test
