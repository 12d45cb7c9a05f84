/*
 * Pins down the expression language by running texts and checking their value, Boolean result and
 * recorded errors. Some faults are recorded in Errors() and let the run finish, while others end
 * it with an exception, and the tests keep the two apart. Tests that reuse one interpreter show
 * what outlasts a run: variables of the caller, defined functions and switches stay, but the
 * source has to be set again. The last tests hold the limits on text size, loop count and nesting.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <vector>

#include "slp_test_support.h"

namespace kov::security {
namespace {

using test::Describe;
using test::RunText;

// A text with both of its outcomes, since the value and the Boolean result are read separately and
// do not follow from each other: 'ab' + 'c' has a value, yet its result is false.
struct ExpressionCase {
  // Grouping is not the usual one. OR binds tighter than AND, so TRUE OR FALSE AND FALSE is (TRUE
  // OR FALSE) AND FALSE, which is False. Division groups from the right, so 8 / 4 / 2 is 8 / (4 /
  // 2) = 4, whereas 10 - 2 - 3 runs from the left and gives 5.
  const char* text;
  // On numbers the logic operators work bit by bit: 1 AND 2 is 0, and NOT 1 is -2. The difference
  // of two dates is again a date: the 29 days from 2024-02-01 to 2024-03-01 count from 1899-12-30
  // and read 1900-01-28.
  const char* value;  // Describe() of the value
  // In the table a number or date other than zero counts as true, while texts, Null and Empty
  // count as false. A text with no statement at all is True.
  bool result;        // the Boolean result
};

// Operators, precedence, value rules and the statements of the language.
const ExpressionCase kExpressionCases[] = {
    {"1 + 2 * 3", "Integer:7", true},
    {"8 / 4 / 2", "Double:4", true},
    {"7 / 2", "Double:3.5", true},
    {"2 * 6 / 3", "Double:4", true},
    {"10 - 2 - 3", "Integer:5", true},
    {"TRUE OR FALSE AND FALSE", "Boolean:False", false},
    {"FALSE AND FALSE OR TRUE", "Boolean:False", false},
    {"'10' = 10", "Boolean:True", true},
    {"'abc' = 10", "Boolean:False", false},
    {"'a' = 'A'", "Boolean:False", false},
    {"'abc' < 'abd'", "Boolean:True", true},
    {"NULL = NULL", "Boolean:False", false},
    {"NULL <> 1", "Boolean:False", false},
    {"NULL IS NULL", "Boolean:True", true},
    {"_ISNULL(NULL)", "Boolean:True", true},
    {"0 NULL= ''", "Boolean:True", true},
    {"NULL NULL= 0", "Boolean:True", true},
    {"1 NULL= 2", "Boolean:False", false},
    {"5 IN (1, 'x', 5)", "Boolean:True", true},
    {"5 IN (5, 'x')", "Boolean:False", false},
    {"NULL IN (NULL)", "Boolean:True", true},
    {"3 IN _IDARRAY (1, 2, 3)", "Boolean:True", true},
    {"5 BETWEEN 1 AND 10", "Boolean:True", true},
    {"5 BETWEEN 'a' AND 5", "Boolean:False", false},
    {"'abc' LIKE 'a%'", "Boolean:True", true},
    {"'abc' LIKE 'A%'", "Boolean:False", false},
    {"'a_c' LIKE 'a\\_c'", "Boolean:True", true},
    {"'abc' LIKE 'x%||%c'", "Boolean:True", true},
    {"'ab' + 'c'", "UnicodeString:abc", false},
    {"'it''s'", "UnicodeString:it's", false},
    {"TRUE AND NULL", "Null", false},
    {"FALSE AND NULL", "Boolean:False", false},
    {"TRUE OR NULL", "Boolean:True", true},
    {"alltrue", "Byte:2", true},
    {"NOT alltrue", "Byte:253", true},
    {"alltrue AND FALSE", "Integer:0", false},
    {"NOT 1", "Integer:-2", true},
    {"NOT TRUE", "Boolean:False", false},
    {"-5 + 2", "Integer:-3", true},
    {"NOT -1", "Integer:0", false},
    {"1.5 * 2", "Double:3", true},
    {":x = 5; x * 2", "Integer:10", true},
    {":x = 1 AND 2; x", "Integer:0", false},
    {"FUNCTION f { p1 * 2 }; f(21)", "Integer:42", true},
    {"FUNCTION f { p1 }; FUNCTION f { 2 }; f(1)", "Integer:1", true},
    {"FUNCTION f { CASE WHEN p1 < 2 THEN 1 ELSE p1 * f(p1 - 1) END }; f(5)", "Integer:120", true},
    {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "UnicodeString:b", false},
    {"CASE 3 WHEN 1 THEN 'a' ELSE 'c' END", "UnicodeString:c", false},
    {"CASE WHEN 1 > 2 THEN 'a' END", "Empty", false},
    {"CASE NULL WHEN NULL THEN 1 END", "Integer:1", true},
    {"CASE 1 WHEN 1 THEN :a = 1 WHEN 1 THEN :a = 2 END; a", "Integer:1", true},
    {":i = 0; WHILE (i < 100) { :i = i + 1 }; i", "Integer:100", true},
    {":i = 0; WHILE( i < 3) { :i = i + 1; i * 10 }", "Integer:30", true},
    {"WHILE (FALSE) { 1 }", "Empty", false},
    {"1; 2;", "Integer:2", true},
    {"5; FUNCTION g { 1 }", "Integer:5", true},
    {"", "Boolean:True", true},
    {"/* only a comment */", "Boolean:True", true},
    {"flevel", "Integer:0", false},
    {"_RUNFN('flevel')", "Integer:1", true},
    {"_RUNFN('p1 + p2', 1, 2)", "Integer:3", true},
    {":v = 7; _RUNFN('v')", "Integer:7", true},
    {"_MSG(1, 1, 'hello'); MSG", "UnicodeString:hello", false},
    {"_YMD(2024, 3, 1) - _YMD(2024, 2, 1)", "Date:1900-01-28", true},
};

TEST(SLPExpression, TableOfTextsValuesAndResults) {
  for (const ExpressionCase& c : kExpressionCases) {
    SCOPED_TRACE(c.text);
    auto slp = RunText(c.text);
    EXPECT_EQ(Describe(slp->GetVarResult()), c.value);
    EXPECT_EQ(slp->GetBoolResult(), c.result);
    EXPECT_TRUE(slp->Errors().empty()) << slp->GetFullErrorMessage();
  }
}

TEST(SLPExpression, RunEndingErrorsRaise) {
  // These faults must throw and not merely be recorded. 99999999999 is beyond the 32-bit integer
  // range, and 1 / (1 - 1.0) has a divisor that becomes zero only when it is computed.
  const char* const texts[] = {"'abc' + 1",          "1 / 0",           "1 / (1 - 1.0)",
                               "WHILE (NULL) { 1 }", "99999999999",     "_MOD(1, 0)",
                               "_YMD(2024, 2, 30)",  "_MSG(1, 1, NULL)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(RunText(text), Exception);
  }
}

TEST(SLPExpression, NumbersBeyondTheDoubleRange) {
  // A 1 with 309 zeros is 1e309, just above the largest double of about 1.8e308.
  const std::string huge = "1" + std::string(309, '0');
  // This is 1e-401, far below the smallest positive double of about 4.9e-324.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  // A literal the double cannot hold ends the run; one too small for it is 0.
  EXPECT_THROW(RunText(huge + ".5"), Exception);
  EXPECT_THROW(RunText(huge + "0.0 > 1"), Exception);
  EXPECT_EQ(Describe(RunText(tiny + " = 0")->GetVarResult()), "Boolean:True");
  // A text that cannot become a number is no comparison: False, no error.
  struct Case {
    std::string text;
    const char* value;
  };
  // Size is judged by value, not by length or exponent alone: 400 zeros before a 1 are still 1,
  // and 0.001e-330 is 1e-333, which becomes 0. Texts too large give False on either side of the
  // comparison, so no infinity may slip in.
  const Case cases[] = {
      {"'" + huge + "' = 0", "Boolean:False"},
      {"'" + huge + "' > 1", "Boolean:False"},
      {"'-" + huge + ".0' < 0", "Boolean:False"},
      {"'1e400' = 0", "Boolean:False"},
      {"'1e-400' = 0", "Boolean:True"},
      {"'" + tiny + "' = 0", "Boolean:True"},
      {"'0.001e-330' = 0", "Boolean:True"},
      {"'" + std::string(400, '0') + "1' = 1", "Boolean:True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto slp = RunText(c.text);
    EXPECT_EQ(Describe(slp->GetVarResult()), c.value);
    EXPECT_TRUE(slp->Errors().empty());
  }
}

TEST(SLPExpression, TextsGrowOnlyToTheValueBound) {
  // Doubling a text in a loop ends the run long before memory runs out.
  for (const char* text : {":s = 'ab'; :i = 0; WHILE (i < 60) { :s = s + s; :i = i + 1 }",
                           ":s = 'ab'; :i = 0; WHILE (i < 60) { :s = _CONCAT(s, s, s); :i = i + 1 }",
                           "FUNCTION d { CASE WHEN p2 = 0 THEN p1 ELSE d(p1 + p1, p2 - 1) END }; "
                           "d('ab', 40)"}) {
    SCOPED_TRACE(text);
    try {
      RunText(text);
      FAIL() << "no error";
    } catch (const ESLPError& e) {
      // The message is checked because other limits also raise ESLPError. The texts stay clear of
      // those: 60 passes are within the loop limit, and the recursion needs 41 calls where 64
      // levels are allowed.
      EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
    }
  }
  // Up to the bound a text is whole.
  auto slp = RunText(":s = 'ab'; :i = 0; WHILE (i < 20) { :s = s + s; :i = i + 1 }; s");
  // Two bytes doubled 20 times make 2 * 1,048,576 = 2,097,152 bytes.
  EXPECT_EQ(slp->GetVarResult().RawString().size(), size_t{2} << 20);
}

TEST(SLPExpression, LoopLimitEndsTheRunAfterTheHundredAndFirstBody) {
  TSLP slp;
  // The condition would turn false after the 101st body, but the limit strikes first. A loop of
  // 100 bodies is still allowed, as the table above shows.
  slp.SetSource(":i = 0; WHILE (i < 101) { :i = i + 1 }");
  try {
    slp.Execute();
    FAIL() << "no error";
  } catch (const ESLPError& e) {
    EXPECT_STREQ(e.what(), "SLP  Looping  too  many  times  possible  infitite  loop");
  }
  core::Variant i;
  // The variables stay readable after a run that threw, which is how the number of bodies is
  // counted here.
  ASSERT_TRUE(slp.VariableLU().Get("i", i, containers::geEqualOnly));
  EXPECT_EQ(i.AsInteger(), 101);
}

TEST(SLPExpression, VariablesAreCaseSensitiveAndGoToTheFieldCallback) {
  std::vector<std::string> asked;
  auto slp = RunText(":X = 5; x", [&](const core::TStringList& path) {
    asked.push_back(path[0]);
    return core::Variant(int32_t{9});
  });
  // The assignment set only X, so the lower-case name is unknown to the interpreter and is asked
  // for exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"x"});
  EXPECT_EQ(slp->GetVarResult().AsInteger(), 9);
}

TEST(SLPExpression, NothingShortCircuits) {
  // Both sides of AND and OR run, with their assignments.
  auto slp = RunText("(FALSE AND (:a = 1)) OR (TRUE OR (:b = 2)); a + b");
  EXPECT_EQ(Describe(slp->GetVarResult()), "Integer:3");
}

TEST(SLPExpression, InactiveBranchesLookNothingUp) {
  int calls = 0;
  auto slp = RunText("CASE 1 WHEN 2 THEN f.x WHEN 1 THEN 3 END", [&](const core::TStringList&) {
    ++calls;
    return core::Variant(1);
  });
  // The branch not taken is still parsed, but its field must not reach the callback, where a
  // lookup could cost time or fail.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(slp->GetVarResult().AsInteger(), 3);
}

TEST(SLPExpression, AlwaysTrueMakesEveryComparisonTrueButNotChildren) {
  TSLP slp;
  slp.SetAlwaysTrueEval(true);
  slp.SetSource("1 = 2 AND 'a' LIKE 'b' AND 3 IN (4) AND _RUNFN('1 = 2') = FALSE");
  slp.Execute();
  EXPECT_TRUE(slp.GetBoolResult());
  // The switch stays on for this second run, yet the child text is judged normally and 1 = 2 comes
  // out False.
  slp.SetSource("_RUNFN('1 = 2')");
  slp.Execute();
  EXPECT_EQ(Describe(slp.GetVarResult()), "Boolean:False");
}

TEST(SLPExpression, FieldPathsWithFiltersReachTheCallback) {
  std::string seen;
  auto slp = RunText("a<<<1, 2>>>.[Start Date] = 4", [&](const core::TStringList& path) {
    seen = path.DelimitedText();
    // The filter hangs on the name it follows, as the object at the same index of the path. Here
    // that is index 0, and the second name has none.
    auto filter = path.ObjectAs<core::TFilterParams>(0);
    EXPECT_TRUE(filter && filter->Params.size() == 2 && filter->Params[1].AsInteger() == 2);
    EXPECT_FALSE(path.GetObject(1));
    return core::Variant(4);
  });
  EXPECT_EQ(seen, "a,\"Start Date\"");
  EXPECT_TRUE(slp->GetBoolResult());
}

TEST(SLPExpression, DefinedFunctionsAccumulateOverRuns) {
  TSLP slp;
  for (int run = 0; run < 2; ++run) {
    slp.SetSource("FUNCTION f { 1 }; f()");
    slp.Execute();
  }
  // The definition from the first run is kept and the second is added to it, so the array grows
  // whenever a text with definitions runs again on the same interpreter.
  EXPECT_EQ(slp.FnDefArray().size(), 2u);
  EXPECT_EQ(slp.GetVarResult().AsInteger(), 1);
  // The source is gone after a run: the next one runs an empty text.
  slp.Execute();
  EXPECT_EQ(Describe(slp.GetVarResult()), "Boolean:True");
  EXPECT_TRUE(slp.GetBoolResult());
}

TEST(SLPExpression, CallersVariableTableIsKept) {
  TSLPVariableTable vars;
  vars.Insert("x", core::Variant(5), false);
  TSLP slp;
  slp.SetVariableLU(&vars);
  // The table is handed over once, and x must still be there in the second run. Only the source is
  // set again.
  for (int run = 0; run < 2; ++run) {
    slp.SetSource("x");
    slp.Execute();
    EXPECT_EQ(slp.GetVarResult().AsInteger(), 5);
  }
}

TEST(SLPExpression, CustomFunctionsGoToTheCallback) {
  TSLP slp;
  slp.SetRunCustomFnFn([](const std::string& name, const std::vector<core::Variant>& args) {
    // The exception does not leave Execute(): it is recorded as error 202 with its message as the
    // data, so callers have to look at Errors().
    if (name == "boom") throw Exception("bad call");
    return core::Variant(name + std::to_string(args.size()));
  });
  slp.SetSource("Twice(1, 2)");
  slp.Execute();
  EXPECT_EQ(Describe(slp.GetVarResult()), "UnicodeString:Twice2");
  slp.SetSource("boom()");
  slp.Execute();
  ASSERT_EQ(slp.Errors().size(), 1u);
  EXPECT_EQ(slp.Errors()[0].Code, 202);
  EXPECT_EQ(slp.Errors()[0].Data, "bad call");
}

TEST(SLPExpression, RunawayRecursionEndsTheRun) {
  // Defined functions and _RUNFN nest at most 64 levels deep.
  for (const char* text :
       {"FUNCTION f { f(1) }; f(1)", "FUNCTION f { f(1) + f(1) }; f(1)",
        "_RUNFN('_RUNFN(''flevel'')') = 2 AND _RUNFN(':t = ''_RUNFN(t)''; _RUNFN(t)')"}) {
    SCOPED_TRACE(text);
    // The limit has to end the whole run. If f(1) + f(1) went on after a refused call, it would
    // branch at every level and make on the order of 2^64 calls.
    EXPECT_THROW(RunText(text), ESLPError);
  }
  // The outermost call is level 1 and each call adds one, so p1 equals the level and the 64th call
  // is the deepest allowed.
  EXPECT_EQ(RunText("FUNCTION f { CASE WHEN p1 < 64 THEN f(p1 + 1) ELSE flevel END }; f(1)")
                ->GetVarResult()
                .AsInteger(),
            64);
}

TEST(SLPExpression, DeepNestingOfTheTextEndsTheRun) {
  EXPECT_THROW(RunText(std::string(5000, '(') + "1" + std::string(5000, ')')), ESLPError);
  EXPECT_EQ(
      RunText(std::string(500, '(') + "1" + std::string(500, ')'))->GetVarResult().AsInteger(), 1);
  std::string calls;
  // Each pass opens two calls and closes none, giving 2000 levels. The refusal has to come on the
  // way down, before the missing brackets are noticed.
  for (int i = 0; i < 1000; ++i) calls += "_UPPER(_NULLVAL(";
  EXPECT_THROW(RunText(calls), ESLPError);
  // Long flat chains are no nesting.
  std::string chain = "1";
  // Each link opens and finishes its own product, so 3000 of them in a row must not add up as
  // depth.
  for (int i = 0; i < 3000; ++i) chain += " AND 1 * 1";
  EXPECT_EQ(RunText(chain)->GetVarResult().AsInteger(), 1);
}

// Runs `fn` on a thread of its own with a stack of `stackBytes`.
void RunOnStack(size_t stackBytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create() takes.
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The const is cast away only to pass through void*, and the lambda casts it back. Passing the
  // address of fn is sound because the join below comes before this function returns.
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

TEST(SLPExpression, NestingStopsWithinTheStackOfASmallThread) {
  // On a worker thread of 256 KiB, deep nesting ends the run with the
  // language's error instead of overflowing the stack; shallow nesting runs.
  struct Outcome {
    std::string text;
    bool refused = false;
    int32_t value = 0;
  };
  auto nested = [](int depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
  };
  // The depth of 511 may go either way, depending on how much stack each level uses, so it is only
  // required to give 1 or be refused. The others have a fixed outcome.
  std::vector<Outcome> outcomes = {
      {nested(511)}, {nested(2000)}, {"FUNCTION f { f(1) }; f(1)"}, {nested(20)}};
  // The thread only fills in the outcomes, and they are checked after RunOnStack() has joined it.
  RunOnStack(256 << 10, [&] {
    for (Outcome& o : outcomes) {
      try {
        o.value = RunText(o.text)->GetVarResult().AsInteger();
      } catch (const ESLPError&) {
        // An exception leaving the thread's function would end the process, so the refusal is
        // caught here and kept as a flag.
        o.refused = true;
      }
    }
  });
  EXPECT_TRUE(outcomes[0].refused || outcomes[0].value == 1);
  EXPECT_TRUE(outcomes[1].refused);
  EXPECT_TRUE(outcomes[2].refused);
  EXPECT_FALSE(outcomes[3].refused);
  EXPECT_EQ(outcomes[3].value, 1);
}

}  // namespace
}  // namespace kov::security
