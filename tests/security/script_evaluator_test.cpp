/*
 * Follows a script's text from the evaluator down to the interpreter that runs it, and checks the
 * state around a run. The evaluator tests set a text, install a callback, execute and then read
 * the value or the error text. The other tests cover the per-thread stack of reasons, whose
 * entries live as long as their guards, and the debugger hook, which is asked at each step whether
 * the run may go on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/logic/logic_debugger.h"
#include "core/logic/reason_stack.h"
#include "security/script_evaluator.h"
#include "slp_test_support.h"

namespace kov::security {
namespace {

// SetUp() runs before each test of the fixture, so RegisterSecurityLogic() has to bear being
// called repeatedly in one process.
class ScriptEvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterSecurityLogic(); }

  // Runs the text with a field callback that answers 1 for x.
  TScriptEvaluator Evaluate(const std::string& text) {
    TScriptEvaluator e;
    e.SetSource(text);
    e.SetGetFieldValueFn([](const core::TStringList& path) {
      return path[0] == "x" ? core::Variant(1) : core::Variant::Null();
    });
    e.Execute();
    return e;
  }
};

TEST_F(ScriptEvaluatorTest, LanguagePrefixPicksTheImplementor) {
  EXPECT_TRUE(Evaluate("x = 1").getBoolResult());
  EXPECT_TRUE(Evaluate("<LANG:slp>x = 1").getBoolResult());
  TScriptEvaluator padded;
  padded.SetSource("  <LANG: SLP >  x = 1");
  // The language name is trimmed before the lookup, but blanks outside the brackets are not all
  // dropped: of the four around the prefix, two stay in the source.
  EXPECT_EQ(padded.Source(), "  x = 1");
  // The prefix is case-sensitive: in lower case it is logic text, and wrong.
  TScriptEvaluator lower = Evaluate("<lang:slp>x = 1");
  EXPECT_NE(lower.GetFullErrorMessage().find("^ text after complete expression"),
            std::string::npos);
}

TEST_F(ScriptEvaluatorTest, UnknownLanguageRaises) {
  for (const auto& [text, message] :
       {std::pair<std::string, std::string>{"<LANG:JS>x",
                                            "Counldn't find script Implementor for: JS"},
        {"<LANG:SLP x = 1", "Counldn't find script Implementor for: "}}) {
    // The error must come from SetSource(), since nothing is executed here. A prefix without its
    // closing bracket yields an empty name, so that message ends right after the colon.
    TScriptEvaluator e;
    try {
      e.SetSource(text);
      FAIL() << text;
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.Message(), message);
    }
  }
}

TEST_F(ScriptEvaluatorTest, RepeatedRunsAndFieldsFromText) {
  TScriptEvaluator e;
  e.SetSource("_CONCAT(x, 1)");
  e.SetGetFieldValueFn(
      [](const core::TStringList& path) { return core::Variant(path.CommaText()); });
  // The text is set once and run twice, so the evaluator has to hand it to the interpreter anew
  // for each run.
  for (int i = 0; i < 2; ++i) {
    e.Execute();
    EXPECT_EQ(e.getVarResult().AsString(), "x1");
  }
  // Dots and blanks both separate names, while quotes keep "b c" together as one name.
  EXPECT_EQ(e.GetFieldValuefromstring("a.\"b c\" d").AsString(), "a,\"b c\",d");
}

TEST_F(ScriptEvaluatorTest, LowerLayersCreateInterpretersThroughCore) {
  auto slp = core::CreateLogicInterpreter();
  slp->SetSource("_LOGON()");
  slp->SetGetLogonFn([] { return std::string("me"); });
  slp->Execute();
  EXPECT_EQ(slp->GetVarResult().AsString(), "me");
}

TEST(ReasonStack, BypassHoldsUntilItsGuardGoes) {
  EXPECT_EQ(core::FullReason(), "|");
  EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
  auto a = core::PushToReasonStack("A", false);
  {
    auto b = core::PushToReasonStack("B", true);
    EXPECT_TRUE(core::ReasonStackByPassSLPSecurityQueries());
    EXPECT_EQ(core::FullReason(), "|A|B|");
  }
  // Only B asked for the bypass, so it ends with B's scope although A is still on the stack.
  EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
  EXPECT_EQ(core::FullReason(), "|A|");
  a.reset();
  auto skip = core::PushToReasonStack("A", true);
  // An entry pushed with false does not switch off the bypass of the entry below it.
  auto inherit = core::PushToReasonStack("B", false);
  EXPECT_TRUE(core::ReasonStackByPassSLPSecurityQueries());
  // The stack belongs to its thread: the new one starts with the bare "|" even while two guards
  // are held here.
  std::thread([] {
    EXPECT_EQ(core::FullReason(), "|");
    EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
  }).join();
}

class StepRecorder : public core::TSLPBaseDebug {
 public:
  void SetSourceForDebug(const std::string& source) override { debugged = source; }
  // Declining a name makes PrepareLogicDebug() return null for it, as the test checks with
  // RES.Update.
  bool DebugAction(const std::string& name) override { return name == "RES.Read"; }
  bool customnextExpPos(const std::string&, int32_t pos, const core::TSLPVariableTable&) override {
    // The step is recorded before the comparison, so with stopAfter at 2 the second step is still
    // listed and then answers false, which ends the run with ESLPError.
    steps.push_back(pos);
    return steps.size() < stopAfter;
  }
  bool CanDebug() override { return true; }
  void EndDebug() override { ended = true; }

  std::string debugged;
  std::vector<int32_t> steps;
  size_t stopAfter = 100;
  bool ended = false;
};

TEST(LogicDebugger, HookStepsTheActivePathAndCanStop) {
  auto recorder = std::make_shared<StepRecorder>();
  core::SetRegsiteredSLPDebugger(recorder);
  // Steps are offsets from 0: CASE is at 3, FALSE at 13, FUNCTION at 33, the call at 51 and the
  // body's 3 at 46. The (2) at 24 must not appear.
  const std::string text = "1; CASE WHEN FALSE THEN (2) END; FUNCTION f { 3 }; f()";
  TSLP slp;
  EXPECT_EQ(core::PrepareLogicDebug("RES.Update", text, slp), nullptr);
  auto debugger = core::PrepareLogicDebug("RES.Read", text, slp);
  ASSERT_EQ(debugger, recorder);
  slp.SetSource(text);
  slp.Execute();
  debugger->EndDebug();
  EXPECT_TRUE(recorder->ended);
  EXPECT_EQ(recorder->debugged, text);
  // The statements, the WHEN condition, and the function body at its place
  // in the text when f() runs; the branch not taken is not stepped.
  EXPECT_EQ(recorder->steps, (std::vector<int32_t>{0, 3, 13, 33, 51, 46}));

  recorder->steps.clear();
  recorder->stopAfter = 2;
  slp.SetSource(text);
  EXPECT_THROW(slp.Execute(), ESLPError);
  // The registered debugger is shared by the process, so it is taken out again for the tests that
  // follow.
  core::SetRegsiteredSLPDebugger(nullptr);
}

}  // namespace
}  // namespace kov::security
