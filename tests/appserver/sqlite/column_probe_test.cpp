/*
 * Checks how the declared type of a column becomes a field type and a size. A table of accepted
 * spellings and a list of refused ones feed FieldTypeOfDeclaredType directly, the refused ones
 * expecting the exact error text. The last test takes its declarations from a prepared SQLite
 * statement instead, so that what SQLite reports is covered as well as hand-written text.
 */
#include "appserver/sqlite/column_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "appserver/sqlite/sqlite_connection.h"
#include "support/error_of.h"

namespace kov::appserver {
namespace {

// One declaration with its expected result. The size is 16 bits wide, so 65535 is the largest a
// row can state; 65536 belongs with the refused types.
struct Mapping {
  const char* declared;
  core::TFieldType type;
  uint16_t size;
};

// Letter case and blanks do not matter, and leading zeros are dropped: "varchar(040)" gives 40. A
// number after a numeric or date type replaces its default size, so INTEGER gives 4 but
// INTEGER(24) gives 24. An empty declaration is a memo.
constexpr Mapping kMappings[] = {
    {"INTEGER", core::ftInteger, 4},
    {"int", core::ftInteger, 4},
    {"SMALLINT", core::ftSmallint, 2},
    {"BIGINT", core::ftLargeint, 8},
    {"BOOLEAN", core::ftBoolean, 2},
    {"DOUBLE", core::ftFloat, 8},
    {"double  precision", core::ftFloat, 8},
    {"REAL", core::ftFloat, 8},
    {"FLOAT", core::ftFloat, 8},
    {"TIMESTAMP", core::ftDateTime, 8},
    {"DateTime", core::ftDateTime, 8},
    {"DATE", core::ftDateTime, 8},
    {"VARCHAR(40)", core::ftString, 40},
    {"varchar ( 1 )", core::ftString, 1},
    {"VARCHAR2(25)", core::ftString, 25},
    {"CHAR(3)", core::ftString, 3},
    {"VARCHAR(65535)", core::ftString, 65535},
    {"varchar(040)", core::ftString, 40},
    {"Char(7)", core::ftString, 7},
    {"VARCHAR (8)", core::ftString, 8},
    {"VARCHAR(\t9 )", core::ftString, 9},
    {"TEXT", core::ftMemo, 0},
    {"CLOB", core::ftMemo, 0},
    {"BLOB", core::ftBlob, 0},
    {"", core::ftMemo, 0},
    {"INTEGER(24)", core::ftInteger, 24},
    {"int(4)", core::ftInteger, 4},
    {"BIGINT (16)", core::ftLargeint, 16},
    {"double  precision(40)", core::ftFloat, 40},
    {"Real(300)", core::ftFloat, 300},
    {"TIMESTAMP(17)", core::ftDateTime, 17},
    {"SMALLINT(65535)", core::ftSmallint, 65535},
};

TEST(ColumnProbe, DeclaredTypesMapToFieldTypesAndSizes) {
  for (const Mapping& m : kMappings) {
    const ProbedFieldType probed = FieldTypeOfDeclaredType(m.declared);
    EXPECT_EQ(probed.type, m.type) << m.declared;
    EXPECT_EQ(probed.size, m.size) << m.declared;
  }
}

TEST(ColumnProbe, UnknownOrMalformedTypesAreRefused) {
  // Among these, INTEGER(2), BIGINT(4) and DOUBLE(7) state less than the type's own 4, 8 and 8
  // bytes, and VARCHAR(4O) ends in a letter O.
  for (const char* declared :
       {"NUMBER",      "VARCHAR",     "VARCHAR()",    "VARCHAR(0)",     "VARCHAR(65536)",
        "VARCHAR(-1)", "VARCHAR(4O)", "VARCHAR(10",   "DECIMAL(10,2)",  "INTEGERS",
        "TEXT(10)",    "INTEGER)",    "VARCHAR(10)x", "VARCHAR((10))",  "VARCHAR(100000)",
        "(10)",        "CHAR(00000)", "INTEGER(2)",   "BIGINT(4)",      "DOUBLE(7)",
        "BLOB(8)",     "CLOB(8)",     "INTEGER(0)",   "INTEGER(65536)", "INTEGER(4,0)"})
    EXPECT_EQ(test_support::ErrorOf([&] { FieldTypeOfDeclaredType(declared); }),
              std::string("The column type '") + declared + "' has no field type");
}

// The types come from what SQLite reports for the columns of an empty probe
// query, as a schema load reads them.
TEST(ColumnProbe, ProbedColumnsOfARealTable) {
  SqliteConnection db(":memory:");
  db.Exec(
      "create table BKG(BKG_ID INTEGER primary key, BKG_START TIMESTAMP, BKG_HOURS DOUBLE, "
      "BKG_STATUS VARCHAR(1), BKG_NOTES TEXT, BKG_CHANGE_COUNT INTEGER)");
  // The condition yields no rows, yet the prepared statement already knows its columns, so no Step
  // is needed. The product is an expression, for which SQLite has no declared type; it comes out
  // as 16.0, like the TEXT column.
  SqliteStatement s = db.Prepare("Select B.*, BKG_HOURS * 2 from BKG B where 1 = 0");
  std::string seen;
  for (int c = 0; c < s.ColumnCount(); ++c) {
    const ProbedFieldType t = FieldTypeOfDeclaredType(s.DeclaredType(c));
    seen += s.ColumnName(c) + "." + std::to_string(t.type) + "." + std::to_string(t.size) + " ";
  }
  EXPECT_EQ(seen,
            "BKG_ID.3.4 BKG_START.11.8 BKG_HOURS.6.8 BKG_STATUS.1.1 BKG_NOTES.16.0 "
            "BKG_CHANGE_COUNT.3.4 BKG_HOURS * 2.16.0 ");
}

}  // namespace
}  // namespace kov::appserver
