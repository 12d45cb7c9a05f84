/*
 * Compares the SQL text the client's dialect builds with the macro calls expected for portable
 * expressions, and with the Oracle dialect's own output for a string literal.
 */
#include "appclient/data/client_db_sql.h"

#include <gtest/gtest.h>

#include "sql/expressions/sql_assert.h"

using kov::appclient::TClientDBSQL;

TEST(ClientDBSQL, PortableExpressionsAreMacrosTheRestIsOracle) {
  TClientDBSQL dialect(nullptr);
  EXPECT_EQ(dialect.modSQL("BKG_ID", "7"), "_MOD(BKG_ID, 7)");
  EXPECT_EQ(dialect.Decode({"A", "1", "X", "Y"}), "_Decode(A,1,X,Y)");
  EXPECT_EQ(dialect.ConcatSQL("RES_FIRST", "RES_LAST"), "_CONCAT(RES_FIRST, RES_LAST)");
  EXPECT_EQ(dialect.UppercaseSQL("RES_NAME"), "_UPPER(RES_NAME)");
  EXPECT_EQ(dialect.NullVal("BKG_HOURS", "0", kov::core::ftFloat), "_NULLVALUE(BKG_HOURS, 0)");
  EXPECT_EQ(dialect.DBDate(), "_DBDATE()");
  // The generic decode's argument checks still hold.
  EXPECT_THROW(dialect.Decode({"A", "1", "X"}), kov::sql::EAssertionFailed);
  // Not one of the macros: the Oracle text.
  kov::sql::Tq3OracleSQL oracle(nullptr);
  // Compared with a live Oracle object, so the test follows that dialect's quoting without
  // repeating it.
  EXPECT_EQ(dialect.SQLString("it's"), oracle.SQLString("it's"));
}
