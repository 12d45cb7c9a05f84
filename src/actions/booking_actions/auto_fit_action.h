#pragma once

// The page action "AutoFitBkgs": saved bookings fitted into the free time
// of their resources one after another, stopping at the first booking whose
// fit needs the user's answer. The browser sends the booking ids (content
// field "body", a JSON array of integers), the prompts of its previous call
// with the user's answers ("prompt") and the two answer flags
// ("autofitprompthandled", "autofitpromptanswer", true when "1"). The reply
// is the JSON envelope {"result", "feedback", "prompt"}: the result "[]",
// or {"newrecords": [ids]} naming the bookings still to fit when a question
// stopped the run part-way.

#include "dispatch/http/kov_http_dispatcher.h"
#include "server/sessions/iw_sessions.h"

namespace kov::actions {

// A page-action handler (dispatch::TKovOnActionEvent), on the request's
// thread with the session's gateway current; locks the session itself.
void uWebModuleactAutoFitBkgsAction(const server::TIWApplicationPtr& AApplication,
                                    dispatch::IKovHttpRequest& ARequest,
                                    dispatch::IKovHttpResponse& AResponse, bool& AHandled);

}  // namespace kov::actions
