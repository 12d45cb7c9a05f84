// Two users' sessions served in turn by the two threads of a pool, each
// request inside a RequestScope: every request sees its own session, user,
// connection and communicator and reads its own user's row, never the
// other's, and no request finds anything of the one before it.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/distributed_connection.h"
#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"
#include "database/request_scope.h"
#include "datapath/datapath_queries.h"
#include "schema/language_string.h"
#include "schema/records/current_session.h"
#include "server/pool/thread_pool_manager.h"
#include "sql/db_con_factory.h"

namespace kov::appserver::datapath_test {
namespace {

struct ServedSession {
  database::TQ3Database* session;
  std::string logon;
  // Set while a request uses it: a session serves one request at a time.
  bool inUse = false;
};

// What one request saw, as text; empty when everything was its own.
struct Observation {
  std::thread::id thread;
  std::string logon;
  std::string wrong;
};

// The requests of one round wait here until both are running, so that each
// round has one request on each of the pool's two threads.
class Round {
 public:
  void ArriveAndWait() {
    std::unique_lock guard(lock_);
    if (++arrived_ == 2) wake_.notify_all();
    wake_.wait(guard, [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  int arrived_ = 0;
};

// Shared by the requests of a test. Each thread serves the session it did
// not serve last, so that every thread alternates between the two users.
class Requests {
 public:
  Requests(ServedSession& first, ServedSession& second) : sessions_{&first, &second} {}

  ServedSession& Take() {
    std::lock_guard guard(lock_);
    int& next = nextOf_.try_emplace(std::this_thread::get_id(), threadsSeen_++ % 2).first->second;
    ServedSession& served = *sessions_[next];
    next = 1 - next;
    if (served.inUse) throw std::logic_error("A session served two requests at once");
    served.inUse = true;
    return served;
  }
  void Done(ServedSession& served, Observation seen) {
    std::lock_guard guard(lock_);
    served.inUse = false;
    seen_.push_back(std::move(seen));
  }
  std::vector<Observation> Seen() {
    std::lock_guard guard(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  ServedSession* sessions_[2];
  std::map<std::thread::id, int> nextOf_;
  int threadsSeen_ = 0;
  std::vector<Observation> seen_;
};

void Expect(std::string& wrong, bool holds, const char* what) {
  if (!holds) wrong += std::string(wrong.empty() ? "" : "; ") + what;
}

// The logon of the current user, read through the session from USR.
std::string ReadOwnLogon(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("USR", "USR");
  object->AddSQLField("USR", "USR_LOGON");
  object->SetCondition("USR_ID = " + std::to_string(database::CurrentUserID()));
  const std::vector<std::string> rows = RunQuery(session, *object, {"USR_LOGON"}).rows;
  return rows.size() == 1 ? rows.front() : "(" + std::to_string(rows.size()) + " rows)";
}

class RequestTask : public server::TKovThreadPoolTask {
 public:
  RequestTask(Requests& requests, Round& round) : requests_(requests), round_(round) {}

 protected:
  bool InternalExecuteTask() override {
    round_.ArriveAndWait();
    ServedSession& served = requests_.Take();
    Observation seen{std::this_thread::get_id(), served.logon, {}};
    std::string& wrong = seen.wrong;
    try {
      database::TQ3Database& session = *served.session;
      auto& connection = static_cast<appclient::Tq3DistDatabase&>(session).Connection();
      {
        database::RequestScope request(&session);
        Expect(wrong, database::CurrentSession() == &session, "session");
        Expect(wrong, database::CurrentUserID() == session.GetUserID(), "user");
        Expect(wrong, sql::TDbConFactory::getInstance() == &session, "SQL layer's session");
        Expect(wrong,
               schema::ThreadCurrentSession() != nullptr &&
                   schema::ThreadCurrentSession()->UserID() == session.GetUserID(),
               "record layer's user");
        Expect(wrong, appclient::CurrentConnection() == &connection, "connection");
        Expect(wrong, appclient::CurrentUserID() == connection.UserID(), "connection's user");
        Expect(wrong, appclient::CurrentCommunicator() == connection.ConnectionCommunicator(),
               "communicator");
        Expect(wrong, core::FullReason() == "|", "an empty reason stack");
        Expect(wrong, schema::CurrentLanguageID() == 0, "the default language");
        // What a request may leave behind: the scope takes it away.
        schema::SetCurrentLanguageID(session.GetUserID());
        const auto reason = core::PushToReasonStack("serving " + served.logon, false);
        Expect(wrong, ReadOwnLogon(session) == served.logon, "its own user's row");
      }
      Expect(wrong, core::ThreadStateLeftovers().empty(), "a clean thread afterwards");
    } catch (const std::exception& e) {
      wrong += std::string("raised: ") + e.what();
    }
    requests_.Done(served, std::move(seen));
    return true;
  }
  void InternalCancelTask() override {}

 private:
  Requests& requests_;
  Round& round_;
};

TEST_P(DataPathReadTest, TwoSessionsTakingTurnsOnTwoThreadsNeverSeeEachOthersState) {
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> smith = LogOn("jsmith", kUserPassword);
  ServedSession first{admin.get(), "Administrator"};
  ServedSession second{smith.get(), "jsmith"};
  Requests requests(first, second);

  constexpr int kRounds = 4;
  std::vector<std::shared_ptr<RequestTask>> tasks;
  {
    server::TKovThreadPoolManager pool(2, true);
    for (int i = 0; i < kRounds; ++i) {
      Round round;
      auto one = std::make_shared<RequestTask>(requests, round);
      auto other = std::make_shared<RequestTask>(requests, round);
      ASSERT_TRUE(pool.AddTask(one));
      ASSERT_TRUE(pool.AddTask(other));
      for (const auto& task : {one, other})
        while (!task->Processed()) std::this_thread::yield();
      EXPECT_EQ(one->GetStatus(), server::tsProcessed) << one->GetExecutionErrorMsg();
      EXPECT_EQ(other->GetStatus(), server::tsProcessed) << other->GetExecutionErrorMsg();
    }
  }

  const std::vector<Observation> seen = requests.Seen();
  ASSERT_EQ(seen.size(), 2u * kRounds);
  std::map<std::thread::id, std::vector<std::string>> servedBy;
  for (const Observation& o : seen) {
    EXPECT_EQ(o.wrong, "") << o.logon;
    servedBy[o.thread].push_back(o.logon);
  }
  // Each thread served both users, taking turns.
  ASSERT_EQ(servedBy.size(), 2u);
  for (const auto& [thread, logons] : servedBy) {
    ASSERT_EQ(logons.size(), static_cast<size_t>(kRounds));
    for (size_t i = 1; i < logons.size(); ++i) EXPECT_NE(logons[i], logons[i - 1]);
  }
}

// A request that fails puts back, on its way out, the session and
// connection current before it.
TEST_P(DataPathReadTest, ARequestThatRaisesRestoresTheStateItFound) {
  std::unique_ptr<database::TQ3Database> outer = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> inner = LogOn("jsmith", kUserPassword);
  auto& outerConnection = static_cast<appclient::Tq3DistDatabase&>(*outer).Connection();
  const auto current = database::MakeCurrent(*outer);
  const auto reason = core::PushToReasonStack("outer", false);
  try {
    database::RequestScope request(inner.get());
    const auto innerReason = core::PushToReasonStack("inner", true);
    EXPECT_EQ(appclient::CurrentUserID(), inner->GetUserID());
    throw std::runtime_error("the request failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(database::CurrentSession(), outer.get());
  EXPECT_EQ(database::CurrentUserID(), outer->GetUserID());
  EXPECT_EQ(appclient::CurrentConnection(), &outerConnection);
  EXPECT_EQ(appclient::CurrentCommunicator(), outerConnection.ConnectionCommunicator());
  EXPECT_EQ(core::FullReason(), "|outer|");
  EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
}

}  // namespace
}  // namespace kov::appserver::datapath_test
