/*
 * Runs a client's structured query for a configured entry point and answers in the REST envelope.
 * The factory builds an executor and three writers per controller and loads them with the
 * definition's settings; at request time PrepareExecutor lays the path's table and record id, the
 * template values and the client's query over those settings before execution. Reads go through
 * Index, while the three writing verbs share ExecuteOperation and differ in the writer they pass.
 * The executor outlives a verb but borrows the verb's local parameter list, so the success and
 * failure paths both take the pointer back before returning.
 */
#include "dispatch/rest/rest_sql_controller.h"

#include "core/json/json.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "dispatch/params/param_validators.h"
#include "dispatch/rest/rest_reply.h"
#include "entity/command/feedback.h"
#include "sql/db_con_factory.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::dispatch {

namespace {

using entity::CVO_error;
using entity::CVO_Ok;
using entity::CVO_warning;

// What a request path after the controller's base names: a table, a record
// id of at least 1, or the metadata alone.
struct TPathTarget {
  // Upper-cased when the path gives one; empty when it does not, as for a path that is a lone
  // record id.
  std::string table;
  // Stays -1 when the path gives no id; ApplyRecordId does nothing for values below 1.
  int32_t id = -1;
  bool metadata = false;
};

// The responder checks the allowed paths against the path's first name, so
// once that name is the table a later segment may only be a record id (or
// "metadata" for reads): were it taken as the table, /rest/table/bkg/usr
// would read a table no allowed path names.
TPathTarget PathTarget(IKovHttpRequest& ARequest, const std::string& ABasePath, bool AReading) {
  // The segments {"bkg", "12"} give table "BKG" and id 12, and {"bkg", "metadata"} on a read gives
  // table "BKG" with the metadata flag. No segments at all leave the target at its defaults.
  std::vector<std::string> segments =
      RestPathSegments(RestRelativePath(ARequest.GetPathInfo(), ABasePath));
  TPathTarget target;
  // A single segment is ambiguous and is tried as an id, then as "metadata", and last as a table:
  // "12" is a record id, "bkg" a table. With two or more segments the first is the table whatever
  // it looks like, so {"12", "5"} is record 5 of table "12".
  const bool tableNamed = segments.size() > 1;
  if (tableNamed) {
    target.table = core::UpperAscii(segments.front());
    segments.erase(segments.begin());
  }
  if (!segments.empty()) {
    int32_t id = 0;
    // An integer below 1 is no id and falls through to the later branches, so {"bkg", "0"} raises
    // the error. "metadata" is compared as written, so {"bkg", "Metadata"} raises it too, as does
    // {"bkg", "metadata"} for a writing verb.
    if (RestSegmentInteger(segments.front(), id) && id >= 1)
      target.id = id;
    else if (AReading && segments.front() == "metadata")
      target.metadata = true;
    else if (tableNamed)
      throw structsql::InvalidSQLQueryNotValidEntityId("\"" + segments.front() +
                                                       "\" is not a record id");
    else
      target.table = core::UpperAscii(segments.front());
  }
  return target;
}

// The single-record settings of a path that ends in a record id.
void ApplyRecordId(structsql::TStructuredSQLJSONExecutor& AExecutor, int32_t AId) {
  if (AId < 1) return;
  // The id filter is appended to the executor's present list, because setting a list with the
  // filter alone would drop the preprocessors ConfigureExecutor took from the definition.
  structsql::TSqlPreProcessorTypes types = AExecutor.GetPreprocessors();
  types.push_back(structsql::ppIdFilter);
  AExecutor.SetPreprocessors(std::move(types));
  AExecutor.SetSingleRecordId(AId);
  AExecutor.SetSingleRecordOutput(true);
}

// Sets the executor up for one request: the path's table and record, the
// request's template values and the client's query; answers the path's target.
TPathTarget PrepareExecutor(structsql::TStructuredSQLJSONExecutor& AExecutor,
                            IKovHttpRequest& ARequest, const std::string& ABasePath,
                            bool AReading, const std::string& AQuery,
                            core::TStringList& AParameters) {
  // The path is resolved first, so a bad record id raises before the executor has been touched.
  const TPathTarget target = PathTarget(ARequest, ABasePath, AReading);
  ApplyRecordId(AExecutor, target.id);
  RestTemplateParameters(ARequest, target.table, false, AParameters);
  // The executor gets the address of the caller's list, so the list must stay alive until the
  // pointer is set back to null.
  AExecutor.SetTemplateParameters(&AParameters);
  AExecutor.SetData(AQuery);
  return target;
}

// The feedback of a writing verb's failure, checked from the most
// particular error class to the least.
void SetOperationFailure(entity::IKOFeedback& AFeedback, const std::exception& e) {
  using namespace structsql;
  // Passed on by every branch but the last: an exception of none of the listed classes is answered
  // with the fixed text "wrong format" in place of its own message. A path with a bad record id
  // arrives here as InvalidSQLQueryNotValidEntityId and so becomes a warning for a writing verb.
  const std::string message = e.what();
  if (dynamic_cast<const StructuredSQLEntityDeleteNotPermittedException*>(&e))
    SetRestFeedback(AFeedback, CVO_error, "Delete operation failed", message);
  else if (dynamic_cast<const InvalidSQLQueryEntityNotFound*>(&e) ||
           dynamic_cast<const InvalidSQLQueryNotValidEntityId*>(&e))
    SetRestFeedback(AFeedback, CVO_warning, "Update operation has a warning", message);
  else if (dynamic_cast<const StructuredSQLEntityNotValidRecordToUpdate*>(&e) ||
           dynamic_cast<const StructuredSQLEntityPersistException*>(&e) ||
           dynamic_cast<const InvalidSQLQueryEntityNotUpToDate*>(&e))
    SetRestFeedback(AFeedback, CVO_error, "Update operation failed", message);
  else if (dynamic_cast<const InvalidSQLQueryWrongFormat*>(&e))
    SetRestFeedback(AFeedback, CVO_error, "Wrong format", message);
  else
    SetRestFeedback(AFeedback, CVO_error, "Update operation failed", "wrong format");
}

}  // namespace

IWebRequestValidatorRef TKovRestSQLController::getIndexValidator() {
  return std::make_shared<TConsolidatedWebRequestValidator>(
      AIRunnableQueries{GetRestParamsValidator({}),
                        GetRequestBodyValidator(ptJson, prOptional, "sqlquery.json", "")});
}
// No name is passed, so the class name is used and the refusal reads "TKovRestSQLController does
// not support insert".
IWebRequestValidatorRef TKovRestSQLController::getInsertValidator() {
  return getfailvalidator<TKovRestSQLController>("insert");
}
IWebRequestValidatorRef TKovRestSQLController::getDeleteValidator() {
  return getfailvalidator<TKovRestSQLController>("delete");
}
IWebRequestValidatorRef TKovRestSQLController::getUpdateValidator() {
  return getfailvalidator<TKovRestSQLController>("update");
}

void TKovRestSQLController::Index() {
  const std::string query = RestClientQuery(*FRequest);
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  std::string output;
  entity::TJsonWriteFacts outputFacts;
  structsql::TStructuredSQLJSONExecutor& executor = *FEngine.executor;
  // Declared outside the try block so that it still exists when the catch handler takes the
  // executor's pointer back; inside the block it would be destroyed before the handler runs.
  core::TStringList parameters;
  try {
    const TPathTarget target =
        PrepareExecutor(executor, *FRequest, FBasePath, true, query, parameters);
    if (target.metadata)
      executor.ExecuteMetadata();
    else
      executor.ExecuteSelect();
    // The answer is judged on its value and written once: the envelope
    // takes the text as written rather than reading it again.
    const core::Json* answer = executor.GetOutputValue();
    // A null pointer means there is no JSON value and ends as a failed retrieval. A JSON null is a
    // value and is answered further down as "record not found".
    if (answer == nullptr)
      throw structsql::InvalidSQLQueryWrongFormat("The query's answer is not JSON");
    output = entity::WriteJsonText(*answer, entity::TJsonTextForm::Plain, &outputFacts);
    executor.SetTemplateParameters(nullptr);
    // A JSON null, or an object whose "values" is null, counts as a missing record. An empty
    // array, alone or under "values", does not: a query that matches no rows is still a success.
    // In both cases the text written above is sent.
    const bool missing = answer->is_null() || (answer->is_object() && answer->contains("values") &&
                                               (*answer)["values"].is_null());
    if (missing)
      SetRestFeedback(*feedback, CVO_warning, "Retrieval operation has a warning",
                      "record not found");
    else
      SetRestFeedback(*feedback, CVO_Ok, "Retrieval operation is successful",
                      "operation successful");
  } catch (const std::exception& e) {
    // The exception may have come before or after the list was attached; setting null fits both.
    executor.SetTemplateParameters(nullptr);
    SetRestFeedback(*feedback, CVO_error, "Retrieval operation failed", e.what());
  }
  WriteRestEnvelope(*FResponse, output, outputFacts, *feedback);
}

void TKovRestSQLController::ExecuteOperation(structsql::TStructuredSQLUpdaterBase& AExecutor) {
  const std::string query = RestClientQuery(*FRequest);
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  std::string output;
  structsql::TStructuredSQLJSONExecutor& executor = *FEngine.executor;
  core::TStringList parameters;
  try {
    // With reading set to false the path cannot select metadata, so the returned target holds
    // nothing this method needs and is dropped.
    PrepareExecutor(executor, *FRequest, FBasePath, false, query, parameters);
    executor.ExecuteUpdate(AExecutor);
    output = executor.GetOutput();
    executor.SetTemplateParameters(nullptr);
    // The same wording answers an insert, a delete and an update.
    SetRestFeedback(*feedback, CVO_Ok, "Update operation is successful", "operation successful");
  } catch (const std::exception& e) {
    executor.SetTemplateParameters(nullptr);
    SetOperationFailure(*feedback, e);
  }
  WriteRestEnvelope(*FResponse, output, *feedback);
}

// The definition is read in the initializer list, so an error there leaves the constructor and no
// factory with partial settings can exist.
TKovRestSQLControllerFactory::TKovRestSQLControllerFactory(const std::string& AEntryPointDefinition,
                                                           bool AMandatoryVersionCheck)
    : FDefinition(ReadRestEntryDefinition(AEntryPointDefinition)),
      FMandatoryVersionCheck(AMandatoryVersionCheck) {}

void TKovRestSQLControllerFactory::ConfigureExecutor(
    structsql::TStructuredSQLExecutorBase& AExecutor) const {
  // The cast yields null when the factory's instance is not a TQ3Database, and the executor is
  // then given null.
  AExecutor.SetDB(dynamic_cast<database::TQ3Database*>(sql::TDbConFactory::getInstance()));
  AExecutor.SetPreprocessors(FDefinition.FPreprocessorTypes);
  AExecutor.SetMergers(FDefinition.FMergerTypes);
  // This is the entry point's own query; the client's arrives later through SetData.
  AExecutor.SetMergeData(FDefinition.FQuery);
  AExecutor.SetLinkDiscoverStrategyTypes(FDefinition.FLinkDiscoverStrategyTypes);
  AExecutor.SetOutputAliasStrategyType(FDefinition.FAliasStrategyType);
  AExecutor.SetDataFormat(FDefinition.FDataFormat);
  AExecutor.SetAllowNullValues(FDefinition.FAllowJSONNullValues);
  AExecutor.SetOutputMetadata(FDefinition.FOutputMetadata);
  AExecutor.SetTemplateFormat(FDefinition.FTemplateFormat);
}

std::unique_ptr<TKovRestFulController> TKovRestSQLControllerFactory::CreateController(
    const std::string& ABasePath) {
  auto controller = std::make_unique<TKovRestSQLController>();
  TRestSQLEngine engine;
  engine.executor = std::make_unique<structsql::TStructuredSQLJSONExecutor>();
  // The mandatory version check is a setting of the updater alone; the inserter and deleter take
  // no such argument.
  engine.updater = std::make_unique<structsql::TStructuredSQLUpdater>(FMandatoryVersionCheck);
  engine.inserter = std::make_unique<structsql::TStructuredSQLInserter>();
  engine.deleter = std::make_unique<structsql::TStructuredSQLDeleter>();
  ConfigureExecutor(*engine.executor);
  // Borrowed pointers that let one loop apply the shared settings; the engine keeps ownership.
  structsql::TStructuredSQLUpdaterBase* writers[] = {engine.updater.get(), engine.inserter.get(),
                                                     engine.deleter.get()};
  for (structsql::TStructuredSQLUpdaterBase* writer : writers) {
    writer->SetExecuteInTransaction(FDefinition.FExecuteInTransaction);
    writer->SetBatchSize(FDefinition.FBatchSize);
    writer->SetWriteChangesSetting(FDefinition.FWriteChangesSetting);
  }
  // The exception handling goes to the updater and not to the other two writers.
  for (const auto& [operation, handling] : FDefinition.FExceptionHandling)
    engine.updater->SetExceptionHandling(operation, handling);
  // The verbs dereference the engine's pointers without testing them, so the engine has to be
  // handed over before the controller is used.
  controller->SetEngine(std::move(engine), ABasePath);
  return controller;
}

}  // namespace kov::dispatch
