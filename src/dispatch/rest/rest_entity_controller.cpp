/*
 * Answers the four REST verbs on one entity through the structured SQL engine. The factory turns a
 * path such as orders/5/2 into a controller holding an executor and three updaters, built for the
 * same name, id and serializer. A verb hands its input to the engine inside RunEntityVerb, which
 * turns the outcome into feedback and writes the envelope whether or not the verb raised.
 * SetEngine has to come before a verb runs, since the verbs use the engine's pointers without
 * testing them.
 */
#include "dispatch/rest/rest_entity_controller.h"

#include "core/json/json.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/rest/rest_reply.h"
#include "entity/command/feedback.h"
#include "entity/json/entity_json_serializer.h"
#include "schema/security_violation.h"
#include "server/settings/rest_path.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/json_utils.h"

namespace kov::dispatch {

namespace {

using entity::CVO_error;
using entity::CVO_Ok;
using entity::CVO_warning;

// The feedback of a failed verb; AVerb is "Retrieval", "Insert", "Update" or
// "Deletion".
void SetEntityFailure(entity::IKOFeedback& AFeedback, const std::string& AVerb,
                      const std::exception& e) {
  using namespace structsql;
  // A pointer cast gives null on a mismatch, so the first matching type decides the answer. The
  // not-up-to-date error has its own reply only for "Update"; raised by another verb it ends as
  // "wrong format". That last branch leaves e.what() out, so the reply does not tell the original
  // cause.
  if (dynamic_cast<const schema::ESecurityViolation*>(&e))
    SetRestFeedback(AFeedback, CVO_error, "You are not allowed to edit the attribute", e.what(),
                    "security_violation");
  else if (dynamic_cast<const InvalidSQLQueryNotValidEntityId*>(&e))
    SetRestFeedback(AFeedback, CVO_error, AVerb + " operation failed", "not valid id");
  else if (dynamic_cast<const InvalidSQLQueryEntityNotFound*>(&e))
    SetRestFeedback(AFeedback, CVO_warning, AVerb + " operation has a warning", "entity not found");
  else if (AVerb == "Update" && dynamic_cast<const InvalidSQLQueryEntityNotUpToDate*>(&e))
    SetRestFeedback(AFeedback, CVO_error, "Update operation failed", e.what());
  else
    SetRestFeedback(AFeedback, CVO_error, AVerb + " operation failed", "wrong format");
}

// Runs one verb: its feedback on success, the failure's otherwise, and the
// envelope written either way.
template <class Run>
void RunEntityVerb(IKovHttpResponse& AResponse, const std::string& AVerb,
                   const std::string& ADescription, Run run) {
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  // Stays empty when run raises, so a failed verb sends its feedback with an empty result.
  std::string output;
  try {
    output = run();
    SetRestFeedback(*feedback, CVO_Ok, AVerb + " operation is successful", ADescription);
  } catch (const std::exception& e) {
    SetEntityFailure(*feedback, AVerb, e);
  }
  // Stands outside the try: an error raised while writing passes to the caller instead of becoming
  // feedback.
  WriteRestEnvelope(AResponse, output, *feedback);
}

// No request validator runs on this road, so the nesting is limited here:
// a value nested hundreds of thousands deep would exhaust the request
// thread's stack in the engine's recursive copies.
core::Json ParsedField(IKovHttpRequest& ARequest, const char* AName) {
  const std::string text = FieldValue(ARequest.GetContentFields(), AName);
  structsql::CheckJsonTextNesting(text);
  // Text that does not parse, the empty text included, raises here and ends as the verb's "wrong
  // format" feedback.
  return core::Json::parse(text);
}

}  // namespace

void TKovRestEntityController::Index() {
  RunEntityVerb(*FResponse, "Retrieval", "retrieved", [this] {
    core::TStringList parameters;
    // The executor's table replaces a "table" sent in the query string; if the executor has none,
    // the client's line is removed.
    RestTemplateParameters(*FRequest, FEngine.executor->Table(), true, parameters);
    FEngine.executor->SetData(RestClientQuery(*FRequest));
    FEngine.executor->SetTemplateParameters(&parameters);
    // The executor outlives this call, the list does not. The destructor takes the pointer back
    // even when ExecuteSelect raises, and since clear is declared after parameters, it runs while
    // the list still exists.
    struct TClear {
      structsql::TStructuredSQLEntityExecutor& e;
      ~TClear() { e.SetTemplateParameters(nullptr); }
    } clear{*FEngine.executor};
    FEngine.executor->ExecuteSelect();
    return FEngine.executor->GetOutput();
  });
}

void TKovRestEntityController::Insert() {
  RunEntityVerb(*FResponse, "Insert", "created", [this] {
    const core::Json data = ParsedField(*FRequest, "data");
    FEngine.inserter->SetUpdateData(&data);
    FEngine.executor->ExecuteUpdate(*FEngine.inserter);
    return FEngine.executor->GetOutput();
  });
}

void TKovRestEntityController::Update() {
  RunEntityVerb(*FResponse, "Update", "updated", [this] {
    const core::Json body = ParsedField(*FRequest, "body");
    FEngine.updater->SetUpdateData(&body);
    FEngine.executor->ExecuteUpdate(*FEngine.updater);
    return FEngine.executor->GetOutput();
  });
}

void TKovRestEntityController::Delete() {
  RunEntityVerb(*FResponse, "Deletion", "deleted", [this] {
    // Starts from no data, so a request with an empty "data" field deletes by the id of the path.
    FEngine.deleter->SetExisitingData(nullptr);
    if (!FieldValue(FRequest->GetContentFields(), "data").empty()) {
      const core::Json data = ParsedField(*FRequest, "data");
      // The deleter deletes nothing for data without an "entity_ids" list,
      // and the delete would still answer success.
      if (!data.is_object() || !data.contains("entity_ids") || !data["entity_ids"].is_array())
        throw structsql::InvalidSQLQueryWrongFormat("The data names no entity_ids to delete");
      FEngine.deleter->SetExisitingData(&data);
    }
    FEngine.executor->ExecuteUpdate(*FEngine.deleter);
    return FEngine.executor->GetOutput();
  });
}

std::unique_ptr<TKovRestFulController> TKovRestEntityControllerFactory::CreateController(
    const std::string& ABasePath) {
  const std::vector<std::string> segments = server::SplitRestPathValue(ABasePath);
  if (segments.empty() || segments.front().empty()) return nullptr;
  const std::string name = core::UpperAscii(segments.front());
  // Both keep -1 when the path leaves them out: orders gives -1 and -1, orders/5 gives 5 and -1,
  // orders/5/2 gives 5 and 2. Segments after the third are not read.
  int32_t id = -1;
  int32_t depth = -1;
  if (segments.size() > 1 && !RestSegmentInteger(segments[1], id)) return nullptr;
  // A depth that is not a number names no entity either.
  if (segments.size() > 2 && !RestSegmentInteger(segments[2], depth)) return nullptr;
  auto controller = std::make_unique<TKovRestEntityController>();
  auto serializer = std::make_shared<entity::TEntityJsonSerializer>();
  TRestEntityEngine engine;
  engine.executor =
      std::make_unique<structsql::TStructuredSQLEntityExecutor>(name, id, serializer, depth);
  // Of the four parts, only the updater takes the version check and only the executor takes the
  // depth.
  engine.updater = std::make_unique<structsql::TStructuredSQLEntityUpdater>(name, id, serializer,
                                                                            FMandatoryVersionCheck);
  engine.inserter = std::make_unique<structsql::TStructuredSQLEntityInserter>(name, id, serializer);
  engine.deleter = std::make_unique<structsql::TStructuredSQLEntityDeleter>(name, id, serializer);
  ConfigureExecutor(*engine.executor);
  controller->SetEngine(std::move(engine));
  return controller;
}

}  // namespace kov::dispatch
