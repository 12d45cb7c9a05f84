/*
 * Finds the session a request names, takes and gives back its lock, and reads content fields for
 * the handlers. A session returned by GetApplicationFromRequest is locked, and the caller must
 * pass it to RelaseSessionLock. DoBrqActions reads three of the four fields that
 * DoBRQActionsValidator declares.
 */
#include "dispatch/module/session_routines.h"

#include <thread>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/params/param_validators.h"
#include "platform/text/log_text.h"
#include "server/logon/user_session.h"

namespace kov::dispatch {

namespace {


}  // namespace

std::string RequestSessionIdOf(IKovHttpRequest& ARequest, const std::string& cookieName) {
  std::string id = ARequest.GetCookieValue(cookieName);
  if (id.empty()) id = FieldValue(ARequest.GetQueryFields(), "sesID");
  if (id.empty()) id = FieldValue(ARequest.GetContentFields(), "sesID");
  return id;
}

server::TIWApplicationPtr GetApplicationFromRequest(const server::TIWApplicationPtr& AApplication,
                                                    IKovHttpRequest& ARequest,
                                                    server::TIWSessions* sessions,
                                                    const std::string& cookieName,
                                                    const TSessionLockPolicy& policy) {
  if (AApplication) {
    bool locked = AApplication->TryLock();
    // The first attempt is not counted: 50 retries mean up to 51 attempts, and 0 retries mean one
    // attempt with no sleep.
    for (int tries = 0; !locked && tries < policy.retries; ++tries) {
      std::this_thread::sleep_for(policy.pause);
      locked = AApplication->TryLock();
    }
    // The path and query come from the request, so the message is bounded and escaped before it is
    // raised.
    if (!locked)
      throw Exception(platform::LogSafeExcerpt("TryLock Failed for Request: " + ARequest.GetPathInfo() +
                                                   " with query: " + ARequest.GetQuery(),
                                               1024));
    return AApplication;
  }
  const std::string id = RequestSessionIdOf(ARequest, cookieName);
  if (id.empty() || sessions == nullptr) return nullptr;
  server::TIWApplicationPtr found = sessions->LookupAndLock(id, 0);
  // Only a session found by id has its last access renewed here; one passed in by the caller is
  // returned without that.
  if (found) found->SetLastAccess(server::TIWApplication::Clock::now());
  return found;
}

// Clearing the caller's pointer is what makes a second call do nothing.
void RelaseSessionLock(server::TIWApplicationPtr& lApp) {
  if (!lApp) return;
  lApp->Unlock();
  lApp.reset();
}

std::string GetRequestBody(IKovHttpRequest& ARequest) {
  return FieldValue(ARequest.GetContentFields(), "body");
}

// A missing field yields the XML declaration alone, not an empty string.
std::string GetXmlContentFieldVal(IKovHttpRequest& AReq, const std::string& AField) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + FieldValue(AReq.GetContentFields(), AField);
}

bool DoBrqActions(IKovHttpRequest& Request, IKovHttpResponse& Response,
                  server::TIWUserSession* ASession, const TBrqFunction& AFunc) {
  if (ASession == nullptr) return false;
  struct TXmlReply {
    IKovHttpResponse& reply;
    // Runs after AFunc has returned or thrown, so it replaces any content type AFunc set.
    ~TXmlReply() { reply.SetContentType("text/xml; charset=utf-8"); }
  } xml{Response};
  core::TStringList& fields = Request.GetContentFields();
  const core::Variant id = ParamStringValtoVal(FieldValue(fields, "bkgid"), ptInteger);
  return AFunc(static_cast<int32_t>(id.AsInt64()), FieldValue(fields, "all") == "true",
               FieldValue(fields, "notes"));
}

IWebRequestValidatorRef DoBRQActionsValidator() {
  return GetParamsValidator({PRM("bkgxml", ppContent, ptxml), PRM("bkgid", ppContent, ptInteger),
                             PRM("all", ppContent, ptbool), PRM("notes", ppContent, ptString)});
}

}  // namespace kov::dispatch
