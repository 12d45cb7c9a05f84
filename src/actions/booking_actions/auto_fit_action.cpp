/*
 * Answers one page request: it locks the session, reads the two answer flags, the earlier prompts
 * and the booking ids, runs the fit and writes a single JSON envelope. Result, feedback and prompt
 * handler are set up before the try block, so a failure inside it still ends in a complete reply.
 * The prompts of the request must be loaded before the fit, because the same handler is asked
 * afterwards whether a question is still open.
 */
#include "actions/booking_actions/auto_fit_action.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bookings/autofit/auto_fit.h"
#include "core/json/json.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/module/session_routines.h"
#include "entity/command/feedback.h"
#include "entity/command/outcome.h"
#include "entity/command/prompt.h"
#include "entity/json/entity_json.h"
#include "platform/exception.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "webctl/reply_helpers/reply_helpers.h"

namespace kov::actions {

namespace {

// A flag of the request: true only when its text is the integer 1.
bool IntFlag(core::TStringList& AFields, const char* AName) {
  const std::string text = dispatch::FieldValue(AFields, AName);
  int64_t value = 0;
  // from_chars skips no blanks and takes no plus sign, so "", " 1", "+1" and "1x" are false, while
  // "01" is true.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value == 1;
}

// The booking ids of the body, in order; an empty body holds none.
std::vector<int32_t> BookingIdsOf(const std::string& ABody) {
  std::vector<int32_t> ids;
  if (ABody.empty()) return ids;
  // With exceptions off, malformed JSON parses to a discarded value, which is no array and so
  // raises the same error as a wrong shape.
  const core::Json body = core::Json::parse(ABody, nullptr, false);
  if (!body.is_array()) throw Exception("The bookings to fit must be a JSON array of booking ids");
  for (const core::Json& element : body) {
    // Unsigned values are compared as uint64_t, because one beyond the int64_t range would turn
    // negative in get<int64_t>() and could slip past the upper limit. 2147483647 passes,
    // 2147483648 does not, and 1.0 is refused as a float.
    const bool isId =
        element.is_number_unsigned()
            ? element.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
            : element.is_number_integer() &&
                  element.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                  element.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!isId)
      throw Exception("The bookings to fit must be a JSON array of booking ids, not " +
                      element.dump().substr(0, 64));
    ids.push_back(static_cast<int32_t>(element.get<int64_t>()));
  }
  return ids;
}

// {"newrecords": [...]}: the bookings from APosition on that are still to
// be fitted (ids of 1 or more).
std::string NewRecords(const std::vector<int32_t>& AIds, size_t APosition) {
  core::Json rest = core::Json::array();
  // APosition counts every id, also those left out here: ids [5, 0, 7, -1, 9] from position 2 give
  // {"newrecords":[7,9]}.
  for (size_t i = APosition; i < AIds.size(); ++i)
    if (AIds[i] > 0) rest.push_back(AIds[i]);
  core::Json result = core::Json::object();
  result["newrecords"] = rest;
  return result.dump();
}

}  // namespace

void uWebModuleactAutoFitBkgsAction(const server::TIWApplicationPtr& AApplication,
                                    dispatch::IKovHttpRequest& ARequest,
                                    dispatch::IKovHttpResponse& AResponse, bool&) {
  std::string result = "[]";
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  feedback->setStatus(entity::CVO_Ok);
  entity::IKOPromptHandlerRef prompts = entity::GetPromptHandler();
  // The session's lock is given back however the work ends.
  struct TLockRelease {
    server::TIWApplicationPtr locked;
    ~TLockRelease() { dispatch::RelaseSessionLock(locked); }
  } release;
  // Lives outside the try block, so the release after the catch and the destructor both still see
  // the handle.
  server::TIWApplicationPtr& locked = release.locked;
  try {
    locked = dispatch::GetApplicationFromRequest(AApplication, ARequest, nullptr, "");
    auto* session = locked ? dynamic_cast<server::TIWUserSession*>(locked->Data()) : nullptr;
    // Without a session or its database connection the fit is skipped, and the reply keeps "[]"
    // and the Ok status.
    if (session != nullptr && session->IsConnectedToDb()) {
      core::TStringList& fields = ARequest.GetContentFields();
      bool askedForFit = IntFlag(fields, "autofitprompthandled");
      bool doAutoFit = IntFlag(fields, "autofitpromptanswer");
      prompts->setJson(dispatch::FieldValue(fields, "prompt"));
      const std::vector<int32_t> ids = BookingIdsOf(dispatch::GetRequestBody(ARequest));
      // Held in a named local so that it lives until the fit and the prompt check are done.
      const server::TUserGatewayUse gateway = session->GetDbData();
      const int32_t fitted = bookings::AutofitBookings(ids, askedForFit, doAutoFit, feedback.get());
      // The count of fitted bookings serves as the index of the first one left: 2 of 5 fitted
      // lists from index 2. With 0 fitted or all fitted the result stays "[]".
      if (fitted > 0 && static_cast<size_t>(fitted) < ids.size())
        result = NewRecords(ids, static_cast<size_t>(fitted));
      if (prompts->HasUnhandledPrompt()) feedback->setStatus(entity::CVO_prompt);
    }
  } catch (const Exception& e) {
    server::LogErrorLine(e.Message());
    // Drops a list of remaining bookings that was built before a later step raised.
    result = "[]";
    feedback->setStatus(entity::CVO_error);
    feedback->addMessage(entity::CVO_error, "", e.Message(), false, -1, "");
  }
  dispatch::RelaseSessionLock(locked);
  AResponse.WriteString(
      entity::FormatEntityResponse(result, entity::FeedbackToJSON(*feedback), prompts->getJson()));
  webctl::ConfigureJsonResponse(AResponse);
}

}  // namespace kov::actions
