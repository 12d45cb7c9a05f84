/*
 * Turns a request into a call of one of four virtual operations and supplies the default
 * validators for them. DoRestAction stores the session, request and reply, asks for permission,
 * and then picks the verb from the override header or, when that is empty, from the HTTP method.
 * The free functions apply the same rule for callers that need the verb without running it. Before
 * and after hooks surround the operation, and an exception skips the one after it.
 */
#include "dispatch/rest/restful_controller.h"

#include "dispatch/params/param_validators.h"

namespace kov::dispatch {

namespace {

// Changes the bytes A to Z alone ('A' is 65 and becomes 97, 'a'), so the result does not depend on
// the locale.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

TKovRestFulHttpMethods FromHttpMethod(TKovHttpMethod m) {
  switch (m) {
    case hmGet:
      return httpGet;
    case hmPost:
      return httpPost;
    case hmPut:
      return httpPut;
    case hmDelete:
      return httpDelete;
    case hmNone:
    case hmHead:
      break;
  }
  return httpUnknown;
}

}  // namespace

TKovRestFulHttpMethods GetRestFulHttpMethod(const std::string& AHttpMethod) {
  if (AHttpMethod == "get") return httpGet;
  if (AHttpMethod == "post") return httpPost;
  if (AHttpMethod == "put") return httpPut;
  if (AHttpMethod == "delete") return httpDelete;
  return httpUnknown;
}

TKovRestFulHttpMethods GetMethodFromRequest(IKovHttpRequest& ARequest) {
  const std::string header = ARequest.GetRawHeaderValue(kRestVerbHeader);
  // A header that is present decides by itself: "DELETE" on a POST gives httpDelete, and "patch"
  // on a GET gives httpUnknown with no return to the HTTP method.
  if (!header.empty()) return GetRestFulHttpMethod(LowerAscii(header));
  return FromHttpMethod(ARequest.GetHttpMethod());
}

std::string GetMethodString(IKovHttpRequest& ARequest) {
  switch (GetMethodFromRequest(ARequest)) {
    case httpGet:
      return "get";
    case httpPost:
      return "post";
    case httpDelete:
      return "delete";
    case httpPut:
      return "put";
    case httpUnknown:
      break;
  }
  return "unknown";
}

void TKovRestFulController::DoRestAction(server::TIWUserSession* ASession,
                                         IKovHttpRequest& ARequest, IKovHttpResponse& AResponse) {
  // Stored before the permission check, so an override of IsActionAllowed can already read the
  // request.
  FSession = ASession;
  FRequest = &ARequest;
  FResponse = &AResponse;
  if (!IsActionAllowed()) {
    AResponse.SetCode(403);
    return;
  }
  DoBeforeAction();
  // The verb is worked out here again, not taken from GetMethodFromRequest, because that function
  // folds None and Head into httpUnknown and the two errors below tell them apart.
  const std::string header = ARequest.GetRawHeaderValue(kRestVerbHeader);
  if (!header.empty()) {
    switch (GetRestFulHttpMethod(LowerAscii(header))) {
      case httpGet:
        Index();
        break;
      case httpPost:
        Insert();
        break;
      case httpDelete:
        Delete();
        break;
      case httpPut:
        Update();
        break;
      case httpUnknown:
        throw ERestVerbError("Http Method Unknown is not supported");
    }
  } else {
    switch (ARequest.GetHttpMethod()) {
      case hmGet:
        Index();
        break;
      case hmPost:
        Insert();
        break;
      case hmPut:
        Update();
        break;
      case hmDelete:
        Delete();
        break;
      case hmNone:
        throw ERestVerbError("Http Method None is not supported");
      case hmHead:
        throw ERestVerbError("Http Method Head is not supported");
    }
  }
  // Not reached when the verb raises, so clean-up that must also follow a failure does not belong
  // in DoAfterAction.
  DoAfterAction();
}

void TKovRestFulController::Index() { throw EAbstractError(); }
void TKovRestFulController::Insert() { throw EAbstractError(); }
void TKovRestFulController::Delete() { throw EAbstractError(); }
void TKovRestFulController::Update() { throw EAbstractError(); }

IWebRequestValidatorRef TKovRestFulController::getIndexValidator() {
  return GetRestParamsValidator({PRM("id", ppQuery, ptInteger, prOptional)});
}

IWebRequestValidatorRef TKovRestFulController::getInsertValidator() {
  return GetRestParamsValidator({PRM("id", ppContent, ptInteger, prOptional),
                                 PRM("body", ppContent, ptJson, prMandatory),
                                 PRM("prompt", ppContent, ptJson, prOptional, "", "prompt.json")});
}

// The id comes from the content here, while the update's comes from the query; both are mandatory
// and checked as text.
IWebRequestValidatorRef TKovRestFulController::getDeleteValidator() {
  return GetRestParamsValidator({PRM("id", ppContent, ptString, prMandatory),
                                 PRM("prompt", ppContent, ptJson, prOptional, "", "prompt.json")});
}

IWebRequestValidatorRef TKovRestFulController::getUpdateValidator() {
  return GetRestParamsValidator({PRM("id", ppQuery, ptString, prMandatory),
                                 PRM("body", ppContent, ptJson, prMandatory),
                                 PRM("prompt", ppContent, ptJson, prOptional, "", "prompt.json")});
}

IWebRequestValidatorRef MakeFailValidator(const std::string& averb, const std::string& aname) {
  return std::make_shared<TAlwaysFailWebRequestValidator>(aname + " does not support " + averb);
}

}  // namespace kov::dispatch
