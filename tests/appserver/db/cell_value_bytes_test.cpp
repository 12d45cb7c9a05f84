#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "appserver/db/cell_blocks.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/records/record_block.h"
#include "schema/records/record_block_appender.h"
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
      // Whole days: each side of the origin, the calendar's ends, a real cell.
      {"DATE", "0", core::ftDateTime},
      {"DATE", "-10", core::ftTimeStamp},
      {"DATE", "-693594", core::ftDateTime},
      {"DATE", "2958465", core::ftTimeStamp},
      {"TIMESTAMP", "45000.0", core::ftTimeStamp},
      {"TIMESTAMP", "-0.25", core::ftDateTime},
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
  std::vector<uint8_t> scratch;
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
    // Appended to a block behind other bytes, the cell makes the block the
    // builder makes of the Variant's bytes.
    std::vector<uint8_t> appended{0x5A};
    schema::TRecordBlockAppender appender(2, 4);
    appender.Begin(appended);
    EXPECT_EQ(ErrorOf<std::exception>([&] {
                AppendCellColumn(appender, field, rows, 0, 0, scratch);
                appender.End();
              }),
              expectedError)
        << what;
    if (expectedError != test_support::kNoError) continue;
    schema::TRecordBlockBuilder builder(2, 4);
    if (expected > 0) builder.Set(0, fromVariant.data(), static_cast<uint32_t>(expected));
    std::vector<uint8_t> built{0x5A};
    builder.AppendTo(built);
    EXPECT_EQ(appended, built) << what;
    EXPECT_EQ(length, expected) << what;
    if (expected > 0) {
      ASSERT_GE(fromCell.size(), static_cast<size_t>(length)) << what;
      EXPECT_EQ(std::vector<uint8_t>(fromCell.begin(), fromCell.begin() + length),
                std::vector<uint8_t>(fromVariant.begin(), fromVariant.begin() + expected))
          << what;
    }
  }
}

// Rows written by the cell block writer, plain rows stamped from the first
// one's pattern and the others column by column, are the blocks the
// builder makes of each value's Variant bytes, at either offset width and
// whatever rows come between.
TEST(CellBlockWriter, EveryRowIsTheBuildersBlockOfItsValues) {
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE R (A INTEGER, D DATE, T TIMESTAMP, N VARCHAR(10), C INTEGER);"
      "INSERT INTO R VALUES (1, 46082, 46082.25, 'one', 7), (2, 46083, 46083.5, 'two', 8),"
      " (NULL, 46084, 46084, 'three', 9), (2.5, 46085, 46085, NULL, 10),"
      " (5, -700000, 46086, 'five', 11), (6, 46087, 46087.75, '', 12),"
      " (-2147483648, 46088, 46088, 'big', 13), (8, 46089.5, 3000000, 'eight', 14),"
      " (9, 46090, 46090.125, 'nine', -1);");
  SqliteStatement statement = connection.Prepare("SELECT A, D, T, N, C FROM R");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), 9u);
  // Block columns 1, 2, 4, 5 and 6 of 8, the rest null; and the same
  // without the text, so that most rows are plain.
  const std::vector<TCellBlockWriter::Column> withText = {
      {{1, core::ftInteger, 4, false}, 0},  {{2, core::ftDate, 4, false}, 1},
      {{4, core::ftDateTime, 8, false}, 2}, {{5, core::ftString, 10, false}, 3},
      {{6, core::ftInteger, 4, false}, 4},
  };
  std::vector<TCellBlockWriter::Column> plain = withText;
  plain.erase(plain.begin() + 3);
  for (const auto& columns : {withText, plain}) {
    for (const int width : {2, 4}) {
      TCellBlockWriter writer(8, width, columns);
      // Twice over, so that the second pass finds the pattern made.
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t r = 0; r < rows.RowCount(); ++r) {
          std::vector<uint8_t> written{0x5A};
          writer.Append(rows, r, written);
          schema::TRecordBlockBuilder builder(8, width);
          std::vector<uint8_t> bytes;
          for (const TCellBlockWriter::Column& column : columns) {
            const int32_t length =
                ColumnValueBytes(column.field, rows.Value(r, column.resultColumn), bytes);
            if (length > 0)
              builder.Set(column.field.Number, bytes.data(), static_cast<uint32_t>(length));
          }
          std::vector<uint8_t> built{0x5A};
          builder.AppendTo(built);
          EXPECT_EQ(written, built) << columns.size() << " columns, width " << width << ", row "
                                    << r << ", pass " << pass;
        }
      }
    }
  }
}

// Many rows whose cells change kind from row to row (a column null in the
// pattern row and set later, or set there and null later, reals
// in integer columns, dates outside the calendar): each row written after
// the pattern is made is still the builder's block of its values.
TEST(CellBlockWriter, RowsOfShiftingShapesAreEachTheBuildersBlock) {
  SqliteConnection connection(":memory:");
  connection.Exec("CREATE TABLE S (A INTEGER, D DATE, T TIMESTAMP, N VARCHAR(10), B INTEGER);");
  // Cell literals per column; most are plain, so that patterns form early.
  const std::vector<std::vector<const char*>> cells = {
      {"1", "2", "NULL", "2.5", "-1", "-2147483648", "0"},
      {"46082", "46083.5", "NULL", "-700000", "3000000"},
      {"46082.25", "46083", "NULL", "3000000", "45000.5"},
      {"NULL", "NULL", "'a'", "'longer text'", "''"},
      {"7", "NULL", "8", "9.75"},
  };
  std::mt19937 random(20261216);
  std::string insert = "INSERT INTO S VALUES ";
  constexpr int kRows = 600;
  for (int r = 0; r < kRows; ++r) {
    insert += r == 0 ? "(" : ",(";
    for (size_t c = 0; c < cells.size(); ++c) {
      // Runs of one shape, broken now and then.
      const size_t pick = (random() % 4 == 0) ? random() % cells[c].size() : (r / 50) % 2;
      insert += std::string(c == 0 ? "" : ",") + cells[c][pick];
    }
    insert += ")";
  }
  connection.Exec(insert + ";");
  SqliteStatement statement = connection.Prepare("SELECT A, D, T, N, B FROM S");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), static_cast<size_t>(kRows));
  const std::vector<TCellBlockWriter::Column> columns = {
      {{0, core::ftInteger, 4, false}, 0},  {{2, core::ftDate, 4, false}, 1},
      {{3, core::ftTimeStamp, 8, false}, 2}, {{5, core::ftString, 10, false}, 3},
      {{9, core::ftAutoInc, 4, false}, 4},
  };
  for (const int width : {2, 4}) {
    TCellBlockWriter writer(10, width, columns);
    std::vector<uint8_t> written;
    std::vector<uint8_t> built;
    std::vector<uint8_t> bytes;
    for (size_t r = 0; r < rows.RowCount(); ++r) {
      writer.Append(rows, r, written);
      schema::TRecordBlockBuilder builder(10, width);
      for (const TCellBlockWriter::Column& column : columns) {
        const int32_t length =
            ColumnValueBytes(column.field, rows.Value(r, column.resultColumn), bytes);
        if (length > 0) builder.Set(column.field.Number, bytes.data(), static_cast<uint32_t>(length));
      }
      builder.AppendTo(built);
      ASSERT_EQ(written, built) << "width " << width << ", row " << r;
    }
  }
}

// Each row is the builder's block of its values when a pattern of plain
// columns (integer, day-number date, time stamp, one null) is followed by
// rows that differ from it one column at a time: a 64-bit integer, a real
// or text where an integer was, dates outside the calendar where a date was
// and where the pattern's null column stands, a value where it had none;
// and with a float, a blob and texts of odd lengths among the columns, so
// that no pattern forms and every row goes through the appender.
TEST(CellBlockWriter, RowsBesideAPatternAreEachTheBuildersBlock) {
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE P (A INTEGER, D DATE, T TIMESTAMP, Z DATE, F FLOAT, B BLOB, S VARCHAR(20));"
      "INSERT INTO P VALUES"
      " (1, 46082, 46082.25, NULL, 1.5, x'00ff', 'a'),"
      " (2, 46083, 46083.5, NULL, -0.0, x'', 'abc'),"
      " (3000000000, 46084, 46084, NULL, 2.25, x'010203', 'odd len'),"
      " (4.5, 46085, 46085, NULL, 1e300, NULL, ''),"
      " ('x', 46086, 46086, NULL, NULL, x'7f', 'seven c'),"
      " (6, -700000, 46087, NULL, 3, x'ab', NULL),"
      " (7, 46088, 3000000, NULL, 4, x'cd', 'nine char'),"
      " (8, 46089, 46089.75, -700000, 5, x'ef', 'x'),"
      " (9, 46090, 46090, 3000000, 6, x'00', 'yy'),"
      " (10, 46091, 46091, 46091, 7, x'11', 'zzz'),"
      " (NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (12, 46093, 46093.125, NULL, 8, x'22', 'last one');");
  SqliteStatement statement = connection.Prepare("SELECT A, D, T, Z, F, B, S FROM P");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), 12u);
  const std::vector<TCellBlockWriter::Column> plain = {
      {{0, core::ftInteger, 4, false}, 0},
      {{1, core::ftDate, 4, false}, 1},
      {{3, core::ftDateTime, 8, false}, 2},
      {{4, core::ftDate, 4, false}, 3},
  };
  std::vector<TCellBlockWriter::Column> mixed = plain;
  mixed.push_back({{5, core::ftFloat, 8, false}, 4});
  mixed.push_back({{6, core::ftBlob, 0, false}, 5});
  mixed.push_back({{7, core::ftString, 20, false}, 6});
  for (const auto& columns : {plain, mixed}) {
    for (const int width : {2, 4}) {
      TCellBlockWriter writer(9, width, columns);
      std::vector<uint8_t> bytes;
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t r = 0; r < rows.RowCount(); ++r) {
          std::vector<uint8_t> written{0x5A, 0xA5};
          const std::string writeError =
              ErrorOf<std::exception>([&] { writer.Append(rows, r, written); });
          schema::TRecordBlockBuilder builder(9, width);
          const std::string buildError = ErrorOf<std::exception>([&] {
            for (const TCellBlockWriter::Column& column : columns) {
              const int32_t length =
                  ColumnValueBytes(column.field, rows.Value(r, column.resultColumn), bytes);
              if (length > 0)
                builder.Set(column.field.Number, bytes.data(), static_cast<uint32_t>(length));
            }
          });
          const std::string what = std::to_string(columns.size()) + " columns, width " +
                                   std::to_string(width) + ", row " + std::to_string(r) +
                                   ", pass " + std::to_string(pass);
          ASSERT_EQ(writeError, buildError) << what;
          if (buildError != test_support::kNoError) continue;
          std::vector<uint8_t> built{0x5A, 0xA5};
          builder.AppendTo(built);
          EXPECT_EQ(written, built) << what;
        }
      }
    }
  }
}

// The row's block as the writer made it before texts were taken from their
// cells: every value that is not a plain number through its Variant's
// bytes, into the same appender (so the same refusals, word for word).
void AppendThroughVariants(const std::vector<TCellBlockWriter::Column>& columns,
                           const TSqliteDataSet& rows, size_t row, int32_t fieldCount, int width,
                           std::vector<uint8_t>& out) {
  schema::TRecordBlockAppender appender(fieldCount, width);
  std::vector<uint8_t> bytes;
  appender.Begin(out);
  for (const TCellBlockWriter::Column& column : columns) {
    const int32_t length =
        ColumnValueBytes(column.field, rows.Value(row, column.resultColumn), bytes);
    if (length > 0) appender.Column(column.field.Number, bytes.data(), static_cast<uint32_t>(length));
  }
  appender.End();
}

// Texts and blobs written straight from their cells make the blocks their
// Variants made, in every column type a text may stand in: ASCII text,
// text beyond ASCII (which still goes through its code page), quotes and
// markup, the empty text, null, a blob with a zero byte, texts in number,
// date and wide-text columns, and a text too long for a block of 2-byte
// offsets (refused alike), each with an integer column before it.
TEST(CellBlockWriter, TextCellsMakeTheBlocksTheirVariantsMade) {
  SqliteConnection connection(":memory:");
  connection.Exec("CREATE TABLE X (K INTEGER, V VARCHAR(100));");
  const std::string longText(70000, 'w');
  const std::vector<std::string> values = {
      "'plain'", "''", "NULL", "'O''Brien <&> \"q\"'", "'Gr\xC3\xBC\xC3\x9F Gott'",
      "'\xE2\x82\xAC 12'", "x'00ff80'", "'12'", "'45000.5'", "'" + longText + "'",
      "'" + std::string(300, 'a') + "'"};
  std::string insert = "INSERT INTO X VALUES ";
  for (size_t i = 0; i < values.size(); ++i)
    insert += (i ? ",(" : "(") + std::to_string(i) + "," + values[i] + ")";
  connection.Exec(insert + ";");
  SqliteStatement statement = connection.Prepare("SELECT K, V FROM X");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), values.size());
  const core::TFieldType types[] = {
      core::ftString,   core::ftFixedChar, core::ftWideString, core::ftFixedWideChar,
      core::ftMemo,     core::ftWideMemo,  core::ftBlob,       core::ftOraBlob,
      core::ftOraClob,  core::ftInteger,   core::ftLargeint,   core::ftFloat,
      core::ftBoolean,  core::ftDate,      core::ftDateTime,   core::ftSmallint};
  for (const core::TFieldType type : types) {
    const std::vector<TCellBlockWriter::Column> columns = {
        {{0, core::ftInteger, 4, false}, 0}, {{2, type, 100, false}, 1}};
    for (const int width : {2, 4}) {
      TCellBlockWriter writer(3, width, columns);
      for (size_t r = 0; r < rows.RowCount(); ++r) {
        const std::string what = "type " + std::to_string(static_cast<int>(type)) + ", width " +
                                 std::to_string(width) + ", value " + values[r].substr(0, 30);
        std::vector<uint8_t> written{0x5A};
        const std::string writeError =
            ErrorOf<std::exception>([&] { writer.Append(rows, r, written); });
        std::vector<uint8_t> expected{0x5A};
        const std::string expectedError = ErrorOf<std::exception>(
            [&] { AppendThroughVariants(columns, rows, r, 3, width, expected); });
        ASSERT_EQ(writeError, expectedError) << what;
        if (expectedError == test_support::kNoError) {
          EXPECT_EQ(written, expected) << what;
        }
        // The column alone, appended as the table reads append it.
        std::vector<uint8_t> appended;
        std::vector<uint8_t> scratch;
        schema::TRecordBlockAppender appender(3, width);
        const std::string appendError = ErrorOf<std::exception>([&] {
          appender.Begin(appended);
          AppendCellColumn(appender, columns[1].field, rows, r, 1, scratch);
          appender.End();
        });
        std::vector<uint8_t> one;
        const std::string oneError = ErrorOf<std::exception>(
            [&] { AppendThroughVariants({columns[1]}, rows, r, 3, width, one); });
        ASSERT_EQ(appendError, oneError) << what;
        if (oneError == test_support::kNoError) {
          EXPECT_EQ(appended, one) << what;
        }
      }
    }
  }
}

// A row past the result's last, and a column outside the result's, are
// refused, with or without a pattern made.
TEST(CellBlockWriter, ARowOrColumnOutsideTheResultIsRefused) {
  SqliteConnection connection(":memory:");
  connection.Exec("CREATE TABLE Q (A INTEGER); INSERT INTO Q VALUES (1), (2);");
  SqliteStatement statement = connection.Prepare("SELECT A FROM Q");
  TSqliteDataSet rows;
  rows.Fill(statement);
  TCellBlockWriter writer(1, 4, {{{0, core::ftInteger, 4, false}, 0}});
  std::vector<uint8_t> out;
  EXPECT_THROW(writer.Append(rows, 2, out), std::out_of_range);
  out.clear();
  writer.Append(rows, 0, out);
  writer.Append(rows, 1, out);
  EXPECT_THROW(writer.Append(rows, 2, out), std::out_of_range);
  for (const int32_t outside : {-1, 1}) {
    TCellBlockWriter wider(
        2, 4, {{{0, core::ftInteger, 4, false}, 0}, {{1, core::ftInteger, 4, false}, outside}});
    for (size_t r = 0; r < rows.RowCount(); ++r)
      EXPECT_THROW(wider.Append(rows, r, out), std::out_of_range) << outside << ", row " << r;
  }
}

}  // namespace
}  // namespace kov::appserver
