#pragma once

#include <memory>
#include <string>

#include "core/text/string_list.h"
#include "dispatch/rest/rest_fields.h"
#include "dispatch/rest/restful_controller.h"
#include "entity/command/feedback.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TQ3Database;
}

// The REST controller of the entities of one table (a three-letter table
// code): reads one entity by id or a list, creates one from JSON, changes
// one from JSON and deletes one, always through the entity framework's
// repository commands, and answers each verb with the envelope
// {"result", "feedback", "prompt"}. Feature controllers derive from it, set
// the table code and fill in the hooks (security condition, the checks
// before a change, the steps around an insert).
namespace kov::dispatch {

// Who asks CheckPostable: an insert or an update.
enum EPostingfrom { pfInsert, pfUpdate };

// Not thread-safe: a controller serves one request on that request's thread,
// whose current database session and prompt handler it uses.
class TKovRestFulControllerEntity : public TKovRestFulController {
 public:
  explicit TKovRestFulControllerEntity(std::string ATableName);

  static std::string ClassName() { return "TKovRestFulControllerEntity"; }
  // "kov_http_method", "sortOrder", "sortField" and "id", optional texts.
  static IWebRequestValidatorRef getIndexValidator();

  bool RequiresSession() const override { return true; }
  // Loads the answers the client gives to earlier prompts (content field
  // "prompt") into the thread's emptied prompt handler.
  void DoBeforeAction() override;
  void Index() override;
  void Insert() override;
  void Delete() override;
  void Update() override;

  // The hooks; on refusal Error says why.
  virtual bool CheckUpdatable(entity::IKovaniTableEntity& ATableEntity, std::string& Error);
  virtual bool CheckDeleteable(entity::IKovaniTableEntity& ATableEntity, std::string& Error);
  virtual bool CheckPostable(entity::IKovaniTableEntity& ATableEntity, std::string& Error,
                             EPostingfrom APostingFrom);
  virtual void BeforeInsert(entity::IKovaniTableEntity& ATableEntity);
  virtual void AfterInsert(entity::IKovaniTableEntity& ATableEntity,
                           const entity::IKOFeedbackRef& AFeedback);
  // The condition a read must satisfy, given the request's condition.
  virtual std::string GetSecuredEntityCondition(const std::string& ACondition);
  virtual void IndexSingleEntity(const std::string& ACondition, const core::TStringList& AFields,
                                 const core::TStringList& ACalcFields);
  virtual void IndexMultipleEntities(const std::string& ACondition,
                                     const core::TStringList* ASortFields, bool ASortAscending,
                                     const core::TStringList& AFields,
                                     const core::TStringList& ACalcFields,
                                     bool AAddAllLinkedDescrFields);

  const std::string& TableName() const { return fTableName; }

 protected:
  // The table's entities that satisfy the condition, never the row with id
  // 0. Every name in the lists must be a field of the table (raises
  // otherwise), so that a client's text never reaches the SQL built.
  std::shared_ptr<entity::IKovaniEntityCollection> LoadEntities(
      const std::string& ACondition, entity::IKOFeedbackRef& AFeedback,
      const core::TStringList* ASortFields, bool ASortAscending, const core::TStringList* AFields,
      const core::TStringList* ACalcFields);
  // The same, sorted by the request's "sortField" ("sortOrder" "Desc" for
  // descending).
  std::shared_ptr<entity::IKovaniEntityCollection> LoadEntities(
      const std::string& ACondition, entity::IKOFeedbackRef& AFeedback,
      const core::TStringList* AFields, const core::TStringList* ACalcFields);
  // The first entity of the list, or null.
  entity::IKovaniEntityRef LoadSingleEntity(const std::string& ACondition,
                                            entity::IKOFeedbackRef& AFeedback,
                                            const core::TStringList* AFields,
                                            const core::TStringList* ACalcFields);
  entity::IKOFeedbackRef InsertEntity(const std::shared_ptr<entity::IKovaniTableEntity>& AEntity,
                                      bool ACommitChanges);
  // Never commits: the save's own transaction stands.
  entity::IKOFeedbackRef UpdateEntity(const std::shared_ptr<entity::IKovaniTableEntity>& AEntity,
                                      bool ACommitChanges);
  // Asks CheckDeleteable first.
  entity::IKOFeedbackRef DeleteEntity(const std::shared_ptr<entity::IKovaniTableEntity>& AEntity,
                                      bool ACommitChanges);
  // Asks CheckDeleteable of each entity; a refused one is not deleted and
  // its reason joins the feedback.
  entity::IKOFeedbackRef DeleteEntities(
      const std::shared_ptr<entity::IKovaniEntityCollection>& AEntityList, bool ACommitChanges);
  // False without a current database session.
  bool HasFunctionalAccess(const std::string& AFunction, const std::string& AValue) const;
  // The calling thread's database session, possibly null.
  static database::TQ3Database* Db();

  // Writes the envelope of the result, the feedback and the thread's
  // prompts.
  void WriteEnvelope(const std::string& AResult, entity::IKOFeedback& AFeedback);
  // False when the body carries the table's change count and it is not the
  // stored entity's: the client changed a version another request has
  // replaced since, and storing it would undo that change.
  bool SameVersion(entity::IKovaniTableEntity& AStored, const std::string& ABody) const;
  // A field of the request: content fields first, then query fields.
  std::string RequestField(const std::string& AName) const;

 private:
  std::string fTableName;
};

// A feedback of severity CVO_error with one message titled "Error".
entity::IKOFeedbackRef GetFeedbackForError(const std::string& Error);

// The confirmation and error channel that a controller gives to an entity
// action: a confirmation is a yes/no prompt travelling to the client and
// back with the request repeated.
// Not thread-safe: lives with the action on the request thread.
class TActionMsgHandler {
 public:
  TActionMsgHandler(entity::IKOFeedbackRef AFeedback, std::string ACode)
      : FFeedback(std::move(AFeedback)), FCode(std::move(ACode)) {}
  // True only for the answer "yes"; another answer fails the feedback, no
  // answer yet sets it to CVO_prompt.
  bool HandleConfirmationMessage(const std::string& Title, const std::string& Body);
  void HandleErrorMessage(const std::string& Title, const std::string& Body);

 private:
  entity::IKOFeedbackRef FFeedback;
  std::string FCode;
};

}  // namespace kov::dispatch
