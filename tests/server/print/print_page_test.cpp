// The print responder's handling of the session's print flag and downloads,
// and the placeholders of an HTML attribute value.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/http/http_message.h"
#include "server/logon/user_session.h"
#include "server/pages/one_shot_page.h"
#include "server/print/html_blob_form.h"
#include "server/print/print_page_responder.h"
#include "server/web/web_request.h"
#include "sessions/counted_form.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"

namespace kov::server {
namespace {

// Checks the print path from the placeholder text up to whole requests. The responder tests first
// log a session on through a gateway that does nothing, then send requests through DoRequest and
// look at the reply, the session's flag and the number of forms still alive. The gateway factory
// and the table of print forms are shared beyond one test, so each test that changes them puts
// them back.
TEST(ReplaceBlobPlaceholders, EveryOccurrenceLetterCaseCounting) {
  struct Case {
    std::string html, expected;
    int downloadCalls;
  };
  const Case cases[] = {
      {"<a href='__BASEURL__/x'>__BASEURL__</a> __baseurl__", "<a href='/kv/x'>/kv</a> __baseurl__", 0},
      {"sid=__SESSIONID__&again=__SESSIONID__", "sid=S9&again=S9", 0},
      {"<a href='__DOWNLOAD__'>get</a>", "<a href='/dl?id=1'>get</a>", 1},
      // A replacement holding a placeholder is not replaced again.
      {"__BASEURL____SESSIONID__", "/kvS9", 0},
      {"no placeholders", "no placeholders", 0},
  };
  for (const Case& c : cases) {
    int calls = 0;
    EXPECT_EQ(ReplaceBlobPlaceholders(c.html, "/kv", "S9",
                                      [&] {
                                        // The count shows that the download address is asked for
                                        // only when the text holds its placeholder: once for the
                                        // third case, and not at all for the others.
                                        ++calls;
                                        return std::string("/dl?id=1");
                                      }),
              c.expected);
    EXPECT_EQ(calls, c.downloadCalls) << c.html;
  }
}

// Records the session's print flag during the render; raises when asked.
class FlagForm : public TKovPrintForm {
 public:
  explicit FlagForm(bool raise) : raise_(raise) {}
  std::string Render(TKovWebRequest&, TIWUserSession& user, TIWApplication&) override {
    // Raising before any markup is returned lets the test see whether the flag is cleared on the
    // error path too.
    if (raise_) throw std::runtime_error("render failed");
    return user.FIsPrintPopupRequest ? "<p>flag set</p>" : "<p>flag clear</p>";
  }

 private:
  bool raise_;
};

// A session counted as logged on: its gateway is made by a factory of the
// test that connects to nothing.
class NullGateway : public IKovUserGateway {
 public:
  void Connect(const std::string&, const std::string&, const std::string&, int32_t) override {}
  void CloseConnection() override {}
  std::unique_ptr<database::CurrentSessionScope> MakeCurrent() override { return nullptr; }
  database::TQ3Database* Database() override { return nullptr; }
  int32_t GetResID() override { return 1; }
  int32_t GetOriginatorID() override { return 1; }
  std::string GetResourceText(int32_t, const std::string&) override { return {}; }
  bool HasDelegate(int32_t) override { return false; }
  void MinimiseMemory() override {}
  void SelectAllFrom(const std::string&, const std::vector<std::string>&) override {}
};

TEST(TKVPPrintPageResponder, PrintFlagOnlyDuringTheRenderAndDownloadsMarked) {
  // The swap hands back the factory that was set before. The replacement has to stay in place
  // until the session is connected, and is then undone so that later tests don't get a
  // NullGateway.
  const TUserGatewayFactory previous =
      SetUserGatewayFactory([](bool) { return std::make_unique<NullGateway>(); });
  auto session = std::make_shared<TIWApplication>("P1", 30);
  auto owned = std::make_unique<TIWUserSession>();
  // The raw pointer is taken before ownership moves into the session; it stays usable because the
  // session lives to the end of the test.
  TIWUserSession* user = owned.get();
  session->SetData(std::move(owned));
  user->ConnectToKovaniServer("group", -1);
  SetUserGatewayFactory(previous);

  auto ask = [&](const std::string& path, const std::string& query, bool raise) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = path;
    data.query = query;
    data.target = path + "?" + query;
    TKovWebRequest request(data);
    TKovWebReply reply;
    TKVPPrintPageResponder responder([raise] { return std::make_unique<FlagForm>(raise); },
                                     ".xls;.csv");
    responder.DoRequest(request, reply, session);
    // The body is copied out before Commit passes the reply on to the response, where the headers
    // can be read.
    const std::string body = reply.Body();
    platform::HttpResponseData out;
    reply.Commit(out);
    return std::make_pair(body, out.Header("Content-Disposition"));
  };
  // The path has no listed extension and the query is empty, so the page is shown in place and the
  // Content-Disposition header comes back empty.
  EXPECT_EQ(ask("/PrintSchedule/", "", false), std::make_pair(std::string("<p>flag set</p>"),
                                                              std::string()));
  EXPECT_FALSE(user->FIsPrintPopupRequest);
  EXPECT_THROW(ask("/PrintSchedule/", "", true), std::runtime_error);
  EXPECT_FALSE(user->FIsPrintPopupRequest) << "cleared after a failed render";
  // A download's file name is cleaned of quotes and line ends.
  EXPECT_EQ(ask("/PrintSchedule/a\"b\r\nX: y.xls", "", false).second,
            "attachment;filename=\"abX: y.xls\"");
  // "plan" has none of the extensions given to the responder, so here it is the kovdocdnl=1 query
  // that makes the reply a download.
  EXPECT_EQ(ask("/PrintSchedule/plan", "kovdocdnl=1", false).second,
            "attachment;filename=\"plan\"");
}

using counted_form::CountedForm;

// A one-shot page makes its form per request, renders it once as a page with
// the hook last, and frees it; a session not logged on gets no form at all.
TEST(OneShotPageForm, RendersANewFormOnceAndFreesIt) {
  const TUserGatewayFactory previous =
      SetUserGatewayFactory([](bool) { return std::make_unique<NullGateway>(); });
  auto session = std::make_shared<TIWApplication>("P2", 30);
  auto owned = std::make_unique<TIWUserSession>();
  owned->ConnectToKovaniServer("group", -1);
  session->SetData(std::move(owned));
  SetUserGatewayFactory(previous);
  // This session gets no user data and is never connected, which makes it the one that is not
  // logged on.
  auto loose = std::make_shared<TIWApplication>("P3", 30);

  int alive = 0, made = 0, hooked = 0;
  TKVPPrintPageResponder responder(
      OneShotPageForm(
          [&](TKovWebRequest&, TIWUserSession&, TIWApplication&) {
            ++made;
            auto form = std::make_unique<CountedForm>(alive);
            // The number tells which form a page came from, and the "<&>" shows that the caption
            // is escaped on its way into the page.
            form->Make<web::Label>().SetCaption("made " + std::to_string(made) + " <&>");
            return form;
          },
          [&](web::Form&, web::PageContext& page) {
            ++hooked;
            page.AddToInitProc("printReady()");
          }),
      "");
  auto ask = [&](const TIWApplicationPtr& who) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = data.target = "/printPlanner/";
    TKovWebRequest request(data);
    TKovWebReply reply;
    responder.DoRequest(request, reply, who);
    return reply.Body();
  };
  // The first page must read "made 1" and the second "made 2"; a form kept from the first request
  // would show "made 1" twice.
  for (int i = 1; i <= 2; ++i) {
    const std::string page = ask(session);
    EXPECT_NE(page.find("made " + std::to_string(i) + " &lt;&amp;&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("printReady();"), std::string::npos);
    EXPECT_EQ(alive, 0) << "the form outlived its request";
  }
  // The refused request comes before the counts are compared, so made and hooked staying at 2
  // proves that neither the maker nor the hook ran for it.
  EXPECT_EQ(ask(loose), "Invalid user session");
  EXPECT_EQ(made, 2);
  EXPECT_EQ(hooked, 2);
  EXPECT_EQ(session->ActiveForm(), nullptr);
}

TEST(RegisterPrintForm, ReplacesAndRemoves) {
  // The maker returns a null form, which is enough here because the test only registers it and
  // never renders.
  auto make = [] { return std::unique_ptr<TKovPrintForm>(); };
  // The result tells whether the path already had a form: false for the first registration, true
  // when the second replaces it, and true again when an empty maker removes it.
  EXPECT_FALSE(RegisterPrintForm("/printTest/", make));
  EXPECT_TRUE(RegisterPrintForm("/PRINTTEST/", make)) << "paths compare without case";
  EXPECT_TRUE(RegisterPrintForm("/printTest/", {}));
  for (const auto& [path, form] : PrintForms()) EXPECT_NE(path, "/printTest/");
}

}  // namespace
}  // namespace kov::server
