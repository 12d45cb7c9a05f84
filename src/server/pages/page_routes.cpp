#include "server/pages/page_routes.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/text/log_text.h"
#include "server/pages/test_page_form.h"
#include "server/sessions/iw_application.h"
#include "server/web/cleansers.h"
#include "server/web/temp_files.h"
#include "server/web/request_context.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "web/call_back.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/post_back.h"
#include "web/web_errors.h"

namespace kov::server {
namespace {

constexpr char kScriptContentType[] = "text/javascript; charset=utf-8";

void AnswerText(TKovWebReply& reply, int code, const std::string& text) {
  reply.ResetReplyType();
  reply.SetCode(code);
  reply.SetContentType("text/plain; charset=utf-8");
  reply.WriteString(text);
}

// The first value of each name of a field list.
void AddFields(core::TStringList& list, web::PostedFields& fields) {
  for (int32_t i = 0; i < list.Count(); ++i) fields.emplace(list.Names(i), list.ValueFromIndex(i));
}

// The request's uploaded files (the first of each field), each written to a
// new file of the session's cache folder under a name the server makes;
// removed again when the post-back is refused (Discard), else left for the
// session's end.
class TStoredUploads {
 public:
  TStoredUploads(TKovWebRequest& request, const TIWApplication& session) {
    for (const platform::WebRequestFile& file : request.Files()) {
      // A file input left empty posts a part without a file name.
      if (file.file_name.empty() && file.content.empty()) continue;
      // One file a field, the first, as for the text fields: a later one
      // would reach no control and lie on disk until the session ends.
      if (files_.count(file.field_name) != 0) continue;
      const std::string path = NewCacheFile(&session, ProcessCacheFolder(), "UP", ".upload");
      paths_.push_back(path);
      TKvpTempFile(path, {}).SaveFile(file.content);
      files_[file.field_name] = {file.file_name, path, file.content.size()};
    }
  }
  const web::PostedFiles& Files() const { return files_; }
  void Discard() {
    std::error_code ec;
    for (const std::string& path : paths_) std::filesystem::remove(path, ec);
  }

 private:
  std::vector<std::string> paths_;
  web::PostedFiles files_;
};

// The track id a page of the session's active form carries: the form's
// number (ActiveFormNumber).
std::string FormTrackId(const TIWApplication& session) {
  return std::to_string(session.ActiveFormNumber());
}

// Whether the post-back or call-back comes from a page of a form the
// session has since replaced (another tab opened another form): it must not
// reach the active form, whose controls may carry the same names. A request
// without the track id is taken as one for the active form.
bool FromReplacedForm(const web::PostedFields& fields, const TIWApplication& session) {
  const auto track = fields.find(web::kTrackIdField);
  return track != fields.end() && track->second != FormTrackId(session);
}

constexpr char kOutOfDate[] =
    "the page is out of date: the session has opened another page since; load it again";

class TPageRoutes {
 public:
  explicit TPageRoutes(TPageRoutesOptions options) : options_(std::move(options)) {}

  void Page(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session) {
    if (!core::SameText(request.PathInfo(), kPagePath)) return AnswerText(reply, 404, "Not Found");
    if (!session) return reply.SendRedirect(SessionTimeoutUrl(options_.urlBase));
    web::Form* form = session->ActiveForm();
    if (form == nullptr) return AnswerText(reply, 404, "Not Found");
    if (request.Method() == "POST") {
      web::PostedFields fields;
      AddFields(request.ContentFields(), fields);
      if (FromReplacedForm(fields, *session))
        return AnswerText(reply, 400, std::string("The page cannot take this post-back: ") +
                                          kOutOfDate);
      TStoredUploads uploads(request, *session);
      try {
        web::DecodePostBack(*form, fields, uploads.Files());
      } catch (const web::EWebPostBack& e) {
        uploads.Discard();
        return AnswerText(reply, 400, std::string("The page cannot take this post-back: ") +
                                          e.what());
      }
      if (session->Terminated()) return AnswerTerminated(*session, options_.urlBase, reply);
      // The control may have made another form active, or none.
      form = session->ActiveForm();
      if (form == nullptr) return AnswerText(reply, 404, "Not Found");
    }
    Render(*form, *session, reply);
  }

  void CallBack(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session) {
    if (!core::SameText(request.PathInfo(), kCallBackPath))
      return AnswerText(reply, 404, "Not Found");
    // A call-back may change the form's state: a GET, which any other site
    // can have a browser send, takes none.
    if (request.Method() != "POST") {
      reply.Headers().Add("Allow: POST");
      return AnswerText(reply, 405, "A call-back is posted");
    }
    if (!session) return reply.SendRedirect(SessionTimeoutUrl(options_.urlBase));
    web::Form* form = session->ActiveForm();
    if (form == nullptr) return AnswerText(reply, 404, "Not Found");
    web::PostedFields params;
    AddFields(request.QueryFields(), params);
    AddFields(request.ContentFields(), params);
    const auto control = params.find(kCallBackControl);
    if (control == params.end() || control->second.empty())
      return AnswerText(reply, 400, std::string("A call-back names its control in \"") +
                                        kCallBackControl + "\"");
    if (FromReplacedForm(params, *session))
      return AnswerText(reply, 400, std::string("The page cannot take this call-back: ") +
                                        kOutOfDate);
    const std::string name = control->second;
    params.erase(control);
    // The page's own fields, which every call-back of the script core sends.
    params.erase(web::kSessionIdField);
    params.erase(web::kTrackIdField);
    std::string script;
    try {
      script = web::DecodeCallBack(*form, name, params);
    } catch (const web::EWebPostBack& e) {
      return AnswerText(reply, 400, std::string("The page cannot take this call-back: ") +
                                        e.what());
    }
    if (session->Terminated()) {
      const std::string target = session->TerminateRedirect();
      script = "window.location.href = " +
               web::JsLiteral(target.empty() ? SessionTimeoutUrl(options_.urlBase) : target) +
               ";\n";
    }
    reply.SetContentType(kScriptContentType);
    reply.SetAllowCaching(false);
    reply.WriteString(script);
  }

  // A registered test form: a new one for each request, as the test form.
  void RegisteredTestForm(const std::function<std::unique_ptr<web::Form>()>& make,
                          TKovWebReply& reply, const TIWApplicationPtr& session) {
    if (!session) return reply.SendRedirect(SessionTimeoutUrl(options_.urlBase));
    session->SetActiveForm(make());
    Render(*session->ActiveForm(), *session, reply);
  }

  void TestForm(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session) {
    if (!core::SameText(request.PathInfo(), kTestFormPath))
      return AnswerText(reply, 404, "Not Found");
    if (!session) return reply.SendRedirect(SessionTimeoutUrl(options_.urlBase));
    session->SetActiveForm(MakeControlsTestForm());
    Render(*session->ActiveForm(), *session, reply);
  }

 private:
  void Render(web::Form& form, TIWApplication& session, TKovWebReply& reply) {
    web::PageContext page;
    const web::PagePost post{options_.urlBase + kPagePath, session.AppID(), FormTrackId(session)};
    AddPageScriptCore(page, options_.urlBase);
    const std::string html = web::RenderPage(form, page, post, nullptr, options_.afterRender);
    reply.SetContentType(kHtmlContentType);
    reply.SetAllowCaching(false);
    reply.WriteString(html);
  }

  TPageRoutesOptions options_;
};

}  // namespace

namespace {

// The test forms of the libraries above the server, by path; filled at
// start-up, before the routes are registered.
std::vector<std::pair<std::string, std::function<std::unique_ptr<web::Form>()>>>& TestForms() {
  static std::vector<std::pair<std::string, std::function<std::unique_ptr<web::Form>()>>> forms;
  return forms;
}

}  // namespace

void RegisterTestForm(std::string path, std::function<std::unique_ptr<web::Form>()> make) {
  TestForms().emplace_back(std::move(path), std::move(make));
}

void AddPageScriptCore(web::PageContext& page, const std::string& urlBase) {
  // In the order each needs those before it.
  for (const char* file : {"kov_utils.js", "kov_dictionary.js", "kov_xhr.js", "kov_page.js"})
    page.AddScriptFile(urlBase + "/Files/static/js/" + file);
  page.AddPageSetting("var KovTimeoutURL = " + web::JsLiteral(SessionTimeoutUrl(urlBase)) + ";");
  page.AddPageSetting("var KovCallBackURL = " + web::JsLiteral(urlBase + kCallBackPath) + ";");
}

void AnswerTerminated(const TIWApplication& session, const std::string& urlBase,
                      TKovWebReply& reply) {
  reply.ResetReplyType();
  if (const std::string target = session.TerminateRedirect(); !target.empty())
    return reply.SendRedirect(target);
  reply.SetContentType(kHtmlContentType);
  reply.SetAllowCaching(false);
  reply.WriteString(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Session ended</title>"
      "<link rel=\"icon\" href=\"data:,\"></head>"
      "<body><p>Your session has ended.</p><p><a href=\"" +
      web::HtmlEncode(urlBase + "/$/start") + "\">Start again</a></p></body></html>");
}

void RegisterPageRoutes(TKovWebServer& server, TPageRoutesOptions options) {
  const bool testPages = options.testPages;
  auto routes = std::make_shared<TPageRoutes>(std::move(options));
  // Each route, then the forms it replaced freed (see SetActiveForm).
  using Route = void (TPageRoutes::*)(TKovWebRequest&, TKovWebReply&, const TIWApplicationPtr&);
  auto add = [&server, routes](const char* path, Route route) {
    server.RegisterResponder(path, TKovContextResponder([routes, route](TKovRequestContext& context) {
      const TIWApplicationPtr& session = context.Session();
      struct Release {
        const TIWApplicationPtr& session;
        ~Release() {
          if (session) session->ReleaseRetiredForms();
        }
      } release{session};
      ((*routes).*route)(*context.Request(), *context.Reply(), session);
    }));
  };
  add(kPagePath, &TPageRoutes::Page);
  add(kCallBackPath, &TPageRoutes::CallBack);
  if (testPages) add(kTestFormPath, &TPageRoutes::TestForm);
  if (testPages)
    for (const auto& [path, make] : TestForms()) {
      server.RegisterResponder(path, TKovContextResponder([routes, path = path, make = make](
                                                              TKovRequestContext& context) {
        const TIWApplicationPtr& session = context.Session();
        struct Release {
          const TIWApplicationPtr& session;
          ~Release() {
            if (session) session->ReleaseRetiredForms();
          }
        } release{session};
        if (!core::SameText(context.Request()->PathInfo(), path))
          return AnswerText(*context.Reply(), 404, "Not Found");
        routes->RegisteredTestForm(make, *context.Reply(), session);
      }));
    }
}

}  // namespace kov::server
