#pragma once

// Pages that open in their own browser window and are rendered in one
// request outside the normal form flow (the print views, the detail views,
// the report results window, an HTML attribute value as a page): each path
// has a form class, and its responder renders a new form of that class for
// the requesting session into the reply.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/sessions/iw_sessions.h"

namespace kov::server {

class TIWUserSession;
class TKovWebRequest;
class TKovWebReply;

// One page rendered for one request. Not thread-safe: lives for one request.
class TKovPrintForm {
 public:
  virtual ~TKovPrintForm() = default;
  // The page's HTML for a request of a session logged on to the
  // application server.
  virtual std::string Render(TKovWebRequest& request, TIWUserSession& user,
                             TIWApplication& session) = 0;
};

// Makes a new form (the form's class).
using TKovPrintFormClass = std::function<std::unique_ptr<TKovPrintForm>()>;

// Thread-safe: holds only what it was made with.
class TKVPPrintPageResponder {
 public:
  // `downloadExts` are the extensions whose pages are sent as downloads.
  TKVPPrintPageResponder(TKovPrintFormClass aFormClass, std::string downloadExts);

  std::unique_ptr<TKovPrintForm> CreateFormInstance() const;
  // Answers "Invalid user session" as plain text for a request without a
  // session logged on; otherwise renders a new form with the session's
  // print flag set (cleared however the render ends) and marks a download.
  // Always true; errors of the form's rendering pass on.
  bool DoRequest(TKovWebRequest& aRequest, TKovWebReply& aResponse,
                 const TIWApplicationPtr& aApplication) const;

 private:
  TKovPrintFormClass mFormClass;
  std::string downloadExts_;
};

// Start-up: the forms of the print paths, registered by the layers that
// make them before the controller starts. A path registered again replaces
// the earlier form; an empty form class removes the path. Returns the form it replaced (so a test can put it back).
TKovPrintFormClass RegisterPrintForm(const std::string& path, TKovPrintFormClass formClass);
// The registered paths and their forms, in registration order.
std::vector<std::pair<std::string, TKovPrintFormClass>> PrintForms();

}  // namespace kov::server
