// The page-action module in process: the tables built once and published
// whole, the session it checks, the validators' refusals, silent mode, the
// REST controllers' error envelope, the session lock, and the registry and
// hardening file the portal ships.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/ini/mem_ini.h"
#include "dispatch/hardening/hardening_check.h"
#include "dispatch/module/kov_web_module.h"
#include "dispatch/registry/known_actions.h"
#include "server/logon/user_session.h"
#include "support/request_fixture.h"

namespace kov::dispatch::kov_web_module_test {

using request_fixture::TRequestFixture;
namespace fs = std::filesystem;

// The modules built by Options get this name as their session cookie. The 8080 is just part of the
// text: a request on port 8443 is still looked up under it.
const char* const kCookie = "IW_CustomTrackID_8080";

// The process id keeps test programs running side by side apart, and the object's address does the
// same for folders alive together in one program.
struct TFolder {
  fs::path path;
  TFolder() {
    path = fs::temp_directory_path() /
           ("kov-dispatch-" + std::to_string(::getpid()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(path);
  }
  // Removal reports through the error code, because an exception must not leave a destructor.
  ~TFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Replaces a file of the same name, which lets a test change its settings between two requests.
  // The stream is a temporary, closed at the end of its statement, so the text is on disk when the
  // path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(path / name) << text;
    return (path / name).string();
  }
};

// The user session is attached but nobody is logged on to it. That is enough for page actions, but
// not for a controller that requires a logged-on session.
server::TIWApplicationPtr Session(const std::string& id) {
  auto app = std::make_shared<server::TIWApplication>(id, 20);
  app->SetData(std::make_unique<server::TIWUserSession>());
  return app;
}

// Sets the content type before the text, since the module treats a reply without one as a fault.
// The counter is held by pointer and must outlive the module; it goes up once for each call, which
// shows whether a refused request reached the handler.
TKovOnActionEvent Writes(const std::string& text, std::atomic<int>* runs = nullptr) {
  return [text, runs](const server::TIWApplicationPtr&, IKovHttpRequest&, IKovHttpResponse& out,
                      bool&) {
    if (runs) ++*runs;
    out.SetContentType("text/plain");
    out.WriteString(text);
  };
}

// The fill function is not run here or in the module's constructor but when a request first needs
// the tables, so a failure in it comes out of Dispatch. It may run again after a failed build, so
// what it captures must live as long as the module.
TKovWebModuleOptions Options(const std::string& ini, std::function<void(TKovWebModule&)> fill) {
  TKovWebModuleOptions o;
  o.hardeningFile = ini;
  o.sessionCookieName = [] { return std::string(kCookie); };
  o.registerKnown = std::move(fill);
  o.lockPolicy = {5, std::chrono::milliseconds(20)};
  return o;
}

// The checks' globals are process-wide: put back however a test ends.
struct TGlobalsGuard {
  // Taken when the guard is made, so the guard has to stand before the module in a test: it then
  // saves the settings before a build can change them and is destroyed last.
  THardeningGlobals saved = HardeningGlobals();
  ~TGlobalsGuard() { SetHardeningGlobals(saved); }
};

// The build is held open for 100 ms so that the four threads meet while it runs. Each has to wait
// for the complete tables: a second build would raise the count, and a half-filled table would
// leave a request unanswered.
TEST(KovWebModule, TheFirstRequestsTogetherBuildTheTablesOnce) {
  TGlobalsGuard guard;
  std::atomic<int> builds{0};
  // There is no file at this path. The build goes through without one, so the action keeps just
  // the validators it was registered with, here none.
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [&](TKovWebModule& m) {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.RegisterAction("/Act", Writes("ok"), {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  std::vector<std::thread> threads;
  std::atomic<int> served{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Each thread has a request and reply of its own and shares only the module and the session.
      // The lower-case path also has to find "/Act" under "/KVPAJAX".
      TRequestFixture f("/kvpajax/act?sesID=S1");
      if (module.Dispatch(app, *f.request, *f.response) && f.reply.Body() == "ok") ++served;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(served.load(), 4);
}

TEST(KovWebModule, AFailedBuildPublishesNothingAndTheNextRequestBuildsAgain) {
  TGlobalsGuard guard;
  int attempt = 0;
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [&](TKovWebModule& m) {
    m.RegisterAction("/A", Writes("a"), {}, "/KVPAJAX");
    // The first attempt stops after "/A" and before "/B", so a request for "/B" can be served only
    // if this function has run a second time.
    if (++attempt == 1) throw Exception("a registration failed");
    m.RegisterAction("/B", Writes("b"), {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  TRequestFixture first("/kvpajax/B?sesID=S1");
  EXPECT_THROW(module.Dispatch(app, *first.request, *first.response), Exception);
  TRequestFixture second("/kvpajax/B?sesID=S1");
  EXPECT_TRUE(module.Dispatch(app, *second.request, *second.response));
  EXPECT_EQ(second.reply.Body(), "b");
}

TEST(KovWebModule, AVersionOtherThanOneStopsTheBuildUntilMended) {
  TGlobalsGuard guard;
  TFolder folder;
  const std::string ini = folder.Write("WebHardening.Ini", "[Version]\nversion=2\n");
  TKovWebModule module(Options(ini, [](TKovWebModule& m) {
    m.RegisterAction("/A", Writes("a"), {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  TRequestFixture f("/kvpajax/A?sesID=S1");
  EXPECT_THROW(module.Dispatch(app, *f.request, *f.response), EHardeningVersion);
  // The same module is asked again: a failed build is not remembered, and the file is read afresh
  // on the next request.
  folder.Write("WebHardening.Ini", "[Version]\nversion=1\n");
  TRequestFixture g("/kvpajax/A?sesID=S1");
  EXPECT_TRUE(module.Dispatch(app, *g.request, *g.response));
}

// A session can be named by sesID or by the cookie. If both are given both must fit, so sesID S1
// with cookie S2 gives 493, as does naming none. PingServer is let through without a session, but
// only in its exact spelling: "pingserver" gives 493.
TEST(KovWebModule, TheRequestMustNameItsOwnSession) {
  TGlobalsGuard guard;
  std::atomic<int> runs{0};
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [&](TKovWebModule& m) {
    m.RegisterAction("/Act", Writes("ok", &runs), {}, "/KVPAJAX");
    m.RegisterAction("/PingServer", Writes("pong", &runs), {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  const struct {
    std::string target;
    std::string cookie;
    int32_t port;
    int32_t status;
  } cases[] = {
      {"/kvpajax/Act?sesID=S1", "", 8080, 200},
      {"/kvpajax/Act", std::string(kCookie) + "=S1", 8080, 200},
      // The cookie is the web server's, whatever port the request came in
      // on (an HTTPS listener has a port of its own).
      {"/kvpajax/Act", std::string(kCookie) + "=S1", 8443, 200},
      {"/kvpajax/Act?sesID=S1", std::string(kCookie) + "=S2", 8080, 493},
      {"/kvpajax/Act?sesID=S2", "", 8080, 493},
      {"/kvpajax/Act", "", 8080, 493},
      {"/kvpajax/PingServer", "", 8080, 200},
      {"/kvpajax/pingserver", "", 8080, 493},
  };
  for (const auto& c : cases) {
    runs = 0;
    TRequestFixture f(c.target, "", c.cookie, c.port);
    // A refusal counts as an answer, so Dispatch returns true for 493 as well. False is kept for
    // requests the module leaves to its caller.
    EXPECT_TRUE(module.Dispatch(app, *f.request, *f.response)) << c.target;
    EXPECT_EQ(f.reply.Code(), c.status) << c.target << " " << c.cookie;
    EXPECT_EQ(runs.load(), c.status == 200 ? 1 : 0) << c.target;
  }
}

TEST(KovWebModule, RefusedRequestsAre403AndSilentModeServesThem) {
  TGlobalsGuard guard;
  TFolder folder;
  // Only "1" switches silent mode on; "true" is read as off and the request gets its 403. In
  // silent mode the failing check is still configured, but the handler runs and its reply is sent.
  for (const char* silent : {"0", "1", "true"}) {
    // "second" is what refuses the request: "first" passes, and a code that is not known adds no
    // validator.
    const std::string ini = folder.Write(
        "WebHardening.Ini", std::string("[GLOBAL]\nSilentMode=") + silent +
                                "\n[Act]\nfirst=PASS\nsecond=fail\nthird=NOSUCHCODE\n"
                                "[Act_second]\nErrorMessage=blocked here\n");
    std::atomic<int> runs{0};
    // A new module for each turn, so that its tables are built from the file just written.
    TKovWebModule module(Options(ini, [&](TKovWebModule& m) {
      m.RegisterAction("/Act", Writes("ok", &runs), {}, "/KVPAJAX");
    }));
    auto app = Session("S1");
    TRequestFixture f("/kvpajax/Act?sesID=S1");
    EXPECT_TRUE(module.Dispatch(app, *f.request, *f.response));
    EXPECT_EQ(f.reply.Code(), std::string(silent) == "1" ? 200 : 403) << silent;
    EXPECT_EQ(runs.load(), std::string(silent) == "1" ? 1 : 0) << silent;
  }
}

TEST(KovWebModule, UnknownPathsAndActionsWithoutAHandlerAreNotAnswered) {
  TGlobalsGuard guard;
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [](TKovWebModule& m) {
    // The path is registered with an empty function. Dispatch must notice that before calling it,
    // as calling an empty std::function throws, and treat the path like one it does not know.
    m.RegisterAction("/Waiting", TKovOnActionEvent(), {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  for (const char* target : {"/kvpajax/Nothing?sesID=S1", "/kvpajax/Waiting?sesID=S1"}) {
    TRequestFixture f(target);
    EXPECT_FALSE(module.Dispatch(app, *f.request, *f.response)) << target;
    EXPECT_EQ(f.reply.Body(), "");
    // The reply has to be untouched, not merely empty, so that the caller can still give an answer
    // of its own.
    EXPECT_EQ(f.reply.Kind(), server::TKovReplyKind::None);
  }
}

TEST(KovWebModule, AHandlerThatLeavesNoContentTypeIsAFault) {
  TGlobalsGuard guard;
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [](TKovWebModule& m) {
    m.RegisterAction("/Untyped",
                     [](const server::TIWApplicationPtr&, IKovHttpRequest&, IKovHttpResponse& out,
                        bool&) { out.WriteString("<a/>"); },
                     {}, "/KVPAJAX");
  }));
  auto app = Session("S1");
  TRequestFixture f("/kvpajax/Untyped?sesID=S1");
  try {
    // The check comes after the handler has returned, and its error leaves Dispatch instead of
    // becoming a reply. The message names the entry point as prefix and path in upper case.
    module.Dispatch(app, *f.request, *f.response);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "/KVPAJAX/UNTYPED produced a response with no content Type");
  }
}

// Needs no session, so a request without one gets as far as DoRestAction and the error is the
// controller's own.
class TThrowingController : public IKovRestController {
 public:
  bool RequiresSession() const override { return false; }
  void DoRestAction(server::TIWUserSession*, IKovHttpRequest&, IKovHttpResponse&) override {
    throw Exception("no such team");
  }
};

// Leaves RequiresSession as the interface defines it. The 493 expected below shows that a
// controller needs a session unless it says otherwise.
class TSessionController : public IKovRestController {
 public:
  void DoRestAction(server::TIWUserSession*, IKovHttpRequest&, IKovHttpResponse&) override {}
};

TEST(KovWebModule, AControllerErrorIsAnsweredWithTheEnvelope) {
  TGlobalsGuard guard;
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", [](TKovWebModule& m) {
    m.RegisterController("/Team",
                         {[] { return std::make_unique<TThrowingController>(); },
                          [] { return std::make_shared<TNoCheckWebRequestValidator>(); }},
                         "/KVPAJAX");
    m.RegisterController("/Needs",
                         {[] { return std::make_unique<TSessionController>(); },
                          [] { return std::make_shared<TNoCheckWebRequestValidator>(); }},
                         "/KVPAJAX");
  }));
  auto app = Session("S1");
  TRequestFixture f("/kvpajax/team");
  EXPECT_TRUE(module.Dispatch(app, *f.request, *f.response));
  // The status stays 200 although the controller threw, so a client has to look in the feedback
  // part to learn of the error. The result is an empty array.
  EXPECT_EQ(f.reply.Code(), 200);
  // rfind with position 0 tests how the text begins, which leaves room for a character set after
  // the type.
  EXPECT_EQ(f.reply.ContentType().rfind("application/json", 0), 0u);
  EXPECT_EQ(f.reply.Body().rfind("{\"result\":[],\"feedback\":", 0), 0u) << f.reply.Body();
  EXPECT_NE(f.reply.Body().find("no such team"), std::string::npos) << f.reply.Body();
  // A controller that needs a session logged on to the application server.
  TRequestFixture g("/kvpajax/Needs");
  EXPECT_TRUE(module.Dispatch(app, *g.request, *g.response));
  EXPECT_EQ(g.reply.Code(), 493);
}

// Under the policy of 5 and 20 ms a lock held for 40 ms is waited for, while one held for 400 ms
// ends in an error. The two times lie well to either side of the limit, so a slow machine does not
// easily upset the test.
TEST(SessionLock, AHeldSessionIsWaitedForThenGivenUp) {
  auto app = Session("S1");
  TRequestFixture f("/kvpajax/Act?x=1");
  const TSessionLockPolicy policy{5, std::chrono::milliseconds(20)};
  for (const int holdMs : {40, 400}) {
    std::atomic<bool> locked{false};
    // The lock is taken on another thread so that this one really competes for it. The flag is set
    // after Lock, and the wait on it keeps the main thread from getting there first.
    std::thread holder([&] {
      app->Lock();
      locked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      app->Unlock();
    });
    while (!locked) std::this_thread::yield();
    if (holdMs < 100) {
      server::TIWApplicationPtr got = GetApplicationFromRequest(app, *f.request, nullptr, kCookie, policy);
      EXPECT_EQ(got, app);
      // The session comes back locked and the caller must release it. The release also clears the
      // caller's pointer, which is why a second call finds nothing to unlock.
      RelaseSessionLock(got);
      RelaseSessionLock(got);  // twice is harmless
      EXPECT_EQ(got, nullptr);
    } else {
      try {
        // No session is handed over when this throws, so there is nothing to release.
        GetApplicationFromRequest(app, *f.request, nullptr, kCookie, policy);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TryLock Failed for Request: /kvpajax/Act with query: x=1");
      }
    }
    // Joined before the next turn, as both turns use the same session and a thread destroyed while
    // joinable ends the program.
    holder.join();
  }
}

// An id that is not a number, or not there, becomes -1. "all" counts only as the exact text
// "true": both "True" and "1" are read as false.
TEST(SessionRoutines, BookingRequestFieldsAreReadStrictly) {
  const struct {
    std::string form;
    int32_t id;
    bool all;
  } cases[] = {{"bkgid=12&all=true&notes=n", 12, true},
               {"bkgid=ab&all=True", -1, false},
               {"all=1", -1, false}};
  server::TIWUserSession user;
  for (const auto& c : cases) {
    TRequestFixture f("/kvpajax/approveBrq", c.form);
    // The start values differ from the expected ones in at least one field of each case, so a
    // callback that never ran would be noticed.
    int32_t gotId = 0;
    bool gotAll = true;
    EXPECT_TRUE(DoBrqActions(*f.request, *f.response, &user, [&](int32_t id, bool all, const std::string&) {
      gotId = id;
      gotAll = all;
      return true;
    }));
    EXPECT_EQ(gotId, c.id) << c.form;
    EXPECT_EQ(gotAll, c.all) << c.form;
    EXPECT_EQ(f.reply.ContentType().rfind("text/xml", 0), 0u);
  }
  TRequestFixture none("/kvpajax/approveBrq", "bkgid=1");
  // With no user session the routine returns false and must not call the action at all.
  EXPECT_FALSE(DoBrqActions(*none.request, *none.response, nullptr, [](int32_t, bool, const std::string&) {
    ADD_FAILURE() << "ran without a session";
    return true;
  }));
}

TEST(HardeningSections, CodesFromTheFileBecomeValidators) {
  TFolder folder;
  // A key of [Act] names a check and its value the kind. The settings of check "b" stand in a
  // section of their own, "Act_b". In "Fn_x" a function and its wanted value share a number, as
  // fn1 and val1 do.
  core::TMemIniFile ini(folder.Write("h.ini",
                                     "[Act]\na=PASS\nb=fail\nc=NOSUCH\n[Act_b]\nErrorMessage=no\n"
                                     "[Fn_x]\nfn1=F1\nval1=Yes\nfn3=F3\nval3=No\n"));
  TConsolidatedWebRequestValidator v(ini, "Act");
  // PASS and fail make two validators and NOSUCH makes none. The refusal then carries the text
  // from [Act_b], which shows that the section was joined to its check.
  ASSERT_EQ(v.Count(), 2u);
  TRequestFixture f("/kvpajax/Act");
  std::string error;
  EXPECT_FALSE(v.RequestValid(*f.request, error, "/KVPAJAX/ACT"));
  EXPECT_EQ(error, "no");
  EXPECT_EQ(TConsolidatedWebRequestValidator(ini, "Missing").Count(), 0u);
  TFnAccessWebRequestValidator fn(ini, "Fn_x");
  // Of the two pairs just F1 with Yes is kept. F3 says No and also follows a gap in the numbers.
  ASSERT_EQ(fn.Accesses().size(), 1u);
  EXPECT_EQ(fn.Accesses()[0].AccessCategory, "F1");
  // Without a session logged on, a required function is not held.
  EXPECT_FALSE(fn.CanIEverRun(nullptr, error, "/KVPAJAX/ACT"));
}

TEST(KnownActions, TheRegistryAndTheShippedHardeningFileAgree) {
  // The sizes are fixed here on purpose: adding or removing an entry in the registry means
  // changing these figures as well.
  EXPECT_EQ(KnownActions().size(), 96u);
  EXPECT_EQ(KnownControllers().size(), 30u);
  for (const TKnownAction& a : KnownActions()) {
    EXPECT_NO_THROW(DeclaredValidators(a)) << a.path;
    // The three booking actions declare two validators each, an action marked kNone none, and the
    // rest one. An action that departs from this pattern has to be added here.
    const size_t expected = std::string(a.path) == "/approveBrq" ||
                                    std::string(a.path) == "/rejectBrq" ||
                                    std::string(a.path) == "/sendBrqToGhost"
                                ? 2u
                                : a.validators == kNone ? 0u : 1u;
    EXPECT_EQ(DeclaredValidators(a).size(), expected) << a.path;
  }
  const std::string sample =
      std::string(KOV_SOURCE_DIR) + "/config/WebHardening.Ini";
  std::ostringstream out;
  // The checker writes its findings to the stream and returns 0 when it accepts the file, so a
  // failure here prints what it found.
  EXPECT_EQ(CheckHardeningFile(sample, out), 0) << out.str();
  core::TMemIniFile ini(sample);
  for (const TKnownAction& a : KnownActions()) {
    core::TStringList sections;
    ini.ReadSections(sections);
    // The section is named like the path without its slash, so a.path + 1 looks for "approveBrq"
    // when the path is "/approveBrq". IndexOf gives a negative number for a name it does not find.
    EXPECT_GE(sections.IndexOf(a.path + 1), 0) << a.path << " has no section in the sample";
  }
}

TEST(KnownActions, CallbackAnswersAnEmptyTypedReply) {
  TGlobalsGuard guard;
  TFolder folder;
  // Filled from the real registry rather than by the test, so the action's own declared checks are
  // in force.
  TKovWebModule module(Options("/nonexistent/WebHardening.Ini", RegisterKnownActions));
  auto app = Session("S1");
  TRequestFixture f("/kvpajax/kovcallback?sesID=S1&callback=A.DoOnAsyncChange");
  EXPECT_TRUE(module.Dispatch(app, *f.request, *f.response));
  EXPECT_EQ(f.reply.Code(), 200);
  // An empty body is a full answer here because the content type is set; without the type the
  // module would raise its fault.
  EXPECT_EQ(f.reply.Body(), "");
  EXPECT_FALSE(f.reply.ContentType().empty());
  // An action whose handler is not built yet is answered as unknown.
  TRequestFixture g("/kvpajax/GetTrackID?sesID=S1");
  EXPECT_FALSE(module.Dispatch(app, *g.request, *g.response));
  TRequestFixture h("/kvpajax/kovcallback?sesID=S1");
  EXPECT_TRUE(module.Dispatch(app, *h.request, *h.response));
  // The session is right, but the callback parameter is left out, so the refusal is the 403 of the
  // checks and not the 493 of the session.
  EXPECT_EQ(h.reply.Code(), 403);
}

}  // namespace kov::dispatch::kov_web_module_test
