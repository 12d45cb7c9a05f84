// The fitness column's criteria text: what is accepted renders to SQL that
// runs; anything that could change the statement is refused.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/generator/fitness_criteria.h"

namespace kov::sql::testing {
namespace {

class FitnessCriteria : public ::testing::Test {
 protected:
  FitnessCriteria()
      : settings_([] {
          TDataLayerSettings s;
          s.EliminateCases = false;
          return s;
        }()) {
    MemTable& res =
        db.Table("RES").Field("RES_ID").Field("RES_RATE").Field("RES_GRADE").Field("RES_NAME");
    res.Calc("Double", "BaseAlias.RES_RATE * 2");
    res.Calc("Scaled", "BaseAlias.RES_RATE * #PARAM1").FunctionParameterCount = 1;
    gen.AddSQLTable("RES", "R");
    gen.AddSQLField("R", "RES_NAME", "RES_NAME");
    gen.AddSQLSortField("R", "RES_NAME");
    lite.Exec(
        "create table RES(RES_ID integer, RES_RATE integer, RES_GRADE integer, RES_NAME text);"
        "insert into RES values (1, 9, 2, 'a'), (2, 1, 2, 'b'), (3, 9, 4, 'c'), (4, 9, 3, 'd');");
  }
  // The fitness scores of the four rows, in name order.
  std::vector<double> Scores(const std::string& field, const std::string& params) {
    gen.AddSQLField("R", field, "Fit", 0, 0, params);
    const Rows rows = lite.Query(gen.SQL());
    std::vector<double> out;
    for (const auto& row : rows) out.push_back(std::stod(row[1]));
    return out;
  }
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
  SqliteDb lite;
};

TEST_F(FitnessCriteria, DefaultScoresEveryRowFully) {
  EXPECT_EQ(Scores("Q3Calcfn_FITNESS", "1=1"), (std::vector<double>{100, 100, 100, 100}));
}

TEST_F(FitnessCriteria, CriteriaFromTheParametersRunOnSqlite) {
  struct Case {
    const char* field;
    const char* params;
    std::vector<double> want;
  };
  const Case cases[] = {
      // (6 * 100 + 1 * grade score) / 7, the grade losing 10 per step from 2.
      {"Q3Calcfn_FITNESS",
       "_Vital(RES_RATE, >, 5) + _Advantage(RES_GRADE, =, 2, 10)",
       {100.0, 100.0 / 7, 680.0 / 7, 690.0 / 7}},
      // Quoted literals, LIKE, a calculated field and the forced exact form.
      {"Q3Calcfn_fitness1",
       "_Important(RES_NAME, like, 'a%') + _Advantage(Double, \\>=, 18, 5)",
       {100.0, 0.0, 25.0, 25.0}},
      // A required criterion failing drives the score to zero when clamped.
      {"Q3Calcfn_FITNESS",
       "_ENSUREPOSITIVE() _MINREQ(Vital) _Vital(RES_RATE, >=, 9)",
       {100.0, 0.0, 100.0, 100.0}},
      // Control calls joined by "+" like the criteria, first or last: a
      // required criterion failing scores -100000 in the sum, unclamped.
      {"Q3Calcfn_FITNESS",
       "_MINREQ(Vital) + _Vital(RES_RATE, >=, 9) + _Advantage(RES_GRADE, =, 2)",
       {100.0, -99900.0 / 7, 600.0 / 7, 600.0 / 7}},
      {"Q3Calcfn_FITNESS",
       "_ENSUREPOSITIVE() + _MINREQ(Vital) + _Vital(RES_RATE, >=, 9)",
       {100.0, 0.0, 100.0, 100.0}},
      {"Q3Calcfn_FITNESS", "_Vital(RES_RATE, >, 5) + _ENSUREPOSITIVE()", {100, 0, 100, 100}},
      {"Q3Calcfn_FITNESS",
       "_Vital(RES_RATE, >, 5) + _MINREQ(3) + _Important(RES_GRADE, =, 2)",
       {100.0, 300.0 / 9, -99400.0 / 9, -99400.0 / 9}},
      // Only control criteria: no weights, so every row scores fully.
      {"Q3Calcfn_FITNESS", " _MINREQ(3) ", {100, 100, 100, 100}},
      // The criteria written in the field's brackets.
      {"Q3Calcfn_FITNESS(_Advantage(RES_ID, <>, 2))", "", {100, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    TQ3DBSQL fresh{&db};
    fresh.AddSQLTable("RES", "R");
    fresh.AddSQLField("R", "RES_NAME", "RES_NAME");
    fresh.AddSQLSortField("R", "RES_NAME");
    fresh.AddSQLField("R", c.field, "Fit", 0, 0, c.params);
    const Rows rows = lite.Query(fresh.SQL());
    ASSERT_EQ(rows.size(), c.want.size()) << c.params;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_NEAR(std::stod(rows[i][1]), c.want[i], 1e-9) << c.params << " row " << i;
  }
}

TEST_F(FitnessCriteria, InjectionInEveryArgumentIsRefused) {
  struct Case {
    const char* params;
    const char* message;  // a part of the refusal
  };
  const Case cases[] = {
      // The field.
      {"_Vital(RES_RATE) or (1=1, >, 5)", "joined by +"},
      {"_Vital(RES_RATE or 1=1, >, 5)", "names no field of the table RES"},
      {"_Vital(NO_SUCH_FIELD, >, 5)", "names no field of the table RES: NO_SUCH_FIELD"},
      {"_Vital([(select 1)_SUBQUERYFITNESSFLD], >, 5)", "names no field"},
      {"_Vital('RES_RATE', >, 5)", "names no field"},
      {"_Vital(Scaled, >, 5)", "names no field"},  // would take #PARAM1 from this text
      // The comparison.
      {"_Vital(RES_RATE, > 0 or 1 =, 5)", "unknown comparison: > 0 or 1 ="},
      {"_Vital(RES_RATE, ;, 5)", "unknown comparison"},
      // The value.
      {"_Vital(RES_RATE, >, 5 or 1=1)", "a number or a quoted literal: 5 or 1=1"},
      {"_Vital(RES_NAME, =, 'a' || (select 1))", "a number or a quoted literal"},
      {"_Vital(RES_NAME, =, 'a' or '1'='1')", "a number or a quoted literal"},
      {"_Vital(RES_RATE, =, NULL)", "a number or a quoted literal"},
      // The gradient and the weight.
      {"_Advantage(RES_RATE, =, 5, 1) + 0) union select 1 --)", "joined by +"},
      {"_Advantage(RES_RATE, =, 5, abs(1))", "a number as its gradient"},
      {"_Advantage(RES_RATE, =, 5, 1, 2)", "at most four arguments"},
      {"_MINREQ(1 or 1)", "a whole number: 1 or 1"},
      {"_ENSUREPOSITIVE(1)", "takes no arguments"},
      // Text around the criteria and other macros.
      {"1=1 or 1=1", "joined by +"},
      {"1=1); delete from RES; --", "joined by +"},
      {"_Vital(RES_RATE, >, 5) ; delete from RES", "joined by +"},
      {"_Vital(RES_RATE, >, 5) _Advantage(RES_GRADE, >, 1)", "joined by +"},
      {"_Vital(RES_RATE, >, 5) +", "joined by +"},
      {"+ _Vital(RES_RATE, >, 5)", "joined by +"},
      {"_Vital(RES_RATE, >, 5) + + _Advantage(RES_GRADE, >, 1)", "joined by +"},
      {"_Vital(RES_RATE, >, 5) _MINREQ(3) _Advantage(RES_GRADE, >, 1)", "joined by +"},
      {"_MINREQ(3) + _Vital(RES_RATE, >, 5) +", "joined by +"},
      {"_MINREQ(3) - _Vital(RES_RATE, >, 5)", "joined by +"},
      {"_Vital(RES_RATE, >, 5) + \x02 + _Vital(RES_RATE, >, 5)", "control character"},
      {"'_Vital(RES_RATE, >, 5)'", "joined by +"},
      {"_NULLVAL(RES_RATE, 1)", "_NULLVAL is not a fitness criterion"},
      {"_Vital(RES_RATE, >, _FN(x, R))", "a number or a quoted literal"},
      {"_Vital(RES_RATE, >, 5) + \x01 + _Vital(RES_RATE, >, 5)", "control character"},
  };
  for (const Case& c : cases) {
    for (const bool inBrackets : {false, true}) {
      TQ3DBSQL fresh{&db};
      fresh.AddSQLTable("RES", "R");
      if (inBrackets)
        fresh.AddSQLField("R", std::string("Q3Calcfn_FITNESS(") + c.params + ")", "Fit");
      else
        fresh.AddSQLField("R", "Q3Calcfn_FITNESS", "Fit", 0, 0, c.params);
      try {
        fresh.SQL();
        ADD_FAILURE() << "accepted: " << c.params;
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(c.message), std::string::npos)
            << c.params << " -> " << e.Message();
        EXPECT_NE(e.Message().find("The fitness criteria of the field Fit"), std::string::npos)
            << e.Message();
      }
    }
  }
}

TEST_F(FitnessCriteria, OtherCalculatedFieldsTakeOnlyValues) {
  // A table's own calculated field named FITNESS is an ordinary one.
  db.Table("RES").Calc("FITNESS", "BaseAlias.RES_RATE * #PARAM1").FunctionParameterCount = 1;
  EXPECT_NO_THROW(CheckCalcFieldParameters(db.GetTableInfo("RES"), "Q3Calcfn_FITNESS", "2", "F"));
  EXPECT_THROW(CheckCalcFieldParameters(db.GetTableInfo("RES"), "Q3Calcfn_FITNESS", "1=1", "F"),
               Exception);
  EXPECT_THROW(
      CheckCalcFieldParameters(db.GetTableInfo("RES"), "Q3Calcfn_Scaled(1 or 1=1)", "", "F"),
      Exception);
  // Attributes are resolved by the catalogue when rendered; the name must be a word.
  EXPECT_NO_THROW(CheckFitnessCriteria(nullptr, "_Vital(ATTR_8_5_Years, >=, 2)", "F"));
  EXPECT_THROW(CheckFitnessCriteria(nullptr, "_Vital(ATTR_8 or 1, >=, 2)", "F"), Exception);
}

}  // namespace
}  // namespace kov::sql::testing
