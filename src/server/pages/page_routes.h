#pragma once

#include <functional>
#include <memory>
#include <string>

#include "web/page_render.h"

// The server's side of pages: the routes that render the session's active
// form, take its post-backs and answer its call-backs, each under the
// session's lock (the web server locks a request's session before any
// responder runs).
namespace kov::web {
class Form;
class PageContext;
}  // namespace kov::web

namespace kov::server {

class TIWApplication;
class TKovWebReply;
class TKovWebServer;

// GET renders the session's active form; POST (multipart or URL-encoded) is
// a post-back to it, answered with the form rendered again.
inline constexpr char kPagePath[] = "/kovpage";
// A call-back to a control of the active form: the field kCallBackControl
// (query or body) names the control by its HTML name, the other fields are
// its parameters; answered with a script (text/javascript, empty when the
// control has nothing to say).
inline constexpr char kCallBackPath[] = "/kovcallback";
inline constexpr char kCallBackControl[] = "kovControl";
// The page of every standard control, for the browser and HTTP tests; only
// with [Testing] TestPages=1 of the global settings.
inline constexpr char kTestFormPath[] = "/$/testform";

struct TPageRoutesOptions {
  std::string urlBase;
  // The controller's hook, run after each form render.
  web::AfterRenderHook afterRender;
  bool testPages = false;
};

// A test form of a library the server cannot include (the portal's own
// controls): registered at start-up before RegisterPageRoutes, served at
// `path` like the test form, only with [Testing] TestPages=1.
void RegisterTestForm(std::string path, std::function<std::unique_ptr<web::Form>()> make);

// Start-up: registers the routes with the server.
void RegisterPageRoutes(TKovWebServer& server, TPageRoutesOptions options);

// The browser script core's files (as served under "/Files/static/js/"),
// first of the page's script files, and the page settings that tell it
// where the session's time-out page and the call-back route are, so that
// the scripts never guess them.
void AddPageScriptCore(web::PageContext& page, const std::string& urlBase);

// The page a request gets once its session has ended in it: the browser is
// sent to the session's redirect when it has one (TerminateAndRedirect),
// else shown that the session has ended, with a link to start again.
void AnswerTerminated(const TIWApplication& session, const std::string& urlBase,
                      TKovWebReply& reply);

}  // namespace kov::server
