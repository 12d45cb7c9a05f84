#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/records/record_block.h"
#include "support/error_of.h"

namespace kov::appserver {
namespace {

using test_support::ErrorOf;

// A column's bytes written from a result cell are those the cell's Variant
// gives (the general path is the oracle), for the cells the shortcut takes
// and for those it leaves to the general path: other kinds of cell in the
// same column types, dates outside the calendar, nulls and values that do
// not convert.
TEST(CellValueBytes, WritesWhatTheCellsVariantWrites) {
  struct Case {
    const char* declared;
    const char* stored;  // an SQL literal
    core::TFieldType type;
  };
  const std::vector<Case> cases = {
      {"INTEGER", "7", core::ftInteger},
      {"INTEGER", "-2147483648", core::ftAutoInc},
      {"INTEGER", "2147483648", core::ftInteger},  // a 64-bit cell overflows
      {"INTEGER", "NULL", core::ftInteger},
      {"INTEGER", "2.5", core::ftInteger},  // a real cell
      {"INTEGER", "'abc'", core::ftInteger},  // text that is no number
      {"INTEGER", "7", core::ftLargeint},
      {"DATE", "45000", core::ftDate},
      {"DATE", "45000", core::ftDateTime},
      {"TIMESTAMP", "45000.75", core::ftTimeStamp},
      {"TIMESTAMP", "45000.75", core::ftDateTime},
      {"TIMESTAMP", "45000.75", core::ftTime},
      {"DATE", "-700000", core::ftDate},  // before the calendar's first day
      {"DATE", "3000000", core::ftDateTime},  // past its last
      {"DATE", "NULL", core::ftDate},
      {"DATE", "'not a date'", core::ftDate},
      {"VARCHAR(10)", "'text'", core::ftString},
  };
  SqliteConnection connection(":memory:");
  // One buffer for every case, as a writer of many rows reuses it.
  std::vector<uint8_t> fromCell(32, 0xEE);
  std::vector<uint8_t> fromVariant;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = std::string(c.declared) + " " + c.stored + " as " +
                             std::to_string(static_cast<int>(c.type));
    const std::string table = "T" + std::to_string(i);
    connection.Exec("CREATE TABLE " + table + " (V " + c.declared + "); INSERT INTO " + table +
                    " VALUES (" + c.stored + ");");
    SqliteStatement statement = connection.Prepare("SELECT V FROM " + table);
    TSqliteDataSet rows;
    rows.Fill(statement);
    ASSERT_EQ(rows.RowCount(), 1u) << what;
    const schema::TBlockField field{0, c.type, 10, false};
    int32_t expected = 0;
    const std::string expectedError =
        ErrorOf<std::exception>([&] { expected = ColumnValueBytes(field, rows.Value(0, 0), fromVariant); });
    int32_t length = 0;
    const std::string error =
        ErrorOf<std::exception>([&] { length = CellValueBytes(field, rows, 0, 0, fromCell); });
    EXPECT_EQ(error, expectedError) << what;
    if (expectedError != test_support::kNoError) continue;
    EXPECT_EQ(length, expected) << what;
    if (expected > 0) {
      ASSERT_GE(fromCell.size(), static_cast<size_t>(length)) << what;
      EXPECT_EQ(std::vector<uint8_t>(fromCell.begin(), fromCell.begin() + length),
                std::vector<uint8_t>(fromVariant.begin(), fromVariant.begin() + expected))
          << what;
    }
  }
}

}  // namespace
}  // namespace kov::appserver
