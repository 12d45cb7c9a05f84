// The notification socket end to end: portal sessions on the demonstration
// database, one committing data events, the others told of them on their
// notification sockets, as far as their users may read what the commit
// touched; and a lost notification connection, which the session outlives.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/connection/connection_settings.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appclient/notification/notification_socket.h"
#include "database/changes/data_event.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "platform/socket.h"
#include "protocol/notification_wire.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::Tq3DistDatabase;
using namespace std::chrono_literals;

// How long an event may take to arrive: a bound, not a measure of speed.
constexpr auto kDelivery = 1s;
// How long a connection may take to be noticed lost or made again.
constexpr auto kReconnect = 20s;

// The events a session's hook was handed, as "what|type|who".
class EventInbox {
 public:
  appclient::DataEventHandler Handler() {
    return [this](const database::TKODataEventList& events) {
      std::lock_guard guard(lock_);
      for (int32_t i = 0; i < events.count(); ++i) {
        const database::TKODataEvent& e = *events.getDataEvent(i);
        received_.push_back(e.What() + "|" + e.EventType() + "|" + e.WhoLogon());
      }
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

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Inserts a grade and records a data event in one transaction.
void CommitGradeWithEvent(database::TQ3Database& session, const std::string& grade) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("GRD", "GRD");
  object->AddSQLField("GRD", "GRD_ID");
  object->AddSQLField("GRD", "GRD_DESCR");
  object->SetCondition("GRD.GRD_ID = -1");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  session.StartTransaction(false);
  ds.Insert();
  ds.FieldByName("GRD_DESCR").SetAsString(grade);
  ds.Post();
  // The client's claim of who caused it is not what the others are told.
  database::TKODataEvent event("Grade " + grade + " added", "grade_added", "{}");
  event.signDataEvent(0, 99, 99, "Mallory");
  session.addDataEvent(event);
  session.Commit();
  query->Close();
}

// The number of grades the session reads: the session still works.
int CountGrades(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("GRD", "GRD");
  object->AddSQLField("GRD", "GRD_ID");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  int rows = 0;
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  for (ds.First(); !ds.Eof(); ds.Next()) ++rows;
  query->Close();
  return rows;
}

class NotificationSocketTest : public ::testing::TestWithParam<Transport> {
 protected:
  NotificationSocketTest()
      : folder_("notify"), client_(folder_), saved_(appclient::ConnectionSettings()) {
    appclient::TConnectionSettings settings = appclient::ConnectionSettings();
    settings.UseNotification = true;
    appclient::SetConnectionSettings(settings);
  }
  ~NotificationSocketTest() override { appclient::SetConnectionSettings(saved_); }

  void StartServer(std::vector<std::string> setUp = {}) {
    demo_test::DemoServerOptions o;
    o.name = "notify";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    o.notifications = true;
    o.setUp = std::move(setUp);
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, o);
  }

  // A session whose hook fills the inbox.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user, const std::string& password,
                                               EventInbox& inbox) {
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession(server_->Group(), user, password);
    Driver(*session).SetOnDataEvents(inbox.Handler());
    return session;
  }
  static Tq3DistDatabase& Driver(database::TQ3Database& session) {
    return dynamic_cast<Tq3DistDatabase&>(session);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  appclient::TConnectionSettings saved_;
  std::unique_ptr<demo_test::DemoServer> server_;
};

TEST_P(NotificationSocketTest, AnEventCommittedByOneSessionReachesTheOthersHookSignedByTheServer) {
  StartServer();
  EventInbox adminInbox, smithInbox;
  auto admin = LogOn("Administrator", kAdminPassword, adminInbox);
  auto smith = LogOn("jsmith", kUserPassword, smithInbox);
  if (GetParam() == Transport::InProcess) {
    // The in-process link has no sockets: the sessions work without one.
    EXPECT_EQ(Driver(*smith).NotificationSocket(), nullptr);
    CommitGradeWithEvent(*admin, "Apprentice");
    EXPECT_FALSE(smithInbox.WaitFor(1, 300ms));
    return;
  }
  ASSERT_NE(Driver(*smith).NotificationSocket(), nullptr);
  EXPECT_TRUE(Driver(*smith).NotificationSocket()->Connected());

  CommitGradeWithEvent(*admin, "Apprentice");
  ASSERT_TRUE(smithInbox.WaitFor(1, kDelivery));
  EXPECT_EQ(smithInbox.Received(),
            std::vector<std::string>{"Grade Apprentice added|grade_added|Administrator"});
  // The committer is not told of its own commit.
  EXPECT_TRUE(adminInbox.Received().empty());
}

TEST_P(NotificationSocketTest, WithTheSettingOffNoSocketIsOpened) {
  if (GetParam() == Transport::InProcess) GTEST_SKIP() << "no notification socket in process";
  appclient::TConnectionSettings settings = appclient::ConnectionSettings();
  settings.UseNotification = false;
  appclient::SetConnectionSettings(settings);
  StartServer();
  EventInbox inbox;
  auto smith = LogOn("jsmith", kUserPassword, inbox);
  EXPECT_EQ(Driver(*smith).NotificationSocket(), nullptr);
  EXPECT_EQ(server_->Hub().ConnectionCount(), 0u);
}

TEST_P(NotificationSocketTest, ASessionWhoseUserMayNotReadTheTouchedTableIsToldNothing) {
  if (GetParam() == Transport::InProcess) GTEST_SKIP() << "no notification socket in process";
  // jsmith may read no grade.
  StartServer({"INSERT INTO ULS (ULS_ID, ULS_USR_ID, ULS_TBL, ULS_READ, ULS_UPDATE, ULS_APPEND, "
               "ULS_DELETE) VALUES (1, 3, 'GRD', 'False', 'False', 'False', 'False')"});
  EventInbox writerInbox, adminInbox, smithInbox;
  auto writer = LogOn("Administrator", kAdminPassword, writerInbox);
  auto admin = LogOn("Administrator", kAdminPassword, adminInbox);
  auto smith = LogOn("jsmith", kUserPassword, smithInbox);
  ASSERT_TRUE(Driver(*smith).NotificationSocket() && Driver(*smith).NotificationSocket()->Connected());

  CommitGradeWithEvent(*writer, "Apprentice");
  // Another session of the writer's own user is told ...
  ASSERT_TRUE(adminInbox.WaitFor(1, kDelivery));
  // ... and by then jsmith would have been too: the frames leave together.
  EXPECT_FALSE(smithInbox.WaitFor(1, 200ms));
}

TEST_P(NotificationSocketTest, ALostNotificationConnectionLeavesTheSessionWorkingAndComesBack) {
  if (GetParam() == Transport::InProcess) GTEST_SKIP() << "no notification socket in process";
  StartServer();
  EventInbox adminInbox, smithInbox;
  auto admin = LogOn("Administrator", kAdminPassword, adminInbox);
  auto smith = LogOn("jsmith", kUserPassword, smithInbox);
  appclient::TNotificationSocket* socket = Driver(*smith).NotificationSocket();
  ASSERT_TRUE(socket && socket->Connected());
  const int grades = CountGrades(*smith);

  // The listener goes, and every notification connection with it.
  server_->Notifications()->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !socket->Connected(); }, kReconnect));
  EXPECT_EQ(CountGrades(*smith), grades);
  CommitGradeWithEvent(*admin, "Apprentice");
  EXPECT_EQ(CountGrades(*smith), grades + 1);

  // It comes back (on another port): the socket connects again by itself.
  server_->Notifications()->Start();
  ASSERT_TRUE(WaitUntil([&] { return socket->Connected(); }, kReconnect));
  EXPECT_GE(socket->Reconnections(), 1);
  CommitGradeWithEvent(*admin, "Journeyman");
  ASSERT_TRUE(smithInbox.WaitFor(1, kDelivery));
  EXPECT_EQ(smithInbox.Received(),
            std::vector<std::string>{"Grade Journeyman added|grade_added|Administrator"});
}

TEST_P(NotificationSocketTest, ASocketThatCannotConnectAgainGivesUpAndTheSessionGoesOn) {
  if (GetParam() == Transport::InProcess) GTEST_SKIP() << "no notification socket in process";
  StartServer();
  EventInbox inbox;
  auto smith = LogOn("jsmith", kUserPassword, inbox);
  appclient::TNotificationSocket socket(Driver(*smith).Connection().ConnectionCommunicator(),
                                        inbox.Handler(), {20, 40, 3});
  ASSERT_TRUE(socket.Connected());

  server_->Notifications()->Stop();
  ASSERT_TRUE(WaitUntil([&] { return socket.GaveUp(); }, kReconnect));
  EXPECT_FALSE(socket.Connected());
  EXPECT_GT(CountGrades(*smith), 0);
}

// A notification link cannot be sealed: beside a sealed link outside TLS
// the client does not open it in the clear, and the server, whose links
// must be sealed, refuses a plain greeting before it hands out a token.
// The session itself goes on.
TEST_P(NotificationSocketTest, NoPlainNotificationLinkBesideASealedConnection) {
  if (GetParam() != Transport::Tcp) GTEST_SKIP() << "the sealed link of this test is over TCP";
  std::string reason;
  if (test_support::SharedTestKdc(reason) == nullptr) GTEST_SKIP() << "No test realm: " << reason;
  demo_test::DemoServerOptions o;
  o.name = "notify";
  o.passwords = {{3, kUserPassword}};
  o.loadLibrary = true;
  o.notifications = true;
  server_ = std::make_unique<demo_test::DemoServer>(Transport::SealedTcp, folder_, o);
  EventInbox inbox;
  auto smith = LogOn("jsmith", kUserPassword, inbox);
  EXPECT_EQ(Driver(*smith).NotificationSocket(), nullptr);
  EXPECT_GT(CountGrades(*smith), 0);

  platform::Socket raw = platform::Socket::Connect("127.0.0.1", server_->Hub().Port(), 5000);
  raw.SendAll(&protocol::kNotificationGreetingPlain, 1, 5000);
  // Closed (a reset counts too) with nothing sent.
  uint8_t token[64];
  std::string outcome = "closed";
  try {
    if (const size_t got = raw.ReceiveSome(token, sizeof token, 5000); got != 0)
      outcome = std::to_string(got) + " bytes of a token";
  } catch (const platform::ESocketTimeout&) {
    outcome = "left open";
  } catch (const platform::ESocketError&) {
  }
  EXPECT_EQ(outcome, "closed");
}

// With [Connect] SSLInsecure both links of a session take a certificate no
// one signed, and each connect of each says so: the server connection's
// warning, then the notification link's.
TEST_P(NotificationSocketTest, AnUncheckedNotificationLinkIsWarnedAboutAtEveryConnect) {
  if (GetParam() != Transport::Tls) GTEST_SKIP() << "only TLS links check certificates";
  demo_test::DemoServerOptions o;
  o.name = "notify";
  o.passwords = {{3, kUserPassword}};
  o.loadLibrary = true;
  o.notifications = true;
  o.tlsCertificate = test_support::TestPki::Get().RogueCertificate();
  o.tlsKey = test_support::TestPki::Get().RogueKey();
  server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, o);
  std::string group = server_->Group();
  group.replace(0, 4, "CTLSI");

  std::vector<std::string> warnings;
  const appclient::ConnectionWarningSink saved = appclient::SetConnectionWarningSink(
      [&](const std::string& text) { warnings.push_back(text); });
  for (int i = 0; i < 2; ++i) {
    auto session = LogOnSession(group, "jsmith", kUserPassword);
    ASSERT_NE(Driver(*session).NotificationSocket(), nullptr);
    EXPECT_TRUE(Driver(*session).NotificationSocket()->Connected());
  }
  appclient::SetConnectionWarningSink(saved);
  const std::string tail = " is not checked ([Connect] SSLInsecure): the connection is open to "
                           "anyone who can intercept it";
  const std::string server = "the certificate of the application server 127.0.0.1:" +
                             std::to_string(server_->Port()) + tail;
  ASSERT_EQ(warnings.size(), 4u);
  for (size_t i = 0; i < warnings.size(); i += 2) {
    EXPECT_EQ(warnings[i], server);
    EXPECT_EQ(warnings[i + 1].rfind("the certificate of the notification link of the "
                                    "application server 127.0.0.1:",
                                    0),
              0u)
        << warnings[i + 1];
    EXPECT_NE(warnings[i + 1].find(tail), std::string::npos) << warnings[i + 1];
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, NotificationSocketTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
