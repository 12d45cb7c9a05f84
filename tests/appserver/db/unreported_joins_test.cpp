#include "appserver/db/unreported_joins.h"

#include <gtest/gtest.h>

namespace kov::appserver {
namespace {

TEST(UnreportedJoins, FindsTheKeywordsOnlyWhereTheyAreKeywords) {
  struct Case {
    const char* sql;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"SELECT A FROM X JOIN Y ON X.I = Y.I", nullptr},
      {"SELECT 1 FROM X NATURAL JOIN Y", "NATURAL"},
      {"select 1 from x join y using (i)", "USING"},
      {"SELECT 1 FROM X natural\tFULL JOIN Y", "NATURAL"},
      {"SELECT 1 FROM (SELECT 1 AS I)NATURAL JOIN Y", "NATURAL"},
      // Inside literals, quoted names and comments they are only text.
      {"SELECT 'natural join' FROM X WHERE N = 'it''s using'", nullptr},
      {"SELECT \"USING\", [natural], `Using` FROM X", nullptr},
      {"SELECT 1 FROM X -- NATURAL JOIN Y\nWHERE 1 = 1", nullptr},
      {"SELECT 1 FROM X /* USING (I) */ WHERE 1 = 1", nullptr},
      // A word that merely contains them is another word.
      {"SELECT USING_ID, NATURALS, X.NATURAL_KEY FROM X", nullptr},
      // After a closed literal the text is read again.
      {"SELECT 'a' FROM X JOIN Y USING (I)", "USING"},
      // An unclosed literal or comment hides the rest, which SQLite refuses.
      {"SELECT 'a FROM X NATURAL JOIN Y", nullptr},
      {"SELECT 1 /* FROM X NATURAL JOIN Y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto found = UnreportedJoinKeyword(c.sql);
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
