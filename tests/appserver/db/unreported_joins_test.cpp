#include "appserver/db/unreported_joins.h"

#include <gtest/gtest.h>

namespace kov::appserver {
namespace {

TEST(UnreportedJoins, FindsTheKeywordsOnlyWhereSqliteReadsThemAsKeywords) {
  struct Case {
    const char* sql;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"SELECT A FROM X JOIN Y ON X.I = Y.I", nullptr},
      {"SELECT 1 FROM X NATURAL JOIN Y", "join with NATURAL"},
      {"select 1 from x join y using (i)", "join with USING"},
      {"SELECT 1 FROM X natural\tFULL JOIN Y", "join with NATURAL"},
      {"SELECT 1 FROM (SELECT 1 AS I)NATURAL JOIN Y", "join with NATURAL"},
      // Inside literals, quoted names and comments they are only text.
      {"SELECT 'natural join' FROM X WHERE N = 'it''s using'", nullptr},
      {"SELECT \"USING\", [natural], `Using` FROM X", nullptr},
      {"SELECT 1 FROM X -- NATURAL JOIN Y\nWHERE 1 = 1", nullptr},
      {"SELECT 1 FROM X /* USING (I) */ WHERE 1 = 1", nullptr},
      // A word that merely contains them is another word.
      {"SELECT USING_ID, NATURALS, X.NATURAL_KEY FROM X", nullptr},
      // After a closed literal the text is read again.
      {"SELECT 'a' FROM X JOIN Y USING (I)", "join with USING"},
      // An unclosed literal or comment hides the rest, which SQLite refuses.
      {"SELECT 'a FROM X NATURAL JOIN Y", nullptr},
      {"SELECT 1 /* FROM X NATURAL JOIN Y", nullptr},
      // Parameters are not words; the bracketed form takes quotes and
      // comment marks into its name, so it is refused.
      {"SELECT :natural, @using, $natural FROM X WHERE A = :P1", nullptr},
      {"SELECT $a(') FROM X NATURAL JOIN Y --'", "use the bracketed parameter $a("},
      {"SELECT 1 FROM X WHERE :p::q(/*) IS NULL", "use the bracketed parameter :p::q("},
      {"SELECT #a([) FROM X", "use the bracketed parameter #a("},
      {"SELECT 1 FROM X WHERE A IN (:P1,:P2) AND B=@Q", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto found = UnreportedJoinRefusal(c.sql);
    if (c.found == nullptr) {
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, c.found);
    }
  }
}

}  // namespace
}  // namespace kov::appserver
