/*
 * Takes requests apart and builds replies for the REST entry points. On the way in, the path
 * helpers turn a URL path into lower-cased segments and integers, and two further functions draw
 * the query and the template parameters from the request fields. On the way out, a caller fills a
 * feedback with SetRestFeedback and passes it to WriteRestEnvelope, which joins it with the result
 * and the prompts.
 */
#include "dispatch/rest/rest_reply.h"

#include <charconv>

#include "dispatch/http/request_fields.h"
#include "entity/command/prompt.h"
#include "entity/json/entity_json.h"
#include "server/web/cleansers.h"

namespace kov::dispatch {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

void SendEnvelope(IKovHttpResponse& AResponse, const std::string& AEnvelope) {
  AResponse.SetContentType(server::kJsonContentType);
  AResponse.WriteString(AEnvelope);
}

}  // namespace

void SetRestFeedback(entity::IKOFeedback& AFeedback, entity::CModelValidationOutcome ASeverity,
                     const std::string& ATitle, const std::string& ADescription,
                     const std::string& ASubStatus) {
  AFeedback.setStatus(ASeverity);
  AFeedback.setTitle(ATitle);
  AFeedback.setDescription(ADescription);
  // Written even when empty, so a sub-status from an earlier call does not linger.
  AFeedback.setSubStatusType(ASubStatus);
}

void WriteRestEnvelope(IKovHttpResponse& AResponse, const std::string& AResult,
                       entity::IKOFeedback& AFeedback) {
  SendEnvelope(AResponse, entity::FormatEntityResponse(AResult, entity::FeedbackToJSON(AFeedback),
                                                       entity::GetPromptHandler()->getJson()));
}

void WriteRestEnvelope(IKovHttpResponse& AResponse, const std::string& AResult,
                       const entity::TJsonWriteFacts& AResultFacts,
                       entity::IKOFeedback& AFeedback) {
  SendEnvelope(AResponse, entity::FormatEntityResponse(AResult, AResultFacts,
                                                       entity::FeedbackToJSON(AFeedback),
                                                       entity::GetPromptHandler()->getJson()));
}

std::string RestClientQuery(IKovHttpRequest& ARequest) {
  const std::string query = FieldValue(
      ARequest.GetHttpMethod() == hmPost ? ARequest.GetContentFields() : ARequest.GetQueryFields(),
      "sqlquery");
  return query.empty() ? std::string("{}") : query;
}

void RestTemplateParameters(IKovHttpRequest& ARequest, const std::string& ATable,
                            bool ARemoveWhenEmpty, core::TStringList& AParameters) {
  AParameters.Assign(ARequest.GetQueryFields());
  if (ATable.empty()) {
    if (!ARemoveWhenEmpty) return;
    const int32_t at = AParameters.IndexOfName("table");
    if (at >= 0) AParameters.Delete(at);
  } else {
    // The server's table wins: with ATable orders, a query string holding table=users ends up as
    // table=orders.
    AParameters.SetValues("table", ATable);
  }
}

std::string RestRelativePath(const std::string& APath, const std::string& ABase) {
  const std::string path = Lower(APath);
  const size_t at = path.find(Lower(ABase));
  if (at == std::string::npos) return {};
  // With the base /rest, /App/REST/Orders/5 leaves /orders/5 and then orders/5. Just one leading
  // slash is taken off.
  std::string rest = path.substr(at + ABase.size());
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return rest;
}

bool RestPathContains(const std::string& APath, const std::string& ABase) {
  return Lower(APath).find(Lower(ABase)) != std::string::npos;
}

std::vector<std::string> RestPathSegments(const std::string& ARelativePath) {
  std::string path = Lower(ARelativePath.substr(0, ARelativePath.find('?')));
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::vector<std::string> out;
  if (path.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // For the last segment slash is npos, and substr cuts the oversized count at the end of the
    // text. Doubled inner slashes give empty segments: Orders//5/?a=1 gives orders, an empty one
    // and 5.
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

bool RestSegmentInteger(const std::string& ASegment, int32_t& AValue) {
  const char* first = ASegment.data();
  const char* last = first + ASegment.size();
  // from_chars accepts a minus but no plus, so the plus is stepped over here.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto [end, ec] = std::from_chars(first, last, AValue);
  // AValue counts only when this is true: 12a fails with 12 already stored, while 2147483648 is
  // out of range and leaves AValue unchanged.
  return ec == std::errc() && end == last;
}

}  // namespace kov::dispatch
