/*
 * Pins down which strings count as bare SQL names, with and without an owner prefix, and the
 * message the throwing variant builds from its caller's label and the refused text.
 */
#include "sql/expressions/sql_identifier.h"

#include <gtest/gtest.h>

#include "support/error_of.h"

namespace kov::sql {
namespace {

TEST(SqlIdentifier, PlainNames) {
  struct Case {
    const char* name;
    bool plain;
    // The expected answer when an owner prefix is allowed: APP.RES turns true, while A.B.C, with
    // its second dot, stays refused.
    bool plainWithOwner;
  };
  const Case cases[] = {
      {"RES", true, true},        {"koc2_res_booked", true, true},
      {"_X$1#", true, true},      {"APP.RES", false, true},
      {"", false, false},         {"1RES", false, false},
      {"APP.1RES", false, false}, {"A.B.C", false, false},
      {".RES", false, false},     {"RES.", false, false},
      {"RES ID", false, false},   {"RES;DROP TABLE RES", false, false},
      {"F(1)", false, false},     {"R\xC3\xA9S", false, false},
      {"RES--", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainSqlIdentifier(c.name), c.plain) << c.name;
    EXPECT_EQ(IsPlainSqlIdentifier(c.name, true), c.plainWithOwner) << c.name;
  }
}

TEST(SqlIdentifier, CheckNamesTheOffender) {
  EXPECT_NO_THROW(CheckPlainSqlIdentifier("APP.RES", "The table name", true));
  // Without the third argument an owner prefix is refused, so the name accepted above throws here.
  EXPECT_EQ(test_support::ErrorOf([] { CheckPlainSqlIdentifier("APP.RES", "The ID column"); }),
            "The ID column is not a plain SQL name: APP.RES");
}

}  // namespace
}  // namespace kov::sql
