// What the web server adds to every exchange, through the real listener and
// against independent clients (Python's http.client, email.utils and gzip,
// and curl): the reply's date, the static files' validators and the
// conditional GET, gzip as the switch and the browser say, persistent
// connections only when switched on, the URL base, the time-out page for a
// session that has ended, and the request and reply of the thread.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/http/http_message.h"
#include "server/settings/layered_config.h"
#include "server/web/cleansers.h"
#include "server/web/compressed_file_cache.h"
#include "server/web/conditional_get.h"
#include "server/web/current_request.h"
#include "server/web/reply_compression.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "support/http_probe.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

using nlohmann::json;
using test_support::HttpProbe;
using test_support::ProbeHeader;
using test_support::RunCommand;
using test_support::ShellQuoted;
using test_support::TempFolder;

// Text that compresses well and is longer than the smallest body compressed.
std::string LongText() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a long page\n";
  return text;
}

class WebFrame : public ::testing::Test {
 protected:
  void SetUp() override { previousCleansers_ = SetCleanserSettings(TCleanserSettings{}); }
  void TearDown() override {
    server_.reset();
    SetCleanserSettings(previousCleansers_);
  }

  // A server over a files folder of the test's own, changed by `adjust`.
  void Start(const std::function<void(TKovWebServerConfig&)>& adjust = {}) {
    std::filesystem::create_directories(folder_ / "Files/static/html");
    TempFolder::Write(folder_ / "Files/static/site.css", "body{}");
    TempFolder::Write(folder_ / "Files/static/app.js", LongText());
    TempFolder::Write(folder_ / "Files/static/logo.png", LongText());
    TempFolder::Write(folder_ / "Files/static/html/sesstme.html", "<p>timed out</p>");
    TKovWebServerConfig config;
    config.appPath = folder_.path().string();
    config.filesRoot = folder_ / "Files";
    config.cacheRoot = folder_ / "cache";
    config.port = 0;
    if (adjust) adjust(config);
    server_ = std::make_unique<TKovWebServer>(config);
    server_->RegisterResponder("/text/", [](TKovWebRequest& request, TKovWebReply& reply,
                                            const TIWApplicationPtr&) {
      reply.SetContentType("text/plain; charset=utf-8");
      reply.WriteString(request.PathInfo() == "/text/short" ? "short" : LongText());
    });
    server_->RegisterResponder("/seen/", [this](TKovWebRequest& request, TKovWebReply& reply,
                                                const TIWApplicationPtr& session) {
      seenRequest_ = CurrentRequest() == &request;
      seenReply_ = CurrentResponse() == &reply;
      seenNull_ = CurrentRequest() == nullptr && CurrentResponse() == nullptr;
      // Another thread serves no session: it sees neither.
      std::thread([this] {
        otherThreadNull_ = CurrentRequest() == nullptr && CurrentResponse() == nullptr;
      }).join();
      reply.SetContentType("text/plain");
      reply.WriteString(session ? "with" : "without");
    });
    // A responder that breaks the rule of bodiless statuses: 304 and 204
    // with a body.
    server_->RegisterResponder("/bodiless/", [](TKovWebRequest& request, TKovWebReply& reply,
                                                const TIWApplicationPtr&) {
      reply.SetCode(request.PathInfo() == "/bodiless/204" ? 204 : 304);
      reply.SetContentType("text/plain");
      reply.WriteString("a body the status forbids");
    });
    // Holds its session until the test lets it go.
    server_->RegisterResponder("/slow/", [this](TKovWebRequest&, TKovWebReply& reply,
                                                const TIWApplicationPtr&) {
      std::unique_lock<std::mutex> guard(slowLock_);
      slowEntered_ = true;
      slowChanged_.notify_all();
      slowChanged_.wait(guard, [this] { return slowReleased_; });
      reply.SetContentType("text/plain");
      reply.WriteString("slow done");
    });
    server_->Start();
    port_ = server_->HttpPort();
  }

  // The answer to a request for path of the session with that cookie.
  json AnswerIn(const std::string& cookie, const std::string& path) const {
    json spec = Spec(path);
    spec["cookies"] = cookie;
    return HttpProbe(spec);
  }

  // Waits until the slow responder holds its session.
  bool WaitForSlow() {
    std::unique_lock<std::mutex> guard(slowLock_);
    return slowChanged_.wait_for(guard, std::chrono::seconds(60), [this] { return slowEntered_; });
  }
  void ReleaseSlow() {
    std::lock_guard<std::mutex> guard(slowLock_);
    slowReleased_ = true;
    slowChanged_.notify_all();
  }

  json Spec(const std::string& path, const json& headers = json::object()) const {
    return json{{"port", port_}, {"path", path}, {"headers", headers}};
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string StartSession(const std::string& path = "/$/start") {
    const std::string cookie = ProbeHeader(HttpProbe(Spec(path)), "Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  TempFolder folder_{"webframe"};
  std::unique_ptr<TKovWebServer> server_;
  uint16_t port_ = 0;
  TCleanserSettings previousCleansers_;
  bool seenRequest_ = false, seenReply_ = false, seenNull_ = false, otherThreadNull_ = false;
  std::mutex slowLock_;
  std::condition_variable slowChanged_;
  bool slowEntered_ = false, slowReleased_ = false;
};

// Seconds between an HTTP date and now, as Python's email.utils reads the
// date; "bad" when it does not read it.
std::string SecondsFromNow(const std::string& date) {
  return RunCommand(
      "/usr/bin/python3 -c 'import email.utils,sys,time\n"
      "try:\n d = email.utils.parsedate_to_datetime(sys.argv[1])\n"
      " print(int(abs(d.timestamp() - time.time())))\n"
      "except Exception:\n print(\"bad\")' " +
      ShellQuoted(date));
}

TEST_F(WebFrame, EveryReplyIsDatedRefusalsIncluded) {
  Start();
  json raw{{"port", port_}, {"raw", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"}};
  for (const json& answer : {HttpProbe(Spec("/Files/static/site.css")),  // network thread
                             HttpProbe(Spec("/text/long")),              // a worker
                             HttpProbe(Spec("/nothing")), HttpProbe(raw)}) {
    const std::string date = ProbeHeader(answer, "Date");
    ASSERT_FALSE(date.empty()) << answer.dump();
    const std::string away = SecondsFromNow(date);
    ASSERT_NE(away, "bad\n") << date;
    // The date is the sending time in GMT: a wrong zone would be hours away;
    // a minute allows for a loaded machine.
    EXPECT_LE(std::stoi(away), 60) << date;
  }
}

// The static files carry an entity tag and their last change, and a
// conditional GET of an unchanged file is answered with 304 and no body.
TEST_F(WebFrame, StaticFilesAnswerConditionalRequestsWith304) {
  Start();
  for (const std::string path : {"/Files/static/site.css", "/FilesNC/static/site.css"}) {
    SCOPED_TRACE(path);
    const json first = HttpProbe(Spec(path));
    ASSERT_EQ(first["status"], 200);
    const std::string etag = ProbeHeader(first, "ETag");
    const std::string modified = ProbeHeader(first, "Last-Modified");
    ASSERT_EQ(etag.front(), '"') << etag;
    ASSERT_NE(SecondsFromNow(modified), "bad\n") << modified;
    const struct {
      json headers;
      int status;
    } cases[] = {
        {{{"If-None-Match", etag}}, 304},
        {{{"If-None-Match", "W/" + etag}}, 304},
        {{{"If-None-Match", "\"other\", " + etag}}, 304},
        {{{"If-None-Match", "*"}}, 304},
        {{{"If-None-Match", "\"other\""}}, 200},
        {{{"If-Modified-Since", modified}}, 304},
        {{{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
        {{{"If-Modified-Since", "yesterday"}}, 200},
        // The tags decide when both are sent.
        {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
    };
    for (const auto& c : cases) {
      const json answer = HttpProbe(Spec(path, c.headers));
      EXPECT_EQ(answer["status"], c.status) << c.headers.dump();
      if (c.status == 304) {
        EXPECT_EQ(answer["body"], "");
        EXPECT_EQ(ProbeHeader(answer, "ETag"), etag);
        EXPECT_EQ(ProbeHeader(answer, "Content-Type"), "");
        // Not "0": a cache updating its headers from the 304 would take
        // its copy for empty.
        EXPECT_EQ(ProbeHeader(answer, "Content-Length"), "");
      } else {
        EXPECT_EQ(answer["body"], "body{}");
      }
    }
    // curl's own conditional request, from the date it was given.
    EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' -z " + ShellQuoted(modified) +
                         " " + Url(path)),
              "304");
  }
  // A rewritten file, of the same size, gets a new tag and is sent again.
  const std::string etag = ProbeHeader(HttpProbe(Spec("/Files/static/site.css")), "ETag");
  TempFolder::Write(folder_ / "Files/static/site.css", "body{X");
  const json again = HttpProbe(Spec("/Files/static/site.css", {{"If-None-Match", etag}}));
  EXPECT_EQ(again["status"], 200);
  EXPECT_EQ(again["body"], "body{X");
  EXPECT_NE(ProbeHeader(again, "ETag"), etag);
}

// gzip when switched on and the browser asks for it, for text long enough
// to gain; Python's gzip reads what was sent.
TEST_F(WebFrame, CompressionFollowsTheSwitchAndTheBrowser) {
  Start([](TKovWebServerConfig& c) { c.compression = true; });
  auto gunzipped = [this](const std::string& path, const std::string& acceptEncoding) {
    return RunCommand("curl -s -H " + ShellQuoted("Accept-Encoding: " + acceptEncoding) + " " +
                      Url(path) +
                      " | /usr/bin/python3 -c 'import gzip,sys\n"
                      "data = sys.stdin.buffer.read()\n"
                      "sys.stdout.write(gzip.decompress(data).decode() if data[:2] == "
                      "b\"\\x1f\\x8b\" else \"plain:\" + data.decode())'");
  };
  EXPECT_EQ(gunzipped("/text/long", "gzip, deflate"), LongText());
  EXPECT_EQ(gunzipped("/Files/static/app.js", "gzip"), LongText());
  EXPECT_EQ(gunzipped("/text/long", "gzip;q=0, deflate"), "plain:" + LongText());
  EXPECT_EQ(gunzipped("/text/long", "identity"), "plain:" + LongText());
  EXPECT_EQ(gunzipped("/text/long", "*"), LongText());
  EXPECT_EQ(gunzipped("/text/short", "gzip"), "plain:short");
  EXPECT_EQ(gunzipped("/Files/static/logo.png", "gzip"), "plain:" + LongText());

  json answer = HttpProbe(Spec("/Files/static/app.js", {{"Accept-Encoding", "gzip"}}));
  EXPECT_EQ(ProbeHeader(answer, "Content-Encoding"), "gzip");
  EXPECT_EQ(ProbeHeader(answer, "Vary"), "Accept-Encoding");
  // The bytes sent are not the file's: the tag is weak, and still matches.
  const std::string etag = ProbeHeader(answer, "ETag");
  ASSERT_EQ(etag.rfind("W/\"", 0), 0u) << etag;
  answer = HttpProbe(Spec("/Files/static/app.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", etag}}));
  EXPECT_EQ(answer["status"], 304);
  answer = HttpProbe(Spec("/Files/static/app.js"));
  EXPECT_EQ(ProbeHeader(answer, "Content-Encoding"), "");
  EXPECT_EQ(ProbeHeader(answer, "Vary"), "Accept-Encoding");
  EXPECT_EQ(answer["body"], LongText());
  // The plain form and every 304, by either path (a worker's or the network
  // thread's), carry the same tag and variance as the gzipped reply, so a
  // cache revalidating what it holds finds the tag it stored.
  EXPECT_EQ(ProbeHeader(answer, "ETag"), etag);
  for (const json& conditions :
       {json{{"Accept-Encoding", "gzip"}, {"If-None-Match", etag}}, json{{"If-None-Match", etag}},
        json{{"Accept-Encoding", "gzip"},
             {"If-Modified-Since", ProbeHeader(answer, "Last-Modified")}}}) {
    const json revalidated = HttpProbe(Spec("/Files/static/app.js", conditions));
    EXPECT_EQ(revalidated["status"], 304) << conditions.dump();
    EXPECT_EQ(ProbeHeader(revalidated, "ETag"), etag) << conditions.dump();
    EXPECT_EQ(ProbeHeader(revalidated, "Vary"), "Accept-Encoding") << conditions.dump();
  }
  // A type that is never compressed keeps its strong tag and varies not.
  answer = HttpProbe(Spec("/Files/static/logo.png", {{"Accept-Encoding", "gzip"}}));
  EXPECT_EQ(ProbeHeader(answer, "ETag").front(), '"');
  EXPECT_EQ(ProbeHeader(answer, "Vary"), "");
}

TEST_F(WebFrame, WithoutTheSwitchNothingIsCompressed) {
  Start();
  for (const std::string path : {"/text/long", "/Files/static/app.js"}) {
    const json answer = HttpProbe(Spec(path, {{"Accept-Encoding", "gzip"}}));
    EXPECT_EQ(ProbeHeader(answer, "Content-Encoding"), "") << path;
    EXPECT_EQ(answer["body"], LongText()) << path;
  }
}

TEST_F(WebFrame, ConnectionsCloseAfterEachReplyUnlessKeptAliveBySetting) {
  for (const bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive);
    Start([keepAlive](TKovWebServerConfig& c) { c.keepAlive = keepAlive; });
    json spec = Spec("/text/short");
    spec["repeat"] = 2;
    const json answers = HttpProbe(spec)["answers"];
    ASSERT_EQ(answers.size(), 2u);
    for (const json& a : answers) {
      EXPECT_EQ(a["status"], 200);
      EXPECT_EQ(a["closed"].get<bool>(), !keepAlive) << a.dump();
    }
    server_.reset();
  }
}

TEST_F(WebFrame, TheUrlBaseHoldsEveryPath) {
  Start([](TKovWebServerConfig& c) {
    c.urlBase = "/kw";
    c.sessionPaths = {"/Portal/Go"};
  });
  const struct {
    const char* path;
    int status;
    const char* location;
  } cases[] = {
      {"/kw/Files/static/site.css", 200, ""},
      {"/KW/FilesNC/static/site.css", 200, ""},
      {"/kw/text/short", 200, ""},
      {"/kw", 302, "/kw/$/start"},
      {"/kw/", 302, "/kw/$/start"},
      {"/kw/$", 302, "/kw/$/start"},
      {"/Files/static/site.css", 404, ""},
      {"/text/short", 404, ""},
      {"/kwx/Files/static/site.css", 404, ""},
      {"/", 404, ""},
      {"/$/start", 404, ""},
  };
  for (const auto& c : cases) {
    const json answer = HttpProbe(Spec(c.path));
    EXPECT_EQ(answer["status"], c.status) << c.path;
    EXPECT_EQ(ProbeHeader(answer, "Location"), c.location) << c.path;
  }
  // A session starts under the base, by "/$/start" and by a session path.
  EXPECT_NE(StartSession("/kw/$/start"), "");
  EXPECT_NE(StartSession("/kw/portal/go"), "");
  EXPECT_EQ(server_->Sessions().Count(), 2u);
  // Its query reaches the handlers.
  EXPECT_EQ(HttpProbe(Spec("/kw/Files/static/site.css?v=1"))["body"], "body{}");
}

TEST(WebServerUrlBase, IsNormalisedOrRefused) {
  const struct {
    const char* given;
    const char* base;  // null: refused
  } cases[] = {
      {"", ""},          {"/", ""},           {"kw", "/kw"},         {"/kw/", "/kw"},
      {"/a/b-c.d_e~f", "/a/b-c.d_e~f"},       {"/a//b", nullptr},    {"/a/../b", nullptr},
      {"/./a", nullptr}, {"/k w", nullptr},   {"/kw?x=1", nullptr},  {"/k%77", nullptr},
      {"/kw\r\nX: 1", nullptr},
  };
  for (const auto& c : cases) {
    if (c.base) {
      EXPECT_EQ(NormalisedUrlBase(c.given), c.base) << c.given;
    } else {
      EXPECT_THROW(NormalisedUrlBase(c.given), EConfigValueError) << c.given;
    }
  }
  EXPECT_EQ(SessionTimeoutUrl("/kw"), "/kw/Files/static/html/sesstme.html");
}

TEST(WebServerOpenFiles, TheCapsTellTheDescriptorsNeeded) {
  const struct {
    int32_t connections, sessions, sslPort;
    uint64_t expected;
  } cases[] = {
      // 1,000 connections and 256 refusals lingering, two descriptors a
      // session, 256 in reserve.
      {1000, 10000, 0, 1256 + 20000 + 256},
      {1000, 100, 7443, 2 * 1256 + 200 + 256},  // HTTPS beside HTTP
      {0, 0, 0, 256},                           // no caps: nothing to count
  };
  for (const auto& c : cases) {
    TKovWebServerConfig config;
    config.limits.maxConnections = c.connections;
    config.sessionSettings.MaxSessions = c.sessions;
    config.sslPort = c.sslPort;
    EXPECT_EQ(OpenFilesNeeded(config), c.expected) << c.connections << " " << c.sessions;
  }
}

// A request naming a session that has ended, on a page path, is sent to the
// time-out page under the URL base; the responders' own paths answer for
// themselves, and a path without a session named is simply not found.
TEST_F(WebFrame, ARequestOfAnEndedSessionIsSentToTheTimeOutPage) {
  Start([](TKovWebServerConfig& c) { c.urlBase = "/kw"; });
  const std::string timeOutPage = "/kw/Files/static/html/sesstme.html";
  const std::string live = StartSession("/kw/$/start");
  const std::string idle = StartSession("/kw/$/start");
  ASSERT_EQ(server_->Sessions().Count(), 2u);
  const std::string idleId = idle.substr(idle.find('=') + 1);
  for (const TIWApplicationPtr& s : server_->Sessions().Snapshot())
    if (s->AppID() == idleId) s->SetLastAccess(TIWApplication::Clock::now() - std::chrono::minutes(31));
  const std::string gone = server_->SessionCookieName() + "=0123456789abcdef";

  auto answerTo = [this](const std::string& path, const std::string& cookie) {
    json spec = Spec(path);
    if (!cookie.empty()) spec["cookies"] = cookie;
    return HttpProbe(spec);
  };
  json answer = answerTo("/kw/$/callback", gone);
  EXPECT_EQ(answer["status"], 302);
  EXPECT_EQ(ProbeHeader(answer, "Location"), timeOutPage);
  // By the query field as well as by the cookie.
  answer = answerTo("/kw/$/callback?sesID=0123456789abcdef", "");
  EXPECT_EQ(ProbeHeader(answer, "Location"), timeOutPage);
  // Idle past its time-out but not yet swept: ended now, and sent there.
  answer = answerTo("/kw/$/callback", idle);
  EXPECT_EQ(ProbeHeader(answer, "Location"), timeOutPage);
  EXPECT_EQ(server_->Sessions().Count(), 1u);
  // The page itself is there.
  EXPECT_EQ(answerTo(timeOutPage, idle)["body"], "<p>timed out</p>");
  // A live session on a path nobody answers, and no session at all: 404.
  EXPECT_EQ(answerTo("/kw/$/callback", live)["status"], 404);
  EXPECT_EQ(answerTo("/kw/$/callback", "")["status"], 404);
  // A responder's path with an ended session is the responder's to answer.
  answer = answerTo("/kw/seen/x", gone);
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["body"], "without");
}

// A second request of a session that an earlier one keeps busy past the
// wait is told the session is busy (503, Retry-After), not sent to the
// time-out page: the session lives on and serves the next request.
TEST_F(WebFrame, ARequestOfABusySessionIsAnsweredBusyAndTheSessionStays) {
  Start([](TKovWebServerConfig& c) { c.sessionLockTimeoutMs = 300; });
  const std::string cookie = StartSession();
  ASSERT_FALSE(cookie.empty());
  auto answerTo = [this, &cookie](const std::string& path) { return AnswerIn(cookie, path); };
  json slowAnswer;
  std::thread slow([&] { slowAnswer = answerTo("/slow/x"); });
  ASSERT_TRUE(WaitForSlow());
  for (const std::string path : {"/seen/x", "/$/callback"}) {
    const json busy = answerTo(path);
    EXPECT_EQ(busy["status"], 503) << path << busy.dump();
    EXPECT_EQ(ProbeHeader(busy, "Retry-After"), "5") << path;
    EXPECT_EQ(busy["body"], "Your session is still busy with an earlier request. Try again in a "
                            "moment.")
        << path;
  }
  ReleaseSlow();
  slow.join();
  EXPECT_EQ(slowAnswer["body"], "slow done");
  EXPECT_EQ(server_->Sessions().Count(), 1u);
  const json after = answerTo("/seen/x");
  EXPECT_EQ(after["status"], 200);
  EXPECT_EQ(after["body"], "with");
}

// Two requests of one browser at once (two frames, a page and its AJAX
// call): the second waits for the first and, once it is released within the
// wait, is answered as usual; the session stays free for the next request.
TEST_F(WebFrame, ARequestThatWaitedForItsSessionIsServedOnceTheSessionIsFree) {
  Start([](TKovWebServerConfig& c) { c.sessionLockTimeoutMs = 60000; });
  const std::string cookie = StartSession();
  ASSERT_FALSE(cookie.empty());
  auto answerTo = [this, &cookie](const std::string& path) { return AnswerIn(cookie, path); };
  json slowAnswer, waitedAnswer;
  std::thread slow([&] { slowAnswer = answerTo("/slow/x"); });
  ASSERT_TRUE(WaitForSlow());
  const uint64_t waitsBefore = server_->Sessions().WaitsBegun();
  std::thread waiting([&] { waitedAnswer = answerTo("/seen/x"); });
  // The second request waits for the session before the first lets it go.
  for (int polls = 0; polls < 6000 && server_->Sessions().WaitsBegun() == waitsBefore; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(server_->Sessions().WaitsBegun(), waitsBefore);
  ReleaseSlow();
  slow.join();
  waiting.join();
  EXPECT_EQ(slowAnswer["body"], "slow done");
  EXPECT_EQ(waitedAnswer["status"], 200) << waitedAnswer.dump();
  EXPECT_EQ(waitedAnswer["body"], "with");
  // Nothing holds the session now: the next request has it at once.
  json after = answerTo("/seen/x");
  EXPECT_EQ(after["status"], 200) << after.dump();
  EXPECT_EQ(after["body"], "with");
}

// Requests that wait for their busy session take at most half the workers:
// one browser's request held long and more of its requests behind it (more
// than there are workers) leave a worker to another session, whose request
// is served while the first is still held. Those over the half are told at
// once that the session is busy (503, Retry-After), and those that waited
// are served once the session is free.
TEST_F(WebFrame, RequestsWaitingForABusySessionLeaveWorkersToOtherSessions) {
  constexpr int kWorkers = 4;
  constexpr int kBehind = 6;
  Start([](TKovWebServerConfig& c) {
    c.workerThreads = kWorkers;
    c.sessionLockTimeoutMs = 60000;
  });
  const std::string held = StartSession();
  const std::string other = StartSession();
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(other.empty());
  json slowAnswer;
  std::thread slow([&] { slowAnswer = AnswerIn(held, "/slow/x"); });
  ASSERT_TRUE(WaitForSlow());
  std::mutex lock;
  std::condition_variable answered;
  std::vector<json> behind;
  std::vector<std::thread> behindThreads;
  for (int i = 0; i < kBehind; ++i)
    behindThreads.emplace_back([&] {
      json answer = AnswerIn(held, "/seen/x");
      std::lock_guard<std::mutex> guard(lock);
      behind.push_back(std::move(answer));
      answered.notify_all();
    });
  // Those over the half of the workers are answered while the session is
  // still held (the wait bounds only a failure).
  const size_t refused = static_cast<size_t>(kBehind - kWorkers / 2);
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(answered.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return behind.size() >= refused; }))
        << behind.size() << " of the requests behind the held one answered";
    for (const json& answer : behind) {
      EXPECT_EQ(answer["status"], 503) << answer.dump();
      EXPECT_EQ(ProbeHeader(answer, "Retry-After"), "5");
    }
  }
  // Another session is served while the first is still held.
  std::optional<json> otherAnswer;
  std::thread otherThread([&] {
    json answer = AnswerIn(other, "/seen/x");
    std::lock_guard<std::mutex> guard(lock);
    otherAnswer = std::move(answer);
    answered.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(answered.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return otherAnswer.has_value(); }))
        << "another session's request waited for the held session";
  }
  ReleaseSlow();
  slow.join();
  otherThread.join();
  for (std::thread& t : behindThreads) t.join();
  EXPECT_EQ(slowAnswer["body"], "slow done");
  ASSERT_TRUE(otherAnswer.has_value());
  EXPECT_EQ((*otherAnswer)["status"], 200) << otherAnswer->dump();
  EXPECT_EQ((*otherAnswer)["body"], "with");
  // The ones that waited were served once the session was free.
  int served = 0, busy = 0;
  for (const json& answer : behind) {
    if (answer["status"] == 200 && answer["body"] == "with") ++served;
    if (answer["status"] == 503) ++busy;
  }
  EXPECT_EQ(served, kWorkers / 2);
  EXPECT_EQ(busy, kBehind - kWorkers / 2);
  EXPECT_EQ(server_->Sessions().Count(), 2u);
}

// While the application server has not answered the start-up, every request
// but the static files is told so with 503 and Retry-After, and no session
// is made; once it has, the portal serves as usual.
TEST_F(WebFrame, UntilTheServerAnswersOnlyTheStaticFilesAreServed) {
  Start();
  const std::string text = "The application server cannot be reached; try again shortly.";
  server_->Unavailable(text, 7);
  for (const std::string path : {"/$/start", "/seen/x", "/", "/nothing"}) {
    const json answer = HttpProbe(Spec(path));
    EXPECT_EQ(answer["status"], 503) << path;
    EXPECT_EQ(ProbeHeader(answer, "Retry-After"), "7") << path;
    EXPECT_EQ(answer["body"], text) << path;
  }
  EXPECT_EQ(server_->Sessions().Count(), 0u);
  // A static file, whether the network thread or a worker answers it.
  for (const json& headers : {json::object(), json{{"If-None-Match", "\"other\""}}})
    EXPECT_EQ(HttpProbe(Spec("/Files/static/site.css", headers))["body"], "body{}");
  server_->Serve();
  EXPECT_FALSE(StartSession().empty());
  EXPECT_EQ(server_->Sessions().Count(), 1u);
}

// A responder that gives a 304 or 204 a body gets the status without it
// (the message writer would throw on the network thread, which ended the
// process), and the server goes on answering.
TEST_F(WebFrame, ABodyGivenToABodilessStatusIsDropped) {
  for (const bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive);
    Start([keepAlive](TKovWebServerConfig& c) { c.keepAlive = keepAlive; });
    for (const auto& [path, status] : {std::pair<std::string, int>{"/bodiless/304", 304},
                                       std::pair<std::string, int>{"/bodiless/204", 204}}) {
      const std::string head =
          RunCommand("curl -s -D - -o /dev/null --max-time 30 " + Url(path) + " " + Url(path));
      EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(status), 0), 0u) << head;
      // Both requests on one curl run were answered with the status.
      size_t at = head.find("\r\nHTTP/1.1 " + std::to_string(status));
      EXPECT_NE(at, std::string::npos) << head;
      EXPECT_EQ(head.find("Content-Length: 25"), std::string::npos) << head;
    }
    EXPECT_EQ(HttpProbe(Spec("/text/short"))["body"], "short");
    server_.reset();
  }
}

// A static file is gzipped once per entity tag: a later request takes the
// compressed form kept (a rewrite that keeps size and time, so the tag,
// shows it), a change of the file is a new tag and compressed anew, and
// with no room for the cache every request compresses.
TEST_F(WebFrame, CompressedStaticFilesAreKeptByFileAndTag) {
  namespace fs = std::filesystem;
  for (const uint64_t room : {uint64_t{1} << 20, uint64_t{0}}) {
    SCOPED_TRACE(room);
    Start([room](TKovWebServerConfig& c) {
      c.compression = true;
      c.compressedCacheBytes = room;
    });
    const std::string file = folder_ / "Files/static/app.js";
    auto gunzipped = [this] {
      return RunCommand("curl -s -H 'Accept-Encoding: gzip' " + Url("/Files/static/app.js") +
                        " | /usr/bin/python3 -c 'import gzip,sys; "
                        "sys.stdout.write(gzip.decompress(sys.stdin.buffer.read()).decode())'");
    };
    // Changed long ago, so no change to come can keep its tag.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    const std::string first = LongText();
    EXPECT_EQ(gunzipped(), first);
    std::string second = first;
    second[0] = 'L';
    const fs::file_time_type stamp = fs::last_write_time(file);
    TempFolder::Write(file, second);
    fs::last_write_time(file, stamp);
    // The plain form is read from the disk.
    EXPECT_EQ(HttpProbe(Spec("/Files/static/app.js"))["body"], second);
    EXPECT_EQ(gunzipped(), room ? first : second);
    std::string third = second + "one more line\n";
    TempFolder::Write(file, third);
    EXPECT_EQ(gunzipped(), third);
    server_.reset();
  }
}

// A file changed a moment ago may change again within the same tick of the
// file system's clock (a second or two on some), keeping its size and time
// and so its tag: its gzipped form is not kept then, so the second version
// goes out gzipped as it goes out plain, never the first one's bytes.
TEST_F(WebFrame, AFileChangedTwiceWithinOneClockTickIsNotServedStaleGzipped) {
  namespace fs = std::filesystem;
  Start([](TKovWebServerConfig& c) { c.compression = true; });
  const std::string file = folder_ / "Files/static/app.js";
  auto gunzipped = [this] {
    return RunCommand("curl -s -H 'Accept-Encoding: gzip' " + Url("/Files/static/app.js") +
                      " | /usr/bin/python3 -c 'import gzip,sys; "
                      "sys.stdout.write(gzip.decompress(sys.stdin.buffer.read()).decode())'");
  };
  const std::string first = LongText() + "first\n";
  TempFolder::Write(file, first);
  // A clock of whole seconds: the change time as such a file system keeps it.
  const fs::file_time_type tick = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file));
  fs::last_write_time(file, tick);
  EXPECT_EQ(gunzipped(), first);
  std::string second = first;
  second.replace(second.size() - 6, 5, "again");
  TempFolder::Write(file, second);
  fs::last_write_time(file, tick);
  EXPECT_EQ(HttpProbe(Spec("/Files/static/app.js"))["body"], second);
  EXPECT_EQ(gunzipped(), second);
}

TEST(CompressedFileCache, KeepsTheMostRecentlyUsedWithinItsBound) {
  const std::string body(100, 'x');
  const std::string a = TCompressedFileCache::Key("/f/a", "\"1\"", 6);
  const std::string b = TCompressedFileCache::Key("/f/b", "\"1\"", 6);
  const std::string c = TCompressedFileCache::Key("/f/c", "\"1\"", 6);
  const uint64_t one = a.size() + body.size();
  // Room for two entries, not three.
  TCompressedFileCache cache(2 * one + 1);
  cache.Put(a, body);
  cache.Put(b, body + "b");
  EXPECT_EQ(cache.Find(a), body);  // a is now the most recently used
  cache.Put(c, body);
  EXPECT_FALSE(cache.Find(b));
  EXPECT_EQ(cache.Find(a), body);
  EXPECT_EQ(cache.Find(c), body);
  EXPECT_LE(cache.Bytes(), 2 * one + 1);
  // Another tag or level of the same file is another entry.
  EXPECT_FALSE(cache.Find(TCompressedFileCache::Key("/f/c", "\"2\"", 6)));
  EXPECT_FALSE(cache.Find(TCompressedFileCache::Key("/f/c", "\"1\"", 9)));
  // A body larger than the whole bound is not kept, nor does it push
  // others out.
  cache.Put(b, std::string(3 * one, 'y'));
  EXPECT_FALSE(cache.Find(b));
  EXPECT_TRUE(cache.Find(a));
  TCompressedFileCache none(0);
  none.Put(a, body);
  EXPECT_FALSE(none.Find(a));
  EXPECT_EQ(none.Bytes(), 0u);
}

TEST_F(WebFrame, CurrentRequestAndResponseAreThoseOfTheSessionServed) {
  Start();
  EXPECT_EQ(CurrentRequest(), nullptr);
  json spec = Spec("/seen/x");
  spec["cookies"] = StartSession();
  ASSERT_EQ(HttpProbe(spec)["body"], "with");
  EXPECT_TRUE(seenRequest_);
  EXPECT_TRUE(seenReply_);
  EXPECT_TRUE(otherThreadNull_);
  ASSERT_EQ(HttpProbe(Spec("/seen/x"))["body"], "without");
  EXPECT_TRUE(seenNull_) << "a request without a session has none";

  // In process, on this thread: set for the dispatch only.
  platform::HttpRequestData in;
  in.method = "GET";
  in.path = in.target = "/seen/y";
  in.headers = {{"Cookie", spec["cookies"].get<std::string>()}};
  platform::HttpResponseData out;
  server_->Handle(in, out);
  EXPECT_EQ(out.body, "with");
  EXPECT_TRUE(seenRequest_ && seenReply_);
  EXPECT_EQ(CurrentRequest(), nullptr);
  EXPECT_EQ(CurrentResponse(), nullptr);
}

TEST(ConditionalGet, HttpDatesInTheirPreferredFormOnly) {
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599);
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
                          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT",
                          "Sun, 0x Nov 1994 08:49:37 GMT"})
    EXPECT_EQ(ParseHttpDate(bad), std::nullopt) << bad;
}

TEST(ReplyCompression, WhatTheBrowserAccepts) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},          {"GZIP", true},         {"deflate, gzip;q=0.5", true},
      {"x-gzip", true},        {"*", true},            {"gzip;q=0", false},
      {"*;q=0", false},        {"gzip;q=0, *", false}, {"", false},
      {"identity", false},     {"br, deflate", false}, {"gzip;q=abc", false},
      // The weight is found among other parameters.
      {"gzip;level=1;q=0", false}, {"gzip;level=1;q=0.2", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
  EXPECT_TRUE(CompressibleType("text/html; charset=utf-8"));
  EXPECT_TRUE(CompressibleType("application/json"));
  EXPECT_TRUE(CompressibleType("application/vnd.api+json"));
  EXPECT_FALSE(CompressibleType("image/png"));
  EXPECT_FALSE(CompressibleType("application/zip"));
}

// The portal runs in the user's locale, whose decimal separator may be a
// comma; the weights of Accept-Encoding are read the same in any.
TEST(ReplyCompression, WeightsAreReadWithoutTheProcessLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* previousPath = std::getenv("LOCPATH");
  const std::string savedPath = previousPath ? previousPath : "";
  TempFolder locales("locales");
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Not installed: built for this test from the system's locale sources.
    RunCommand("localedef -i de_DE -f UTF-8 " + ShellQuoted(locales / "de_DE.UTF-8") + " 2>&1");
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  const bool commaLocale = std::string(std::localeconv()->decimal_point) == ",";
  const bool half = AcceptsGzip("gzip;q=0.5");
  const bool small = AcceptsGzip("identity, gzip;q=0.001");
  std::setlocale(LC_NUMERIC, previous.c_str());
  if (previousPath)
    ::setenv("LOCPATH", savedPath.c_str(), 1);
  else
    ::unsetenv("LOCPATH");
  if (!commaLocale) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_TRUE(half);
  EXPECT_TRUE(small);
}

}  // namespace
}  // namespace kov::server
