/*
 * Decides, before a save or delete command runs, whether the session's user may change the
 * notebook or node it carries. Both checks weigh the requested entity and, for an id above 0, the
 * stored row as well. A refusal puts its text in the command's feedback and returns CVO_error.
 * Without a session there is no user to judge, so the rights are not looked at.
 */
#include "entity/feature/notebook_validators.h"

#include <algorithm>
#include <vector>

#include "core/text/string_utils.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/shared_notebook.h"

namespace kov::entity {

namespace {

bool Has(database::TQ3Database& session, const char* key, const char* value) {
  return session.HasRequiredFunctionalAccess(key, value, -1, false);
}

// The message, as title and description, in the command's feedback.
CModelValidationOutcome Refuse(const IKOCommandRef& command, const std::string& text) {
  // The refusal stands without a command or feedback; only the message is lost.
  if (command)
    if (IKOFeedbackRef feedback = command->getCommandFeedback())
      feedback->addMessage(CVO_error, text, text, false, 0, "");
  return CVO_error;
}

bool IsShared(int32_t publishedTo) {
  return publishedTo == pToResources || publishedTo == pToUsers;
}

}  // namespace

CModelValidationOutcome TNotebookFieldsCheck::validate(const IKovaniEntityRef& model,
                                                       const IKOCommandRef& ACommand, CModelPhase,
                                                       const IModelBatchValidationEnablerRef&) {
  std::shared_ptr<TSharedNoteBook> notebook = TSharedNoteBook::GetNoteBook(model);
  if (!notebook)
    return Refuse(ACommand, "Trying to validate a notebook that is nil or not a notebook");
  if (notebook->Code() == kPlanningInbox) return CVO_Ok;
  if (core::Trim(notebook->Descr()).empty())
    return Refuse(ACommand, "Notebook name cannot be empty");
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return CVO_Ok;
  const int32_t me = session->GetResID();
  std::shared_ptr<TSharedNoteBook> existing;
  if (notebook->getId() > 0)
    existing = TSharedNoteBook::GetNoteBook(TTableEntity::findTableEntity("NTB", notebook->getId()));
  // Someone who is not the owner is dealt with here, before the functional rights are asked, so
  // leaving a share needs none of them. With stored resources 5 and 8, resource 8 may save the
  // list with 5 alone. A request that also changes the owner goes on and is refused by the
  // stored-row rules below.
  if (existing && existing->PublishedTo() == pToResources && me != existing->Owner() &&
      notebook->Owner() == existing->Owner()) {
    // A resource the notebook is shared with may only take itself off the
    // list; deleting the notebook is not leaving it.
    const bool leaving = ACommand && ACommand->getCommandType() == CT_REP_SaveToRepository &&
                         notebook->OnlyLeavesShareOf(*existing, me);
    return leaving ? CVO_Ok : Refuse(ACommand, kNoNotebookRight);
  }
  // From here on the rules do not return early, so each broken one adds its message; none sets the
  // outcome back to CVO_Ok.
  CModelValidationOutcome outcome = CVO_Ok;
  if (!Has(*session, "notebooks", "Edit"))
    outcome = Refuse(ACommand, "You do not have the required functional access to edit/delete Notebooks");
  const int32_t published = notebook->PublishedTo();
  if (IsShared(published) &&
      (!Has(*session, "notebooksAdmin", "Shared") || (existing && existing->Owner() != me)))
    outcome = Refuse(ACommand, kNoNotebookRight);
  if (published == pGlobal && !Has(*session, "notebooksAdmin", "Public"))
    outcome = Refuse(ACommand, kNoNotebookRight);
  // These rules look at what the notebook was. Its owner may take a public notebook back to
  // private without the Public right, whereas keeping it public asks for that right above.
  if (existing) {
    const int32_t stored = existing->PublishedTo();
    if ((stored == pPrivate || IsShared(stored)) && existing->Owner() != me)
      outcome = Refuse(ACommand, kNoNotebookRight);
    if (stored == pGlobal && existing->Owner() != me && !Has(*session, "notebooksAdmin", "Public"))
      outcome = Refuse(ACommand, kNoNotebookRight);
  }
  return outcome;
}

CModelValidationOutcome TNotebookNodeCheck::validate(const IKovaniEntityRef& model,
                                                     const IKOCommandRef& ACommand, CModelPhase,
                                                     const IModelBatchValidationEnablerRef&) {
  std::shared_ptr<TNotebookNode> node = TNotebookNode::GetNoteBookNode(model);
  if (!node)
    return Refuse(ACommand, "Trying to validate a notebook that is nil or not a notebook node");
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return CVO_Ok;
  const int32_t id = node->getId();
  if (id >= 1 && id <= kLastSectionNode)
    return Refuse(ACommand, "You do not have access rights to edit/delete this node");
  const int32_t me = session->GetResID();
  // The request may say anything about the node; the stored row says whose
  // it is, so both must pass.
  std::vector<std::shared_ptr<TNotebookNode>> versions{node};
  if (id > 0) versions.push_back(TNotebookNode::GetNoteBookNode(TTableEntity::findTableEntity("NTN", id)));
  for (const std::shared_ptr<TNotebookNode>& version : versions) {
    // The row may be gone or not be a node; then the request alone decides.
    if (!version) continue;
    const int32_t published = version->PublishedTo();
    const bool owner = version->ResId() == me;
    bool allowed = true;
    // Ownership is enough for a shared node but not for a public one, which asks for the Public
    // right even from its owner. Any other publication value is treated as private. If a request
    // calls a stored public node private, its owner passes the first round and still needs that
    // right in the second.
    if (IsShared(published))
      allowed = owner || Has(*session, "notebooksAdmin", "Shared");
    else if (published == pGlobal)
      allowed = Has(*session, "notebooksAdmin", "Public");
    else
      allowed = owner;
    if (!allowed)
      return Refuse(ACommand,
                    "You do not have the required functional access to edit/delete this Notebook Node");
  }
  return CVO_Ok;
}

void RegisterNotebookValidators() {
  // Deleting runs the same validators as saving, which is why TNotebookFieldsCheck looks at the
  // command type when a share is left.
  const SCommandTypes types{CT_REP_SaveToRepository, CT_REP_DeleteFromRepository};
  GetValidationRegistry()->registerValidator(std::make_shared<TNotebookFieldsCheck>(),
                                             CMP_PreCommandRun, "TSharedNoteBook", types, 0,
                                             std::string(kNotebookValidatorsRegistrar));
  GetValidationRegistry()->registerValidator(std::make_shared<TNotebookNodeCheck>(),
                                             CMP_PreCommandRun, "TNoteBookNode", types, 0,
                                             std::string(kNotebookValidatorsRegistrar));
}

// Takes out both at once, as they were registered under the same registrar.
void UnregisterNotebookValidators() {
  GetValidationRegistry()->UnregisterAllValidatorsFromGUID(kNotebookValidatorsRegistrar);
}

}  // namespace kov::entity
