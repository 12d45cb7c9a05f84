// The portal's web server through the real listener, against independent
// clients (Python's http.client and curl): the upload whitelist, UTF-8 form
// fields, static files and traversal, the session cookie, a session's
// temporary files and their end with the session, the sweep, and the
// cleansing of a reply on its way out.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/text/string_list.h"
#include "core/thread/thread_state.h"
#include "protocol/command_stream.h"
#include "platform/http/http_message.h"
#include "platform/web_broker_exception.h"
#include "server/web/cleansers.h"
#include "server/web/error_status.h"
#include "server/web/request_identity.h"
#include "server/web/file_cache.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "settings/portal_folder.h"
#include "support/http_probe.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

using nlohmann::json;
using test_support::HttpProbe;
using test_support::ProbeHeader;
using test_support::TempFolder;

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    previousCleansers_ = SetCleanserSettings(TCleanserSettings{});
    std::filesystem::create_directories(folder_ / "Files/static");
    TempFolder::Write(folder_ / "Files/static/site.css", "body{}");
    // What "/%46iles/static/site.css" would name if its prefix, matched once
    // decoded, were cut from the path as sent.
    std::filesystem::create_directories(folder_ / "Files/s/static");
    TempFolder::Write(folder_ / "Files/s/static/site.css", "wrong{}");
    TempFolder::Write(folder_ / "x", "outside the files folder");
    std::filesystem::create_symlink(folder_ / "x", folder_ / "Files/link");
    TKovWebServerConfig config;
    config.appPath = folder_.path().string();
    config.filesRoot = folder_ / "Files";
    config.cacheRoot = folder_ / "cache";
    config.port = 0;
    config.maxHeaderLines = 50;
    config.sessionPaths = {"/Portal/Go"};
    server_ = std::make_unique<TKovWebServer>(config);
    server_->RegisterResponder("/echo/", [](TKovWebRequest& request, TKovWebReply& reply,
                                                const TIWApplicationPtr&) {
      json fields = json::object();
      for (int32_t i = 0; i < request.ContentFields().Count(); ++i)
        fields[request.ContentFields().Names(i)] = request.ContentFields().ValueFromIndex(i);
      json files = json::array();
      for (const auto& f : request.Files()) {
        RFileRecord stored;
        const bool inStore = TKovFileStorage::GetInstance().GetFileStream(f.field_name, stored);
        files.push_back({f.field_name, f.file_name, f.content, inStore});
      }
      reply.SetContentType(kJsonContentType);
      reply.WriteString(json{{"fields", fields}, {"files", files}}.dump());
    });
    server_->RegisterResponder("/tmp/", [](TKovWebRequest&, TKovWebReply& reply,
                                           const TIWApplicationPtr& session) {
      if (!session) {
        reply.SetCode(493);
        return;
      }
      std::unique_ptr<TKovTempFile> file = TKvpTempFileCreator().CreateTempFile("cv.pdf");
      file->SaveFile("%PDF-1.4 temp");
      reply.SetContentType("text/plain");
      reply.WriteString(file->GetFileUrl());
    });
    server_->RegisterResponder("/page/", [](TKovWebRequest&, TKovWebReply& reply,
                                            const TIWApplicationPtr&) {
      reply.SetContentType(kHtmlContentType);
      reply.WriteString("<html><head><NOMORESCRIPT></head><body><script>evil()</script></body></html>");
    });
    server_->Start();
    port_ = server_->HttpPort();
  }
  void TearDown() override {
    server_.reset();
    SetCleanserSettings(previousCleansers_);
  }
  json Spec(const std::string& path) const { return json{{"port", port_}, {"path", path}}; }
  std::string StartSession() {
    const json answer = HttpProbe(Spec("/$/start"));
    const std::string cookie = ProbeHeader(answer, "Set-Cookie");
    EXPECT_EQ(cookie.rfind(server_->SessionCookieName() + "=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; Path=/; HttpOnly; SameSite=Lax"), std::string::npos) << cookie;
    return cookie.substr(0, cookie.find(';'));
  }

  TempFolder folder_{"webserver"};
  std::unique_ptr<TKovWebServer> server_;
  uint16_t port_ = 0;
  TCleanserSettings previousCleansers_;
};

TEST_F(WebServer, UploadsOutsideTheWhitelistAreRefusedWith403) {
  json spec = Spec("/echo/up");
  spec["method"] = "POST";
  spec["fields"] = {{"note", "x"}};
  spec["files"] = {{"doc", "a.zip", "PK"}};
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 403);
  EXPECT_EQ(answer["body"], "we don't like that file");
  spec["files"] = {{"doc", "report.PDF", "%PDF"}};
  answer = HttpProbe(spec);
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  const json echoed = json::parse(answer["body"].get<std::string>());
  // The upload was in the store for the length of the request, and only then.
  EXPECT_EQ(echoed["files"], json::array({json::array({"doc", "report.PDF", "%PDF", true})}));
  EXPECT_EQ(TKovFileStorage::GetInstance().Count(), 0u);
}

TEST_F(WebServer, Utf8FormFieldsArriveIntact) {
  const std::string text = "Zoë Ångström — 東京 😀";
  json spec = Spec("/echo/form");
  spec["method"] = "POST";
  spec["fields"] = {{"name", text}, {"città", "Torino"}};
  json echoed = json::parse(HttpProbe(spec)["body"].get<std::string>());
  EXPECT_EQ(echoed["fields"]["name"], text);
  EXPECT_EQ(echoed["fields"]["città"], "Torino");
  // The same through curl's URL-encoded form.
  const std::string out = test_support::RunCommand(
      "curl -s --data-urlencode 'name=" + text + "' http://127.0.0.1:" + std::to_string(port_) +
      "/echo/curl");
  echoed = json::parse(out, nullptr, false);
  ASSERT_FALSE(echoed.is_discarded()) << out;
  EXPECT_EQ(echoed["fields"]["name"], text);
}

TEST_F(WebServer, StaticFilesStayInsideTheirFolder) {
  json answer = HttpProbe(Spec("/Files/static/site.css"));
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["body"], "body{}");
  EXPECT_EQ(ProbeHeader(answer, "Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(HttpProbe(Spec("/FilesNC/static/site.css"))["status"], 200);
  // "../../Files/static/site.css" from a page of a session's cache folder.
  answer = HttpProbe(Spec("/$/Cache/Files/static/site.css"));
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["body"], "body{}");
  for (const char* path :
       {"/$/Cache/Files/../x", "/$/Cache/Files/link", "/$/Cache/Files/static/site.css/",
        "/FilesNC/../x", "/Files/../x", "/FilesNC/%2e%2e/x", "/Files/link", "/Files/static/../../x",
        "/Files/static/missing.css", "/Files/", "/Files/static/site.css/"})
    EXPECT_EQ(HttpProbe(Spec(path))["status"], 404) << path;
  const std::string status = test_support::RunCommand(
      "curl -s -o /dev/null -w '%{http_code}' --path-as-is http://127.0.0.1:" +
      std::to_string(port_) + "/FilesNC/../x");
  EXPECT_EQ(status, "404");
  EXPECT_EQ(HttpProbe(Spec("/nothing/here"))["status"], 404);
}

TEST_F(WebServer, ATemporaryFileIsServedToItsSessionAndGoesWithIt) {
  const std::string cookie = StartSession();
  ASSERT_EQ(server_->Sessions().Count(), 1u);
  json spec = Spec("/tmp/make");
  spec["cookies"] = cookie;
  json answer = HttpProbe(spec);
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  const std::string url = answer["body"];
  const std::string id = cookie.substr(cookie.find('=') + 1);
  ASSERT_EQ(url.rfind("$/Cache/user/" + id + "/KVP", 0), 0u) << url;
  json fetch = Spec("/" + url);
  fetch["cookies"] = cookie;
  answer = HttpProbe(fetch);
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["body"], "%PDF-1.4 temp");
  EXPECT_EQ(ProbeHeader(answer, "Content-Type"), "application/pdf");
  json withSlash = Spec("/" + url + "/");
  withSlash["cookies"] = cookie;
  EXPECT_EQ(HttpProbe(withSlash)["status"], 404);
  // Not to a request without the session.
  EXPECT_EQ(HttpProbe(Spec("/" + url))["status"], 404);
  const std::filesystem::path onDisk = folder_.path() / "cache/user" / id;
  ASSERT_TRUE(std::filesystem::exists(onDisk));
  // A session's folder is named by its id: no other local user may list
  // them, nor look inside.
  for (const std::filesystem::path& folder :
       {folder_.path() / "cache", folder_.path() / "cache/user", onDisk})
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << folder;
  EXPECT_TRUE(server_->Sessions().Terminate(id));
  EXPECT_FALSE(std::filesystem::exists(onDisk));
  EXPECT_EQ(HttpProbe(fetch)["status"], 404);
  EXPECT_EQ(HttpProbe(spec)["status"], 493);  // the cookie names no session now
}

// A configured session path starts a session like "/$/start" (its letter
// case aside), but only for a request without one.
TEST_F(WebServer, ASessionPathStartsASessionForARequestWithoutOne) {
  json answer = HttpProbe(Spec("/portal/GO"));
  EXPECT_EQ(answer["status"], 200) << answer.dump();
  const std::string cookie = ProbeHeader(answer, "Set-Cookie");
  ASSERT_EQ(cookie.rfind(server_->SessionCookieName() + "=", 0), 0u) << cookie;
  EXPECT_EQ(server_->Sessions().Count(), 1u);
  json again = Spec("/Portal/Go");
  again["cookies"] = cookie.substr(0, cookie.find(';'));
  answer = HttpProbe(again);
  EXPECT_EQ(answer["status"], 404) << "with a session it is an ordinary path";
  EXPECT_EQ(ProbeHeader(answer, "Set-Cookie"), "");
  EXPECT_EQ(server_->Sessions().Count(), 1u);
  EXPECT_EQ(HttpProbe(Spec("/Portal/Go/x"))["status"], 404);
  EXPECT_EQ(server_->Sessions().Count(), 1u);
}

TEST_F(WebServer, TheSweepEndsIdleSessions) {
  StartSession();
  StartSession();
  EXPECT_EQ(server_->SweepSessions(), 0u);
  for (const TIWApplicationPtr& s : server_->Sessions().Snapshot())
    s->SetLastAccess(TIWApplication::Clock::now() - std::chrono::minutes(31));
  EXPECT_EQ(server_->SweepSessions(), 2u);
  EXPECT_EQ(server_->Sessions().Count(), 0u);
}

TEST_F(WebServer, HeaderLimitsAndCleansingApply) {
  json raw{{"port", port_}};
  std::string request = "GET /echo/x HTTP/1.1\r\nHost: a\r\n";
  for (int i = 0; i < 60; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
  raw["raw"] = request + "\r\n";
  json answer = HttpProbe(raw);
  EXPECT_EQ(answer["status"], 431);
  EXPECT_TRUE(answer["closed"].get<bool>());
  SetCleanserSettings(TCleanserSettings{false, false});
  answer = HttpProbe(Spec("/page/"));
  EXPECT_EQ(answer["body"], "<html><head></head><body>evil()</script></body></html>");
}

// The browser's address that the handlers see, over the real listener: a
// trusted proxy's X-Forwarded-For names it; from anyone else, and where the
// header is malformed, the connection's own address stands.
TEST(WebServerForwardedFor, OnlyATrustedProxyNamesTheBrowser) {
  TempFolder folder{"webserver-xff"};
  const auto who = [&](const std::string& trusted, const std::string& headerLines) {
    TKovWebServerConfig config;
    config.appPath = folder.path().string();
    config.filesRoot = folder / "Files";
    config.cacheRoot = folder / "cache";
    config.port = 0;
    config.trustedProxies = platform::TrustedProxies::Parse(trusted);
    TKovWebServer server(config);
    server.RegisterResponder("/who", [](TKovWebRequest& request, TKovWebReply& reply,
                                        const TIWApplicationPtr&) {
      reply.SetContentType("text/plain");
      reply.WriteString(request.RemoteAddr() + "|" + request.PeerAddr());
    });
    server.Start();
    const json answer = HttpProbe(json{
        {"port", server.HttpPort()},
        {"raw", "GET /who HTTP/1.1\r\nHost: a\r\n" + headerLines + "Connection: close\r\n\r\n"}});
    return answer["body"].get<std::string>();
  };
  struct Case {
    const char* trusted;
    const char* headers;
    const char* seen;
  };
  const Case cases[] = {
      {"", "X-Forwarded-For: 198.51.100.7\r\n", "127.0.0.1|127.0.0.1"},
      {"10.0.0.0/8", "X-Forwarded-For: 198.51.100.7\r\n", "127.0.0.1|127.0.0.1"},
      {"127.0.0.1", "X-Forwarded-For: 198.51.100.7\r\n", "198.51.100.7|127.0.0.1"},
      {"127.0.0.0/8, 10.0.0.0/8",
       "x-forwarded-for: 1.2.3.4, 198.51.100.7\r\nX-Forwarded-For: 10.1.1.1\r\n",
       "198.51.100.7|127.0.0.1"},
      {"127.0.0.1", "X-Forwarded-For: <script>\r\n", "127.0.0.1|127.0.0.1"},
      {"127.0.0.1", "X-Forwarded-For: 198.51.100.7, 999.1.1.1\r\n", "127.0.0.1|127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1|127.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(who(c.trusted, c.headers), c.seen) << c.trusted << " " << c.headers;
}

// A request as the listener hands it over.
platform::HttpRequestData Request(std::string method, std::string target, std::string body = {}) {
  platform::HttpRequestData in;
  in.method = std::move(method);
  in.target = std::move(target);
  const size_t q = in.target.find('?');
  in.path = in.target.substr(0, q);
  if (q != std::string::npos) in.query = in.target.substr(q + 1);
  in.headers = {{"Host", "127.0.0.1"}};
  in.body = std::move(body);
  in.remoteAddress = "127.0.0.1";
  return in;
}

// The network threads answer a static file exactly as a worker would, and
// leave to the workers whatever a worker answers otherwise.
TEST_F(WebServer, TheNetworkThreadAnswersStaticFilesAsAWorkerWould) {
  struct Case {
    const char* method;
    const char* target;
    bool onNetworkThread;
    int status;  // the worker's answer
  };
  const Case cases[] = {
      {"GET", "/Files/static/site.css", true, 200},
      {"HEAD", "/FILES/static/site.css?v=2", true, 200},
      {"GET", "/FilesNC/static/site.css", true, 200},
      {"GET", "/Files/static/site.css?v=%zz", false, 400},  // a malformed query
      {"GET", "/Files/static/missing.css", false, 404},
      {"GET", "/Files/static/site.css/", false, 404},       // a file's name and a slash
      {"HEAD", "/FilesNC/static/site.css/", false, 404},
      {"GET", "/Files/link", false, 404},                   // a link out of the folder
      {"GET", "/FilesNC/../x", false, 404},
      {"GET", "/%46iles/static/site.css", false, 404},       // the prefix only once decoded
      {"GET", "/$/%43ache/user/x/KVP1.html", false, 404},    // likewise a session's files
      {"POST", "/Files/static/site.css", false, 200},        // a method with a body
      {"GET", "/echo/x", false, 200},
  };
  for (const Case& c : cases) {
    const platform::HttpRequestData in =
        Request(c.method, c.target, std::string_view(c.method) == "POST" ? "a=b" : "");
    platform::HttpResponseData network, worker;
    EXPECT_EQ(server_->HandleOnNetworkThread(in, network), c.onNetworkThread) << c.target;
    server_->Handle(in, worker);
    EXPECT_EQ(worker.status, c.status) << c.target;
    if (!c.onNetworkThread) continue;
    EXPECT_EQ(network.status, worker.status) << c.target;
    EXPECT_EQ(network.filePath, worker.filePath) << c.target;
    EXPECT_FALSE(network.deleteFileAfterSend);
    std::vector<std::pair<std::string, std::string>> networkHeaders, workerHeaders;
    for (const auto& h : network.headers) networkHeaders.emplace_back(h.name, h.value);
    for (const auto& h : worker.headers) workerHeaders.emplace_back(h.name, h.value);
    EXPECT_EQ(networkHeaders, workerHeaders) << c.target;
  }
  // Cached under "/Files/", never under "/FilesNC/".
  platform::HttpResponseData cached, uncached;
  ASSERT_TRUE(server_->HandleOnNetworkThread(Request("GET", "/Files/static/site.css"), cached));
  ASSERT_TRUE(server_->HandleOnNetworkThread(Request("GET", "/FilesNC/static/site.css"), uncached));
  EXPECT_EQ(cached.Header("Cache-Control"), "max-age=3600");
  EXPECT_EQ(uncached.Header("Cache-Control"), "no-cache, no-store");
}

// With the only worker held by a slow request, a static file is still
// served: it never waits for a worker.
TEST(WebServerStaticFiles, AreServedWhileEveryWorkerIsBusy) {
  TempFolder folder("webstatic");
  std::filesystem::create_directories(folder / "Files/static");
  TempFolder::Write(folder / "Files/static/site.css", "body{}");
  TKovWebServerConfig config;
  config.appPath = folder.path().string();
  config.filesRoot = folder / "Files";
  config.cacheRoot = folder / "cache";
  config.port = 0;
  config.workerThreads = 1;
  TKovWebServer server(config);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  server.RegisterResponder("/slow/", [&](TKovWebRequest&, TKovWebReply& reply,
                                         const TIWApplicationPtr&) {
    entered.set_value();
    released.wait();
    reply.SetContentType("text/plain");
    reply.WriteString("slow");
  });
  server.Start();
  const json slowSpec{{"port", server.HttpPort()}, {"path", "/slow/"}};
  std::future<json> slow = std::async(std::launch::async, [&] { return HttpProbe(slowSpec); });
  entered.get_future().wait();
  const json answer = HttpProbe(json{{"port", server.HttpPort()}, {"path", "/Files/static/site.css"}});
  release.set_value();
  EXPECT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(answer["body"], "body{}");
  EXPECT_EQ(slow.get()["body"], "slow");
}

// What a request saw of its thread: its web session, the compression
// switch its connection's log-on sets, its request GUID.
struct SeenState {
  std::string session;
  bool compression = false;
  std::string guid;
};

// Two sessions alternate on two threads (each thread serves A, B, A, B ...
// while the other serves B, A, ...): every request sees its own session and
// none inherits what a request of the other session left on the thread.
TEST(WebServerRequestScope, TwoSessionsAlternatingOnTwoThreadsSeeOnlyTheirOwnState) {
  TempFolder folder("requestscope");
  TKovWebServerConfig config;
  config.cacheRoot = folder.path().string();
  TKovWebServer server(config);
  std::mutex seenLock;
  std::vector<SeenState> seen;
  server.RegisterResponder("/state/", [&](TKovWebRequest& request, TKovWebReply& reply,
                                          const TIWApplicationPtr&) {
    {
      std::lock_guard<std::mutex> guard(seenLock);
      seen.push_back({CurrentWebSession() ? CurrentWebSession()->AppID() : "",
                      protocol::CompressionAllowed(), RequestGUIDASString()});
    }
    // Session A's "log-on" switches compression on for its connection.
    if (request.QueryFields().Values("logon") == "1") protocol::SetCompressionAllowed(true);
    reply.WriteString("ok");
  });
  // A new session comes locked; each is let go before the next is made, as
  // the server takes the list lock before a session's and never the other
  // way round.
  std::string a, b;
  for (std::string* id : {&a, &b}) {
    const auto session = server.NewSession();
    *id = session->AppID();
    session->Unlock();
  }

  auto request = [&](const std::string& id) {
    platform::HttpRequestData in;
    in.method = "GET";
    in.path = "/state/x";
    in.query = id == a ? "logon=1" : "";
    in.headers = {{"Cookie", server.SessionCookieName() + "=" + id}};
    platform::HttpResponseData out;
    server.Handle(in, out);
    EXPECT_EQ(out.status, 200);
  };
  constexpr int kRounds = 6;
  std::barrier step(2);
  std::vector<std::string> leftovers(2);
  auto serve = [&](int thread) {
    for (int round = 0; round < kRounds; ++round) {
      request((round + thread) % 2 == 0 ? a : b);
      step.arrive_and_wait();  // both threads change session together
    }
    leftovers[static_cast<size_t>(thread)] = core::CleanUpThread();
  };
  std::thread first(serve, 0), second(serve, 1);
  first.join();
  second.join();

  ASSERT_EQ(seen.size(), 2u * kRounds);
  std::set<std::string> guids;
  for (const SeenState& s : seen) {
    EXPECT_TRUE(s.session == a || s.session == b) << s.session;
    EXPECT_FALSE(s.compression) << "a request of " << (s.session == a ? "A" : "B")
                                << " inherited the switch";
    guids.insert(s.guid);
  }
  EXPECT_EQ(guids.size(), seen.size());  // a fresh GUID for every request
  EXPECT_EQ(leftovers, std::vector<std::string>(2));
}

template <ErrorCategory C>
class ETestError : public Exception {
 public:
  ETestError() : Exception("secret detail") {}
  ErrorCategory Category() const noexcept override { return C; }
};

// Each category of error a responder raises becomes its status, with the
// status's own text rather than the error's message.
// Settings the web server reads but does not honour are logged as warnings:
// an obsolete SSLVersion (HTTPS offers TLS 1.2 and 1.3 whatever it says) and
// the cleansers' TurnOff.
TEST(WebServerConfig, SettingsWithoutEffectAreLoggedAsWarnings) {
  struct Case {
    const char* global;
    const char* hardening;
    const char* warning;  // null: none
  };
  const Case cases[] = {
      {"SSLVersion=1", "", "WARN SSLVersion 1 (SSL 3.0 or TLS 1.0) is obsolete: HTTPS offers TLS 1.2 and 1.3 only"},
      {"SSLVersion=2", "", "WARN SSLVersion 2 (SSL 3.0 or TLS 1.0) is obsolete: HTTPS offers TLS 1.2 and 1.3 only"},
      {"SSLVersion=3", "", nullptr},
      {"", "[Cleansers]\nTurnOff=1\n",
       "WARN WebHardening.Ini [Cleansers] TurnOff has no effect: every reply is still cleansed"},
      {"", "[Cleansers]\nTurnOff=0\n", nullptr},
  };
  const std::string previousCache = ProcessCacheFolder();
  const TCleanserSettings previousCleansers = CleanserSettings();
  for (const Case& c : cases) {
    test::PortalFolder portal;
    portal.Write("Config/kvplog.ini",
                 "log4cplus.rootLogger=INFO, F\n"
                 "log4cplus.appender.F=log4cplus::FileAppender\n"
                 "log4cplus.appender.F.File=" + portal.Path() + "portal.log\n"
                 "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                 "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n");
    portal.Global(std::string("[Global]\n") + c.global + "\n");
    portal.Write("WebHardening.Ini", c.hardening);
    {
      TKovServerGlobals globals(portal.Path());
      ASSERT_TRUE(globals.FSuccessFullStartup) << globals.StartupError();
      WebServerConfigFromSettings(globals);
      EXPECT_EQ(CleanserSettings().TurnOff, std::string_view(c.hardening).find("=1") != std::string_view::npos);
    }
    SetCleanserSettings(previousCleansers);
    SetProcessCacheFolder(previousCache);
    const std::string log = TempFolder::Read(portal.Path() + "portal.log");
    if (c.warning) {
      EXPECT_NE(log.find(std::string(c.warning) + "\n"), std::string::npos)
          << c.global << c.hardening << log;
    }
    EXPECT_EQ(log.find("WARN"), c.warning ? log.find(c.warning) : std::string::npos) << log;
  }
}

TEST(WebServerErrors, AnErrorsCategoryGivesTheReplysStatus) {
  const struct {
    std::function<void()> raise;
    int status;
  } cases[] = {
      {[] { throw ETestError<ErrorCategory::kInternal>(); }, 500},
      {[] { throw ETestError<ErrorCategory::kInvalidInput>(); }, 400},
      {[] { throw ETestError<ErrorCategory::kNotLoggedOn>(); }, 401},
      {[] { throw ETestError<ErrorCategory::kRefused>(); }, 403},
      {[] { throw ETestError<ErrorCategory::kNotFound>(); }, 404},
      {[] { throw ETestError<ErrorCategory::kConflict>(); }, 409},
      {[] { throw ETestError<ErrorCategory::kLimit>(); }, 413},
      {[] { throw ETestError<ErrorCategory::kUnavailable>(); }, 503},
      {[] { throw std::runtime_error("secret detail"); }, 500},
  };
  TKovWebServer server(TKovWebServerConfig{});
  std::function<void()> raise;
  server.RegisterResponder("/raise/", [&](TKovWebRequest&, TKovWebReply&,
                                          const TIWApplicationPtr&) { raise(); });
  for (const auto& c : cases) {
    raise = c.raise;
    platform::HttpRequestData in;
    in.method = "GET";
    in.path = "/raise/";
    platform::HttpResponseData out;
    server.Handle(in, out);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, platform::HttpStatusText(c.status));
  }
}

TEST(WebRequest, FieldsCookiesAndBasicAuthentication) {
  platform::HttpRequestData data;
  data.method = "POST";
  data.path = "/a%20b";
  data.query = "x=1&sesID=Q";
  data.headers = {{"Cookie", "c1=v1; c2=v2"},
                  {"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
                  {"Content-Type", "text/xml"}};
  data.body = "<a b=\"1\"/>";
  TKovWebRequest request(data);
  EXPECT_EQ(request.PathInfo(), "/a b");
  EXPECT_EQ(request.QueryFields().Values("sesID"), "Q");
  EXPECT_EQ(request.CookieFields().Values("c2"), "v2");
  EXPECT_EQ(request.AuthUser(), "Aladdin");
  EXPECT_EQ(request.AuthPass(), "open sesame");
  ASSERT_EQ(request.ContentFields().Count(), 1);
  EXPECT_EQ(request.ContentFields()[0], "=<a b=\"1\"/>");
}

// The session cookie wins over the field; an empty value counts as absent.
TEST(WebRequest, SessionIdFromTheCookieElseTheQueryElseTheForm) {
  const std::string cookie = "IW_CustomTrackID_7002";
  const struct {
    const char* cookies;
    const char* query;
    const char* form;
    const char* id;
  } cases[] = {
      {"IW_CustomTrackID_7002=C", "sesID=Q", "sesID=F", "C"},
      {"iw_customtrackid_7002=C", "sesID=Q", "", "C"},
      {"IW_CustomTrackID_7002=", "sesID=Q", "", "Q"},
      {"IW_CustomTrackID_7003=other", "SESID=Q", "", "Q"},
      {"", "sesID=", "sesID=F", "F"},
      {"", "x=1", "", ""},
  };
  for (const auto& c : cases) {
    platform::HttpRequestData data;
    data.method = "POST";
    data.path = "/x";
    data.query = c.query;
    if (*c.cookies) data.headers.push_back({"Cookie", c.cookies});
    data.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    data.body = c.form;
    TKovWebRequest request(data);
    EXPECT_EQ(RequestSessionId(request, cookie), c.id) << c.cookies << " | " << c.query;
  }
}

// A form is decoded only where it is read, and then only up to the cap of
// fields: a body of separators costs a path that reads no form nothing, and
// one that reads the session id from the form a count, not a list.
TEST(WebRequest, AFormIsDecodedOnlyWhenReadAndOnlyUpToItsCap) {
  TKovWebServerConfig config;
  config.limits.maxFormFields = 10;
  TKovWebServer server(config);
  int answered = 0;
  server.RegisterResponder("/form/", [&](TKovWebRequest& request, TKovWebReply& reply,
                                         const TIWApplicationPtr&) {
    ++answered;
    reply.WriteString(std::to_string(request.ContentFields().Count()));
  });
  server.RegisterResponder("/plain/", [&](TKovWebRequest&, TKovWebReply& reply,
                                          const TIWApplicationPtr&) { reply.WriteString("ok"); });
  const struct {
    const char* path;
    std::string body;
    int status;
    const char* reply;
  } cases[] = {
      {"/form/", "a=1&b=2", 200, "2"},
      {"/form/", "a&b&c&d&e&f&g&h&i&j", 200, "10"},
      {"/form/", "a&b&c&d&e&f&g&h&i&j&k", 413, nullptr},
      {"/form/", std::string(1 << 20, '&'), 413, nullptr},
      {"/form/", "bad=%zz", 400, nullptr},
      // Read nowhere: neither refused nor decoded.
      {"/plain/", std::string(1 << 20, '&'), 200, "ok"},
      {"/plain/", "bad=%zz", 200, "ok"},
  };
  for (const auto& c : cases) {
    platform::HttpRequestData in;
    in.method = "POST";
    in.path = c.path;
    in.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Cookie", server.SessionCookieName() + "=none"}};
    in.body = c.body;
    platform::HttpResponseData out;
    server.Handle(in, out);
    EXPECT_EQ(out.status, c.status) << c.path << " " << c.body.substr(0, 30);
    if (c.reply) {
      EXPECT_EQ(out.body, c.reply) << c.path << " " << c.body.substr(0, 30);
    }
  }
  // Without the cookie the session id may be in the form: it is read there.
  platform::HttpRequestData in;
  in.method = "POST";
  in.path = "/plain/";
  in.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  in.body = std::string(100, '&');
  platform::HttpResponseData out;
  server.Handle(in, out);
  EXPECT_EQ(out.status, 413);
}

TEST(WebReply, OneReplyKindAtATime) {
  TKovWebReply reply;
  reply.WriteString("a");
  EXPECT_THROW(reply.SetCode(493), EWebBrokerException);
  reply.ResetReplyType();
  reply.SetCode(493);
  EXPECT_EQ(reply.Code(), 493);
  TKovWebReply status;
  status.SetCode(200);
  status.WriteString("ok");  // a status may be followed by content
  EXPECT_EQ(status.Body(), "ok");
}

}  // namespace
}  // namespace kov::server
