/*
 * Runs a change against a target entity, together with attached sub-commands, and takes it back
 * again. A committing run clones the target first; pre-commands, the command's own body and
 * post-commands then follow with validation phases around them, all reporting into one feedback
 * object. If that run fails it calls the same undo a caller can request later, which undoes the
 * sub-commands and then copies the clone back into the target. The command lists and their
 * iterator supply the order, and a separate locked table maps pairs of interface names to command
 * class names.
 */
#include "entity/command/command.h"

#include <algorithm>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "entity/command/validation_registry.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/validation/exception_validation.h"
#include "protocol/protocol_errors.h"
#include "sql/database.h"
#include "sql/db_con_factory.h"

namespace kov::entity {
namespace {

// Pairs beginUpdate with endUpdate on the target of a committing run or
// undo, however it ends.
class TModelUpdateScope {
 public:
  // An inactive scope keeps a null model, so neither end touches the entity. If beginUpdate
  // raises, the scope was never built and its destructor does not run, so endUpdate is not called
  // for an update that did not begin.
  TModelUpdateScope(const IKovaniEntityRef& model, bool active)
      : model_(active ? model : nullptr) {
    if (model_) model_->beginUpdate();
  }
  ~TModelUpdateScope() {
    if (!model_) return;
    // Destructors are noexcept by default, so an exception escaping from here would end the
    // process; the failure is logged instead.
    try {
      model_->endUpdate();
    } catch (const std::exception& e) {
      EntityLogError(std::string("TBaseCommandImplementation: endUpdate failed: ") + e.what());
    }
  }
  TModelUpdateScope(const TModelUpdateScope&) = delete;
  TModelUpdateScope& operator=(const TModelUpdateScope&) = delete;

 private:
  IKovaniEntityRef model_;
};

constexpr const char* kOwnSubCommand = "A command cannot be its own sub-command";

// Marks a command running (or undoing) for a call; a command reached again
// meanwhile, through a sub-command that holds it, is refused at once.
class RunningScope {
 public:
  explicit RunningScope(bool& flag) : flag_(flag) {
    // Tested before it is set: a refused entry raises from the constructor, its destructor never
    // runs, and the outer call's mark stays in place.
    if (flag_) throw EEntityError(kOwnSubCommand);
    flag_ = true;
  }
  ~RunningScope() { flag_ = false; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  bool& flag_;
};

// The worst level among the feedback's top-level messages.
CModelValidationOutcome WorstMessageLevel(IKOFeedback& feedback) {
  // A feedback without messages answers this starting value. The comparison relies on the
  // enumerators being ordered by severity, as do the tests against CVO_warning and CVO_error
  // further down.
  CModelValidationOutcome worst = CVO_not_executed_yet;
  for (int32_t i = 0; i < feedback.getMessageCount(); ++i)
    worst = std::max(worst, feedback.getMessageLevel(i));
  return worst;
}

// The refusals a committing run reports with their own text (security
// handling) rather than as internal errors.
bool IsRefusal(const std::exception& e) {
  // These are the classes that have their own catch clauses in execute; keep the two places in
  // step, or a sub-command's refusal is reported differently from the command's own.
  return dynamic_cast<const ETableSecurityViolation*>(&e) != nullptr ||
         dynamic_cast<const protocol::EMessageTooLarge*>(&e) != nullptr ||
         dynamic_cast<const EBRQNotSpecified*>(&e) != nullptr;
}

struct RCmdIntfEntry {
  std::string FCmdInterface;
  std::string FEntityInterface;
  std::string FImplementingClass;
};

std::mutex& CommandRegistryLock() {
  // A function-local static is built on first use, so registrations made while other units
  // initialise their globals find the lock ready.
  static std::mutex lock;
  return lock;
}
std::vector<RCmdIntfEntry>& CommandRegistry() {
  static std::vector<RCmdIntfEntry> entries;
  return entries;
}

}  // namespace

// ---- TIKOCommandList

TCommandListElement TIKOCommandList::Get(int32_t index) const {
  // Null outside the range is what ends a walk: the iterator asks for the index after the last
  // element, and for index 0 of an empty list.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int32_t TIKOCommandList::Add(TCommandListElement element) {
  items_.push_back(std::move(element));
  return Count() - 1;
}

void TIKOCommandList::Insert(int32_t index, TCommandListElement element) {
  // A position outside the list moves to the nearer end: with 3 elements, 7 appends and -2 inserts
  // at the front.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::move(element));
}

int32_t TIKOCommandList::IndexOf(const core::IInterface* element) const {
  if (element == nullptr) return -1;
  // Elements are compared by address, so a clone of a command is not found in its place.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == element) return static_cast<int32_t>(i);
  return -1;
}

int32_t TIKOCommandList::Remove(const core::IInterface* element) {
  const int32_t index = IndexOf(element);
  if (index >= 0) Delete(index);
  return index;
}

void TIKOCommandList::Delete(int32_t index) {
  // Unlike Get, a bad index raises here; Remove avoids that by deleting only what IndexOf found.
  if (index < 0 || index >= Count())
    throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
}

std::shared_ptr<TIKOCommandList> TIKOCommandList::clone() const {
  auto copy = std::make_shared<TIKOCommandList>();
  // Each command is cloned in turn, so the copy shares no command with the source. A skipped
  // element leaves the copy shorter.
  for (const TCommandListElement& element : items_) {
    if (auto command = std::dynamic_pointer_cast<IKOCommand>(element))
      copy->Add(command->clone());
    else
      EntityLogError("TIKOCommandList.clone: The command list contains a non command interface, skipping");
  }
  return copy;
}

// ---- TOnlineCommandListIterator

TOnlineCommandListIterator::TOnlineCommandListIterator(std::shared_ptr<TIKOCommandList> list)
    : FCommandList(std::move(list)) {
  if (!FCommandList) throw EOperationNotPermitted("Assertion failure");
  resetIterator();
}

void TOnlineCommandListIterator::resetIterator() { FNextCommand = FCommandList->Get(0); }

IKOCommandRef TOnlineCommandListIterator::next() {
  if (!FNextCommand) {
    EntityLogDebug(
        "TBaseCommandImplementation.TOnlineCommandListIterator.next: Next command interface is not "
        "assigned");
    throw EOperationNotPermitted("Next command interface is not assigned");
  }
  auto command = std::dynamic_pointer_cast<IKOCommand>(FNextCommand);
  if (!command) {
    EntityLogDebug(
        "TBaseCommandImplementation.TOnlineCommandListIterator.interfaceToCommand: Unable to cast "
        "to IKOCommand");
    throw EOperationNotPermitted("Unable to cast to IKOCommand");
  }
  // The place is looked up at each step rather than kept as a number, so elements inserted earlier
  // in the list do not upset the walk. The element must still be in the list, and only once: in A,
  // B, A the second A is found at 0 and the walk would go back to B.
  const int32_t index = FCommandList->IndexOf(FNextCommand.get());
  if (index < 0) {
    EntityLogDebug(
        "TBaseCommandImplementation.TOnlineCommandListIterator.next: Next command index out of "
        "bound");
    throw EInvalidOperation("Next command index out of bound");
  }
  // The iterator moves on before the caller gets the command, so removing the returned command
  // from the list does not stop the walk.
  FNextCommand = FCommandList->Get(index + 1);
  return command;
}

// ---- TBaseCommandImplementation

TBaseCommandImplementation::TBaseCommandImplementation(const IKovaniEntityRef& AEntity,
                                                       std::string AClassName)
    : F_Model(AEntity),
      className_(std::move(AClassName)),
      F_Command_Feedback(TBaseFeedback::Create()),
      F_CommandList(std::make_shared<TIKOCommandList>()),
      F_UndoCommandList(std::make_shared<TIKOCommandList>()),
      fAnswerHash(std::make_shared<std::map<std::string, core::Variant>>()) {
  F_Command_Feedback->setStatus(CVO_not_executed_yet);
  F_Command_Feedback->setTitle(getValidatorOutcomeTitle(CVO_not_executed_yet, false));
  // F_Description must be set before the next line, because the status text quotes it.
  SetDescriptionKey("");
  F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(CVO_not_executed_yet));
}

// The target, feedback, sub-commands and undo snapshot are cloned, but the answer map is shared:
// an answer set on one command is seen by the other. Copying enable_shared_from_this passes on no
// ownership, so the copy gets its own when a shared_ptr takes it.
TBaseCommandImplementation::TBaseCommandImplementation(const TBaseCommandImplementation& ACommand)
    : IInterface(ACommand),
      IKOCommand(ACommand),
      std::enable_shared_from_this<TBaseCommandImplementation>(ACommand),
      F_Model(ACommand.F_Model ? ACommand.F_Model->clone(true) : nullptr),
      className_(ACommand.className_),
      F_Author_Res_Id(ACommand.F_Author_Res_Id),
      F_Execution_Date(ACommand.F_Execution_Date),
      F_Command_Feedback(ACommand.F_Command_Feedback->clone()),
      F_Description(ACommand.F_Description),
      F_CommandList(ACommand.F_CommandList->clone()),
      F_UndoCommandList(ACommand.F_UndoCommandList->clone()),
      f_original_entity(ACommand.f_original_entity ? ACommand.f_original_entity->clone(true)
                                                   : nullptr),
      F_PreIndexLimit(ACommand.F_PreIndexLimit),
      F_InputDirty(false),
      fMessagePromptDelegate(ACommand.fMessagePromptDelegate),
      fAnswerHash(ACommand.fAnswerHash) {}

IKOCommandRef TBaseCommandImplementation::clone() {
  // Copies as the base type, so a subclass with its own fields or its own internalExecute has to
  // override this to keep them in the copy.
  return std::make_shared<TBaseCommandImplementation>(*this);
}

int64_t TBaseCommandImplementation::MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void TBaseCommandImplementation::SetDescriptionKey(const std::string& suffix) {
  // For a class name "TMove" the key is IDS_CMD_DSC_TMOVE, and with the undo suffix
  // IDS_CMD_DSC_TMOVE_UNDO. Only the class name is upper-cased; the suffix is used as given.
  F_Description = getTextOrDefault("IDS_CMD_DSC_" + core::UpperAscii(className_) + suffix);
}

void TBaseCommandImplementation::ResetDescription() { SetDescriptionKey(""); }

std::string TBaseCommandImplementation::getCommandExecutionStatusDescription(
    CModelValidationOutcome outcome) const {
  return getTextOrDefault("IDS_CMD_PREFIX") + "\"" + F_Description + "\" " +
         getValidatorOutcomeDescription(outcome);
}

std::string TBaseCommandImplementation::getTargetModelType() {
  return F_Model ? F_Model->getModelIdentifier() : std::string();
}

bool TBaseCommandImplementation::CanRedo() {
  auto collection = std::dynamic_pointer_cast<IKovaniEntityCollection>(F_Model);
  // Only a non-empty collection can block a redo, and only when its common BKG_STATUS is exactly
  // the string "S". A status that is not a string allows it.
  if (!collection || collection->getCount() == 0) return true;
  const core::Variant status = collection->getCommonAttributeValue("BKG_STATUS");
  return !(status.IsString() && status.AsString() == "S");
}

bool TBaseCommandImplementation::GetYesNoMessagePrompt(const std::string& CommandIdentifier,
                                                       const std::string& Title,
                                                       const std::string& Body,
                                                       const IKOFeedbackRef& Feedback) {
  // With no delegate there is nobody to ask, and the answer counts as no.
  if (!fMessagePromptDelegate) {
    EntityLogError("TBaseCommandImplementation.GetYesNoMessagePrompt: No delegate assigned");
    return false;
  }
  return fMessagePromptDelegate->AskYesNo(CommandIdentifier, Title, Body, Feedback);
}

void TBaseCommandImplementation::SetAnswer(const std::string& Key, const core::Variant& Value) {
  (*fAnswerHash)[Key] = Value;
}

core::Variant TBaseCommandImplementation::GetAnswer(const std::string& Key) {
  // Uses find rather than the index operator, so asking for an unknown key adds no entry; the
  // result is then an empty variant.
  auto it = fAnswerHash->find(Key);
  return it == fAnswerHash->end() ? core::Variant() : it->second;
}

int32_t TBaseCommandImplementation::addCommand(const IKOCommandRef& command, bool IsPreCommand,
                                               bool UndoNeed) {
  if (!command) return -1;
  // A command that holds this one, or is it, would make the run, the undo
  // and every copy recurse without end.
  if (auto* added = dynamic_cast<TBaseCommandImplementation*>(command.get());
      added == this || (added != nullptr && added->Holds(this)))
    throw EEntityError(kOwnSubCommand);
  // Besides preventing a double run, this keeps the undo list free of duplicates, which the
  // iterator needs to find its place.
  if (F_CommandList->IndexOf(command.get()) >= 0) {
    EntityLogDebug("TBaseCommandImplementation.addCommand: Trying to add twice the same command");
    return -1;
  }
  if (UndoNeed) F_UndoCommandList->Add(command);
  // F_PreIndexLimit is the index of the last pre-command. From [C] with a limit of -1, adding
  // pre-command A gives [A, C] and 0, then B gives [B, A, C] and 1, so the pre-command added last
  // runs first. Each such insert also shifts the indexes returned earlier by one.
  if (IsPreCommand) {
    F_CommandList->Insert(0, command);
    ++F_PreIndexLimit;
    return 0;
  }
  return F_CommandList->Add(command);
}

bool TBaseCommandImplementation::Holds(const TBaseCommandImplementation* command) const {
  // Searches the sub-commands at every depth. The recursion ends because addCommand refuses a
  // command that would close a circle.
  for (int32_t i = 0; i < F_CommandList->Count(); ++i) {
    auto* sub = dynamic_cast<const TBaseCommandImplementation*>(F_CommandList->Get(i).get());
    if (sub == command || (sub != nullptr && sub->Holds(command))) return true;
  }
  return false;
}

int32_t TBaseCommandImplementation::removeCommand(const IKOCommandRef& command) {
  const int32_t index = F_CommandList->Remove(command.get());
  if (index >= 0) {
    // An index up to the limit means a pre-command was removed, so the boundary moves down. In [B,
    // A, C] with limit 1, removing A gives 0, while removing C leaves it at 1. The return value is
    // the number of commands left, not the index.
    if (F_PreIndexLimit >= index) --F_PreIndexLimit;
  } else {
    EntityLogDebug(
        "TBaseCommandImplementation.removeCommand: command not found in the command list");
  }
  F_UndoCommandList->Remove(command.get());
  return F_CommandList->Count();
}

// False means the validations could not be run properly, not that they found something: findings
// are read from the feedback. Without a registry the phase counts as passed. The general error
// text is added only when the feedback does not already stand at an internal error or worse.
bool TBaseCommandImplementation::runPhase(CModelPhase phase) {
  std::shared_ptr<IValidationRegistry> registry = GetValidationRegistry();
  if (!registry) return true;
  if (registry->runValidations(phase, F_Model, Self())) return true;
  // The registry's own failure adds no message of its own.
  if (F_Command_Feedback->getOutcome() < CVO_internal_error)
    F_Command_Feedback->addMessage(CVO_internal_error,
                                   getValidatorOutcomeTitle(CVO_internal_error, false),
                                   getTextOrDefault("IDS_INTERNAL_ERROR"), false, -1, "");
  return false;
}

IKOCommandRef TBaseCommandImplementation::Self() {
  if (std::shared_ptr<TBaseCommandImplementation> held = weak_from_this().lock()) return held;
  // A command not held by a shared_ptr gets a reference that owns nothing, so it must not be kept
  // beyond the command's life.
  return IKOCommandRef(IKOCommandRef(), this);
}

void TBaseCommandImplementation::runCommands(int32_t AFromIndex, int32_t AToIndex,
                                             bool& successful, bool ARunValidations) {
  // Both bounds are inclusive, and a limit of -1 runs nothing. The count is read again at each
  // step because a running command may change the list, and an earlier failure passed in through
  // successful also runs nothing.
  for (int32_t i = AFromIndex; i <= AToIndex && i < F_CommandList->Count() && successful; ++i) {
    TCommandListElement element = F_CommandList->Get(i);
    auto command = std::dynamic_pointer_cast<IKOCommand>(element);
    if (!command) {
      EntityLogDebug(
          "TBaseCommandImplementation.execute: Unable to complete command, rolling back actions");
      F_Command_Feedback->addMessage(CVO_internal_error, getTextOrDefault("IDS_INTERNAL_ERROR"),
                                     getTextOrDefault("IDS_CMD_KO"), false, -1, "");
      successful = false;
      break;
    }
    try {
      // A sub-command commits only if it was added with UndoNeed, that is, if it is in the undo
      // list. Otherwise it takes no snapshot, does not undo itself on failure, and lets its
      // refusals through to the catch below.
      IKOFeedbackRef feedback =
          command->execute(F_UndoCommandList->IndexOf(element.get()) >= 0, ARunValidations);
      F_Command_Feedback->mergeMessages(feedback);
      if (feedback && IsFailedOutcome(feedback->getOutcome())) {
        successful = false;
        // A sub-command may stop (to ask, say) without a message: its
        // outcome is carried so that the run closes with it.
        if (feedback->getOutcome() > F_Command_Feedback->getOutcome())
          F_Command_Feedback->setStatus(feedback->getOutcome());
      }
    } catch (const std::exception& e) {
      EntityLogDebug(
          "TBaseCommandImplementation.execute: Error during execution of the change command: " +
          std::string(e.what()));
      successful = false;
      // The sub-command could not report through its feedback, so its
      // error is reported here: a run must never look successful without it.
      if (IsRefusal(e))
        F_Command_Feedback->addMessage(
            CVO_error, getValidatorOutcomeTitle(CVO_error, false),
            *e.what() != '\0' ? std::string(e.what()) : getTextOrDefault("IDS_SEC_ERROR"), false,
            -1, "");
      else
        F_Command_Feedback->addMessage(CVO_internal_error,
                                       getValidatorOutcomeTitle(CVO_internal_error, false),
                                       TranslatedErrorText(e), false, -1, "");
    }
  }
}

void TBaseCommandImplementation::RunBody(bool ARunValidations, bool& successful) {
  auto t = Clock::now();
  runCommands(0, F_PreIndexLimit, successful, ARunValidations);
  EntityLogDebug("PreCommands Execution Time: " + std::to_string(MsSince(t)));
  if (successful) {
    t = Clock::now();
    internalExecute();
    EntityLogDebug("Internal Execution Time: " + std::to_string(MsSince(t)));
  }
  // internalExecute returns nothing, so a failure it did not raise is recognised by the outcome it
  // left in the feedback.
  successful = successful && !IsFailedOutcome(F_Command_Feedback->getOutcome());
  // Messages validators add from here on do not stop the run; a validator
  // that raised does.
  if (successful && ARunValidations) {
    t = Clock::now();
    successful = runPhase(CMP_InvariantCommandRun);
    EntityLogDebug("Invariant ValidationTime: " + std::to_string(MsSince(t)));
  }
  if (successful && ARunValidations) {
    t = Clock::now();
    successful = runPhase(CMP_WhileCommandRun);
    EntityLogDebug("While ValidationTime: " + std::to_string(MsSince(t)));
  }
  if (successful) {
    t = Clock::now();
    // The count is read only now, so post-commands that internalExecute added are run as well.
    runCommands(F_PreIndexLimit + 1, F_CommandList->Count() - 1, successful, ARunValidations);
    EntityLogDebug("Post Commands Execution Time: " + std::to_string(MsSince(t)));
  }
  if (successful && ARunValidations) {
    t = Clock::now();
    successful = runPhase(CMP_PostCommandRun);
    EntityLogDebug("Post Validation Time: " + std::to_string(MsSince(t)));
  }
}

void TBaseCommandImplementation::CloseOutcome() {
  // Used when the work stands: anything at or above CVO_warning is lowered to CVO_warning, because
  // messages added by the late validation phases do not turn a completed run into a failure. The
  // messages keep their own levels.
  const CModelValidationOutcome outcome =
      F_Command_Feedback->getOutcome() >= CVO_warning ? CVO_warning : CVO_Ok;
  F_Command_Feedback->setStatus(outcome);
  F_Command_Feedback->setTitle(getValidatorOutcomeTitle(outcome, false));
  F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(outcome));
}

void TBaseCommandImplementation::HandleSpecificException(const std::exception& E) {
  try {
    undo(false);
  } catch (const std::exception&) {
    EntityLogError("Error while undoing specific exception - Message: " + std::string(E.what()));
  }
  // The message, status and title are written after the undo, because a successful undo closes the
  // same feedback as Ok or a warning and would overwrite them.
  ResetDescription();
  F_Command_Feedback->addMessage(CVO_error, getValidatorOutcomeTitle(CVO_error, false), E.what(),
                                 false, -1, "");
  F_Command_Feedback->setStatus(CVO_error);
  F_Command_Feedback->setTitle(getTextOrDefault("IDS_SEC_ERROR"));
  F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(CVO_error));
}

void TBaseCommandImplementation::UndoFailedRun() {
  // A run that stopped to ask the user keeps its prompt through the undo,
  // so that the question, not an error, reaches the caller.
  const CModelValidationOutcome stopped = F_Command_Feedback->getOutcome();
  try {
    // Passing false keeps the messages of the failed run and opens no second update, since the one
    // begun by execute is still open. The undo may lower the status, which is why it was saved
    // above.
    undo(false);
  } catch (const std::exception&) {
    EntityLogError("TBaseCommandImplementation.execute: Error while running undos");
    F_Command_Feedback->addMessage(CVO_internal_error,
                                   getValidatorOutcomeTitle(CVO_internal_error, false),
                                   getCommandExecutionStatusDescription(CVO_internal_error), false,
                                   -1, "");
  }
  // Nothing of the run stayed, so it never ends as a success or a warning.
  CloseFailedOutcome(stopped);
}

void TBaseCommandImplementation::CloseFailedOutcome(CModelValidationOutcome stopped) {
  // The message levels are looked at as well as the saved outcome, because the status may have
  // been lowered while the messages stayed. CVO_error is the floor, so a run that failed without a
  // message still ends as an error.
  const CModelValidationOutcome outcome =
      std::max({CVO_error, stopped, WorstMessageLevel(*F_Command_Feedback)});
  F_Command_Feedback->setStatus(outcome);
  F_Command_Feedback->setTitle(getValidatorOutcomeTitle(outcome, false));
  F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(outcome));
}

std::string TBaseCommandImplementation::TranslatedErrorText(const std::exception& E) const {
  const std::string fallback = getCommandExecutionStatusDescription(CVO_internal_error);
  std::string translated = fallback;
  try {
    if (auto registry = getExValidationRegistry())
      registry->runValidations(E.what(), translated, fallback);
  } catch (const std::exception& translation) {
    EntityLogWarning(std::string("TBaseCommandImplementation.execute: ") + translation.what());
    // The registry writes into translated directly and may have changed it before raising, so the
    // fallback is put back.
    translated = fallback;
  }
  return translated;
}

IKOFeedbackRef TBaseCommandImplementation::execute(bool ACommitChanges, bool ARunValidations) {
  // Comes before the first change to the feedback, so a refused nested call does not wipe the
  // messages of the run in progress.
  RunningScope running(F_Running);
  const auto start = Clock::now();
  // The feedback object is reused: a result kept from an earlier run changes here.
  F_Command_Feedback->setStatus(CVO_Ok);
  F_Command_Feedback->clearMessages();
  sql::TQ3Database* session = sql::TDbConFactory::getInstance();
  F_Author_Res_Id = session ? session->GetResID() : -1;
  F_Execution_Date = core::LocalNow();
  // Taken before input processing and validation, so an undo also reverts what they change in the
  // target. A run without commit drops the older snapshot and cannot be undone afterwards.
  f_original_entity = ACommitChanges && F_Model ? F_Model->clone(true) : nullptr;
  // Lives until execute returns, so an undo after a failure falls inside the same update, and the
  // early return below still ends it.
  TModelUpdateScope update(F_Model, ACommitChanges);
  // An undo sets this flag, so a redo prepares its input again. It is cleared only after the call,
  // and stays set if the preparation raises.
  if (F_InputDirty) {
    preProcessInputData();
    F_InputDirty = false;
  }
  if (ARunValidations) {
    const auto t = Clock::now();
    // The result is not used: whether the run may start is decided by the outcome in the feedback
    // below.
    runPhase(CMP_PreCommandRun);
    EntityLogDebug("Pre-Validators Execution Time: " + std::to_string(MsSince(t)));
  }
  // Nothing has been executed yet, so this path returns without undoing sub-commands or restoring
  // the target.
  if (F_Command_Feedback->getOutcome() >= CVO_error) {
    EntityLogTrace("TBaseCommandImplementation.execute: Unable to complete command");
    F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(CVO_error));
    return F_Command_Feedback;
  }
  bool successful = true;
  bool generalError = false;
  std::string translated;
  try {
    RunBody(ARunValidations, successful);
  } catch (const ETableSecurityViolation& e) {
    // Without commit there is no snapshot to restore, so the refusal goes up to whoever started
    // this run. When committing, the run is undone first, and of the three refusals only this one
    // is then raised again; the other two are returned as feedback.
    if (!ACommitChanges) throw;
    HandleSpecificException(e);
    throw;
  } catch (const protocol::EMessageTooLarge& e) {
    if (!ACommitChanges) throw;
    HandleSpecificException(e);
    return F_Command_Feedback;
  } catch (const EBRQNotSpecified& e) {
    if (!ACommitChanges) throw;
    HandleSpecificException(e);
    return F_Command_Feedback;
  } catch (const std::exception& e) {
    // Must stay last: placed earlier, it would catch the refusals too. Other errors are not passed
    // on but become an internal error in the feedback.
    EntityLogDebug(
        "TBaseCommandImplementation.execute: Error during execution of the change command: " +
        std::string(e.what()));
    successful = false;
    generalError = true;
    translated = TranslatedErrorText(e);
  }
  if (successful) {
    CloseOutcome();
  } else if (ACommitChanges) {
    UndoFailedRun();
  } else {
    // Nothing is undone, yet the run failed: it never reports success.
    CloseFailedOutcome(F_Command_Feedback->getOutcome());
  }
  // Applied after the closing above, which sets status and title itself and would replace these.
  if (generalError) {
    F_Command_Feedback->setStatus(CVO_internal_error);
    F_Command_Feedback->setTitle(getTextOrDefault("IDS_EXCEPTION"));
    F_Command_Feedback->setDescription(getCommandExecutionStatusDescription(CVO_error));
    F_Command_Feedback->addMessage(CVO_internal_error,
                                   getValidatorOutcomeTitle(CVO_internal_error, false), translated,
                                   false, -1, "");
  }
  EntityLogDebug("Command \"" + F_Description + "\" Execution Time:  " +
                 std::to_string(MsSince(start)));
  return F_Command_Feedback;
}

IKOFeedbackRef TBaseCommandImplementation::undo(bool ACommitChanges) {
  // A flag separate from F_Running, because a failing execute calls undo while its own flag is
  // still set.
  RunningScope undoing(F_Undoing);
  // Only an undo requested on its own starts with clean feedback. The one inside a failed run must
  // keep the messages that explain the failure.
  if (ACommitChanges) {
    SetDescriptionKey("_UNDO");
    F_Command_Feedback->setStatus(CVO_Ok);
    F_Command_Feedback->clearMessages();
  }
  F_InputDirty = true;
  // There is no snapshot after a run without commit, for a null target, or after an undo that
  // already restored it. Null is returned in either mode; the message for a committing undo is
  // left in the command's own feedback.
  if (!f_original_entity) {
    if (ACommitChanges) {
      EntityLogError(
          "TBaseCommandImplementation.undo: Trying to undo a command with no undo information");
      F_Command_Feedback->addMessage(CVO_internal_error,
                                     getValidatorOutcomeTitle(CVO_internal_error, false),
                                     F_Description + getTextOrDefault("IDS_INT_ERROR_UNDO"), false,
                                     -1, "");
    }
    return nullptr;
  }
  bool failed = false;
  bool checked = true;
  bool subFailed = false;
  {
    // The inner block ends the update before the outcome is closed below.
    TModelUpdateScope update(F_Model, ACommitChanges);
    try {
      // Every sub-command is undone even when one of them fails, so that as
      // much of the run as possible is taken back; the undo then ends in error.
      TOnlineCommandListIterator walk(F_UndoCommandList);
      while (walk.hasNext()) {
        IKOFeedbackRef feedback = walk.next()->undo(ACommitChanges);
        // Null means the sub-command had nothing to undo, which does not count as a failure.
        if (!feedback) continue;
        F_Command_Feedback->mergeMessages(feedback);
        if (IsFailedOutcome(feedback->getOutcome())) subFailed = true;
      }
      // Runs before the snapshot is copied back, so the restored data has the last word on the
      // target's contents.
      internalUndo();
      if (F_Model) F_Model->copyDataFrom(f_original_entity, true);
      // Dropped only once the copy has succeeded: if an earlier step raised, the snapshot is kept
      // and the undo can be tried again.
      f_original_entity = nullptr;
      checked = runPhase(CMP_PostCommandRun);
    } catch (const std::exception& e) {
      failed = true;
      EntityLogError(
          "TBaseCommandImplementation.undo: Error detected while trying to undo the command " +
          F_Description);
      EntityLogError("TBaseCommandImplementation.undo: Error reported: " + std::string(e.what()));
      const std::string title = getValidatorOutcomeTitle(CVO_internal_error, false);
      if (dynamic_cast<const EScnNotInActiveState*>(&e) != nullptr ||
          dynamic_cast<const EScnEntityNotFound*>(&e) != nullptr) {
        std::string text = getTextOrDefault("IDS_UNDO_ERROR_SCN_NOT_EXIST");
        if (auto* inactive = dynamic_cast<const EScnNotInActiveState*>(&e)) {
          text = getTextOrDefault("IDS_UNDO_ERROR_SCN_NOT_ACTIVE");
          // Only the first placeholder is filled: "Scenario %s is closed" with the name "May"
          // becomes "Scenario May is closed". A text without one is used unchanged.
          const size_t at = text.find("%s");
          if (at != std::string::npos) text.replace(at, 2, inactive->ScenarioName());
        }
        F_Command_Feedback->setStatus(CVO_internal_error);
        F_Command_Feedback->setTitle(title);
        F_Command_Feedback->setDescription(
            getCommandExecutionStatusDescription(CVO_internal_error));
        F_Command_Feedback->addMessage(CVO_internal_error, title, text, false, -1, "");
      } else {
        F_Command_Feedback->addMessage(CVO_internal_error, title,
                                       F_Description + getTextOrDefault("IDS_INT_ERROR_UNDO"),
                                       false, -1, "");
      }
    }
  }
  // A check that could not run after the restore leaves the target
  // unchecked: that is an error, never a warning.
  if (failed) return F_Command_Feedback;
  // Reached only when nothing was raised. Validation findings alone close as a warning, while a
  // failed sub-command or a validation phase that returned false closes at CVO_error or above.
  if (checked && !subFailed)
    CloseOutcome();
  else
    CloseFailedOutcome(F_Command_Feedback->getOutcome());
  return F_Command_Feedback;
}

// ---- the command-class registry

void registerCmdIntf4EntityIntf(const std::string& ACmdInterface,
                                const std::string& AEntityInterface,
                                const std::string& ACmdClass) {
  std::lock_guard<std::mutex> lock(CommandRegistryLock());
  std::vector<RCmdIntfEntry>& entries = CommandRegistry();
  // The first registration of a pair wins, and a later one with another class is ignored. Names
  // are compared exactly, including letter case.
  for (const RCmdIntfEntry& entry : entries)
    if (entry.FCmdInterface == ACmdInterface && entry.FEntityInterface == AEntityInterface) return;
  entries.push_back({ACmdInterface, AEntityInterface, ACmdClass});
}

std::string FindCommandClass(const std::string& ACmdInterface,
                             const std::string& AEntityInterface) {
  // The class name is returned as a copy, so it stays valid after the lock is released and the
  // table grows. An unknown pair gives an empty string.
  std::lock_guard<std::mutex> lock(CommandRegistryLock());
  for (const RCmdIntfEntry& entry : CommandRegistry())
    if (entry.FCmdInterface == ACmdInterface && entry.FEntityInterface == AEntityInterface)
      return entry.FImplementingClass;
  return {};
}

}  // namespace kov::entity
