/*
 * Serves read, insert, update and delete for one table, given by name, through the entity layer's
 * load, save and delete commands. DoBeforeAction loads the client's prompt answers first, so that
 * checks run later can find them. Reads narrow down to the longer LoadEntities, which validates
 * field names before it builds the load. Writes pass the Check methods, which lead back to
 * CheckUpdatable unless a derived class overrides them. Outcomes travel as feedback objects, which
 * WriteEnvelope combines with the result and the open prompts.
 */
#include "dispatch/rest/restful_controller_entity.h"

#include <array>
#include <charconv>
#include <functional>
#include <mutex>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/params/param_validators.h"
#include "entity/command/prompt.h"
#include "entity/command/repository_commands.h"
#include "entity/impl/table_entity.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_factories.h"
#include "platform/exception.h"

namespace kov::dispatch {

namespace {

// The whole text as an integer; -1 when absent or not an integer.
int32_t IdValue(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // The parse must use up the whole text: "12" gives 12, while "12a", " 12", "+5" and
  // "99999999999" (too large for 32 bits) give -1. "0" and "-4" come back as they are, so callers
  // test for an id below 1, not for -1.
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return -1;
  return value;
}

// {"fields": [names]} as a list of names; anything else an empty list.
void NamesFromJson(const std::string& text, core::TStringList& names) {
  if (text.empty()) return;
  // Exceptions are switched off; malformed text gives a discarded value, which is not an object
  // and so ends at the next test with the list untouched.
  const core::Json json = core::Json::parse(text, nullptr, false);
  if (!json.is_object()) return;
  const auto list = json.find("fields");
  if (list == json.end() || !list->is_array()) return;
  // A name that is not a string is kept as its JSON text: {"fields": ["A", 5]} adds "A" and "5".
  // It then meets the same table field check as the others.
  for (const core::Json& name : *list) names.Add(name.is_string() ? name.get<std::string>()
                                                                  : name.dump());
}

// Whether the body is an object with a member that is a field of the
// table (the entity reads only those; a wrapped {"<T>": {...}} holds none).
bool NamesTableField(const std::string& table, const std::string& body) {
  // Read as the entity reads it.
  core::Json json;
  if (!entity::TryParseLenientJson(body, json) || !json.is_object()) return false;
  // One known field is enough; members the table does not have do not cause a refusal by
  // themselves.
  for (const auto& member : json.items())
    if (entity::GetFieldInfo(table, member.key()) != nullptr) return true;
  return false;
}

constexpr const char* kStaleVersion = "entity version is not up to date";

// The lock of one row's change: the version a change was read with is
// compared and the row stored under it, so two requests that read the
// same version cannot both store (the later one would undo the earlier,
// both told it succeeded). Rows share a few locks by their hash.
std::mutex& RowChangeLock(const std::string& table, int32_t id) {
  // The static array is created once and shared by the threads of this process; it does not hold
  // back another process. The key "BKG/12" hashes to the same slot each time, while two different
  // rows may share a slot and then merely wait for each other. For that reason a thread must not
  // take a second row's lock while holding one: both could be the same non-recursive mutex.
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(table + "/" + std::to_string(id)) % locks.size()];
}

}  // namespace

bool TKovRestFulControllerEntity::SameVersion(entity::IKovaniTableEntity& AStored,
                                              const std::string& ABody) const {
  const std::string column = fTableName + "_CHANGE_COUNT";
  const core::Json body = core::Json::parse(ABody, nullptr, false);
  // A body without an object or without the version column passes: the check applies to clients
  // that send the version they read.
  if (!body.is_object()) return true;
  const auto sent = body.find(column);
  if (sent == body.end() || !AStored.AttributeExists(column)) return true;
  const core::Variant stored = AStored.getAttributeValue(column);
  // The version must be sent as a JSON integer. With 7 stored, 7 matches, while 6, "7" and 7.0
  // count as stale, and so does any version sent when the stored one is null.
  return sent->is_number_integer() && !stored.IsNull() &&
         sent->get<int64_t>() == stored.AsInteger();
}

TKovRestFulControllerEntity::TKovRestFulControllerEntity(std::string ATableName)
    : fTableName(std::move(ATableName)) {}

IWebRequestValidatorRef TKovRestFulControllerEntity::getIndexValidator() {
  return GetRestParamsValidator({PRM("kov_http_method", ppQuery, ptString, prOptional),
                                 PRM("sortOrder", ppContent, ptString, prOptional),
                                 PRM("sortField", ppContent, ptString, prOptional),
                                 PRM("id", ppContent, ptString, prOptional)});
}

std::string TKovRestFulControllerEntity::RequestField(const std::string& AName) const {
  // Presence decides, not the value: an empty "id" in the content hides an "id" of 5 in the query.
  if (HasField(FRequest->GetContentFields(), AName))
    return FieldValue(FRequest->GetContentFields(), AName);
  return FieldValue(FRequest->GetQueryFields(), AName);
}

void TKovRestFulControllerEntity::DoBeforeAction() {
  entity::IKOPromptHandlerRef prompts = entity::GetPromptHandler();
  // Earlier prompts are cleared before this request's answers are loaded; the other way round the
  // answers would be lost. An override that does not call this method leaves the checks without
  // the client's answers.
  prompts->clearPrompts();
  prompts->setJson(RequestField("prompt"));
}

void TKovRestFulControllerEntity::WriteEnvelope(const std::string& AResult,
                                                entity::IKOFeedback& AFeedback) {
  // The prompts are read at this moment, so the envelope must be written after the checks that may
  // ask a question.
  FResponse->WriteString(entity::FormatEntityResponse(AResult, AFeedback.getJson(),
                                                      entity::GetPromptHandler()->getJson()));
}

void TKovRestFulControllerEntity::Index() {
  // An id that is absent, not a number or below 1 turns the request into a list of the table.
  const int32_t id = IdValue(RequestField("id"));
  core::TStringList fields, calcFields;
  NamesFromJson(RequestField("fields"), fields);
  NamesFromJson(RequestField("calcfields"), calcFields);
  if (id >= 1) {
    // For table BKG and id 12 the condition is "BKG_ID = _PRM(12, i)". The number is printed from
    // the parsed integer, so none of the client's text enters the SQL.
    IndexSingleEntity(fTableName + "_ID = _PRM(" + std::to_string(id) + ", i)", fields,
                      calcFields);
  } else {
    IndexMultipleEntities("", nullptr, true, fields, calcFields, false);
  }
}

void TKovRestFulControllerEntity::IndexSingleEntity(const std::string& ACondition,
                                                    const core::TStringList& AFields,
                                                    const core::TStringList& ACalcFields) {
  entity::IKOFeedbackRef feedback;
  // The condition goes through GetSecuredEntityCondition, so a restriction added by a derived
  // class holds for a read by id as well as for a list.
  const entity::IKovaniEntityRef found =
      LoadSingleEntity(GetSecuredEntityCondition(ACondition), feedback, &AFields, &ACalcFields);
  // An entity that was not found is answered as "{}" together with the load's own feedback; no
  // error is added here.
  const std::string result = found ? entity::EntityToJSON(found, ACalcFields) : "{}";
  WriteEnvelope(result, *feedback);
}

void TKovRestFulControllerEntity::IndexMultipleEntities(
    const std::string& ACondition, const core::TStringList* ASortFields, bool ASortAscending,
    const core::TStringList& AFields, const core::TStringList& ACalcFields,
    bool AAddAllLinkedDescrFields) {
  entity::IKOFeedbackRef feedback;
  const auto list = LoadEntities(GetSecuredEntityCondition(ACondition), feedback, ASortFields,
                                 ASortAscending, &AFields, &ACalcFields);
  const std::string result =
      list ? entity::WriteJsonText(entity::EntityListToJSONObject(list, false, &ACalcFields,
                                                                  AAddAllLinkedDescrFields),
                                   entity::TJsonTextForm::HtmlEscaped)
           : "[]";
  WriteEnvelope(result, *feedback);
}

std::shared_ptr<entity::IKovaniEntityCollection> TKovRestFulControllerEntity::LoadEntities(
    const std::string& ACondition, entity::IKOFeedbackRef& AFeedback,
    const core::TStringList* ASortFields, bool ASortAscending, const core::TStringList* AFields,
    const core::TStringList* ACalcFields) {
  // The client names these; only the table's own fields reach the SQL.
  if (ASortFields) RequireSortFields(fTableName, *ASortFields);
  // A null list means the caller asked for no particular fields, and both the check and the
  // setting below are skipped.
  if (AFields) RequireTableFields(fTableName, *AFields);
  if (ACalcFields) RequireTableFields(fTableName, *ACalcFields);
  std::shared_ptr<entity::IKovaniEntityCollection> list = entity::TEntityList::getEmptyCollection();
  // The command works on the same collection that is returned, so the list has its entities once
  // execute has run.
  auto load = std::make_shared<entity::TCmdLoadFromRepository>(list);
  load->setTargetEntityTable(fTableName);
  // Without sort fields the direction is not passed on either, so ASortAscending has no effect
  // then.
  if (ASortFields) {
    load->setSortOrder(ASortAscending ? core::q3oAsc : core::q3oDesc);
    load->setSortFields(*ASortFields);
  }
  if (AFields) load->setTableFields(*AFields);
  if (ACalcFields) load->setCalcFields(*ACalcFields);
  // Leaves the row with id 0 out of the load, whatever condition the caller gives.
  load->addSqlCondition(fTableName + "_ID != _PRM(0, i)");
  if (!ACondition.empty()) load->addSqlCondition(ACondition);
  AFeedback = load->execute(false, true);
  return list;
}

std::shared_ptr<entity::IKovaniEntityCollection> TKovRestFulControllerEntity::LoadEntities(
    const std::string& ACondition, entity::IKOFeedbackRef& AFeedback,
    const core::TStringList* AFields, const core::TStringList* ACalcFields) {
  core::TStringList sort;
  const std::string sortField = FieldValue(FRequest->GetQueryFields(), "sortField");
  // An absent field sorts by nothing; a named one must be the table's.
  if (!sortField.empty()) sort.Add(sortField);
  // Only the exact text "Desc" sorts downwards; "desc", "DESC" or no field at all sorts upwards.
  const bool ascending = FieldValue(FRequest->GetQueryFields(), "sortOrder") != "Desc";
  return LoadEntities(ACondition, AFeedback, sort.Count() > 0 ? &sort : nullptr, ascending,
                      AFields, ACalcFields);
}

entity::IKovaniEntityRef TKovRestFulControllerEntity::LoadSingleEntity(
    const std::string& ACondition, entity::IKOFeedbackRef& AFeedback,
    const core::TStringList* AFields, const core::TStringList* ACalcFields) {
  // No sorting is asked for, so the condition should match one row at most; with several,
  // whichever comes first is returned.
  const auto list = LoadEntities(ACondition, AFeedback, nullptr, true, AFields, ACalcFields);
  // The feedback has already been set by the load, so a caller that gets null can still answer
  // with it.
  if (!list || list->getCount() == 0) return nullptr;
  return list->getItem(0);
}

entity::IKOFeedbackRef TKovRestFulControllerEntity::InsertEntity(
    const std::shared_ptr<entity::IKovaniTableEntity>& AEntity, bool ACommitChanges) {
  return std::make_shared<entity::TCmdTableEntitySaveToRepository>(AEntity)->execute(
      ACommitChanges, true);
}

entity::IKOFeedbackRef TKovRestFulControllerEntity::UpdateEntity(
    const std::shared_ptr<entity::IKovaniTableEntity>& AEntity, bool) {
  // The same save command as for an insert. What differs is the entity: Insert gives it the id -1,
  // while Update passes the stored row under its own id.
  return std::make_shared<entity::TCmdTableEntitySaveToRepository>(AEntity)->execute(false, true);
}

entity::IKOFeedbackRef TKovRestFulControllerEntity::DeleteEntity(
    const std::shared_ptr<entity::IKovaniTableEntity>& AEntity, bool ACommitChanges) {
  std::string error;
  // A refusal returns before the delete command is built, so nothing has been changed by then.
  if (!CheckDeleteable(*AEntity, error)) return GetFeedbackForError(error);
  return std::make_shared<entity::TCmdTableEntityDeleteFromRepository>(AEntity)->execute(
      ACommitChanges, true);
}

entity::IKOFeedbackRef TKovRestFulControllerEntity::DeleteEntities(
    const std::shared_ptr<entity::IKovaniEntityCollection>& AEntityList, bool ACommitChanges) {
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  // An empty list, or one holding no table entities, returns with this status.
  feedback->setStatus(entity::CVO_not_executed_yet);
  // A refused entity does not stop the loop: its messages are merged and the entities after it are
  // still tried.
  for (int32_t i = 0; i < AEntityList->getCount(); ++i) {
    auto item = std::dynamic_pointer_cast<entity::IKovaniTableEntity>(AEntityList->getItem(i));
    if (!item) continue;
    // The same check as a single delete: a list is no way around it.
    feedback->mergeMessages(DeleteEntity(item, ACommitChanges));
  }
  return feedback;
}

void TKovRestFulControllerEntity::Insert() {
  const std::string body = RequestField("body");
  std::shared_ptr<entity::IKovaniTableEntity> created = entity::getNewEntityFromTable(fTableName);
  created->setJson(body);
  // Set after the body is read, so an id the client sent is overwritten: a body with BKG_ID 12
  // becomes a new entity and does not store over row 12.
  created->setAttributeValue(fTableName + "_ID", core::Variant(int32_t{-1}), false);
  // Runs before the check, so values filled in by a derived class are checked along with the
  // client's.
  BeforeInsert(*created);
  std::string error;
  // A refused insert sends the client's body back unchanged; after the save command has run, the
  // result is rebuilt from the entity instead.
  std::string result = body;
  entity::IKOFeedbackRef feedback;
  if (!CheckPostable(*created, error, pfInsert)) {
    feedback = GetFeedbackForError(error);
  } else {
    feedback = InsertEntity(created, true);
    result = entity::EntityToJSON(created, true);
  }
  // Any outcome other than CVO_error runs the hook, a warning included, so an override that needs
  // a clean success must look at the feedback itself.
  if (feedback->getOutcome() != entity::CVO_error) AfterInsert(*created, feedback);
  WriteEnvelope(result, *feedback);
}

void TKovRestFulControllerEntity::Update() {
  const int32_t id = IdValue(RequestField("id"));
  // Without a usable id the reply is an empty text, not an envelope, and no lock is taken.
  if (id < 1) {
    FResponse->WriteString("");
    return;
  }
  const std::string body = RequestField("body");
  // Taken before the row is read. If the read came first, another request could store between the
  // read and the lock, and the version compared would already be old. An exception releases the
  // lock through the destructor.
  std::unique_lock<std::mutex> rowLock(RowChangeLock(fTableName, id));
  std::shared_ptr<entity::IKovaniTableEntity> stored =
      entity::TTableEntity::findTableEntity(fTableName, id);
  std::string error;
  entity::IKOFeedbackRef feedback;
  // These checks look at the row as stored, so they must come before setJson. Afterwards the
  // version would be compared with the one the body itself had just written.
  if (!CheckUpdatable(*stored, error)) {
    feedback = GetFeedbackForError(error);
  } else if (!SameVersion(*stored, body)) {
    feedback = GetFeedbackForError(kStaleVersion);
  } else if (!NamesTableField(fTableName, body)) {
    // Nothing of it would be stored, yet the save would succeed: the
    // client would be told its change was kept.
    feedback = GetFeedbackForError("The body names no field of the table " + fTableName);
  } else {
    // Changes the entity in memory; nothing is stored until UpdateEntity runs.
    stored->setJson(body);
    // The request's id names the row that was checked; a body naming
    // another would store over a row no check was asked of.
    if (stored->getId() != id) {
      // A request for id 12 whose body carries BKG_ID 15 ends here, and neither row is stored.
      feedback = GetFeedbackForError("The body names " + fTableName + "_ID " +
                                     std::to_string(stored->getId()) + ", not the entity " +
                                     std::to_string(id) + " being changed");
    } else if (!CheckPostable(*stored, error, pfUpdate)) {
      // The entity as the body leaves it is what would be stored: the same
      // posting check as an insert's, so no change stores what an insert
      // could not.
      feedback = GetFeedbackForError(error);
    } else {
      feedback = UpdateEntity(stored, false);
    }
  }
  // The lock covers the read, the checks and the save; writing the reply needs no protection, so
  // other changes need not wait for it.
  rowLock.unlock();
  // Success returns the client's own body without an envelope, while any other outcome, a warning
  // too, returns an envelope. The entity in that envelope may already hold the body's values
  // although they were not stored.
  if (feedback->getOutcome() == entity::CVO_Ok) {
    FResponse->WriteString(body);
    return;
  }
  WriteEnvelope(entity::EntityToJSON(stored, true), *feedback);
}

void TKovRestFulControllerEntity::Delete() {
  const int32_t id = IdValue(RequestField("id"));
  std::shared_ptr<entity::IKovaniTableEntity> target;
  if (id < 1) {
    // Without an id in the request the body describes the entity, and its own id column says which
    // row is meant.
    target = entity::getNewEntityFromTable(fTableName);
    target->setJson(RequestField("body"));
  } else {
    target = entity::TTableEntity::findTableEntity(fTableName, id);
  }
  // A body naming no stored entity would delete nothing, and the delete
  // would still answer success.
  entity::IKOFeedbackRef feedback =
      target->getId() < 1
          ? GetFeedbackForError("The body names no " + fTableName + "_ID of an entity to delete")
          : DeleteEntity(target, false);
  // The entity object is still held after the delete, so the client receives what was deleted or
  // refused.
  WriteEnvelope(entity::EntityToJSON(target, false), *feedback);
}

// The root of the default checks: an override that returns false also blocks inserts and deletes,
// unless CheckPostable and CheckDeleteable are overridden too. It should fill the error text,
// which becomes the client's message.
bool TKovRestFulControllerEntity::CheckUpdatable(entity::IKovaniTableEntity&, std::string&) {
  return true;
}

bool TKovRestFulControllerEntity::CheckDeleteable(entity::IKovaniTableEntity& ATableEntity,
                                                  std::string& Error) {
  return CheckUpdatable(ATableEntity, Error);
}

// By default an update reaches CheckUpdatable twice, first with the stored row and then with the
// body applied, so an override must accept both states.
bool TKovRestFulControllerEntity::CheckPostable(entity::IKovaniTableEntity& ATableEntity,
                                                std::string& Error, EPostingfrom) {
  return CheckUpdatable(ATableEntity, Error);
}

void TKovRestFulControllerEntity::BeforeInsert(entity::IKovaniTableEntity&) {}

void TKovRestFulControllerEntity::AfterInsert(entity::IKovaniTableEntity&,
                                              const entity::IKOFeedbackRef&) {}

// Returns the condition as given; an override can narrow what Index shows. Update and Delete find
// their row by id without it and depend on the Check methods.
std::string TKovRestFulControllerEntity::GetSecuredEntityCondition(const std::string& ACondition) {
  return ACondition;
}

bool TKovRestFulControllerEntity::HasFunctionalAccess(const std::string& AFunction,
                                                      const std::string& AValue) const {
  database::TQ3Database* db = Db();
  // A thread without a current session has no access, and the null test keeps the call off a null
  // pointer.
  return db != nullptr && db->HasRequiredFunctionalAccess(AFunction, AValue, -1, false);
}

database::TQ3Database* TKovRestFulControllerEntity::Db() { return database::CurrentSession(); }

entity::IKOFeedbackRef GetFeedbackForError(const std::string& Error) {
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  // The status is set along with the message so that callers testing the outcome, such as Insert
  // before its hook, see a failure.
  feedback->setStatus(entity::CVO_error);
  feedback->addMessage(entity::CVO_error, "Error", Error, false, -1, "");
  return feedback;
}

bool TActionMsgHandler::HandleConfirmationMessage(const std::string& Title,
                                                  const std::string& Body) {
  // After an earlier error no question is asked, since the operation cannot go on whatever the
  // answer.
  const entity::CModelValidationOutcome outcome = FFeedback->getOutcome();
  if (outcome == entity::CVO_error || outcome == entity::CVO_internal_error) return false;
  const entity::IKOPromptRef prompt = entity::GetPromptHandler()->AskUser(
      "TActionMsgHandler", Title, Body, "yesno", FCode, 0);
  // A question takes two requests. In the first the prompt is unanswered: the status becomes
  // CVO_prompt, the caller gets false and stops, and the envelope carries the question. The client
  // repeats the request with its answer in "prompt", DoBeforeAction loads it, and the same call
  // now finds it handled.
  if (prompt->Handled()) {
    // Just the exact answer "yes" goes on; any other turns the feedback into an error.
    if (prompt->Answer() == "yes") return true;
    FFeedback->setStatus(entity::CVO_error);
    return false;
  }
  FFeedback->setStatus(entity::CVO_prompt);
  return false;
}

void TActionMsgHandler::HandleErrorMessage(const std::string& Title, const std::string& Body) {
  FFeedback->setStatus(entity::CVO_error);
  FFeedback->addMessage(entity::CVO_error, Title, Body, false, -1, "");
}

}  // namespace kov::dispatch
