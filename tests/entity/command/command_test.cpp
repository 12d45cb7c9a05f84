// Commands over a plain entity: the order of phases and sub-commands, the
// outcomes of failed runs, undo, copies and the command list's iterator.
// Validators are registered for the test entity's model identifier under a
// registrar of the test's own, and removed again after each test.

#include "entity/command/command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "entity/command/validation_registry.h"
#include "entity/contract/entity_errors.h"
#include "entity/list/entity_list.h"
#include "entity/validation/exception_validation.h"
#include "entity_test_support.h"

namespace kov::entity::testing {
namespace {

// Runs small commands against one entity and checks three traces of each run: the order of events
// in a shared list, the entity's STEP attribute, and the feedback's outcome and messages. Commands
// and validators write into the same list, so phases and work can be read as one sequence. A run
// writes the command's name into STEP and a rollback brings "original" back, which shows whether
// the target was restored. The first flag of execute asks for a committing run, which can be
// undone; the second turns the validators on. Most validators are registered under this owner id,
// which lets the fixture remove them in one call.
constexpr const char* kOwnerGuid = "command_test";

using Trace = std::vector<std::string>;

// Writes its name into the trace when it runs and when it is undone; may
// be told to fail in one of the ways a command's work can fail.
class TTracingCommand : public TBaseCommandImplementation {
 public:
  // The kinds differ in what the run gets to see. ErrorOutcome leaves a message, SilentError and
  // Prompt set nothing but the status, and Raise and SecurityRefusal throw. UndoRaises lets the
  // run succeed and throws when it is undone.
  enum class Failure { None, ErrorOutcome, SilentError, Prompt, Raise, SecurityRefusal, UndoRaises };

  TTracingCommand(const IKovaniEntityRef& target, std::string name, Trace& trace,
                  Failure failure = Failure::None)
      : TBaseCommandImplementation(target, "TTracingCommand"),
        name_(std::move(name)),
        trace_(trace),
        failure_(failure) {}
  // The copy constructor copies the reference to the trace too, so a clone writes into the same
  // list as its original.
  IKOCommandRef clone() override { return std::make_shared<TTracingCommand>(*this); }

 protected:
  void internalExecute() override {
    // The name is recorded before any failure, so a command that fails still shows up in the
    // trace.
    trace_.push_back(name_);
    // A non-model attribute, which the target's copies carry.
    if (F_Model) F_Model->SetNonModelAttribute("STEP", core::Variant(name_));
    // STEP has already been changed at this point, so each failure below leaves something for a
    // rollback to put right.
    switch (failure_) {
      case Failure::ErrorOutcome:
        getCommandFeedback()->addMessage(CVO_error, "Refused", name_, false, -1, "");
        break;
      case Failure::SilentError:
        getCommandFeedback()->setStatus(CVO_error);
        break;
      case Failure::Prompt:
        getCommandFeedback()->setStatus(CVO_prompt);
        break;
      case Failure::Raise:
        throw Exception("disk full");
      case Failure::SecurityRefusal:
        throw ETableSecurityViolation("No right");
      case Failure::None:
      case Failure::UndoRaises:
        break;
    }
  }
  void internalUndo() override {
    // Recorded before the possible throw: an "undo" entry means the undo was tried, not that it
    // succeeded.
    trace_.push_back("undo " + name_);
    if (failure_ == Failure::UndoRaises) throw Exception("undo log lost");
  }

 private:
  std::string name_;
  // A reference to the test's own list, which must outlive the command.
  Trace& trace_;
  Failure failure_;
};

// Writes "<name>:<phase>" into the trace; may add a message or raise.
class TTracingValidator : public TBaseValidator {
 public:
  TTracingValidator(std::string name, Trace& trace, CModelValidationOutcome adds = CVO_Ok,
                    bool raises = false)
      : TBaseValidator("TTracingValidator"),
        name_(std::move(name)),
        trace_(trace),
        adds_(adds),
        raises_(raises) {}
  CModelValidationOutcome validate(const IKovaniEntityRef&, const IKOCommandRef& command,
                                   CModelPhase phase,
                                   const IModelBatchValidationEnablerRef&) override {
    // The phase is written as its number: 0 before the run, 1 for the invariant check, 2 for the
    // while phase and 3 after the run. "late:2" thus means that validator "late" ran in the while
    // phase.
    trace_.push_back(name_ + ":" + std::to_string(phase));
    // The throw comes before any message is added, so a broken validator leaves no finding of its
    // own in the feedback.
    if (raises_) throw Exception("validator broke");
    if (adds_ != CVO_Ok)
      command->getCommandFeedback()->addMessage(adds_, name_, "found", false, -1, "");
    return adds_;
  }
  void SetAble(bool able) { FIsAbleToValidate = able; }

 private:
  std::string name_;
  Trace& trace_;
  CModelValidationOutcome adds_;
  bool raises_;
};

class CommandTest : public ::testing::Test {
 protected:
  // STEP starts as "original", the value the tests look for after a rollback.
  CommandTest() : target_(NewEntity<TTestEntity>(nullptr)) { SetStep("original"); }
  // The registry outlives the test, so validators left in it would also run in the tests that
  // follow.
  ~CommandTest() override { GetValidationRegistry()->UnregisterAllValidatorsFromGUID(kOwnerGuid); }

  // Commands made here share the fixture's target and trace. The default {} is the enumeration's
  // zero value, Failure::None.
  std::shared_ptr<TTracingCommand> Command(const std::string& name,
                                           TTracingCommand::Failure failure = {}) {
    return std::make_shared<TTracingCommand>(target_, name, trace_, failure);
  }
  void Validate(const std::string& name, CModelPhase phase, int32_t priority,
                CModelValidationOutcome adds = CVO_Ok, bool raises = false) {
    GetValidationRegistry()->registerValidator(
        std::make_shared<TTracingValidator>(name, trace_, adds, raises), phase, "TTestEntity",
        SCommandTypes{CT_Undefined}, priority, std::string(kOwnerGuid));
  }

  // Writes to the target directly, outside any command, so there is nothing to undo. Tests use it
  // to reset the target between runs.
  void SetStep(const std::string& step) {
    target_->SetNonModelAttribute("STEP", core::Variant(step));
  }
  std::string Step() const { return target_->GetNonModelAttribute("STEP").AsString(); }

  std::shared_ptr<TTestEntity> target_;
  Trace trace_;
};

TEST_F(CommandTest, ANewCommandHasNotRunYet) {
  auto command = Command("c");
  IKOFeedbackRef feedback = command->getCommandFeedback();
  EXPECT_EQ(feedback->getOutcome(), CVO_not_executed_yet);
  EXPECT_EQ(feedback->getTitle(), "Not yet executed");
  // The text key is built from the class name passed to the base class, in capitals:
  // "TTracingCommand" gives "IDS_CMD_DSC_TTRACINGCOMMAND".
  EXPECT_EQ(command->getDescritpion(), "IDS_CMD_DSC_TTRACINGCOMMAND");
  EXPECT_EQ(feedback->getDescription(),
            "IDS_CMD_PREFIX\"IDS_CMD_DSC_TTRACINGCOMMAND\" Not yet executed");
  // The count includes the command itself, so one without sub-commands answers 1.
  EXPECT_EQ(command->getCommandCount(), 1);
  EXPECT_EQ(command->getAuthorResId(), -1);
  EXPECT_EQ(command->GetIdentifier(), "TTracingCommand");
  EXPECT_EQ(command->getTargetModelType(), "TTestEntity");
}

TEST_F(CommandTest, PhasesAndSubCommandsRunInTheirOrder) {
  auto command = Command("own");
  auto a = Command("pre A");
  auto b = Command("pre B");
  auto c = Command("post C");
  auto d = Command("post D");
  EXPECT_EQ(command->addCommand(a, true, false), 0);
  // A pre-command goes in at index 0, ahead of the earlier ones, so B will run before A.
  // Post-commands are appended instead: C gets index 2, after the two pre-commands, and D gets 3.
  EXPECT_EQ(command->addCommand(b, true, false), 0);
  EXPECT_EQ(command->addCommand(c, false, false), 2);
  EXPECT_EQ(command->addCommand(d, false, false), 3);
  // Adding the same object a second time is refused with -1, and the count stays at 5: the command
  // and its four sub-commands.
  EXPECT_EQ(command->addCommand(c, false, false), -1);
  EXPECT_EQ(command->getCommandCount(), 5);
  for (CModelPhase phase : {CMP_PreCommandRun, CMP_InvariantCommandRun, CMP_WhileCommandRun,
                            CMP_PostCommandRun})
    Validate("v", phase, 0);
  trace_.clear();
  IKOFeedbackRef feedback = command->execute(false, true);
  // The sub-commands run their own validations too (each is a command on
  // the same target); the outer command's phases stand around them.
  const Trace expected = {"v:0",  "v:0",  "pre B", "v:1",  "v:2",  "v:3", "v:0",
                          "pre A", "v:1", "v:2",  "v:3",  "own", "v:1",  "v:2",
                          "v:0",  "post C", "v:1", "v:2",  "v:3", "v:0",  "post D",
                          "v:1",  "v:2",  "v:3",  "v:3"};
  // Each sub-command takes five entries: v:0, its name, v:1, v:2, v:3. The outer command's own
  // entries are the first v:0, then "own", v:1 and v:2 in the middle, and the last v:3 once D is
  // done. That makes 4 times 5 plus 5, or 25 entries.
  EXPECT_EQ(trace_, expected);
  EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
  EXPECT_EQ(feedback->getTitle(), "Success");
}

// A command that held itself, directly or through a sub-command, would run,
// undo and copy itself without end: adding it is refused, and the tree
// stays as it was.
TEST_F(CommandTest, ACommandIsNeverItsOwnSubCommand) {
  auto outer = Command("outer");
  auto inner = Command("inner");
  auto leaf = Command("leaf");
  EXPECT_EQ(inner->addCommand(leaf, false, true), 0);
  EXPECT_EQ(outer->addCommand(inner, false, true), 0);
  // The cases close a loop over zero, one and two levels. The last is caught only if the whole
  // tree below the added command is searched, since leaf is not a direct child of outer.
  const struct {
    const char* what;
    std::shared_ptr<TTracingCommand> to;
    std::shared_ptr<TTracingCommand> added;
  } cases[] = {
      {"itself", outer, outer},
      {"its owner", inner, outer},
      {"its owner's owner", leaf, outer},
  };
  for (const auto& c : cases) {
    try {
      c.to->addCommand(c.added, true, true);
      // ADD_FAILURE lets the loop go on, so one missing refusal does not hide the other cases.
      ADD_FAILURE() << c.what;
    } catch (const EEntityError& e) {
      EXPECT_STREQ(e.what(), "A command cannot be its own sub-command") << c.what;
    }
  }
  // Only direct sub-commands are counted: outer and inner make 2, and leaf below inner is left
  // out.
  EXPECT_EQ(outer->getCommandCount(), 2);
  EXPECT_EQ(leaf->getCommandCount(), 1);
  trace_.clear();
  EXPECT_EQ(outer->execute(true, false)->getOutcome(), CVO_Ok);
  EXPECT_EQ(trace_, (Trace{"outer", "inner", "leaf"}));
  ASSERT_NE(outer->clone(), nullptr);
  ASSERT_NE(outer->undo(true), nullptr);
  // Undo goes backwards through the run, from the deepest command out to the outer one. The clone
  // in between adds nothing to the trace, as copying runs nothing.
  EXPECT_EQ(trace_, (Trace{"outer", "inner", "leaf", "undo leaf", "undo inner", "undo outer"}));
}

TEST_F(CommandTest, RemovingAPreCommandMovesTheBoundary) {
  auto command = Command("own");
  auto a = Command("A");
  auto b = Command("B");
  auto c = Command("C");
  command->addCommand(a, true, false);
  command->addCommand(b, false, true);
  // The result is the number of sub-commands left, here B alone. The boundary between pre- and
  // post-commands has to move down with the removal; otherwise B would slip into the pre-commands
  // and run before "own".
  EXPECT_EQ(command->removeCommand(a), 1);
  command->addCommand(c, false, false);
  command->execute(false, false);
  EXPECT_EQ(trace_, (Trace{"own", "B", "C"}));
  LogCapture log;
  auto stray = Command("S");
  // An unknown command removes nothing: the answer is still 2, for B and C, and a debug line is
  // logged.
  EXPECT_EQ(command->removeCommand(stray), 2);
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug,
                      "TBaseCommandImplementation.removeCommand: command not found in the command "
                      "list"),
            1);
}

TEST_F(CommandTest, APreValidationErrorRunsNothing) {
  Validate("guard", CMP_PreCommandRun, 0, CVO_error);
  auto command = Command("own");
  command->addCommand(Command("pre"), true, true);
  IKOFeedbackRef feedback = command->execute(true, true);
  // The error comes before any work, so neither the pre-command nor the command itself runs, and
  // there is no undo entry either.
  EXPECT_EQ(trace_, (Trace{"guard:0"}));
  EXPECT_EQ(Step(), "original");
  EXPECT_EQ(feedback->getOutcome(), CVO_error);
  EXPECT_EQ(feedback->getDescription(),
            "IDS_CMD_PREFIX\"IDS_CMD_DSC_TTRACINGCOMMAND\" Error");
}

TEST_F(CommandTest, ValidatorsRunHighestPriorityFirst) {
  Validate("p1", CMP_PreCommandRun, 1);
  Validate("p5", CMP_PreCommandRun, 5);
  Validate("p3", CMP_PreCommandRun, 3);
  Command("own")->execute(false, true);
  // The registration order was 1, 5, 3, so the order seen here comes from the priorities.
  EXPECT_EQ(trace_, (Trace{"p5:0", "p3:0", "p1:0", "own"}));
}

TEST_F(CommandTest, ALaterValidatorsErrorMessageDoesNotStopTheRun) {
  Validate("late", CMP_WhileCommandRun, 0, CVO_error);
  auto command = Command("own");
  command->addCommand(Command("post"), false, false);
  IKOFeedbackRef feedback = command->execute(true, true);
  // The second "late:2" belongs to the sub-command, which runs its own while phase on the same
  // target.
  EXPECT_EQ(trace_, (Trace{"own", "late:2", "post", "late:2"}));
  EXPECT_EQ(Step(), "post");
  // Once the work is done, a validator's error message lowers the outcome to a warning; the
  // committed change stays and STEP still holds "post". Before the run, the same error would have
  // stopped the command.
  EXPECT_EQ(feedback->getOutcome(), CVO_warning);
}

TEST_F(CommandTest, AValidatorThatRaisesStopsTheCommandAndItIsUndone) {
  Validate("broken", CMP_InvariantCommandRun, 0, CVO_Ok, true);
  auto command = Command("own");
  command->addCommand(Command("post"), false, false);
  LogCapture log;
  IKOFeedbackRef feedback = command->execute(true, true);
  // Unlike a validator that reports an error, one that throws ends the run at once: the
  // post-command does not start and the work is undone.
  EXPECT_EQ(trace_, (Trace{"own", "broken:1", "undo own"}));
  EXPECT_EQ(Step(), "original");
  EXPECT_EQ(feedback->getOutcome(), CVO_internal_error);
  ASSERT_EQ(feedback->getMessageCount(), 1);
  // The user reads a generic text; the error's own text goes to the log.
  EXPECT_EQ(feedback->getMessageDescription(0),
            "The checks of this change could not be completed.");
  EXPECT_EQ(log.Count(TEntityLogLevel::Warning,
                      "TValidationRegistry.runValidations: Error while running validation: "
                      "validator broke"),
            1);
}

// The target is restored, but the check after the restore could not run:
// the undo reports an error, however it was asked for.
TEST_F(CommandTest, AnUndoWhoseAfterCheckRaisesEndsInError) {
  bool on = false;
  GetValidationRegistry()->registerValidator(std::make_shared<TSwitchedValidator>(on),
                                             CMP_PostCommandRun, "TTestEntity",
                                             SCommandTypes{CT_Undefined}, 0,
                                             std::string(kOwnerGuid));
  // Both undo flags are tried after a committing run, so there is a saved state to go back to in
  // either case.
  for (bool commitUndo : {true, false}) {
    SetStep("original");
    // Must be switched off again, or the second round's execute would not end in CVO_Ok.
    on = false;
    auto command = Command("own");
    ASSERT_EQ(command->execute(true, true)->getOutcome(), CVO_Ok);
    on = true;
    IKOFeedbackRef feedback = command->undo(commitUndo);
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(Step(), "original") << commitUndo;
    EXPECT_EQ(feedback->getOutcome(), CVO_internal_error) << commitUndo;
    EXPECT_EQ(feedback->getTitle(), "Internal Error") << commitUndo;
    ASSERT_EQ(feedback->getMessageCount(), 1) << commitUndo;
    EXPECT_EQ(feedback->getMessageDescription(0),
              "The checks of this change could not be completed.");
  }
}

// A shared batch object that counts its calls; its runBatch may raise.
class TCountingBatch : public IModelBatchValidationEnabler {
 public:
  explicit TCountingBatch(bool raises) : raises_(raises) {}
  void runBatch(const IKovaniEntityRef&) override {
    // Counted before the throw, so a batch that fails still counts as run.
    ++runs;
    if (raises_) throw Exception("batch query failed");
  }
  void clearBatch() override { ++clears; }
  int runs = 0;
  int clears = 0;

 private:
  bool raises_;
};

// Every batch object prepared in a run is cleared once, also when a batch
// raised and the run ended early; the command then stops.
TEST_F(CommandTest, BatchesAreClearedOnceWhateverTheRunDoes) {
  for (bool raises : {false, true}) {
    trace_.clear();
    auto first = std::make_shared<TCountingBatch>(raises);
    auto second = std::make_shared<TCountingBatch>(false);
    auto a = std::make_shared<TTracingValidator>("a", trace_);
    auto b = std::make_shared<TTracingValidator>("b", trace_);
    const SCommandTypes types{CT_Undefined};
    std::shared_ptr<IValidationRegistry> registry = GetValidationRegistry();
    // These two are registered with a batch object and not with the owner id, so they are
    // unregistered by hand below and not left to the fixture's destructor. Priorities 2 and 1 put
    // a before b.
    registry->registerValidator(a, CMP_WhileCommandRun, "TTestEntity", types, 2, first);
    registry->registerValidator(b, CMP_WhileCommandRun, "TTestEntity", types, 1, second);
    IKOFeedbackRef feedback = Command("own")->execute(false, true);
    registry->unregisterValidator(a, CMP_WhileCommandRun, "TTestEntity", types);
    registry->unregisterValidator(b, CMP_WhileCommandRun, "TTestEntity", types);
    EXPECT_EQ(first->clears, 1) << raises;
    EXPECT_EQ(second->clears, 1) << raises;
    if (raises) {
      // One failed batch keeps both validators from running, even b, whose own batch is sound.
      // There is no "undo own" because the run was not a committing one.
      EXPECT_EQ(trace_, (Trace{"own"}));
      EXPECT_EQ(feedback->getOutcome(), CVO_internal_error);
    } else {
      EXPECT_EQ(trace_, (Trace{"own", "a:2", "b:2"}));
      EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
    }
  }
}

TEST_F(CommandTest, AFailedCommittingRunIsUndoneAndReportsAnErrorNeverASuccess) {
  const struct {
    TTracingCommand::Failure failure;
    bool commit;
    CModelValidationOutcome outcome;
    const char* name;
  } cases[] = {
      {TTracingCommand::Failure::ErrorOutcome, true, CVO_error, "committing"},
      {TTracingCommand::Failure::ErrorOutcome, false, CVO_error, "not committing"},
  };
  for (const auto& c : cases) {
    SetStep("original");
    trace_.clear();
    IKOFeedbackRef feedback = Command("own", c.failure)->execute(c.commit, false);
    EXPECT_EQ(feedback->getOutcome(), c.outcome) << c.name;
    EXPECT_EQ(feedback->getTitle(), "Error") << c.name;
    EXPECT_EQ(feedback->getMessageCount(), 1) << c.name;
    // The outcome is the same in both cases, but only the committing run puts the target back. The
    // other leaves "own" in STEP.
    EXPECT_EQ(Step(), c.commit ? "original" : "own") << c.name;
  }
}

// A committing run that stops to ask is undone, and the question is what
// its caller sees.
TEST_F(CommandTest, ACommittingRunThatStopsToAskIsUndoneAndEndsWithItsPrompt) {
  SetStep("original");
  IKOFeedbackRef feedback = Command("own", TTracingCommand::Failure::Prompt)->execute(true, false);
  EXPECT_EQ(feedback->getOutcome(), CVO_prompt);
  // The prompt is treated like a failure as far as the target goes: the work is taken back until
  // the question has been answered.
  EXPECT_EQ(trace_, (Trace{"own", "undo own"}));
  EXPECT_EQ(Step(), "original");
}

TEST_F(CommandTest, AFailingSubCommandStopsTheRestAndARunWithoutMessagesStillEndsInError) {
  auto command = Command("own");
  command->addCommand(Command("first", TTracingCommand::Failure::SilentError), false, true);
  command->addCommand(Command("second"), false, true);
  IKOFeedbackRef feedback = command->execute(true, false);
  // "second" never starts. The failed sub-command is undone before its owner, the reverse of the
  // order in which they ran.
  EXPECT_EQ(trace_, (Trace{"own", "first", "undo first", "undo own"}));
  // With no message to count, the error has to come from the sub-command's status alone.
  EXPECT_EQ(feedback->getMessageCount(), 0);
  EXPECT_EQ(feedback->getOutcome(), CVO_error);
  EXPECT_EQ(Step(), "original");
}

// A sub-command that stops to ask, without a message, hands its prompt to
// the run, committing or not.
TEST_F(CommandTest, ASubCommandsPromptIsTheRunsOutcome) {
  for (const bool commit : {true, false}) {
    trace_.clear();
    auto command = Command("own");
    command->addCommand(Command("asks", TTracingCommand::Failure::Prompt), false, commit);
    command->addCommand(Command("after"), false, commit);
    IKOFeedbackRef feedback = command->execute(commit, false);
    EXPECT_EQ(feedback->getOutcome(), CVO_prompt) << commit;
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "after"), 0) << commit;
  }
}

// An explicit undo whose sub-command cannot be undone still undoes the
// others and the command itself, and ends in error, never as a warning.
TEST_F(CommandTest, AnUndoWithAFailedSubUndoUndoesTheRestAndEndsInError) {
  auto command = Command("own");
  command->addCommand(Command("first", TTracingCommand::Failure::UndoRaises), false, true);
  command->addCommand(Command("second"), false, true);
  ASSERT_EQ(command->execute(true, false)->getOutcome(), CVO_Ok);
  // Clears the entries of the run, so that just the undo is counted below.
  trace_.clear();
  IKOFeedbackRef undone = command->undo(true);
  ASSERT_NE(undone, nullptr);
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "undo second"), 1);
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "undo own"), 1);
  EXPECT_EQ(Step(), "original");
  EXPECT_EQ(undone->getOutcome(), CVO_internal_error);
  EXPECT_EQ(undone->getTitle(), "Internal Error");
}

// A command whose execute itself raises, as a sub-command of any class may.
class TRaisingCommand : public TTracingCommand {
 public:
  using TTracingCommand::TTracingCommand;
  // Throws before any tracing or work, unlike Failure::Raise, which throws from inside the
  // command's work after STEP was written.
  IKOFeedbackRef execute(bool, bool) override { throw Exception("socket closed at 10.0.0.7"); }
};

// A sub-command that raises out of its execute stops the run, and the run
// reports it as an error, committing or not: nothing the sub-command was
// to do happened.
TEST_F(CommandTest, ASubCommandThatRaisesIsReportedAsAnErrorInEveryRun) {
  const struct {
    const char* name;
    bool commit;
    bool refusal;
    CModelValidationOutcome outcome;
    const char* message;
  } cases[] = {
      {"refused, not committing", false, true, CVO_error, "No right"},
      {"refused, committing", true, true, CVO_error, "No right"},
      {"raised, not committing", false, false, CVO_internal_error,
       "IDS_CMD_PREFIX\"IDS_CMD_DSC_TTRACINGCOMMAND\" Internal Error"},
      {"raised, committing", true, false, CVO_internal_error,
       "IDS_CMD_PREFIX\"IDS_CMD_DSC_TTRACINGCOMMAND\" Internal Error"},
  };
  for (const auto& c : cases) {
    trace_.clear();
    auto command = Command("own");
    // The two branches have different types, so each is converted to IKOCommandRef to give the
    // conditional one common type.
    IKOCommandRef sub =
        c.refusal ? IKOCommandRef(Command("sub", TTracingCommand::Failure::SecurityRefusal))
                  : IKOCommandRef(std::make_shared<TRaisingCommand>(target_, "sub", trace_));
    command->addCommand(sub, false, c.commit);
    command->addCommand(Command("after"), false, false);
    // No exception gets out here, not even for the security refusal: a sub-command's throw becomes
    // the run's outcome with a single message. A refusal raised by the executed command itself
    // does reach the caller.
    IKOFeedbackRef feedback = command->execute(c.commit, false);
    EXPECT_EQ(feedback->getOutcome(), c.outcome) << c.name;
    EXPECT_NE(feedback->getTitle(), "Success") << c.name;
    ASSERT_EQ(feedback->getMessageCount(), 1) << c.name;
    EXPECT_EQ(feedback->getMessageLevel(0), c.outcome) << c.name;
    // The raw text of an internal error is logged, not shown.
    EXPECT_EQ(feedback->getMessageDescription(0), c.message) << c.name;
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "after"), 0) << c.name;
  }
  releaseExceptionValidation();
}

TEST_F(CommandTest, AGeneralErrorRollsBackAndReportsAnInternalError) {
  IKOFeedbackRef feedback = Command("own", TTracingCommand::Failure::Raise)->execute(true, false);
  releaseExceptionValidation();
  // The command raised partway through its work, so it is undone although it never finished.
  EXPECT_EQ(trace_, (Trace{"own", "undo own"}));
  EXPECT_EQ(Step(), "original");
  EXPECT_EQ(feedback->getOutcome(), CVO_internal_error);
  // The feedback as a whole is titled with a text key, while its single message carries the
  // readable title "Internal Error".
  EXPECT_EQ(feedback->getTitle(), "IDS_EXCEPTION");
  ASSERT_EQ(feedback->getMessageCount(), 1);
  EXPECT_EQ(feedback->getMessageLevel(0), CVO_internal_error);
  EXPECT_EQ(feedback->getMessageTitle(0), "Internal Error");
}

TEST_F(CommandTest, ASecurityRefusalIsReportedAndStillReachesTheCaller) {
  auto command = Command("own", TTracingCommand::Failure::SecurityRefusal);
  EXPECT_THROW(command->execute(true, false), ETableSecurityViolation);
  // execute threw and returned nothing, so the feedback is fetched from the command, which filled
  // it in before passing the error on.
  IKOFeedbackRef feedback = command->getCommandFeedback();
  EXPECT_EQ(feedback->getOutcome(), CVO_error);
  EXPECT_EQ(feedback->getTitle(), "IDS_SEC_ERROR");
  EXPECT_EQ(feedback->getMessageDescription(0), "No right");
  EXPECT_EQ(Step(), "original");
  // The update bracket on the target must be closed even when an exception leaves execute; a count
  // above 0 would leave the entity marked as being updated.
  EXPECT_EQ(target_->UpdatingCount(), 0);
  EXPECT_THROW(Command("own", TTracingCommand::Failure::SecurityRefusal)->execute(false, false),
               ETableSecurityViolation);
}

TEST_F(CommandTest, UndoRestoresTheTargetOnlyAfterACommittingRun) {
  auto command = Command("own");
  command->execute(false, false);
  // The run was not a committing one, so there is no saved copy to go back to. undo(false) simply
  // answers null, while undo(true) also answers null but marks the feedback as an internal error.
  EXPECT_EQ(command->undo(false), nullptr);
  IKOFeedbackRef missing = command->undo(true);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(command->getCommandFeedback()->getOutcome(), CVO_internal_error);
  // The first run left "own" in STEP, so the target is reset before the committing run saves its
  // state.
  SetStep("original");
  command->execute(true, false);
  EXPECT_EQ(Step(), "own");
  IKOFeedbackRef undone = command->undo(true);
  ASSERT_NE(undone, nullptr);
  EXPECT_EQ(undone->getOutcome(), CVO_Ok);
  // After an undo the command describes itself with a separate text key, the usual one with _UNDO
  // at the end.
  EXPECT_EQ(command->getDescritpion(), "IDS_CMD_DSC_TTRACINGCOMMAND_UNDO");
  EXPECT_EQ(Step(), "original");
  EXPECT_EQ(command->undo(true), nullptr);  // the saved copy is used up
}

TEST_F(CommandTest, ACopySharesTheAnswersAndCopiesTheRest) {
  auto command = Command("own");
  command->SetAnswer("fit", core::Variant("yes"));
  IKOCommandRef copy = command->clone();
  EXPECT_EQ(copy->GetAnswer("fit").AsString(), "yes");
  // Set on the copy and read from the original: the answers are one shared store, so a reply given
  // to either is known to both.
  copy->SetAnswer("delete", core::Variant(true));
  EXPECT_TRUE(command->GetAnswer("delete").AsBoolean());
  // An answer nobody gave comes back as an empty variant, not as an error.
  EXPECT_TRUE(command->GetAnswer("none").IsEmpty());
  LogCapture log;
  EXPECT_FALSE(command->GetYesNoMessagePrompt("id", "t", "b", nullptr));
  EXPECT_EQ(log.Count(TEntityLogLevel::Error,
                      "TBaseCommandImplementation.GetYesNoMessagePrompt: No delegate assigned"),
            1);
}

TEST_F(CommandTest, CanRedoIsFalseOnlyForACollectionOfSubmittedBookings) {
  EXPECT_TRUE(Command("own")->CanRedo());
  auto list = TEntityList::getEmptyCollection();
  // A collection as the target does not rule out redo by itself; an empty one still answers true.
  EXPECT_TRUE(TBaseCommandImplementation(list).CanRedo());
}

TEST(CommandList, CloningSkipsWhatIsNotACommand) {
  Trace trace;
  auto list = std::make_shared<TIKOCommandList>();
  list->Add(std::make_shared<TTracingCommand>(nullptr, "a", trace));
  // A bare interface object that is no command: the list accepts it, and clone leaves it out with
  // a logged error instead of failing.
  list->Add(std::make_shared<core::IInterface>());
  LogCapture log;
  EXPECT_EQ(list->clone()->Count(), 1);
  EXPECT_EQ(log.Count(TEntityLogLevel::Error,
                      "TIKOCommandList.clone: The command list contains a non command interface, "
                      "skipping"),
            1);
}

TEST(CommandList, TheIteratorFollowsItsElementAndFailsWhenItWasRemoved) {
  Trace trace;
  auto list = std::make_shared<TIKOCommandList>();
  auto a = std::make_shared<TTracingCommand>(nullptr, "a", trace);
  auto b = std::make_shared<TTracingCommand>(nullptr, "b", trace);
  auto c = std::make_shared<TTracingCommand>(nullptr, "c", trace);
  list->Add(a);
  list->Add(b);
  TOnlineCommandListIterator walk(list);
  EXPECT_EQ(walk.next(), a);
  list->Insert(0, c);  // a moves to index 1; the walk goes on after it
  EXPECT_EQ(walk.next(), b);
  EXPECT_FALSE(walk.hasNext());
  // Running past the end raises EOperationNotPermitted, a different error from the one below for a
  // lost element.
  EXPECT_THROW(walk.next(), EOperationNotPermitted);
  walk.resetIterator();
  // After the reset the walk starts again at c, now the first element. With c removed the iterator
  // has lost its place, and it raises an error instead of silently moving on to a.
  list->Remove(c.get());
  EXPECT_THROW(walk.next(), EInvalidOperation);
}

}  // namespace
}  // namespace kov::entity::testing
