#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "dispatch/http/kov_http_dispatcher.h"
#include "dispatch/validators/request_validators.h"
#include "server/sessions/iw_sessions.h"

namespace kov::server {
class TIWUserSession;
}

// The routines the page-action handlers share: finding and locking the
// request's browser session, reading body fields, the booking-request
// operations' common steps and validators.
namespace kov::dispatch {

// How often and how far apart a held session's lock is tried before the
// request gives up (about five seconds in all).
struct TSessionLockPolicy {
  int retries = 50;
  std::chrono::milliseconds pause{100};
};

// The session id a request names: the cookie `cookieName`, else the query
// field "sesID", else the content field "sesID" (names without regard to
// case; an empty value counts as absent).
std::string RequestSessionIdOf(IKovHttpRequest& ARequest, const std::string& cookieName);

// With a session given: tries its lock without waiting, then up to
// `policy.retries` more times `policy.pause` apart, and raises "TryLock
// Failed for Request: <path> with query: <query>" when it stays held.
// Without one: the session the request names, looked up and locked in
// `sessions` (null without an id or a session). The lock is re-entrant for
// the thread that holds it.
server::TIWApplicationPtr GetApplicationFromRequest(
    const server::TIWApplicationPtr& AApplication, IKovHttpRequest& ARequest,
    server::TIWSessions* sessions, const std::string& cookieName,
    const TSessionLockPolicy& policy = {});
// Unlocks and clears lApp when it is set; harmless twice.
void RelaseSessionLock(server::TIWApplicationPtr& lApp);

// The content field "body"; empty without one.
std::string GetRequestBody(IKovHttpRequest& ARequest);
// The XML declaration of UTF-8 followed by the content field: request text
// is UTF-8 whatever the portal's reply encoding.
std::string GetXmlContentFieldVal(IKovHttpRequest& AReq, const std::string& AField);

// The booking-request operation from the content fields "bkgid" (an integer,
// -1 when it is none), "all" (true only for exactly "true") and "notes";
// false without a user session. The reply is configured for XML in every
// case.
using TBrqFunction = std::function<bool(int32_t bookingId, bool all, const std::string& notes)>;
bool DoBrqActions(IKovHttpRequest& Request, IKovHttpResponse& Response,
                  server::TIWUserSession* ASession, const TBrqFunction& AFunc);

// The four optional content parameters of the booking-request actions.
IWebRequestValidatorRef DoBRQActionsValidator();
// Requires the function "BKRQAdministerRequests" at level "Yes".
class TAdministerBRQs : public TFnAccessWebRequestValidator {
 public:
  TAdministerBRQs()
      : TFnAccessWebRequestValidator({FnAccess("BKRQAdministerRequests", "Yes")}) {}
};

// The content type of the replies a handler answers without a body.
inline constexpr const char* kEmptyReplyContentType = "text/plain; charset=utf-8";

}  // namespace kov::dispatch
