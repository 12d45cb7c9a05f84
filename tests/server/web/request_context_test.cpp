// The request context: the responder is handed the request's context, the
// thread-locals code reached without it reads are a view of that context
// only, and nothing of one request is left on the worker for the next, also
// when a request ends in an exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/thread_state.h"
#include "platform/exception.h"
#include "platform/http/http_message.h"
#include "platform/stack_trace.h"
#include "protocol/command_stream.h"
#include "server/logon/user_session.h"
#include "server/web/current_request.h"
#include "server/web/request_context.h"
#include "server/web/request_identity.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "support/http_probe.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace request_context_test {

using nlohmann::json;
using test_support::HttpProbe;
using test_support::TempFolder;

// What a responder saw of its context and its thread when it began.
struct Seen {
  std::thread::id thread;
  std::string session;         // the context's session id
  bool bridgeAgrees = false;   // every thread-local equals the context's value
  bool userSessionAgrees = false;  // the context's user session is the thread's
  std::vector<std::string> held;  // the registered parts the thread held
  bool earlierTrace = false;   // an exception trace was on the thread
  bool compression = false;    // the connection's switch was on
};

// The parts a request with a session holds when its responder begins: its
// own identity, session, request and reply, and the info string naming it.
const std::vector<std::string> kOwnParts = {"lock monitor's info string", "request identity",
                                            "web request and reply", "web session"};

// A responder that records what it sees, then does as the query says:
// "throw" raises a kov::Exception, "std" a std::runtime_error, "dirty"
// leaves the connection's compression switch on (as a log-on does).
class RecordingServer {
 public:
  explicit RecordingServer(int32_t workers, uint32_t sessionLockTimeoutMs = 0) {
    TKovWebServerConfig config;
    config.cacheRoot = folder_.path().string();
    config.workerThreads = workers;
    config.sessionLockTimeoutMs = sessionLockTimeoutMs;
    config.port = 0;
    server_ = std::make_unique<TKovWebServer>(config);
    server_->RegisterResponder("/ctx/", [this](TKovRequestContext& context) {
      Record(context);
      const std::string action = context.Request()->QueryFields().Values("do");
      if (action == "throw") throw Exception("failed mid-request");
      if (action == "std") throw std::runtime_error("failed mid-request");
      if (action == "dirty") protocol::SetCompressionAllowed(true);
      context.Reply()->WriteString("ok");
    });
  }
  TKovWebServer& Server() { return *server_; }
  // A new user session, let go so that requests can lock it.
  std::string NewSession() {
    const auto session = server_->NewSession();
    session->SetData(std::make_unique<TIWUserSession>());
    session->Unlock();
    return session->AppID();
  }
  std::vector<Seen> TakeSeen() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(seen_, {});
  }

 private:
  void Record(TKovRequestContext& context) {
    Seen s;
    s.thread = std::this_thread::get_id();
    s.session = context.Session() ? context.Session()->AppID() : "";
    s.bridgeAgrees = CurrentWebSession() == context.Session().get() &&
                     CurrentRequest() == context.Request() &&
                     CurrentResponse() == context.Reply() &&
                     RequestGUIDASString() == context.GuidText() &&
                     RequestText() == context.Text() && context.Text() == "/ctx/x";
    s.userSessionAgrees = UserSession(context) != nullptr && UserSession(context) == UserSession();
    s.held = core::ThreadStateLeftovers();
    std::sort(s.held.begin(), s.held.end());
    s.earlierTrace = platform::LastExceptionStackTrace() != nullptr;
    s.compression = protocol::CompressionAllowed();
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(std::move(s));
  }

  TempFolder folder_{"requestcontext"};
  std::unique_ptr<TKovWebServer> server_;
  std::mutex lock_;
  std::vector<Seen> seen_;
};

// Two sessions served back to back by the one worker over HTTP, some of
// their requests failing mid-way or leaving a switch on: each responder sees
// its own session through its context and through every thread-local, and
// the worker holds nothing of the request before, its error's trace
// included.
TEST(RequestContext, BackToBackRequestsOnOneWorkerSeeNothingOfTheOneBefore) {
  RecordingServer recording(1);
  TKovWebServer& server = recording.Server();
  server.Start();
  const std::string a = recording.NewSession(), b = recording.NewSession();
  struct Step {
    const std::string* session;
    const char* action;
    int status;
  };
  const Step steps[] = {
      {&a, "", 200},     {&b, "", 200},    {&a, "throw", 500}, {&b, "", 200},
      {&a, "dirty", 200}, {&b, "", 200},   {&b, "std", 500},   {&a, "", 200},
      {&a, "throw", 500}, {&a, "", 200},
  };
  for (const Step& step : steps) {
    const json answer = HttpProbe({{"port", server.HttpPort()},
                                   {"path", std::string("/ctx/x?do=") + step.action},
                                   {"cookies", server.SessionCookieName() + "=" + *step.session}});
    EXPECT_EQ(answer["status"], step.status) << step.action;
  }
  server.Stop();

  const std::vector<Seen> seen = recording.TakeSeen();
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1) + " (" + steps[i].action + ")");
    EXPECT_EQ(seen[i].thread, seen[0].thread) << "not served by the one worker";
    EXPECT_EQ(seen[i].session, *steps[i].session);
    EXPECT_TRUE(seen[i].bridgeAgrees);
    EXPECT_TRUE(seen[i].userSessionAgrees);
    EXPECT_EQ(seen[i].held, kOwnParts);
    EXPECT_FALSE(seen[i].earlierTrace) << "the trace of an earlier request's error";
    EXPECT_FALSE(seen[i].compression) << "an earlier request's switch";
  }
}

// A request served on the calling thread, in process: however it ends, the
// thread holds afterwards exactly what it held before (nothing but the
// trace of an error of its own), and the trace of the request's error is
// not among it.
TEST(RequestContext, ARequestLeavesItsThreadAsItFoundItHoweverItEnds) {
  RecordingServer recording(1);
  TKovWebServer& server = recording.Server();
  const std::string session = recording.NewSession();
  core::CleanUpThread();  // what an earlier test left on this thread is not this test's
  { const Exception own("the thread's own error"); }
  const auto ownTrace = platform::LastExceptionStackTrace();
  for (const char* action : {"", "throw", "std", "dirty"}) {
    SCOPED_TRACE(action);
    platform::HttpRequestData in;
    in.method = "GET";
    in.path = "/ctx/x";
    in.query = std::string("do=") + action;
    in.headers = {{"Cookie", server.SessionCookieName() + "=" + session}};
    platform::HttpResponseData out;
    server.Handle(in, out);
    EXPECT_EQ(out.status, *action == 't' || *action == 's' ? 500 : 200);
    EXPECT_EQ(core::ThreadStateLeftovers(), std::vector<std::string>());
    EXPECT_EQ(platform::LastExceptionStackTrace(), ownTrace);
    EXPECT_EQ(CurrentWebSession(), nullptr);
    EXPECT_EQ(CurrentRequest(), nullptr);
  }
  EXPECT_EQ(core::CleanUpThread(), "");
  for (const Seen& s : recording.TakeSeen()) {
    EXPECT_EQ(s.session, session);
    EXPECT_TRUE(s.bridgeAgrees);
  }
}

// A request whose session stays busy with another is answered 503 before
// its context is bound: the thread it ran on holds nothing of it after, and
// the request that follows on the thread is served as its own.
TEST(RequestContext, ARequestAnsweredBusyLeavesItsThreadAsItFoundIt) {
  RecordingServer recording(1, 200);
  TKovWebServer& server = recording.Server();
  const std::string busy = recording.NewSession(), free = recording.NewSession();
  core::CleanUpThread();  // what an earlier test left on this thread is not this test's
  std::promise<void> held, release;
  std::thread holder([&] {
    const TIWApplicationPtr session = server.Sessions().LookupAndLock(busy, 5000);
    held.set_value();
    release.get_future().wait();
    if (session) session->Unlock();
  });
  held.get_future().wait();
  auto answer = [&server](const std::string& session) {
    platform::HttpRequestData in;
    in.method = "GET";
    in.path = "/ctx/x";
    in.headers = {{"Cookie", server.SessionCookieName() + "=" + session}};
    platform::HttpResponseData out;
    server.Handle(in, out);
    return out.status;
  };
  EXPECT_EQ(answer(busy), 503);
  EXPECT_EQ(core::ThreadStateLeftovers(), std::vector<std::string>());
  EXPECT_EQ(CurrentWebSession(), nullptr);
  EXPECT_EQ(RequestText(), "");
  EXPECT_EQ(answer(free), 200);
  release.set_value();
  holder.join();
  EXPECT_EQ(core::CleanUpThread(), "");
  const std::vector<Seen> seen = recording.TakeSeen();
  ASSERT_EQ(seen.size(), 1u);  // the busy request reached no responder
  EXPECT_EQ(seen[0].session, free);
  EXPECT_TRUE(seen[0].bridgeAgrees);
  EXPECT_EQ(seen[0].held, kOwnParts);
}

}  // namespace request_context_test
}  // namespace kov::server
