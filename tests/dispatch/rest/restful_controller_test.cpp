// The REST controller base in process: which verb a request names, what
// DoRestAction runs for it and in which order, the refusal of a controller
// that does not allow the action, the default validators of each verb, and
// one request validator per controller class, alone and through the
// "/kvpajax/" module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/http/request_fields.h"
#include "dispatch/module/kov_web_module.h"
#include "dispatch/rest/restful_controller.h"
#include "dispatch/rest/restful_request_validator.h"
#include "server/logon/user_session.h"
#include "support/request_fixture.h"

namespace kov::dispatch::restful_controller_test {

using THeaders = std::vector<std::pair<std::string, std::string>>;

using request_fixture::TRequestFixture;
using TMethod = request_fixture::TRequestFixture::TMethod;

// Writes what ran, in order, into the reply.
class TRecordingController : public TKovRestFulController {
 public:
  // Static because the validators are made from the class alone, before there is a controller; the
  // text ends up in their refusals.
  static std::string ClassName() { return "TRecordingController"; }
  bool allowed = true;
  // Each step but the last ends in a comma, so "before," alone shows that the verb did not run and
  // the after hook was skipped.
  std::string log;
  bool IsActionAllowed() override { return allowed; }
  void DoBeforeAction() override { log += "before,"; }
  void DoAfterAction() override { log += "after"; }
  void Index() override { log += "Index,"; }
  void Insert() override { log += "Insert,"; }
  void Delete() override { log += "Delete,"; }
  void Update() override { log += "Update,"; }
};

// Offers only Index, as a class that leaves the other verbs to its base.
class TIndexOnlyController : public TKovRestFulController {
 public:
  std::string log;
  void DoBeforeAction() override { log += "before,"; }
  void DoAfterAction() override { log += "after"; }
  // Echoes the query's "id", which lets the module test tell a request that reached the controller
  // from one refused earlier. Without the field the reply holds an empty text.
  void Index() override {
    log += "Index,";
    FResponse->SetContentType("application/json");
    FResponse->WriteString("{\"id\":\"" + FieldValue(FRequest->GetQueryFields(), "id") + "\"}");
  }
};

// No trimming and no change of case: "GET" and " get" are both unknown. The header is nevertheless
// read without regard to case in the next test, so the folding belongs to the code that reads the
// request, not to this function.
TEST(RestFulVerbs, TheVerbWordIsMatchedExactly) {
  const struct {
    const char* word;
    TKovRestFulHttpMethods verb;
  } cases[] = {{"get", httpGet},       {"post", httpPost},     {"put", httpPut},
               {"delete", httpDelete}, {"GET", httpUnknown},   {"Delete", httpUnknown},
               {"", httpUnknown},      {"patch", httpUnknown}, {" get", httpUnknown}};
  for (const auto& c : cases) EXPECT_EQ(GetRestFulHttpMethod(c.word), c.verb) << c.word;
}

TEST(RestFulVerbs, DoRestActionRunsTheVerbOfTheHeaderElseOfTheMethod) {
  // Delete can be reached only through the header: a request whose HTTP method is DELETE ends as
  // unsupported. So a client sends POST with "kov_http_method" set to "delete".
  const struct {
    const char* method;
    const char* header;  // the value of "kov_http_method", or null for none
    const char* log;
    // The name in the message does not come from the header's text: POST with "patch" reports
    // "Unknown", HEAD reports "Head", and DELETE and PATCH both report "None".
    const char* error;  // the message DoRestAction raises, or empty
    // What GetMethodString gives for the same request. It does not raise for a verb it cannot
    // place but answers "unknown".
    const char* verbWord;
  } cases[] = {
      {"GET", nullptr, "before,Index,after", "", "get"},
      {"POST", nullptr, "before,Insert,after", "", "post"},
      {"PUT", nullptr, "before,Update,after", "", "put"},
      // The header wins over the method and is read without regard to case.
      {"POST", "DELETE", "before,Delete,after", "", "delete"},
      {"GET", "Put", "before,Update,after", "", "put"},
      {"PUT", "get", "before,Index,after", "", "get"},
      // Words outside the four, and methods the adapter does not name.
      {"POST", "patch", "before,", "Http Method Unknown is not supported", "unknown"},
      {"HEAD", nullptr, "before,", "Http Method Head is not supported", "unknown"},
      {"DELETE", nullptr, "before,", "Http Method None is not supported", "unknown"},
      {"PATCH", nullptr, "before,", "Http Method None is not supported", "unknown"},
  };
  for (const auto& c : cases) {
    THeaders headers;
    // A null header adds nothing, which differs from an empty value and lets the HTTP method
    // decide.
    if (c.header) headers.push_back({"kov_http_method", c.header});
    TRequestFixture r(TMethod{c.method}, "/kvpajax/thing", "", headers);
    EXPECT_EQ(GetMethodString(*r.request), c.verbWord) << c.method;
    // Made anew for each row, because the log only grows.
    TRecordingController controller;
    std::string error;
    try {
      controller.DoRestAction(nullptr, *r.request, *r.response);
    } catch (const ERestVerbError& e) {
      // Only the verb error is caught; an exception of another type leaves the loop and fails the
      // test. With no exception the text stays empty, as the good rows expect.
      error = e.Message();
    }
    // In the failing rows the log is "before,": the before hook has already run by the time the
    // verb turns out to be unsupported, so its effects happen even for a request that is then
    // refused.
    EXPECT_EQ(controller.log, c.log) << c.method << " " << (c.header ? c.header : "-");
    EXPECT_EQ(error, c.error) << c.method << " " << (c.header ? c.header : "-");
  }
}

// Permission is asked ahead of the before hook, so the log stays empty. The refusal is a plain 403
// without a body and not an exception, so a caller of DoRestAction sees a normal return.
TEST(RestFulVerbs, AControllerThatDoesNotAllowTheActionAnswers403AndRunsNothing) {
  TRequestFixture r(TMethod{"GET"}, "/kvpajax/thing");
  TRecordingController controller;
  controller.allowed = false;
  controller.DoRestAction(nullptr, *r.request, *r.response);
  EXPECT_EQ(controller.log, "");
  EXPECT_EQ(r.reply.Code(), 403);
  EXPECT_EQ(r.reply.Body(), "");
}

// The base raises for a verb that the class does not override, and the after hook runs only when
// the verb returns normally. Whatever DoBeforeAction takes hold of must therefore not depend on
// DoAfterAction to be given back.
TEST(RestFulVerbs, AVerbTheClassDoesNotOfferRaisesAndSkipsTheAfterHook) {
  for (const char* method : {"POST", "PUT"}) {
    TRequestFixture r(TMethod{method}, "/kvpajax/thing");
    TIndexOnlyController controller;
    EXPECT_THROW(controller.DoRestAction(nullptr, *r.request, *r.response), EAbstractError)
        << method;
    EXPECT_EQ(controller.log, "before,") << method;
  }
  EXPECT_FALSE(TIndexOnlyController().RequiresSession());
}

TEST(RestFulValidators, TheFailValidatorRefusesEveryCheckWithTheClassName) {
  TRequestFixture r(TMethod{"DELETE"}, "/kvpajax/thing");
  // The second argument, when given, replaces the class name in the text: the last row is made for
  // TRecordingController but speaks of "Reports".
  const struct {
    IWebRequestValidatorRef v;
    const char* text;
  } cases[] = {
      {getfailvalidator<TRecordingController>("delete"),
       "TRecordingController does not support delete"},
      {getfailvalidator<TKovRestFulController>("insert"),
       "TKovRestFulController does not support insert"},
      {getfailvalidator<TRecordingController>("update", "Reports"),
       "Reports does not support update"},
  };
  for (const auto& c : cases) {
    // One text for each check, so that a check that refused without setting its error could not
    // pass on the text of the one before.
    std::string e1, e2, e3;
    EXPECT_FALSE(c.v->CanIEverRun(nullptr, e1, ""));
    EXPECT_FALSE(c.v->RequestValid(*r.request, e2, "X"));
    EXPECT_FALSE(c.v->CanIRunRequest(nullptr, *r.request, e3, "X"));
    EXPECT_EQ(e1, c.text);
    EXPECT_EQ(e2, c.text);
    EXPECT_EQ(e3, c.text);
  }
}

// Refuses or passes each check as told, and keeps the identifiers it saw.
class TScriptedValidator : public TNoCheckWebRequestValidator {
 public:
  // The flag decides CanIEverRun alone; the other two checks pass whatever it is. The text is the
  // error reported when the flag is false.
  TScriptedValidator(bool ever, std::string text) : fEver(ever), fText(std::move(text)) {}
  // One entry for each call in the order made, the kind of check before the colon and the
  // identifier after it, such as "run:/KVPAJAX/THING_get".
  std::vector<std::string> seen;
  bool CanIEverRun(server::TIWUserSession*, std::string& error, const std::string& ident) override {
    seen.push_back("ever:" + ident);
    error = fEver ? "" : fText;
    return fEver;
  }
  bool RequestValid(IKovHttpRequest&, std::string& error, const std::string& ident) override {
    seen.push_back("valid:" + ident);
    error.clear();
    return true;
  }
  bool CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&, std::string& error,
                      const std::string& ident) override {
    seen.push_back("run:" + ident);
    error.clear();
    return true;
  }

 private:
  bool fEver;
  std::string fText;
};

// A controller class record whose four validators are scripted, with the validators kept within
// reach so that a test can read afterwards what each was asked.
struct TScriptedClass {
  std::shared_ptr<TScriptedValidator> index, insert, del, update;
  CRestFulControllerClass cls;
  // The flags come in the order index, insert, delete, update, and the refusal texts "a" to "d"
  // follow it.
  TScriptedClass(bool i, bool n, bool d, bool u)
      : index(std::make_shared<TScriptedValidator>(i, "a")),
        insert(std::make_shared<TScriptedValidator>(n, "b")),
        del(std::make_shared<TScriptedValidator>(d, "c")),
        update(std::make_shared<TScriptedValidator>(u, "d")) {
    cls = RestFulControllerClass<TRecordingController>();
    // The getters hold their own shared pointer, so a copy of the record works on its own. They
    // return the same object at each call; a new one each time would leave the entries out of the
    // test's sight.
    cls.getIndexValidator = [v = index] { return v; };
    cls.getInsertValidator = [v = insert] { return v; };
    cls.getDeleteValidator = [v = del] { return v; };
    cls.getUpdateValidator = [v = update] { return v; };
  }
};

// One willing verb is enough. Only when all four refuse is there an error, and it joins their
// texts in the fixed order index, insert, delete, update.
TEST(RestFulRequestValidator, ASessionMayEverRunAControllerWhenItMayRunOneVerb) {
  const struct {
    bool i, n, d, u;
    bool result;
    const char* error;
  } cases[] = {
      {false, false, false, false, false, "Index: a; Insert: b; Delete: c; Update: d"},
      {false, false, true, false, true, ""},
      {true, false, false, false, true, ""},
      {false, false, false, true, true, ""},
  };
  for (const auto& c : cases) {
    TScriptedClass s(c.i, c.n, c.d, c.u);
    TRestfulRequestValidator v(s.cls);
    // Starts with old text, so the rows that succeed prove that the error is cleared and not just
    // left alone.
    std::string error = "stale";
    EXPECT_EQ(v.CanIEverRun(nullptr, error, "/KVPAJAX/THING"), c.result);
    EXPECT_EQ(error, c.error);
    // Each verb is asked with an empty identifier.
    for (auto* one : {s.index.get(), s.insert.get(), s.del.get(), s.update.get()})
      for (const auto& seen : one->seen) EXPECT_EQ(seen, "ever:");
  }
}

TEST(RestFulRequestValidator, EachRequestMeetsTheValidatorOfItsVerb) {
  // The identifier passed on is the path's, an underscore and the verb word in lower case: POST
  // with the header "Delete" asks the delete validator about "/KVPAJAX/THING_delete".
  const struct {
    const char* method;
    const char* header;
    int which;  // 0 index, 1 insert, 2 delete, 3 update, -1 the unknown verb
    const char* ident;
  } cases[] = {
      {"GET", nullptr, 0, "/KVPAJAX/THING_get"},
      {"POST", nullptr, 1, "/KVPAJAX/THING_post"},
      {"POST", "Delete", 2, "/KVPAJAX/THING_delete"},
      {"PUT", nullptr, 3, "/KVPAJAX/THING_put"},
      {"POST", "merge", -1, ""},
      {"HEAD", nullptr, -1, ""},
  };
  for (const auto& c : cases) {
    TScriptedClass s(true, true, true, true);
    TRestfulRequestValidator v(s.cls);
    THeaders headers;
    if (c.header) headers.push_back({"kov_http_method", c.header});
    TRequestFixture r(TMethod{c.method}, "/kvpajax/thing", "", headers);
    std::string e1, e2;
    const bool valid = v.RequestValid(*r.request, e1, "/KVPAJAX/THING");
    const bool run = v.CanIRunRequest(nullptr, *r.request, e2, "/KVPAJAX/THING");
    // This order must match the numbers in "which", as the loop below compares by position.
    TScriptedValidator* all[] = {s.index.get(), s.insert.get(), s.del.get(), s.update.get()};
    // An unknown verb is refused before a validator is asked, so all four must have seen nothing,
    // although each of them would have passed the request.
    if (c.which < 0) {
      EXPECT_FALSE(valid);
      EXPECT_FALSE(run);
      EXPECT_EQ(e1, "Unknown restful verb");
      EXPECT_EQ(e2, "Unknown restful verb");
      for (auto* one : all) EXPECT_TRUE(one->seen.empty()) << c.method;
      continue;
    }
    EXPECT_TRUE(valid) << c.method;
    EXPECT_TRUE(run) << c.method;
    for (int i = 0; i < 4; ++i) {
      if (i != c.which) {
        EXPECT_TRUE(all[i]->seen.empty()) << c.method << " " << i;
        continue;
      }
      // The first entry is from RequestValid, the other two from CanIRunRequest, which asks
      // CanIEverRun with an empty identifier before the check of the request itself. A session
      // that may not run the verb at all is thus turned away first.
      const std::vector<std::string> want = {std::string("valid:") + c.ident,
                                             "ever:", std::string("run:") + c.ident};
      EXPECT_EQ(all[i]->seen, want) << c.method;
    }
  }
}

// Each round makes one getter, and only that one, return a null reference, so a check that left
// out a verb would show up as the round that does not raise.
TEST(RestFulRequestValidator, AClassWithoutAllFourValidatorsCannotBeMade) {
  for (int missing = 0; missing < 4; ++missing) {
    CRestFulControllerClass cls = RestFulControllerClass<TRecordingController>();
    std::function<IWebRequestValidatorRef()>* ops[] = {
        &cls.getIndexValidator, &cls.getInsertValidator, &cls.getDeleteValidator,
        &cls.getUpdateValidator};
    *ops[missing] = [] { return IWebRequestValidatorRef(); };
    try {
      // The constructor itself must raise; reaching the line below it is the failure. A missing
      // validator is thus found when the class is registered with a validator, not at the first
      // request for that verb.
      TRestfulRequestValidator v(cls);
      ADD_FAILURE() << "made without validator " << missing;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Not all validators defined");
    }
  }
}

// The base class's default validators, through the "/kvpajax/" module: the
// declared parameters of each verb hold the request before the controller
// runs.
TEST(RestFulRequestValidator, TheDefaultValidatorsHoldEachVerbsParameters) {
  TKovWebModuleOptions o;
  o.hardeningFile = "/nonexistent/WebHardening.Ini";
  o.sessionCookieName = [] { return std::string("IW_CustomTrackID_8080"); };
  o.lockPolicy = {5, std::chrono::milliseconds(20)};
  // Registered as "/Thing" under "/KVPAJAX" while the requests below ask for "/kvpajax/thing", so
  // the module has to match the path without regard to case.
  o.registerKnown = [](TKovWebModule& m) {
    m.RegisterController("/Thing", ToRegistryClass(RestFulControllerClass<TIndexOnlyController>()),
                         "/KVPAJAX");
  };
  TKovWebModule module(o);
  auto app = std::make_shared<server::TIWApplication>("S1", 20);
  app->SetData(std::make_unique<server::TIWUserSession>());
  // An id must be a number, and a parameter the verb does not declare is refused, so "id=five" and
  // "other=1" both end in 403. "body=%7B%7D" decodes to "{}", which satisfies insert. The unknown
  // verb "patch" gives 403 here, where DoRestAction on its own raises: the validator stops it
  // first.
  const struct {
    const char* method;
    const char* target;
    const char* header;
    const char* form;
    int code;
    // An empty text demands an empty reply; other texts need only occur in it, since the error
    // envelope holds more than the message.
    const char* body;
  } cases[] = {
      {"GET", "/kvpajax/thing?id=5", nullptr, "", 200, "{\"id\":\"5\"}"},
      {"GET", "/kvpajax/thing", nullptr, "", 200, "{\"id\":\"\"}"},
      {"GET", "/kvpajax/thing?id=five", nullptr, "", 403, ""},
      {"GET", "/kvpajax/thing?id=5&other=1", nullptr, "", 403, ""},
      // Insert needs a JSON body; the class does not offer it, so a valid
      // insert reaches the base and is answered with the error envelope.
      {"POST", "/kvpajax/thing", nullptr, "id=1", 403, ""},
      {"POST", "/kvpajax/thing", nullptr, "body=%7B%7D", 200, "Abstract Error"},
      // Delete needs an id, update an id and a body.
      {"POST", "/kvpajax/thing", "delete", "prompt=1", 403, ""},
      {"POST", "/kvpajax/thing", "put", "id=3", 403, ""},
      {"POST", "/kvpajax/thing", "patch", "id=3", 403, ""},
  };
  for (const auto& c : cases) {
    THeaders headers;
    if (c.header) headers.push_back({"kov_http_method", c.header});
    TRequestFixture r(TMethod{c.method}, c.target, c.form, headers);
    // True for refused requests as well: the module has answered them, and only the code tells the
    // outcome.
    EXPECT_TRUE(module.Dispatch(app, *r.request, *r.response));
    EXPECT_EQ(r.reply.Code(), c.code) << c.target << " " << c.form;
    if (std::string(c.body).empty())
      EXPECT_EQ(r.reply.Body(), "") << c.target << " " << c.form;
    else
      EXPECT_NE(r.reply.Body().find(c.body), std::string::npos) << r.reply.Body();
  }
}

}  // namespace kov::dispatch::restful_controller_test
