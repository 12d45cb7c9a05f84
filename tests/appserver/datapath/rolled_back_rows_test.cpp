// A transaction that ends without its changes stored, rolled back by the
// client or refused by the server at its commit, must leave no value of it
// in any record cache: every kind of change (edit, insert, delete), posted
// row by row with the dataset's checks, as an entity's store posts (its own
// checks made, the dataset's left out), or as a batch of rows, over each
// session's own cache and over a cache every session shares. Afterwards the
// changing session and a second one read each row as the sqlite3 program
// reads it, by ID through the table and through a query.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "shared_structure_scope.h"
#include "sub_bookings.h"
#include "support/error_of.h"

namespace kov::appserver::datapath_test {
namespace rolled_back_rows {

enum class Change { Edit, Insert, Delete };
enum class Posting { Checked, Unchecked, Batch, UncheckedBatch };
enum class Caches { Own, Shared };
enum class Ending { Rollback, Refused };

// The end every change writes, which the server's triggers refuse.
constexpr int kRefusedEnd = 7777;
// The rows the cases change lie above this ID, where deletes are refused.
constexpr int kFirstCaseRow = 100;
constexpr int kRows = 300;

std::vector<std::string> ServerSetUp() {
  std::vector<std::string> setUp = GrowSubBookingsTo(kRows);
  const std::string end = std::to_string(kRefusedEnd);
  setUp.push_back("CREATE TRIGGER SBK_REFUSED_UPDATE BEFORE UPDATE ON SBK WHEN NEW.SBK_END = " +
                  end + " BEGIN SELECT RAISE(ABORT, 'refused update'); END");
  setUp.push_back("CREATE TRIGGER SBK_REFUSED_INSERT BEFORE INSERT ON SBK WHEN NEW.SBK_END = " +
                  end + " BEGIN SELECT RAISE(ABORT, 'refused insert'); END");
  setUp.push_back("CREATE TRIGGER SBK_REFUSED_DELETE BEFORE DELETE ON SBK WHEN OLD.SBK_ID > " +
                  std::to_string(kFirstCaseRow) +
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
  return std::string(changes[static_cast<int>(c.change)]) + " by " +
         postings[static_cast<int>(c.posting)] +
         (c.caches == Caches::Own ? ", own caches, " : ", shared cache, ") +
         (c.ending == Ending::Rollback ? "rolled back" : "refused at commit");
}

class RolledBackRowsTest : public ::testing::TestWithParam<Transport> {
 protected:
  RolledBackRowsTest() : folder_("rolled_back_rows"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, ServerSetUp());
  }
  ~RolledBackRowsTest() override { server_.reset(); }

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
  // which then ends without storing it; answers the IDs of the rows it
  // changed or appended.
  std::vector<int> ChangeAndEnd(database::TQ3Database& session, const Case& c,
                                const std::vector<int>& ids) {
    auto current = database::MakeCurrent(session);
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
          ds.FieldByName("SBK_END").SetAsInteger(kRefusedEnd);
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
          ds.FieldByName("SBK_END").SetAsInteger(kRefusedEnd);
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
      if (c.ending == Ending::Rollback) {
        session.Rollback();
      } else {
        EXPECT_NE(test_support::ErrorOf([&] { session.Commit(); }).find("Commit failed"),
                  std::string::npos);
      }
    }
    return touched;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

std::vector<Case> EveryCase() {
  std::vector<Case> cases;
  for (Caches caches : {Caches::Own, Caches::Shared})
    for (Change change : {Change::Edit, Change::Insert, Change::Delete})
      for (Posting posting :
           {Posting::Checked, Posting::Unchecked, Posting::Batch, Posting::UncheckedBatch})
        for (Ending ending : {Ending::Rollback, Ending::Refused})
          cases.push_back({change, posting, caches, ending});
  return cases;
}

// Both sessions read the rows first, so that their caches hold them when
// the transaction changes them; each case has rows of its own.
TEST_P(RolledBackRowsTest, ATransactionEndedUnstoredLeavesEveryCacheAsTheDatabase) {
  int next = kFirstCaseRow + 1;
  for (const Case& c : EveryCase()) {
    SCOPED_TRACE(Name(c));
    const std::vector<int> ids{next, next + 1};
    next += 2;
    std::optional<FullySharedCacheScope> shared;
    if (c.caches == Caches::Shared) shared.emplace(folder_.path().string());
    std::unique_ptr<database::TQ3Database> changer = LogOn();
    std::unique_ptr<database::TQ3Database> other = LogOn();
    for (int id : ids) {
      ASSERT_EQ(ReadById(*changer, id), Stored(id));
      ASSERT_EQ(ReadById(*other, id), Stored(id));
    }
    const std::vector<int> touched = ChangeAndEnd(*changer, c, ids);
    ASSERT_FALSE(touched.empty());
    for (int id : touched) {
      const std::vector<std::string> stored = Stored(id);
      if (c.change != Change::Insert) {
        EXPECT_EQ(stored.size(), 1u) << id;
      }
      EXPECT_EQ(ReadById(*changer, id), stored) << id << " by ID, changing session";
      EXPECT_EQ(ReadById(*other, id), stored) << id << " by ID, other session";
      EXPECT_EQ(QueryById(*changer, id), stored) << id << " by query, changing session";
      EXPECT_EQ(QueryById(*other, id), stored) << id << " by query, other session";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, RolledBackRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace rolled_back_rows
}  // namespace kov::appserver::datapath_test
