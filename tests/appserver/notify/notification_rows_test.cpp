// Pushed data events against row rules: a commit that changes a row a
// subscriber may not read must not be told to that subscriber. jsmith reads
// only the bookings of its own resource (the demonstration database's OWN
// BOOKINGS rule), so the change of a booking of another resource is
// nothing it may see.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/connection/connection_settings.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appclient/notification/notification_socket.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "database/attachments/attachment_list.h"
#include "database/changes/data_event.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::Tq3DistDatabase;
using namespace std::chrono_literals;

class Inbox {
 public:
  appclient::DataEventHandler Handler() {
    return [this](const database::TKODataEventList& events) {
      std::lock_guard guard(lock_);
      for (int32_t i = 0; i < events.count(); ++i)
        received_.push_back(events.getDataEvent(i)->What());
      wake_.notify_all();
    };
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, limit, [&] { return received_.size() >= count; });
  }
  std::vector<std::string> Received() {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::string> received_;
};

// The rows of booking `id` the session reads.
int BookingRows(database::TQ3Database& session, int id) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLField("BKG", "BKG_ID");
  object->SetCondition("BKG.BKG_ID = " + std::to_string(id));
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  int rows = 0;
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  for (ds.First(); !ds.Eof(); ds.Next()) ++rows;
  query->Close();
  return rows;
}

// Changes the notes of booking `id` and records an event in one commit.
void ChangeBookingNotes(database::TQ3Database& session, int id, const std::string& notes) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLField("BKG", "BKG_ID");
  object->AddSQLField("BKG", "BKG_NOTES");
  object->SetCondition("BKG.BKG_ID = " + std::to_string(id));
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  ASSERT_FALSE(ds.Eof());
  session.StartTransaction(false);
  ds.Edit();
  ds.FieldByName("BKG_NOTES").SetAsString(notes);
  ds.Post();
  database::TKODataEvent event("Booking " + std::to_string(id) + " notes: " + notes,
                               "booking_changed", "{}");
  session.addDataEvent(event);
  session.Commit();
  query->Close();
}

// Adds a file to the attachments of resource 1 and records an event, in
// one commit.
void AttachWithEvent(database::TQ3Database& session, const std::string& name) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<database::TAttachmentList> list = session.GetAttachmentList("RES", 1);
  session.StartTransaction(true);
  containers::TMemoryStream bytes;
  bytes.WriteBuffer("text", 4);
  list->AddReplaceAttachment(name, &bytes);
  list->SaveChanges();
  session.addDataEvent(database::TKODataEvent("Attached " + name, "attached", "{}"));
  session.Commit();
}

// Records an event in a commit that writes nothing else.
void EventAlone(database::TQ3Database& session, const std::string& what) {
  auto current = database::MakeCurrent(session);
  session.StartTransaction(true);
  session.addDataEvent(database::TKODataEvent(what, "note", "{}"));
  session.Commit();
}

class NotificationRowsTest : public ::testing::TestWithParam<Transport> {
 protected:
  NotificationRowsTest()
      : folder_("notify-rows"), client_(folder_), saved_(appclient::ConnectionSettings()) {
    appclient::TConnectionSettings settings = appclient::ConnectionSettings();
    settings.UseNotification = true;
    appclient::SetConnectionSettings(settings);
  }
  ~NotificationRowsTest() override { appclient::SetConnectionSettings(saved_); }

  void StartServer(std::vector<std::string> setUp = {}) {
    demo_test::DemoServerOptions o;
    o.name = "notify-rows";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    o.notifications = true;
    o.setUp = std::move(setUp);
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, o);
  }

  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user, const std::string& password,
                                               Inbox& inbox) {
    std::unique_ptr<database::TQ3Database> session = LogOnSession(server_->Group(), user, password);
    dynamic_cast<Tq3DistDatabase&>(*session).SetOnDataEvents(inbox.Handler());
    return session;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  appclient::TConnectionSettings saved_;
  std::unique_ptr<demo_test::DemoServer> server_;
};

TEST_P(NotificationRowsTest, TheChangeOfABookingTheSubscriberMayNotReadIsNotToldToIt) {
  StartServer();
  Inbox writerInbox, adminInbox, smithInbox;
  auto writer = LogOn("Administrator", kAdminPassword, writerInbox);
  auto admin = LogOn("Administrator", kAdminPassword, adminInbox);
  auto smith = LogOn("jsmith", kUserPassword, smithInbox);
  // Booking 1 belongs to resource 1: Administrator reads it, jsmith does not.
  ASSERT_EQ(BookingRows(*admin, 1), 1);
  ASSERT_EQ(BookingRows(*smith, 1), 0);

  ChangeBookingNotes(*writer, 1, "confidential");
  ASSERT_TRUE(adminInbox.WaitFor(1, 1000ms));
  EXPECT_FALSE(smithInbox.WaitFor(1, 300ms)) << smithInbox.Received().front();
}

// Tables written by other servants than the table link count as well: an
// attachment is a row of ATT, which jsmith may not read here. A commit that
// writes no table tells of no row, and reaches everyone.
TEST_P(NotificationRowsTest, ACommitIsToldOnlyToThoseWhoMayReadEveryTableItWrote) {
  StartServer({"INSERT INTO ULS (ULS_ID, ULS_USR_ID, ULS_TBL, ULS_READ, ULS_UPDATE, ULS_APPEND, "
               "ULS_DELETE) VALUES (1, 3, 'ATT', 'False', 'False', 'False', 'False')"});
  Inbox writerInbox, adminInbox, smithInbox;
  auto writer = LogOn("Administrator", kAdminPassword, writerInbox);
  auto admin = LogOn("Administrator", kAdminPassword, adminInbox);
  auto smith = LogOn("jsmith", kUserPassword, smithInbox);

  AttachWithEvent(*writer, "cv.txt");
  ASSERT_TRUE(adminInbox.WaitFor(1, 1000ms));
  EXPECT_FALSE(smithInbox.WaitFor(1, 300ms)) << smithInbox.Received().front();

  EventAlone(*writer, "Nothing written");
  ASSERT_TRUE(adminInbox.WaitFor(2, 1000ms));
  ASSERT_TRUE(smithInbox.WaitFor(1, 1000ms));
  EXPECT_EQ(smithInbox.Received(), std::vector<std::string>{"Nothing written"});
}

INSTANTIATE_TEST_SUITE_P(Transports, NotificationRowsTest, ::testing::Values(Transport::Tcp),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
