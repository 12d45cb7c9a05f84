// A sent block's column bound straight from its bytes stores what binding
// the column's Variant stored (the general path, kept as the oracle): the
// same kind of value, the same value and the same null, for every field
// type, short and long values, texts within and beyond ASCII and blobs.
// sqlite3 reads back both, from columns without a declared type, so that
// SQLite stores each exactly as bound.

#include "appserver/db/sent_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_block.h"
#include "support/run_command.h"
#include "support/sqlite3_program.h"
#include "support/structure_version_guard.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

template <class T>
std::string BytesOf(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::string Utf16Of(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct Case {
  const char* what;
  core::TFieldType type;
  uint16_t size;       // the declared size
  std::string bytes;   // the column's bytes in the block; none for null
  const char* stored;  // what SQLite keeps, typeof
};

std::vector<Case> Cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2026-03-01 12:00 as milliseconds from 0001-01-01 counted as day 1.
  const double noon = (46082.5 + 693594) * 86400000.0;
  return {
      {"integer", core::ftInteger, 4, BytesOf<int32_t>(42), "integer"},
      {"negative integer", core::ftInteger, 4, BytesOf<int32_t>(-7), "integer"},
      {"short integer", core::ftInteger, 4, std::string("\x05\x01", 2), "integer"},
      {"long integer", core::ftInteger, 4, BytesOf<int64_t>(0x1234567800000009), "integer"},
      {"integer of no declared size", core::ftInteger, 0, BytesOf<int32_t>(5), "integer"},
      {"auto-increment", core::ftAutoInc, 4, BytesOf<int32_t>(-2147483647 - 1), "integer"},
      {"smallint", core::ftSmallint, 2, BytesOf<int16_t>(-2), "integer"},
      {"one byte of a smallint", core::ftSmallint, 2, std::string("\xff", 1), "integer"},
      {"word", core::ftWord, 2, BytesOf<uint16_t>(65534), "integer"},
      {"large integer", core::ftLargeint, 8, BytesOf<int64_t>(int64_t{1} << 40), "integer"},
      {"three bytes of a large integer", core::ftLargeint, 8, std::string("\x01\x02\x03", 3),
       "integer"},
      // Too few bytes for the type in the read's room: no value.
      {"large integer in no room", core::ftLargeint, 0, std::string("\x01\x02", 2), "null"},
      {"true", core::ftBoolean, 2, BytesOf<uint16_t>(1), "integer"},
      {"false", core::ftBoolean, 2, BytesOf<uint16_t>(0), "integer"},
      {"true in the high byte", core::ftBoolean, 2, BytesOf<uint16_t>(256), "integer"},
      {"float", core::ftFloat, 8, BytesOf<double>(2.5), "real"},
      {"negative float", core::ftFloat, 8, BytesOf<double>(-1e-300), "real"},
      {"not a number", core::ftFloat, 8, BytesOf<double>(nan), "null"},
      {"float in no room", core::ftFloat, 0, std::string("\x01\x02\x03", 3), "null"},
      {"currency", core::ftCurrency, 8, BytesOf<double>(12.34), "real"},
      {"date", core::ftDate, 4, BytesOf<int32_t>(739000), "real"},
      {"time", core::ftTime, 4, BytesOf<int32_t>(45000123), "real"},
      {"date and time", core::ftDateTime, 8, BytesOf<double>(noon), "real"},
      {"date and time to the millisecond", core::ftDateTime, 8, BytesOf<double>(noon + 1),
       "real"},
      {"ASCII text", core::ftString, 40, "it's text", "text"},
      {"text beyond ASCII", core::ftString, 40, "caf\xe9 \x80 \x81", "text"},
      {"UTF-8 text", core::ftString, 40, "caf\xc3\xa9 \xe2\x82\xac", "text"},
      {"text up to its NUL", core::ftString, 40, std::string("ab\0cd", 5), "text"},
      // The empty text binds null, but is a value: a new row names it.
      {"empty text", core::ftString, 40, std::string("\0abc", 4), "null"},
      {"text longer than declared", core::ftString, 4, "longer than four", "text"},
      {"fixed text", core::ftFixedChar, 4, "abcdef", "text"},
      {"short fixed text", core::ftFixedChar, 8, "ab", "text"},
      {"fixed text of no declared size", core::ftFixedChar, 0, "abc", "null"},
      {"wide text", core::ftWideString, 20, Utf16Of(u"Z\u00fcrich \u20ac"), "text"},
      {"wide text beyond the plane", core::ftWideString, 20, Utf16Of(u"a\U0001F600b"), "text"},
      {"odd wide text", core::ftWideString, 20, std::string("a\0b", 3), "text"},
      {"fixed wide text", core::ftFixedWideChar, 4, Utf16Of(u"abcd"), "text"},
      {"memo", core::ftMemo, 0, std::string("line\r\n\0and \xc3\xbc", 14), "text"},
      {"blob", core::ftBlob, 0, std::string("\x00\xff\x10", 3), "text"},
      {"wide memo", core::ftWideMemo, 0, "abc", "text"},
      // Types without a form of their own read as no value.
      {"time stamp", core::ftTimeStamp, 8, BytesOf<double>(noon), "null"},
      {"BCD", core::ftBCD, 8, BytesOf<int64_t>(1), "null"},
      {"null integer", core::ftInteger, 4, "", "null"},
      {"null text", core::ftString, 40, "", "null"},
      {"null date", core::ftDateTime, 8, "", "null"},
      {"null blob", core::ftBlob, 0, "", "null"},
  };
}

class SentCells : public ::testing::Test {
 protected:
  std::string Cli(const std::string& statements) {
    return test_support::RunCommand("sqlite3 '" + file + "' \"" + statements + "\"");
  }

  // Binds each case's column both ways (and the Variant's cell twice, as a
  // named parameter binds it, and the block's cell again as a row write
  // reads it) into a row of its own from firstRow, its block of the width
  // the structure version in force gives.
  void WriteBothWays(int width, int32_t firstRow) {
    SqliteConnection connection(file);
    SqliteStatement insert =
        connection.Prepare("INSERT INTO V (ID, WHAT, OLD, NEW, OLD_NAMED, NEW_NAMED, LOCATED) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)");
    int32_t row = firstRow;
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.what);
      // Width 2 blocks read UTF-16 texts into a text object, not bytes:
      // their Variant's read is not a buffer's, and not this test's.
      if (width == 2 && (c.type == core::ftWideString || c.type == core::ftFixedWideChar))
        continue;
      schema::TTableFieldInfo field;
      field.SetFieldName("V_VALUE");
      field.SetFieldType(c.type);
      field.SetSize(c.size);
      field.SetFieldNumber(1);
      // Columns on both sides, so that the value is found by its offsets.
      schema::TRecordBlockBuilder builder(3, width);
      builder.Set(0, "before", 6);
      builder.Set(1, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
      builder.Set(2, "after", 5);
      const schema::TRecordBlock block = builder.Build();

      const core::Variant value = ColumnValue(block, field);
      TCellTexts texts;
      const TSqliteCell cell = SentColumnCell(block, field, texts);
      EXPECT_EQ(cell.kind == TSqliteCell::Null, value.IsNull() || value.IsEmpty())
          << "a new row names the column either way";
      insert.Reset();
      insert.BindInteger(1, row++);
      insert.BindText(2, c.what);
      BindSqliteValue(insert, 3, c.type, value);
      BindSqliteCell(insert, 4, cell);
      // The named-parameter binding goes through the same cells.
      std::string text;
      BindSqliteCell(insert, 5, SqliteCellOf(c.type, value, text));
      BindSqliteCell(insert, 6, SqliteCellOf(c.type, value, texts));
      // A row write locates the column once and reads it in the form its
      // table's plan keeps.
      BindSqliteCell(insert, 7,
                     SentColumnCell(block, field, SentColumnFormOf(field),
                                    TBlockColumns(block).Bytes(field), texts));
      insert.Step();
    }
  }

  test_support::TempFolder folder{"sent_cells"};
  std::string file = folder / "cells.db";
};

TEST_F(SentCells, EveryColumnStoresWhatItsVariantStores) {
  test_support::Sqlite3Write(
      file,
      "CREATE TABLE V (ID INTEGER PRIMARY KEY, WHAT, OLD, NEW, OLD_NAMED, NEW_NAMED, LOCATED);");
  WriteBothWays(schema::OffsetWidth(), 1);
  {
    // Blocks of the older offset width go the Variant's way, as before.
    const test_support::StructureVersionGuard older(42);
    WriteBothWays(schema::OffsetWidth(), 1001);
  }
  // Both bindings of every row stored the same: the same type and value
  // (IS compares reals exactly and texts byte for byte, NULs included).
  const std::string same =
      "typeof(OLD) = typeof({0}) AND OLD IS {0} AND hex(OLD) = hex({0})";
  std::string where;
  for (const char* other : {"NEW", "OLD_NAMED", "NEW_NAMED", "LOCATED"}) {
    std::string term = same;
    for (size_t at = term.find("{0}"); at != std::string::npos; at = term.find("{0}"))
      term.replace(at, 3, other);
    where += (where.empty() ? "NOT (" : " AND ") + term;
  }
  where += ")";
  EXPECT_EQ(Cli("SELECT ID, WHAT, typeof(OLD), quote(OLD), typeof(NEW), quote(NEW) FROM V WHERE " +
                where),
            "");
  // What each case stores, so that a case that stores nothing either way
  // cannot pass unseen.
  std::string expected;
  int32_t row = 1;
  for (const Case& c : Cases()) expected += std::to_string(row++) + "|" + c.stored + "\n";
  EXPECT_EQ(Cli("SELECT ID, typeof(NEW) FROM V WHERE ID < 1000 ORDER BY ID"), expected);
  // A sample of the values themselves, as sqlite3 prints them (texts
  // beyond ASCII read as the process's code page reads them).
  EXPECT_EQ(Cli("SELECT quote(NEW) FROM V WHERE WHAT IN ('integer', 'word', 'true in the high "
                "byte', 'date', 'date and time', 'text up to its NUL', 'fixed text', "
                "'wide text') AND ID < 1000 ORDER BY ID"),
            "42\n65534\n1\n45406.0\n46082.5\n'ab'\n'abcd'\n'Z\xc3\xbcrich \xe2\x82\xac'\n");
}

}  // namespace
}  // namespace kov::appserver
