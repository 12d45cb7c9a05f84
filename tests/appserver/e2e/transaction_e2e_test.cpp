// A transaction of the portal travelling as one batch to the server: its
// members and data events are stored together or not at all, as the
// database file shows afterwards.

#include <memory>
#include <string>

#include "appclient/connection/connection_errors.h"
#include "appclient/data/table_link.h"
#include "database/changes/data_event.h"
#include "e2e/e2e_fixture.h"
#include "support/error_of.h"

namespace kov::appserver::e2e {
namespace {

// The remote table's command that writes row changes.
constexpr int32_t kMakeTableChanges = 2;
constexpr uint8_t kDeleteChange = 2;

class Transactions : public EndToEnd {
 protected:
  Transactions() {
    connection = LogOn("Administrator", kAdministratorPassword);
    bookings = std::make_unique<appclient::TCSTableLink>(connection->ConnectionCommunicator(),
                                                          "BKG");
    bookings->GetHandle();
  }

  // Adds the deletion of a booking, at the change count the client holds,
  // to the open transaction, as the remote table does.
  void DeleteBooking(int32_t id, int32_t changeCount) {
    protocol::TCommandStream change(64);
    bookings->InitFunctionCall(change, kMakeTableChanges);
    core::writeIntToStream(id, change);
    core::writeIntToStream(changeCount, change);
    core::writeByteToStream(kDeleteChange, change);
    connection->TransactionStream().AddSubStream(change, {});
  }

  static std::unique_ptr<database::TKODataEventList> Events() {
    auto events = std::make_unique<database::TKODataEventList>();
    auto deleted = std::make_unique<database::TKODataEvent>("BKG", "Delete", "booking 1");
    // The client's claim of who did it is replaced by the session's.
    deleted->signDataEvent(46000, 99, 99, "someone else");
    events->addDataEvent(std::move(deleted));
    events->addDataEvent(std::make_unique<database::TKODataEvent>("BKG", "Delete", "booking 2"));
    return events;
  }

  std::unique_ptr<appclient::TDistributedConnection> connection;
  std::unique_ptr<appclient::TCSTableLink> bookings;
};

TEST_F(Transactions, ACommittedBatchStoresItsChangesAndItsEventsSignedByTheSession) {
  connection->StartTransaction();
  DeleteBooking(1, 1);
  DeleteBooking(2, 1);
  const auto events = Events();
  connection->CommitTransaction(events.get());

  EXPECT_EQ(Query("SELECT count(*) FROM BKG WHERE BKG_ID IN (1, 2)"), "0");
  EXPECT_EQ(Query("SELECT EVT_WHAT, EVT_TYPE, EVT_BODY, EVT_WHO_USR_ID, EVT_WHO_RES_ID, "
                  "EVT_WHO_LOGON FROM EVT ORDER BY EVT_BODY"),
            "BKG|Delete|booking 1|2|1|Administrator\n"
            "BKG|Delete|booking 2|2|1|Administrator");
  // The events took their IDs from the counter, which stands at the last.
  EXPECT_EQ(Query("SELECT (SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'EVT') = MAX(EVT_ID), "
                  "COUNT(DISTINCT EVT_ID) FROM EVT"),
            "1|2");
}

TEST_F(Transactions, AFailingMemberRollsTheWholeBatchBack) {
  const std::string before = Query("SELECT count(*) FROM BKG");
  connection->StartTransaction();
  DeleteBooking(1, 1);
  DeleteBooking(2, 5);  // another user changed it since: refused
  const auto events = Events();
  const std::string error = test_support::ErrorOf<appclient::ECommitFailed>(
      [&] { connection->CommitTransaction(events.get()); });
  EXPECT_EQ(error.rfind("Commit failed changes not posted - ", 0), 0u) << error;

  EXPECT_EQ(Query("SELECT count(*) FROM BKG"), before);
  EXPECT_EQ(Query("SELECT count(*) FROM BKG WHERE BKG_ID = 1"), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM EVT"), "0");

  // The connection is fit for the next transaction.
  connection->StartTransaction();
  DeleteBooking(2, 1);
  connection->CommitTransaction(nullptr);
  EXPECT_EQ(Query("SELECT count(*) FROM BKG WHERE BKG_ID IN (1, 2)"), "1");
}

}  // namespace
}  // namespace kov::appserver::e2e
