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
      // Quoted aliases are kept exactly.
      {"(CASE WHEN a=1 THEN 'Y' ELSE 'N' END)='Y' as \"WHEN = END CASE\"",
       " (  ((a=1)) ) as \"WHEN = END CASE\" "},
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
