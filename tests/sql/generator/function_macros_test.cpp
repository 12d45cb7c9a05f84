// The function macro language: recognition, argument counts and the text
// each macro renders in the generic dialect.

#include <gtest/gtest.h>

#include "core/text/macro_expand.h"
#include "core/time/date_time.h"
#include "generator/generator_fixture.h"
#include "platform/convert_error.h"
#include "sql/expressions/sql_assert.h"
#include "support/macro_expand_reference.h"

namespace kov::sql::testing {
namespace {

class FunctionMacros : public ::testing::Test {
 protected:
  FunctionMacros() {
    MemTable& res = db.Table("RES");
    res.description = "Resource";
    res.Field("RES_ID")
        .Field("RES_RATE")
        .Field("RES_DEP_ID")
        .HistoryField("RES_SKILL", "SKL", "RSK");
    res.fields[1].Description = "Rate";
    res.Calc("Cost", "RES_RATE * 2").FieldType = core::ftFloat;
    res.Calc("Active", "RES_RATE > 0").FieldType = core::ftBoolean;
    db.macros["MYMAC"] = "Coalesce(%s, %s)";
    db.macros["SWAP"] = "%1:s - %0:s";
    db.filters["BKG/ACTIVE"] = "BKG_STATUS = #PARAM1";
    db.filters["BKG/MINE"] = "BKG_RES_ID = #PARAM";
    gen.AddSQLTable("RES", "R");
  }
  std::string X(const std::string& text) {
    std::string t = text;
    gen.ExpandOutIndependantSQL(t);
    return t;
  }
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(FunctionMacros, Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"_NULLVAL(a, b)", " a"},
      {"_nullval(a, b)", " a"},
      {"_NULLVAL (a, b)", "_NULLVAL (a, b)"},
      {"'_NOW()' _NOW()", "'_NOW()'  now"},
      {"_UPPER()", " Upper()"},
      {"_TRIM(TAG_DESCR)", " Trim(TAG_DESCR)"},
      {"_MOD(x, 7)", " (x) mod 7"},
      {"_CONCAT(A)", " A"},
      {"_CONCAT(A, B, C)", " A + B + C"},
      {"_FUZZYCONDITION(X, >=, Y)",
       " Greatest( Case when  X >= Y  then 100.0 else 100.0 - (Abs(X-Y) * 1) end , 0)"},
      {"_FUZZYAND(a, b, c)", " Least(Least(a, b), c)"},
      {"_FUZZYOR(a, b)", " Greatest(a, b)"},
      {"_GREATEST(a, b, F)", " Greatest(a, b)"},
      {"_LTDIDARRAY(50, 11, 12, 13)", " (13,11,12)"},
      {"_IDARRAY(1, 2)", " (1,2)"},
      {"_IDARRAY()", " ()"},
      {"_MSG(hello)", " hello"},
      {"_MSG(1 or 1=1)", " 1 or 1=1"},
      {"_IDARRAYSTRING('4,5')", " (4,5)"},
      {"_FILTERDECODE(K, A, 1, K, 2, 9)", " 2"},
      {"_FILTERDECODE(Z, A, 1, K, 2, 9)", " 9"},
      {"_FILTERDECODE(Z, A, 1)", " "},
      {"_FILTERDECODE(k, A, 1, K, 2)", " "},
      {"_MYMAC(A, B) _mymac(C, D)", " Coalesce(A, B)  Coalesce(C, D)"},
      {"_SWAP(a, b)", " b - a"},
      {"_NUMBER_EQUALITY(x, e, 2.5)", " x = 2.5"},
      {"_number_equality(_NULLVAL(x, 0), le, -1)", "  x <= -1"},
      {"_NUMBER_EQUALITY(x, lg, 0) _NUMBER_EQUALITY(x, GE, 3)", " x <> 0  x >= 3"},
      {"_NUMBER_EQUALITY(x, in, (1.5,2)) _NUMBER_EQUALITY(x, not in, (3))",
       " x in (1.5,2)  x not in (3)"},
      {"_ANDLOGIC(_NOW(), x)", " (  now ) and ( x )"},
      {"_ORLOGIC(a, b)", " ( a ) or ( b )"},
      {"_METAPHONE(x)", "_METAPHONE(x)"},
      {"_YMD(2024, 1, 5)", " '05-Jan-2024'"},
      {"_BETWEEN(d, 1, 2)", " d Between 1 and 2 "},
      {"_IFF(a=1, x, y)", "  Case when a=1 then x else y end "},
      {"_HISTORYMATCHESAT(x) _CASEMSG()", " 1=1  "},
      {"_LOGON()", " 'jsmith'"},
      {"_SQLSTR(abc)", " 'abc'"},
      {"_ALIAS(RES) _ALIAS(RES, RES_RATE) _ALIAS(XYZ)", " Resource  Rate  XYZ"},
      {"_MSG('Hello') _MSG()", " 'Hello'  "},
      {"_FILTERTBL(BKG, ACTIVE, 3)", " (Select * from BKG where BKG_STATUS = 3)"},
      {"_FILTERTBL(BKG, NONE)", " BKG"},
      {"_FN(Cost, RES, R)", "  /*  Cost  */ (R.RES_RATE * 2)"},
      {"_FN('[Q3Calcfn_Cost]', RES, R)", "  /*  Cost  */ (R.RES_RATE * 2)"},
      {"_fn(Cost, R)", "  /*  Cost  */ (R.RES_RATE * 2)"},
      {"_BOOLFN(Active, R)", "  /*  Active  */ (R.RES_RATE > 0)"},
      {"_BOOLFN(Cost, R)", " Case when ( /*  Cost  */ (R.RES_RATE * 2))  then 'Y' else 'N' end"},
      {"_HISTORYEXPANSIONID(RES_SKILL, RES, R, :d)",
       " (Select Min(SKL_ID) from SKL, RSK where RSK_SKL_ID = SKL_ID AND RSK_RES_ID = R.RES_ID AND "
       "RSK_START <= :d AND (RSK_END >= :d OR RSK_END is Null))"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(X(in), want) << in;
}

TEST_F(FunctionMacros, WrongArgumentCountsRaiseTheAssertionText) {
  const std::pair<const char*, const char*> cases[] = {
      {"_NULLVAL(a)", "NULLVAL"},
      {"_nullval(a, b, c)", "NULLVAL"},
      {"_FUZZYCONDITION(a, b, c, d, e, f)", "FUZZYCONDITION"},
      {"_GREATEST(a)", "GREATEST"},
      {"_FN(Cost)", "FN"},
      {"_LTDIDARRAY(5)", "LTDIDARRAY"},
  };
  for (const auto& [in, name] : cases) {
    try {
      X(in);
      ADD_FAILURE() << in;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), std::string("Assertion failure the SQL function ") + name +
                                 " has been sent an invalid number of parameters");
    }
  }
}

TEST_F(FunctionMacros, NumberEqualityTakesOnlyItsOperatorsAndYieldsToTheSchemasMacro) {
  EXPECT_THROW(X("_NUMBER_EQUALITY(x, =, 1)"), Exception);
  EXPECT_THROW(X("_NUMBER_EQUALITY(x, e or 1=1, 1)"), Exception);
  EXPECT_THROW(X("_NUMBER_EQUALITY(x, e)"), Exception);
  db.macros["NUMBER_EQUALITY"] = "Abs(%0:s - %2:s) < 0.001";
  EXPECT_EQ(X("_NUMBER_EQUALITY(x, e, 2.5)"), " Abs(x - 2.5) < 0.001");
}

TEST_F(FunctionMacros, BadValuesAreRefused) {
  EXPECT_THROW(X("_YMD(x, 1, 1)"), EConvertError);
  EXPECT_THROW(X("_YMD(2024, 2, 30)"), core::EDateEncodeError);
  EXPECT_THROW(X("_IDARRAY(1, x)"), Exception);
  // A calculated-field call that names no table of the statement renders
  // nothing and would otherwise repeat an earlier call's text.
  EXPECT_THROW(X("_FN(Cost, R) _FN(Cost, Z)"), Exception);
}

TEST_F(FunctionMacros, RequestValuesMustBePlainValues) {
  EXPECT_EQ(X("_INPUTPARAM(5)"), " 5");
  gen.SetFunctionParametersString("'a''b', 7");
  EXPECT_EQ(X("_INPUTPARAM(5)"), " 'a''b', 7");
  gen.SetFunctionParametersString("1) or (1=1");
  EXPECT_THROW(X("_INPUTPARAM()"), Exception);

  EXPECT_EQ(X("_FILTERPARAM() _FILTERNAME()"), " ''  ''");
  gen.SetFilterName("MINE");
  gen.SetFilterParams("12");
  EXPECT_EQ(X("_FILTERTBL(BKG) _FILTERNAME()"),
            " (Select * from BKG where BKG_RES_ID = 12)  'MINE'");
  gen.SetFilterParams("0 or 1=1");
  EXPECT_THROW(X("_FILTERPARAM()"), Exception);
  EXPECT_THROW(X("_FILTERTBL(BKG)"), Exception);
}

// One value of the request's parameter text: the whole text when it is one
// quoted literal (blanks and commas inside), else a value of its comma text;
// only a quoted literal or a number, never SQL text.
TEST_F(FunctionMacros, AnInputParameterIsOneLiteralOrNumber) {
  const struct {
    const char* params;
    const char* macro;
    const char* expected;  // null: refused
  } cases[] = {
      {"", "_INPUTPRM(1)", " NULL"},
      {"'java, sql AND \"c++\"'", "_INPUTPRM(1)", " 'java, sql AND \"c++\"'"},
      {"'it''s'", "_INPUTPRM(2)", " NULL"},
      {"\"'java dev'\",1,10", "_INPUTPRM(1)", " 'java dev'"},
      {"\"'java dev'\",1,10", "_INPUTPRM(3)", " 10"},
      {"\"'java dev'\",1,10", "_INPUTPRM(4)", " NULL"},
      {"'a' or 1=1 --'", "_INPUTPRM(1)", nullptr},
      {"java", "_INPUTPRM(1)", nullptr},
      {"'a'||x", "_INPUTPRM(1)", nullptr},
      {"'a'", "_INPUTPRM(x)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    gen.SetFunctionParametersString(c.params);
    if (c.expected == nullptr)
      EXPECT_THROW(X(c.macro), Exception);
    else
      EXPECT_EQ(X(c.macro), c.expected);
  }
}

TEST_F(FunctionMacros, SessionDefaultFilter) {
  db.fDefaultFilter = "ACTIVE";
  db.fDefaultFilterParams = "2";
  EXPECT_EQ(X("_FILTERTBL(BKG)"), " (Select * from BKG where BKG_STATUS = 2)");
}

// Macros whose results keep producing calls end in an error, whether they
// call themselves, each other, double at every step or reach a calculated
// field that calls itself; the generator stays usable afterwards.
TEST_F(FunctionMacros, SelfProducingMacrosEndInAnError) {
  db.macros["LOOP"] = "_LOOP(%s)";
  db.macros["PING"] = "_PONG(%s)";
  db.macros["PONG"] = "x + _PING(%s)";
  db.macros["DBL"] = "_DBL(%0:s) _DBL(%0:s)";
  db.Table("RES").Calc("Again", "_FN(Again, R)");
  db.Table("RES").Calc("Tick", "_FN(Tock, RES, R)");
  db.Table("RES").Calc("Tock", "_FN(Tick, RES, R)");
  const std::pair<const char*, const char*> cases[] = {
      {"_LOOP(1)", "Macro expansion stopped"},
      {"_PING(1)", "Macro expansion stopped"},
      {"_DBL(1)", "Macro expansion stopped"},
      {"_FN(Again, R)", "The calculated field Again of the table RES refers to itself"},
      {"_FN(Tick, RES, R)", "The calculated field Tick of the table RES refers to itself"},
  };
  for (const auto& [in, message] : cases) {
    try {
      X(in);
      ADD_FAILURE() << in;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(message), std::string::npos) << in << ": " << e.Message();
    }
    EXPECT_EQ(X("_NULLVAL(a, b)"), " a") << in;
  }
}

// Every level of nesting rescans the text inside it, so nesting is bounded:
// a hundred levels expand, far deeper ones are refused.
TEST_F(FunctionMacros, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "_UPPER(";
    text += "x";
    text.append(static_cast<size_t>(depth), ')');
    return text;
  };
  std::string expanded = X(nested(100));
  EXPECT_EQ(expanded.find("_UPPER"), std::string::npos);
  EXPECT_NE(expanded.find("Upper(x)"), std::string::npos);
  EXPECT_THROW(X(nested(101)), core::EMacroExpansionLimit);
  EXPECT_THROW(X(nested(8000)), core::EMacroExpansionLimit);
}

TEST_F(FunctionMacros, IgnoredWhileExaminingCalculatedFields) {
  gen.fIgnoreOwnline = true;
  EXPECT_EQ(X("_OWNLINE(RES.RES_ID) _FILTERTBL(BKG) _PRM(1, i) _NOW()"),
            "_OWNLINE(RES.RES_ID) _FILTERTBL(BKG) _PRM(1, i)  now");
}


// The expander scans ASCII texts in their bytes; the first one converted
// every text to UTF-16. Over a call of every macro the generator knows
// (the clock's and the session's default filter's among them, and texts
// that are not ASCII), both give the same text, the same parameters and the
// same errors. Each runs on a generator of its own over the same session,
// since parameters are numbered per generator.
TEST_F(FunctionMacros, EveryMacroExpandsAsTheUtf16ExpanderExpandsIt) {
  db.fDefaultFilter = "ACTIVE";
  db.fDefaultFilterParams = "2";
  TQ3DBSQL ref{&db};
  ref.AddSQLTable("RES", "R");
  for (TQ3DBSQL* g : {&gen, &ref}) {
    g->SetFunctionParametersString("'a''b', 7");
    g->SetFilterName("MINE");
    g->SetFilterParams("12");
  }
  const char* texts[] = {
      "_NULLVAL(a, b)", "_MOD(x, 7)", "_DECODE(x, 1, 'a', 'b')", "_DEGOOGLE('red car')",
      "_YMD(2024, 1, 5)", "_YMD_PRM(2024, 1, 5)", "_IDARRAY(1, 2)", "_IDARRAYSTRING('4,5')",
      "_LTDIDARRAY(50, 11, 12, 13)", "_UPPER(a)", "_TRIM(TAG_DESCR)", "_CONCAT(A, B, C)",
      "_DBDATE(d)", "_NOW()", "_TRUNCDBDATE(d)", "_NOWDATE()", "_TRUNCDATETIME(d)",
      "_DATEADD(d, 1)", "_DATETOCHAR(d)", "_BETWEEN(d, 1, 2)", "_ISBLANKSTRING(s)",
      "_GREATEST(a, b, F)", "_LEAST(a, b, F)", "_FUZZYAND(a, b, c)", "_FUZZYOR(a, b)",
      "_FUZZYCONDITION(X, >=, Y)", "_IFF(a=1, x, y)", "_SQRT(x)",
      "_HISTORYEXPANSIONID(RES_SKILL, RES, R, :d)", "_HISTORYEXPANSIONDESCR(RES_SKILL, RES, R, :d)",
      "_LOGON()", "_UPRM(RES_ID)", "_UTF8STRING(abc)", "_SQLSTR(abc)", "_INPUTPARAM(5)",
      "_INPUTPRM(2)", "_RUNAT()", "_MSG(hello)", "_CASEMSG(x)", "_HISTORYMATCHESAT(x)",
      "_HISTORYSUBSET(x)", "_FN(Cost, RES, R)", "_BOOLFN(Active, R)", "_CODEPAGE()",
      "_ALIAS(RES, RES_RATE)", "_ANDLOGIC(_NOW(), x)", "_ORLOGIC(a, b)", "_OWNLINE(RES.RES_ID)",
      "_CACHEDOWNLINE(RES.RES_ID)", "_DELAYEDFN(Cost, RES, R)", "_FILTERTBL(BKG)",
      "_FILTERTBL(BKG, ACTIVE, 3)", "_FILTERNAME()", "_FILTERPARAM()",
      "_FILTERDECODE(K, A, 1, K, 2, 9)", "_PRM(1, i)", "_PRM('x', s)",
      "_NUMBER_EQUALITY(x, le, -1)", "_MYMAC(A, B)", "_SWAP(a, b)", "_METAPHONE(x)",
      // Calls inside calls, quotes, near-calls and no call at all.
      "R.RES_ID = _NULLVAL(_UPPER(x), '_NOW()') and y_NOW() and __NOW() and _NOW ()",
      "((LENGTH(TRIM(RES_DESCR)) <> 0) AND not (RES_DESCR is null))",
      // Texts that are not ASCII, and calls that bring such text in.
      "_UPPER('\xC3\xA9t\xC3\xA9') \xE2\x82\xAC _NULLVAL(\xC3\xA9, b)", "_SQLSTR(\xC3\xA9) _NOW()",
      "_PRM('\xC3\xA9', s) _IDARRAY(1)", "x = _MSG('\xF0\x9F\x98\x80') and _MOD(a, 2)",
      // Errors.
      "_NULLVAL(a)", "_IDARRAY(1, x)", "_YMD(2024, 2, 30)", "_NUMBER_EQUALITY(x, =, 1)",
  };
  auto outcome = [](TQ3DBSQL& g, const std::string& in, auto&& expand) {
    std::string text = in;
    std::string result;
    try {
      expand(text);
      result = text;
    } catch (const std::exception& e) {
      result = std::string("error: ") + e.what();
    }
    for (int32_t i = 0; i < g.Params().Count(); ++i) {
      const core::TParam& p = g.Params()[i];
      result += "\n" + p.Name() + " " + std::to_string(p.DataType()) + " ";
      // The clock moves between the two runs: a time is compared to the minute.
      if (p.DataType() == core::ftDateTime && !p.Value().IsNull())
        result += std::to_string(static_cast<int64_t>(p.Value().AsDouble() * 24 * 60));
      else
        result += p.Value().IsNull() ? "null" : p.Value().AsString();
    }
    g.Params().Clear();
    return result;
  };
  int32_t expanded = 0;
  for (const char* in : texts) {
    const std::string mine = outcome(gen, in, [this](std::string& t) {
      gen.ExpandOutIndependantSQL(t);
    });
    const std::string theirs = outcome(ref, in, [&ref](std::string& t) {
      std::string none;
      ref.ExpandOutIndependantSQL(none);  // starts the generator's count of renderings
      test_support::ReferenceExpandOutStringMacros(
          t, [&ref](const std::string& n) { return ref.RecognisedFn(n); },
          [&ref](const std::string& n, std::vector<std::string>& a) {
            return ref.DependantFnFormat(n, a);
          },
          "_");
    });
    EXPECT_EQ(mine, theirs) << in;
    if (mine.rfind("error: ", 0) != 0 && mine != in) ++expanded;
  }
  // The table is of calls that expand: a session that rendered nothing
  // would compare equal too.
  EXPECT_GE(expanded, 60);
}

}  // namespace
}  // namespace kov::sql::testing
