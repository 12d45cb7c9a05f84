// Fitness and preference scores.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/expressions/sql_assert.h"

namespace kov::sql::testing {
namespace {

// Prepares a table with plain columns and no calculated field named FITNESS, since such a field
// would take the place of the macros tested here.
class Fitness : public ::testing::Test {
 protected:
  Fitness()
      : settings_([] {
          TDataLayerSettings s;
          s.EliminateCases = false;
          return s;
        }()) {
    db.Table("RES").Field("RES_ID").Field("RES_RATE").Field("RES_GRADE").Field("RES_NAME");
    gen.AddSQLTable("RES", "R");
  }
  // Runs the fitness step alone, so the _fn( calls it writes are still unexpanded in the expected
  // texts.
  std::string Expand(const std::string& text) {
    return gen.FitnessExpansion(db.GetTableInfo("RES"), "R", text);
  }
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(Fitness, WeightedCriteria) {
  EXPECT_EQ(Expand(""), "100");
  // Vital weighs 6 and Advantage 1, hence the division by 7. The gradient makes the second score
  // fall by 1 per unit of distance from 2, with 0 as its floor.
  EXPECT_EQ(Expand("_Vital(RES_RATE, >, 5) + _Advantage(RES_GRADE, =, 2, 1)"),
            "(( 6 *  Case when  _fn(RES_RATE,R) > 5  then 100.0 else 0.0 end  +  1 * Greatest( "
            "Case when  _fn(RES_GRADE,R) = 2  then 100.0 else 100.0 - (Abs(_fn(RES_GRADE,R)-2) * "
            "1) end , 0))/7)");
  // A gradient of 0 means an exact comparison; an unknown name stays.
  EXPECT_EQ(Expand("_Important(RES_RATE, =, 1, 0) + _3(a)"),
            "(( 3 *  Case when  _fn(RES_RATE,R) = 1  then 100.0 else 0.0 end  + _3(a))/3)");
  // The bracketed name is written without its brackets and without a _fn( call around it.
  EXPECT_EQ(Expand("_Advantage([x_SUBQUERYFITNESSFLD], <, 4)"),
            "(( 1 *  Case when  x_SUBQUERYFITNESSFLD < 4  then 100.0 else 0.0 end )/1)");
}

TEST_F(Fitness, RequiredCriteriaAndClamping) {
  // Important sets the threshold at weight 3. Vital, at 6, becomes required and scores 6 * 100 or
  // -100000, while Advantage, at 1, is scored as usual. The control call itself leaves just
  // blanks.
  EXPECT_EQ(Expand("_MINREQ(Important) _Vital(RES_RATE, >, 5) _Advantage(RES_GRADE, >, 1)"),
            "((    Case when (_fn(RES_RATE,R) > 5) then 600.0 else -100000.0 end   1 *  Case when  "
            "_fn(RES_GRADE,R) > 1  then 100.0 else 0.0 end )/7)");
  // A failed requirement would give -100000 / 6, which the outer Greatest raises to 0.
  EXPECT_EQ(Expand("_ENSUREPOSITIVE() _MINREQ(6) _Vital(RES_RATE, >, 5)"),
            "Greatest(((      Case when (_fn(RES_RATE,R) > 5) then 600.0 else -100000.0 end )/6), "
            "0.0)");
  // MINREQ after the criteria does not make them required; ENSUREPOSITIVE
  // without MINREQ does not clamp.
  EXPECT_EQ(Expand("_Vital(RES_RATE, >, 5) _MINREQ(1)"),
            "(( 6 *  Case when  _fn(RES_RATE,R) > 5  then 100.0 else 0.0 end   )/6)");
  EXPECT_EQ(Expand("_ENSUREPOSITIVE() _Vital(RES_RATE, >, 5)"),
            "((   6 *  Case when  _fn(RES_RATE,R) > 5  then 100.0 else 0.0 end )/6)");
  // A criterion needs at least a field, a comparison and a value.
  EXPECT_THROW(Expand("_Vital(RES_RATE, >)"), EAssertionFailed);
  // The empty call means weight 1: every criterion after it is required.
  EXPECT_EQ(Expand("_MINREQ() _Advantage(RES_GRADE, >, 1)"),
            "((    Case when (_fn(RES_GRADE,R) > 1) then 100.0 else -100000.0 end )/1)");
}

TEST_F(Fitness, Preferences) {
  EXPECT_EQ(gen.PreferenceExpansion(db.GetTableInfo("RES"), "R", ""), "100");
  // The best rank r scores 100 * (4 - r) / 4, so rank 1 gives 75, and having no matching
  // preference gives 0. The third argument does not appear in the result.
  EXPECT_EQ(gen.PreferenceExpansion(db.GetTableInfo("RES"), "R", "_OPTION('JOB', 'JOB_TYPE', x)"),
            "(100 * ( _NULLVAL((select Max( 4 - PFD_RANK) from PFR, PFD where PFR_ID = "
            "PFD_PFR_ID and PFD_TABLENAME = 'JOB' and PFD_FIELDNAME = 'JOB_TYPE' and PFR_RES_ID "
            "= R.RES_ID), 0))/4)");
}

TEST_F(Fitness, ScoresOnSqlite) {
  gen.AddSQLField("R", "RES_NAME", "RES_NAME");
  gen.AddSQLField("R", "Q3Calcfn_FITNESS(_Vital(RES_RATE, >, 5) + _Advantage(RES_GRADE, =, 2, 10))",
                  "Fit");
  gen.AddSQLSortField("R", "RES_NAME");
  SqliteDb lite;
  lite.Exec(
      "create table RES(RES_ID integer, RES_RATE integer, RES_GRADE integer, RES_NAME text);"
      "insert into RES values (1, 9, 2, 'a'), (2, 1, 2, 'b'), (3, 9, 4, 'c'), (4, 9, 3, 'd');");
  // (6 * 100 + 1 * score) / 7, the grade scoring 100 - 10 per step away from 2.
  const Rows rows = lite.Query(gen.SQL());
  // Stops the test on a wrong row count, because the loop below indexes want by row.
  ASSERT_EQ(rows.size(), 4u);
  // Row b fails Vital and keeps just its grade score of 100. Row c is two grades off and scores
  // 80, giving 680 / 7; row d is one off and scores 90.
  const double want[] = {100.0, 100.0 / 7, 680.0 / 7, 690.0 / 7};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(std::stod(rows[i][1]), want[i], 1e-9);
}

}  // namespace
}  // namespace kov::sql::testing
