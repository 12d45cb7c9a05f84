// Folding of CASE expressions compared with a flag, checked against vectors
// and, on random rows with nulls, against SQLite itself.

#include <gtest/gtest.h>

#include <random>

#include "generator/sqlite_db.h"
#include "sql/optimise/case_elimination.h"

namespace kov::sql {
namespace {

using testing::Rows;
using testing::SqliteDb;

TEST(CaseElimination, Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"select a = 1", " select a = 1 "},
      {"(CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y'", " (  ((X=1)) ) "},
      {"(case when A THEN 'Y' WHEN B THEN 'Y' ELSE 'N' END) = 'Y'", " (  ((A) OR (B)) ) "},
      {"(CASE WHEN A THEN 'Y' WHEN B THEN 'N' ELSE 'N' END)='Y'", " (  ((A)) ) "},
      {"(CASE WHEN A THEN 1 ELSE 0 END)=1", " (  ((A)) ) "},
      {"(CASE WHEN A THEN 'Y' ELSE 'Y' END)='Y'", " (  (( 1=1 )) ) "},
      {"(CASE WHEN A THEN 'N' ELSE 'N' END)='Y'", " (  (1=0) ) "},
      // Not foldable: rebuilt with the comparison.
      {"(CASE x WHEN 1 THEN 'Y' ELSE 'N' END)='Y'",
       " (  (CASE x WHEN 1 THEN 'Y' ELSE 'N' END) = 'Y' ) "},
      {"(CASE WHEN A THEN 'Y' END)='Y'", " (  (CASE  WHEN A THEN 'Y' END) = 'Y' ) "},
      {"(CASE WHEN A THEN 'X' ELSE 'N' END)='Y'",
       " (  (CASE  WHEN A THEN 'X' ELSE 'N' END) = 'Y' ) "},
      // Negating folds would change the result for nulls: rebuilt.
      {"(CASE WHEN A THEN 'N' ELSE 'Y' END)='Y'",
       " (  (CASE  WHEN A THEN 'N' ELSE 'Y' END) = 'Y' ) "},
      {"(CASE WHEN A THEN 'Y' WHEN B THEN 'N' ELSE 'Y' END)='Y'",
       " (  (CASE  WHEN A THEN 'Y' WHEN B THEN 'N' ELSE 'Y' END) = 'Y' ) "},
      // A CASE that is not compared is re-spelled.
      {"select CASE WHEN a THEN 1 ELSE 2 END, b", " select   (CASE  WHEN a THEN 1 ELSE 2 END), b "},
      // Words and literals that merely contain the keywords stay; every "="
      // loses its blanks once a CASE is present.
      {"MYCASE = 'CASE WHEN x END'", " MYCASE='CASE WHEN x END' "},
      {"x = 'CASE '", " x = 'CASE ' "},
      // Quoted aliases are kept exactly; a compared CASE that is a value
      // is not folded, and a kept CASE's comparison stays where it was.
      {"(CASE WHEN a=1 THEN 'Y' ELSE 'N' END)='Y' as \"WHEN = END CASE\"",
       " (  (CASE  WHEN a=1 THEN 'Y' ELSE 'N' END))='Y' as \"WHEN = END CASE\" "},
      // Folded only where a null condition and a false one select the same
      // rows: a positive position of a condition.
      {"select x from t where a = 1 AND (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y' order by x",
       " select x from t where a=1 AND (  ((X=1)) ) order by x "},
      {"select x from t join u on (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y' OR b=2",
       " select x from t join u on (  ((X=1)) ) OR b=2 "},
      {"NOT ((CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y')",
       " NOT ((  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y') "},
      {"select x from t where a=1 AND NOT (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y'",
       " select x from t where a=1 AND NOT (  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y' "},
      {"select (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y' from t",
       " select (  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y' from t "},
      {"select x from t where ((CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y') IS NULL",
       " select x from t where ((  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y') IS NULL "},
      {"select x from t where f((CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y')",
       " select x from t where f((  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y') "},
      // Inside another CASE, the inner one is kept.
      {"select x from t where (CASE WHEN (CASE WHEN X=1 THEN 'Y' ELSE 'N' END)='Y' THEN 'N' "
       "ELSE 'Y' END)='Y'",
       " select x from t where (  (CASE  WHEN (  (CASE  WHEN X=1 THEN 'Y' ELSE 'N' END))='Y' "
       "THEN 'N' ELSE 'Y' END) = 'Y' ) "},
      // A sub-query's WHERE is a condition of its own.
      {"select x from t where NOT EXISTS (select 1 from u where (CASE WHEN X=1 THEN 'Y' ELSE 'N' "
       "END)='Y')",
       " select x from t where NOT EXISTS (select 1 from u where (  ((X=1)) )) "},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EliminiateCases(in), want) << in;
}

// Random searched CASE expressions compared with a flag, over rows whose
// columns are often null: the folded WHERE clause selects the same rows.
class CaseEliminationOracle : public ::testing::Test {
 protected:
  std::string Atom() {
    static const char* const kAtoms[] = {"a=1",  "b>1",        "c<2",   "a=b", "c IS NULL",
                                         "a<>2", "b IN (0,3)", "a+b=3", "c=a", "b IS NOT NULL"};
    return kAtoms[Pick(10)];
  }
  std::string Condition() {
    if (Pick(4) == 0) return "(" + Atom() + " AND " + Atom() + ")";
    if (Pick(4) == 0) return "(" + Atom() + " OR " + Atom() + ")";
    return Atom();
  }
  std::string Case(bool numeric) {
    const char* yes = numeric ? "1" : "'Y'";
    const char* no = numeric ? "0" : "'N'";
    std::string text = "(CASE";
    const int branches = 1 + static_cast<int>(Pick(3));
    for (int i = 0; i < branches; ++i)
      text += " WHEN " + Condition() + " THEN " + (Pick(3) ? yes : no);
    if (Pick(5)) text += std::string(" ELSE ") + (Pick(2) ? yes : no);
    return text + (numeric ? " END)=1" : " END)='Y'");
  }
  std::string Where() {
    std::string text = Case(Pick(3) == 0);
    if (Pick(3) == 0) text += " AND " + Case(false);
    if (Pick(4) == 0) text = "(" + text + " OR " + Atom() + ")";
    return text;
  }
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::mt19937 rng_{20261213};
};

// The same, with the CASE conditions placed where a null answer differs
// from a false one: under NOT, as a value, inside another CASE.
TEST_F(CaseEliminationOracle, EveryPositionKeepsItsRows) {
  SqliteDb lite;
  lite.Exec("create table t(id integer primary key, a integer, b integer, c integer)");
  lite.Exec("begin");
  auto value = [&] { return Pick(3) == 0 ? std::string("NULL") : std::to_string(Pick(4)); };
  for (int id = 1; id <= 300; ++id)
    lite.Exec("insert into t values (" + std::to_string(id) + "," + value() + "," + value() + "," +
              value() + ")");
  lite.Exec("commit");
  for (int i = 0; i < 300; ++i) {
    const std::string w = Where();
    const std::string statements[] = {
        "select id from t where " + w + " order by id",
        "select id from t where NOT (" + w + ") order by id",
        "select id from t where a IS NOT NULL AND NOT " + w + " order by id",
        "select id, " + w + " from t order by id",
        "select id from t where (CASE WHEN " + w + " THEN 1 ELSE 0 END) = 0 order by id",
        "select id from t where NOT EXISTS (select 1 from t u where u.id = t.id and " + w +
            ") order by id",
    };
    for (const std::string& statement : statements) {
      const std::string rewritten = EliminiateCases(statement);
      ASSERT_EQ(lite.Query(rewritten), lite.Query(statement))
          << statement << "\n  became " << rewritten;
    }
  }
}

// A kept CASE whose comparison is followed by another operator: the
// operator still binds to the compared value, as the statement wrote it,
// in a select list and in a condition.
TEST_F(CaseEliminationOracle, AnOperatorAfterAKeptComparisonKeepsItsPrecedence) {
  SqliteDb lite;
  lite.Exec("create table t(id integer primary key, a integer, b integer, c integer)");
  lite.Exec("insert into t values (1,1,2,NULL),(2,NULL,1,1),(3,2,NULL,0),(4,1,1,1)");
  const char* const operators[] = {" || 'x'", " + 1", " * 0", " - 1 = 0", " || '' = 'Y'"};
  for (int i = 0; i < 60; ++i) {
    const std::string compared = Case(Pick(2) == 0);
    for (const char* op : operators) {
      const std::string statements[] = {
          "select id, " + compared + op + " from t order by id",
          "select id from t where " + compared + op + " order by id",
          "select id from t where " + compared + op + " AND a IS NOT NULL order by id",
      };
      for (const std::string& statement : statements) {
        const std::string rewritten = EliminiateCases(statement);
        ASSERT_EQ(lite.Query(rewritten), lite.Query(statement))
            << statement << "\n  became " << rewritten;
      }
    }
  }
}

TEST_F(CaseEliminationOracle, FoldedConditionsSelectTheSameRows) {
  SqliteDb lite;
  lite.Exec("create table t(id integer primary key, a integer, b integer, c integer)");
  lite.Exec("begin");
  auto value = [&] { return Pick(4) == 0 ? std::string("NULL") : std::to_string(Pick(4)); };
  for (int id = 1; id <= 1200; ++id)
    lite.Exec("insert into t values (" + std::to_string(id) + "," + value() + "," + value() + "," +
              value() + ")");
  lite.Exec("commit");
  int folded = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string where = Where();
    const std::string rewritten = EliminiateCases(where);
    if (rewritten.find("CASE") == std::string::npos) ++folded;
    const Rows want = lite.Query("select id from t where " + where + " order by id");
    const Rows got = lite.Query("select id from t where " + rewritten + " order by id");
    ASSERT_EQ(got, want) << where << "\n  became " << rewritten;
  }
  EXPECT_GT(folded, 40);
}

}  // namespace
}  // namespace kov::sql
