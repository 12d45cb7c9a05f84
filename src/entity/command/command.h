#pragma once

// Commands: every change the entity framework makes for a caller runs as a
// command bound to one target entity. A run passes through validation
// phases, pre-commands, the command's own work and post-commands, reports
// in the command's feedback, and keeps a copy of the target so that the
// change can be undone; a committing run that fails undoes itself.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "entity/command/feedback.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::entity {

// The points of a run at which validators check the target.
enum CModelPhase : uint8_t {
  CMP_PreCommandRun = 0,
  CMP_InvariantCommandRun = 1,
  CMP_WhileCommandRun = 2,
  CMP_PostCommandRun = 3,
};
inline constexpr int kModelPhaseCount = 4;

class IKOCommand;
using IKOCommandRef = std::shared_ptr<IKOCommand>;

// Asked by GetYesNoMessagePrompt; nothing in the system assigns one.
class IMessagePromptDelegate {
 public:
  virtual ~IMessagePromptDelegate() = default;
  virtual bool AskYesNo(const std::string& CommandIdentifier, const std::string& Title,
                        const std::string& Body, const IKOFeedbackRef& Feedback) = 0;
};

class IKOCommand : public virtual core::IInterface {
 public:
  // Resource id of the user of the last execution (-1 before).
  virtual int32_t getAuthorResId() = 0;
  virtual core::TDateTime getExecutionDate() = 0;
  virtual IKOFeedbackRef getCommandFeedback() = 0;
  virtual std::string getDescritpion() = 0;
  virtual IKOFeedbackRef execute(bool ACommitChanges, bool ARunValidations) = 0;
  // Null when there is no undo information.
  virtual IKOFeedbackRef undo(bool ACommitChanges) = 0;
  // The sub-commands plus the command itself.
  virtual int32_t getCommandCount() = 0;
  // -1 when the command is there already; pre-commands run in the reverse
  // order of their addition, post-commands in order. The command itself is
  // refused (EEntityError).
  virtual int32_t addCommand(const IKOCommandRef& command, bool IsPreCommand, bool UndoNeed) = 0;
  // The number of sub-commands left.
  virtual int32_t removeCommand(const IKOCommandRef& command) = 0;
  virtual std::string getTargetModelType() = 0;
  virtual CKOCommandType getCommandType() = 0;
  virtual IKOCommandRef clone() = 0;
  virtual void ResetDescription() = 0;
  virtual bool CanRedo() = 0;
  // The command's class name.
  virtual std::string GetIdentifier() = 0;
  virtual void SetMessagePromptDelegate(
      const std::shared_ptr<IMessagePromptDelegate>& AMessagePromptDelegate) = 0;
  virtual bool GetYesNoMessagePrompt(const std::string& CommandIdentifier,
                                     const std::string& Title, const std::string& Body,
                                     const IKOFeedbackRef& Feedback) = 0;
  virtual void SetAnswer(const std::string& Key, const core::Variant& Value) = 0;
  // Unassigned (empty) when there is none.
  virtual core::Variant GetAnswer(const std::string& Key) = 0;
};

using TCommandListElement = std::shared_ptr<core::IInterface>;

// An ordered list of references, found by identity.
// Not thread-safe: one thread at a time.
class TIKOCommandList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Null outside the list.
  TCommandListElement Get(int32_t index) const;
  int32_t Add(TCommandListElement element);
  void Insert(int32_t index, TCommandListElement element);
  // -1 when absent.
  int32_t IndexOf(const core::IInterface* element) const;
  // The index it had, or -1.
  int32_t Remove(const core::IInterface* element);
  void Delete(int32_t index);
  void Clear() { items_.clear(); }
  // The clones of the commands in order; other elements are skipped with
  // an error line.
  std::shared_ptr<TIKOCommandList> clone() const;

 private:
  std::vector<TCommandListElement> items_;
};

// Walks a command list that may change meanwhile: each step continues after
// the current position of the element it returned last.
// Not thread-safe: one thread at a time.
class TOnlineCommandListIterator {
 public:
  explicit TOnlineCommandListIterator(std::shared_ptr<TIKOCommandList> list);
  bool hasNext() const { return FNextCommand != nullptr; }
  void resetIterator();
  // EOperationNotPermitted at the end or for an element that is not a
  // command; EInvalidOperation when the element returned was removed.
  IKOCommandRef next();

 private:
  std::shared_ptr<TIKOCommandList> FCommandList;
  TCommandListElement FNextCommand;
};

// The base of every command. Descendants override internalExecute,
// internalUndo and preProcessInputData, pass their class name to the base
// constructor, and give clone a copy made by their copy constructor.
// Not thread-safe: a command belongs to the request thread that made it,
// whose current database session it uses.
class TBaseCommandImplementation
    : public IKOCommand,
      public std::enable_shared_from_this<TBaseCommandImplementation> {
 public:
  explicit TBaseCommandImplementation(const IKovaniEntityRef& AEntity,
                                      std::string AClassName = "TBaseCommandImplementation");
  // The copy of CopyConstructor: a deep copy of the target, the feedback
  // and the sub-command lists; the delegate and the answers are shared.
  TBaseCommandImplementation(const TBaseCommandImplementation& ACommand);
  TBaseCommandImplementation& operator=(const TBaseCommandImplementation&) = delete;
  ~TBaseCommandImplementation() override = default;

  int32_t getAuthorResId() override { return F_Author_Res_Id; }
  core::TDateTime getExecutionDate() override { return F_Execution_Date; }
  IKOFeedbackRef getCommandFeedback() override { return F_Command_Feedback; }
  std::string getDescritpion() override { return F_Description; }
  IKOFeedbackRef execute(bool ACommitChanges, bool ARunValidations) override;
  IKOFeedbackRef undo(bool ACommitChanges) override;
  int32_t getCommandCount() override { return F_CommandList->Count() + 1; }
  int32_t addCommand(const IKOCommandRef& command, bool IsPreCommand, bool UndoNeed) override;
  int32_t removeCommand(const IKOCommandRef& command) override;
  std::string getTargetModelType() override;
  CKOCommandType getCommandType() override { return F_Command_Feedback->getCommandType(); }
  IKOCommandRef clone() override;
  void ResetDescription() override;
  // False only for a non-empty collection whose common "BKG_STATUS" is "S".
  bool CanRedo() override;
  std::string GetIdentifier() override { return className_; }
  void SetMessagePromptDelegate(
      const std::shared_ptr<IMessagePromptDelegate>& AMessagePromptDelegate) override {
    fMessagePromptDelegate = AMessagePromptDelegate;
  }
  // Without a delegate: an error line and false.
  bool GetYesNoMessagePrompt(const std::string& CommandIdentifier, const std::string& Title,
                             const std::string& Body, const IKOFeedbackRef& Feedback) override;
  void SetAnswer(const std::string& Key, const core::Variant& Value) override;
  core::Variant GetAnswer(const std::string& Key) override;

  IKovaniEntityRef getModel() const { return F_Model; }

 protected:
  virtual void preProcessInputData() {}
  virtual void internalExecute() {}
  virtual void internalUndo() {}
  // "IDS_CMD_PREFIX" "<description>" and the outcome's description text.
  std::string getCommandExecutionStatusDescription(CModelValidationOutcome outcome) const;
  // Sets the description key "IDS_CMD_DSC_<CLASS>" with a suffix.
  void SetDescriptionKey(const std::string& suffix);
  void setInputDirty() { F_InputDirty = true; }
  bool isInputDirty() const { return F_InputDirty; }
  void setInputClean() { F_InputDirty = false; }
  bool hasUndoInformation() const { return f_original_entity != nullptr; }
  IKovaniEntityRef getOriginalEntity() const { return f_original_entity; }

  IKovaniEntityRef F_Model;

 private:
  using Clock = std::chrono::steady_clock;
  enum class TRunEnd { Finished, ReturnAtOnce };

  // Runs F_CommandList[from..to] while successful.
  void runCommands(int32_t AFromIndex, int32_t AToIndex, bool& successful, bool ARunValidations);
  // The validations of a phase; false when a validator raised.
  bool runPhase(CModelPhase phase);
  // The close of a run that stands: CVO_warning or CVO_Ok with its texts.
  void CloseOutcome();
  // The handling of a security refusal and the other errors that end the
  // run at once in a committing run.
  void HandleSpecificException(const std::exception& E);
  // The undo of a failed committing run, its errors reported in the feedback.
  void UndoFailedRun();
  // The close of a failed run: the worst of CVO_error, `stopped` and the
  // messages, never a success or a warning.
  void CloseFailedOutcome(CModelValidationOutcome stopped);
  // An error's text for the user: its translation by the exception-text
  // registry, else the status description of CVO_internal_error.
  std::string TranslatedErrorText(const std::exception& E) const;
  // Step 7 of execute; errors reach the caller.
  void RunBody(bool ARunValidations, bool& successful);
  static int64_t MsSince(Clock::time_point start);
  // Whether the command is among the sub-commands, at any depth.
  bool Holds(const TBaseCommandImplementation* command) const;
  // This command as the validators see it: shared when it is held by a
  // shared pointer, else a reference valid for the call.
  IKOCommandRef Self();

  std::string className_;
  int32_t F_Author_Res_Id = -1;
  core::TDateTime F_Execution_Date = 0;
  IKOFeedbackRef F_Command_Feedback;
  std::string F_Description;
  std::shared_ptr<TIKOCommandList> F_CommandList;
  std::shared_ptr<TIKOCommandList> F_UndoCommandList;
  IKovaniEntityRef f_original_entity;
  int32_t F_PreIndexLimit = -1;
  bool F_InputDirty = true;
  // Set while the command runs or undoes: a command reached again through
  // its own sub-commands is refused instead of recursing without end.
  bool F_Running = false;
  bool F_Undoing = false;
  std::shared_ptr<IMessagePromptDelegate> fMessagePromptDelegate;
  std::shared_ptr<std::map<std::string, core::Variant>> fAnswerHash;
};

// A command class registered for a pair of interface names (the command's
// and the entity's); the first registration of a pair wins. Start-up only.
void registerCmdIntf4EntityIntf(const std::string& ACmdInterface,
                                const std::string& AEntityInterface,
                                const std::string& ACmdClass);
// The class registered for the pair, or "" when none.
std::string FindCommandClass(const std::string& ACmdInterface, const std::string& AEntityInterface);

}  // namespace kov::entity
