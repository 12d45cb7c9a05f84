/*
 * Runs short texts through the interpreter and compares the values of its built-in functions in
 * the form Describe() gives them. The table test feeds fields and the logon name through
 * callbacks; the later tests cover what a single value cannot show, namely switches, messages, the
 * clock, structured variables and the reason stack. Callbacks, switches and variable tables are
 * set before Execute(), and results are read after it.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/logic/reason_stack.h"
#include "core/xml/xml_helpers.h"
#include "security/slp_values.h"
#include "slp_test_support.h"

namespace kov::security {
namespace {

using test::Describe;
using test::RunText;

// One text with its expected outcome. The value names the type as well as the content, so
// Integer:5 and Int64:5 are different results. The word "error" stands for a run that ended with
// an exception.
struct BuiltinCase {
  const char* text;
  const char* value;  // Describe() of the value
};

// The built-in functions; "d" is the field 2024-03-15 10:30, "name" Smith.
const BuiltinCase kCases[] = {
    {"_DECODE(2, 1, 'a', 2, 'b', 'z')", "UnicodeString:b"},
    {"_DECODE(3, 1, 'a', 2, 'b', 'z')", "UnicodeString:z"},
    {"_DECODE(NULL, NULL, 'n', 'z')", "UnicodeString:n"},
    {"_DECODE(1, 1, 'a', 1, 'b', 'z')", "UnicodeString:a"},
    {"_NULLVAL(NULL, 5)", "Integer:5"},
    {"_NULLVAL(0, 5)", "Integer:0"},
    {"_CONCAT('a', NULL, 1)", "UnicodeString:a1"},
    {"_CONCAT(5)", "Integer:5"},
    {"_UPPER('abcé')", "UnicodeString:ABCé"},
    {"_UPPER(NULL)", "UnicodeString:"},
    {"_GREATEST(NULL, 1)", "Integer:1"},
    {"_LEAST(NULL, 1)", "Null"},
    {"_GREATEST(1, 2, x)", "Integer:2"},
    {"_LEAST(3, 2, [any name])", "Integer:2"},
    {"_ORLOGIC(alltrue, 1 = 2)", "Byte:2"},
    {"_ANDLOGIC(alltrue, 1 = 2)", "Boolean:False"},
    {"_ANDLOGIC(1 = 1, alltrue)", "Boolean:True"},
    {"_ORLOGIC(TRUE, FALSE)", "Boolean:True"},
    {"_ANDLOGIC(TRUE, FALSE)", "Boolean:False"},
    {"_ORLOGIC(1, TRUE)", "Boolean:False"},
    {"_ORLOGIC('a', 'b')", "Boolean:False"},
    {"_SETCOMPARE(_SET(1, 2), _SET(2, 1))", "Boolean:True"},
    {"_SETCOMPARE(_SET(1), 1)", "Boolean:False"},
    {"_SUBSET(_SET(1), _SET(1, 2))", "Boolean:True"},
    {"_SUBSET(_SET(3), _SET(1, 2))", "Boolean:False"},
    {"_SUBSET(2, _SET(1, 2))", "Boolean:True"},
    {"_INTERSECTS(3, _SET(1, 3))", "Boolean:True"},
    {"_INTERSECTS(_SET(4, 5), _SET(1, 3))", "Boolean:False"},
    {"_EMPTYSET(_SET())", "Boolean:True"},
    {"_EMPTYSET(NULL)", "Boolean:True"},
    {"_EMPTYSET(_SET(1))", "Boolean:False"},
    {"_REMOVE(_SET(1, 2, 3), 2)", "Custom:1,3"},
    {"_REMOVE(_SET(1, 2, 3), _SET(1, 3))", "Custom:2"},
    {"_REMOVE(5, 5)", "Custom:[Empty Collection]"},
    {"_REMOVE(5)", "Integer:5"},
    {"_SET(1, _SET(2, 1), 3)", "Custom:1,2,3"},
    {"_ISBLANKSTRING(NULL)", "Boolean:True"},
    {"_ISBLANKSTRING('')", "Boolean:True"},
    {"_ISBLANKSTRING(' ')", "Boolean:False"},
    {"_ISNULL(_CONCAT(x))", "Boolean:False"},
    {"_BETWEEN (5, 1, 10)", "Boolean:True"},
    {"_BETWEEN (5, 'a', 10)", "Boolean:False"},
    {"_BETWEEN (NULL, NULL, 1)", "Boolean:True"},
    {"_SOUNDMATCH (name, 'Smyth')", "Boolean:True"},
    {"_SOUNDMATCH (name, 'Jones')", "Boolean:False"},
    {"_SOUNDMATCH (NULL, NULL)", "Boolean:False"},
    {"_ANYORDERSOUNDMATCH ('John Smith', 'Smyth Jon')", "Boolean:True"},
    {"_SOUNDPARTIALMATCH ('Sanders John', 'Sanders')", "Boolean:True"},
    {"_SOUNDPARTIALMATCH ('Smith', 'Jones')", "Boolean:False"},
    {"_ANYORDERSOUNDPARTIALMATCH ('Sanders Paul Jack', 'Jack Sanders')", "Boolean:True"},
    {"_SQRT(16)", "Double:4"},
    {"_MOD(7, 3)", "Integer:1"},
    {"_MOD(-7, 3)", "Integer:-1"},
    {"_MOD((-2147483647 - 1), -1)", "Integer:0"},
    {"_YMD(2024, 2, 29)", "Date:2024-02-29"},
    {"_TRUNCDATETIME(d)", "Date:2024-03-15"},
    {"_DATEADD(d, 7)", "Date:2024-03-22 10:30:00"},
    {"_DATEADD(d, 1, '')", "Date:2024-03-16 10:30:00"},
    {"_DATEADD(5, 1)", "Integer:6"},
    {"_BASEDATE(d)", "Int64:45366"},
    {"_BASEDATE(d, 'no such kind')", "Date:1899-12-30"},
    {"_MSG(2, 1, 'Only for one'); MSG", "UnicodeString:"},
    {"_CONCAT(_MSG(1, 1, 'for one'), MSG)", "UnicodeString:1for one"},
    {"_ASSIGN(v, 3 + 4); v", "Integer:7"},
    {"CASE 1 WHEN 2 THEN _ASSIGN(v, 1) ELSE 9 END", "Integer:9"},
    {"_RUNFN('p1 + p2', 1, 2)", "Integer:3"},
    {"CASE 1 WHEN 2 THEN _RUNFN('p1') END", "Empty"},
    {"_OWNLINE(a.b)", "UnicodeString:OwnLine,a,b"},
    {"_LOGON()", "UnicodeString:jdoe"},
    {"_SQRT(_SET())", "error"},
};

core::Variant Fields(const core::TStringList& path) {
  // The whole part counts days from 1899-12-30 and the fraction is the time: 45366 is 2024-03-15,
  // and 0.4375 of 24 hours is 10:30. The count check keeps longer paths that begin with d from
  // becoming the date.
  if (path.Count() == 1 && path[0] == "d") return core::Variant::Date(45366.4375);
  if (path.Count() == 1 && path[0] == "name") return core::Variant("Smith");
  // Any other path comes back as its own text, which shows what the interpreter asked for:
  // _OWNLINE(a.b) arrives here as three names with OwnLine first.
  return core::Variant(path.CommaText());
}

TEST(SLPBuiltins, TableOfFunctionsAndValues) {
  for (const BuiltinCase& c : kCases) {
    SCOPED_TRACE(c.text);
    // A fresh interpreter for each case keeps variables such as v, and the text in MSG, from
    // reaching the next one.
    TSLP slp;
    slp.SetGetFieldValueFn(&Fields);
    slp.SetGetLogonFn([] { return std::string("jdoe"); });
    slp.SetSource(c.text);
    std::string got;
    try {
      slp.Execute();
      got = Describe(slp.GetVarResult());
      // What stands between "Custom(" and the first colon is cut, so the table need not know it;
      // colons within the value itself stay.
      if (got.rfind("Custom(", 0) == 0) got = "Custom:" + got.substr(got.find(':') + 1);
      // A right value is not enough: a run that recorded an error on the way fails the case too.
      EXPECT_TRUE(slp.Errors().empty()) << slp.GetFullErrorMessage();
    } catch (const Exception&) {
      got = "error";
    }
    EXPECT_EQ(got, c.value);
  }
}

TEST(SLPBuiltins, AlwaysTrueMakesBooleanFunctionsTrue) {
  TSLP slp;
  slp.SetAlwaysTrueEval(true);
  // Each of the three calls would be False by itself: the sounds differ, the set has a member, and
  // 1 is not null.
  slp.SetSource("_SOUNDMATCH ('a', 'zzz') AND _EMPTYSET(_SET(1)) AND _ISNULL(1)");
  slp.Execute();
  EXPECT_EQ(Describe(slp.GetVarResult()), "Boolean:True");
}

TEST(SLPBuiltins, SwitchedOffMessagesStayEmpty) {
  TSLP slp;
  slp.SetSwitchOffMsg(true);
  // Both ways of setting a message are used, so the switch has to hold for the function and for
  // the CASE clause.
  slp.SetSource("_MSG(1, 1, 'x'); CASE WHEN TRUE THEN 1 _CASEMSG('y') END");
  slp.Execute();
  EXPECT_EQ(slp.GetReturnMsg(), "");
  TSLP on;
  // Both branches carry a message, but only that of the branch taken may be returned.
  on.SetSource("CASE WHEN FALSE THEN 1 _CASEMSG('no') ELSE 2 _CASEMSG('yes') END");
  on.Execute();
  EXPECT_EQ(on.GetReturnMsg(), "yes");
}

// The clock moves between calls, so the text checks relations and not fixed values: today's start
// is not after now, and now is less than a day past it.
TEST(SLPBuiltins, NowAndTodayFollowTheClock) {
  auto slp =
      RunText("_NOWDATE() <= _NOW() AND _NOW() - _TRUNCDBDATE() < 1 AND _DBDATE() >= _NOWDATE()");
  EXPECT_TRUE(slp->GetBoolResult()) << slp->GetFullErrorMessage();
}

TEST(SLPBuiltins, JsonAndXmlVariablesAreReadByPath) {
  // The interpreters below get only a pointer to this table, so it is declared first and outlives
  // them. One table serves all the cases.
  TSLPVariableTable vars;
  vars.Insert("cfg",
              VarJsonObjectCreate(nlohmann::ordered_json::parse(
                  R"({"limits":{"max":12,"name":"top","on":true}, "n":"5"})")),
              false);
  vars.Insert("doc", VarXmlDocumentCreate(core::GetXmlDocument("<a><b>text</b></a>")), false);
  struct Case {
    const char* text;
    const char* value;
  };
  // The last name of a JSON path picks the type to read: the text "5" asked for with i gives the
  // number 5. A missing name or an unknown type gives Null and not an error. XML paths have no
  // such ending and give the element's text.
  const Case cases[] = {
      {"cfg.limits.max.i", "Int64:12"},    {"cfg.limits.name.s", "UnicodeString:top"},
      {"cfg.limits.on.b", "Boolean:True"}, {"cfg.n.i", "Int64:5"},
      {"cfg.limits.max.x", "Null"},        {"cfg.missing.max.i", "Null"},
      {"cfg.limits.o.limits", "Null"},     {"doc.a.b", "OleStr:text"},
      {"doc.a.missing", "Null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSLP slp;
    slp.SetVariableLU(&vars);
    slp.SetSource(c.text);
    slp.Execute();
    EXPECT_EQ(Describe(slp.GetVarResult()), c.value);
  }
  TSLP slp;
  slp.SetVariableLU(&vars);
  // This path stops at an object without naming a type, and that raises, unlike a missing name.
  slp.SetSource("cfg.limits");
  EXPECT_THROW(slp.Execute(), Exception);
}

TEST(SLPBuiltins, ReasonReadsTheThreadsReasonStack) {
  // The guard has to live through both runs, because the reason is read from the stack while the
  // text executes.
  auto guard = core::PushToReasonStack("TScenario.LiveScenario", false);
  EXPECT_EQ(Describe(RunText("reason")->GetVarResult()), "UnicodeString:|TScenario.LiveScenario|");
  // A child text run by _RUNFN sees the same stack, and the name is found in capitals as well.
  EXPECT_EQ(Describe(RunText("_RUNFN('REASON')")->GetVarResult()),
            "UnicodeString:|TScenario.LiveScenario|");
}

}  // namespace
}  // namespace kov::security
