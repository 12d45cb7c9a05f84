#include "appserver/sqlite/sqlite_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "appserver/sqlite/held_bytes_budget.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/statement_limits.h"
#include "core/db/params.h"
#include "core/variant/variant.h"
#include "support/error_of.h"

namespace kov::appserver {
namespace {

// Each stored value as the column's declared type makes it: its variant type
// and its text.
TEST(SqliteDataSet, ValuesTakeTheirColumnsFieldTypes) {
  struct Case {
    const char* declared;
    const char* stored;  // an SQL literal
    core::TVarType type;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"INTEGER", "NULL", core::varNull, ""},
      {"INTEGER", "7", core::varInteger, "7"},
      {"INTEGER", "-2147483648", core::varInteger, "-2147483648"},
      {"INTEGER", "2147483648", core::varInt64, "2147483648"},
      {"INTEGER", "-2147483649", core::varInt64, "-2147483649"},
      {"BIGINT", "5", core::varInt64, "5"},
      {"SMALLINT", "3", core::varInteger, "3"},
      {"BOOLEAN", "2", core::varBoolean, "True"},
      {"BOOLEAN", "0", core::varBoolean, "False"},
      {"DOUBLE", "4", core::varDouble, "4"},
      {"DOUBLE", "2.5", core::varDouble, "2.5"},
      {"DATE", "45000", core::varDate, ""},
      {"TIMESTAMP", "45000.5", core::varDate, ""},
      {"VARCHAR(10)", "'text'", core::varUString, "text"},
      {"VARCHAR(10)", "12", core::varUString, "12"},  // text affinity stores it as text
      {"INTEGER", "2.5", core::varDouble, "2.5"},     // a real stays real
      {"DATE", "NULL", core::varNull, ""},
      {"DATE", "'not a date'", core::varUString, "not a date"},
      {"TEXT", "'long text'", core::varUString, "long text"},
      {"INTEGER", "'abc'", core::varUString, "abc"},
      {"DOUBLE", "x''", core::varUString, ""},
  };
  SqliteConnection connection(":memory:");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string table = "T" + std::to_string(i);
    connection.Exec("CREATE TABLE " + table + " (V " + c.declared + "); INSERT INTO " + table +
                    " VALUES (" + c.stored + "), (" + c.stored + ");");
    SqliteStatement statement = connection.Prepare("SELECT V FROM " + table);
    TSqliteDataSet rows;
    rows.Fill(statement);
    ASSERT_EQ(rows.RowCount(), 2u) << c.declared << " " << c.stored;
    for (size_t r = 0; r < 2; ++r) {
      const core::Variant value = rows.Value(r, 0);
      EXPECT_EQ(value.VarType(), c.type) << c.declared << " " << c.stored;
      if (c.type == core::varDate) {
        EXPECT_EQ(value.AsDate(), std::stod(c.stored)) << c.declared << " " << c.stored;
      } else if (c.type != core::varNull) {
        EXPECT_EQ(value.AsString(), c.text) << c.declared << " " << c.stored;
      }
    }
  }
}

TEST(SqliteDataSet, ABlobKeepsItsBytes) {
  SqliteConnection connection(":memory:");
  connection.Exec("CREATE TABLE B (V BLOB); INSERT INTO B VALUES (x'410042');");
  SqliteStatement statement = connection.Prepare("SELECT V FROM B");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(rows.Value(0, 0).AsString(), std::string("A\0B", 3));
}

// A value as SQLite is given it, in an explicit storage class.
struct Stored {
  int type;  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB
  int64_t integer = 0;
  double real = 0;
  std::string bytes = {};
};

Stored Int(int64_t value) { return {SQLITE_INTEGER, value}; }
Stored Real(double value) { return {SQLITE_FLOAT, 0, value}; }
Stored Text(std::string value) { return {SQLITE_TEXT, 0, 0, std::move(value)}; }
Stored Blob(std::string value) { return {SQLITE_BLOB, 0, 0, std::move(value)}; }
const Stored kNull{SQLITE_NULL};

core::Variant Bytes(const char* text, size_t length) {
  return core::Variant(std::string(text, length));
}

struct StoredCase {
  const char* declared;
  Stored stored;
  const char* storedAs;  // what typeof() says SQLite kept, after the column's affinity
  core::Variant expected;
};

// Every case as one column of one table, with a row of the values and a
// row of nulls after it, inserted through the library's own binding calls.
void CreateCaseTable(sqlite3* db, const std::vector<StoredCase>& cases) {
  std::string create = "CREATE TABLE CASES (";
  std::string insert = "INSERT INTO CASES VALUES (";
  for (size_t i = 0; i < cases.size(); ++i) {
    create += (i ? ", C" : "C") + std::to_string(i) + " " + cases[i].declared;
    insert += i ? ", ?" : "?";
  }
  ASSERT_EQ(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Stored& v = cases[i].stored;
    const int index = static_cast<int>(i) + 1;
    const int length = static_cast<int>(v.bytes.size());
    switch (v.type) {
      case SQLITE_INTEGER:
        sqlite3_bind_int64(stmt, index, v.integer);
        break;
      case SQLITE_FLOAT:
        sqlite3_bind_double(stmt, index, v.real);
        break;
      case SQLITE_TEXT:
        sqlite3_bind_text(stmt, index, v.bytes.data(), length, SQLITE_TRANSIENT);
        break;
      case SQLITE_BLOB:
        sqlite3_bind_blob(stmt, index, v.bytes.data(), length, SQLITE_TRANSIENT);
        break;
      default:
        sqlite3_bind_null(stmt, index);
    }
  }
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_clear_bindings(stmt);
  sqlite3_reset(stmt);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
}

std::string StoredClass(sqlite3* db, size_t column) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "SELECT typeof(C" + std::to_string(column) + ") FROM CASES LIMIT 1";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "?";
  std::string type = "?";
  if (sqlite3_step(stmt) == SQLITE_ROW)
    type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return type;
}

// What AsInteger answers, or the message of the error it raises.
template <class F>
std::string IntegerOrError(F read) {
  std::string answer;
  const std::string error = test_support::ErrorOf([&] { answer = std::to_string(read()); });
  return error == test_support::kNoError ? answer : "error: " + error;
}

// Each value kept by the result is the Variant a value of that storage
// class makes in a column of that declared type; the integer reads answer
// what that Variant's AsInteger answers, errors included (and 0 for null
// where asked).
TEST(SqliteDataSet, StoredValuesByDeclaredTypeAsVariants) {
  const int64_t kMin64 = std::numeric_limits<int64_t>::min();
  const std::vector<StoredCase> cases = {
      {"INTEGER", Int(7), "integer", core::Variant(int32_t{7})},
      {"INTEGER", Int(-2147483648), "integer", core::Variant(int32_t{-2147483647 - 1})},
      {"INTEGER", Int(2147483647), "integer", core::Variant(int32_t{2147483647})},
      {"INTEGER", Int(2147483648), "integer", core::Variant(int64_t{2147483648})},
      {"INTEGER", Int(-2147483649), "integer", core::Variant(int64_t{-2147483649})},
      {"INTEGER", Int(kMin64), "integer", core::Variant(kMin64)},
      {"INTEGER", Real(2.5), "real", core::Variant(2.5)},
      {"INTEGER", Real(3.0), "integer", core::Variant(int32_t{3})},  // affinity makes it whole
      {"INTEGER", Real(1e300), "real", core::Variant(1e300)},
      {"INTEGER", Text("12"), "integer", core::Variant(int32_t{12})},
      {"INTEGER", Text("abc"), "text", core::Variant("abc")},
      {"INTEGER", Blob("\x01"), "blob", core::Variant("\x01")},
      {"INTEGER", kNull, "null", core::Variant::Null()},
      {"SMALLINT", Int(70000), "integer", core::Variant(int32_t{70000})},
      {"BIGINT", Int(5), "integer", core::Variant(int64_t{5})},
      {"BIGINT", Int(2147483648), "integer", core::Variant(int64_t{2147483648})},
      {"BOOLEAN", Int(2), "integer", core::Variant(true)},
      {"BOOLEAN", Int(0), "integer", core::Variant(false)},
      {"BOOLEAN", Int(-1), "integer", core::Variant(true)},
      {"BOOLEAN", Real(0.5), "real", core::Variant(0.5)},
      {"BOOLEAN", Text("yes"), "text", core::Variant("yes")},
      {"DOUBLE", Int(4), "real", core::Variant(4.0)},
      {"DOUBLE", Real(-2.25), "real", core::Variant(-2.25)},
      {"DOUBLE", Text("x"), "text", core::Variant("x")},
      {"TIMESTAMP", Int(45000), "integer", core::Variant::Date(45000)},
      {"TIMESTAMP", Real(45000.75), "real", core::Variant::Date(45000.75)},
      {"DATE", Real(-1.5), "real", core::Variant::Date(-1.5)},
      {"DATE", Text("not a date"), "text", core::Variant("not a date")},
      {"DATE", kNull, "null", core::Variant::Null()},
      {"VARCHAR(10)", Text("text"), "text", core::Variant("text")},
      {"VARCHAR(10)", Int(12), "text", core::Variant("12")},
      {"VARCHAR(10)", Text(""), "text", core::Variant("")},
      {"VARCHAR(10)", kNull, "null", core::Variant::Null()},
      {"TEXT", Text(std::string("A\0B", 3)), "text", Bytes("A\0B", 3)},
      {"TEXT", Text(" -9 "), "text", core::Variant(" -9 ")},
      {"TEXT", Text("99999999999"), "text", core::Variant("99999999999")},
      {"BLOB", Blob(std::string("\0\xff", 2)), "blob", Bytes("\0\xff", 2)},
      {"BLOB", Blob(""), "blob", core::Variant("")},
      {"BLOB", Int(3000000000), "integer", core::Variant(int64_t{3000000000})},
      {"BLOB", Int(-8), "integer", core::Variant(int32_t{-8})},
      {"BLOB", Real(1.5), "real", core::Variant(1.5)},
      {"BLOB", Text("12"), "text", core::Variant("12")},
      {"", Int(9), "integer", core::Variant(int32_t{9})},
      {"", Text("free"), "text", core::Variant("free")},
  };
  SqliteConnection connection(":memory:");
  CreateCaseTable(connection.Handle(), cases);
  SqliteStatement statement = connection.Prepare("SELECT * FROM CASES");
  TSqliteDataSet rows;
  rows.Fill(statement);
  ASSERT_EQ(rows.RowCount(), 2u);
  ASSERT_EQ(rows.FieldCount(), static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const StoredCase& c = cases[i];
    const int32_t column = static_cast<int32_t>(i);
    const std::string label = std::string(c.declared) + " #" + std::to_string(i);
    EXPECT_EQ(StoredClass(connection.Handle(), i), c.storedAs) << label;
    const core::Variant value = rows.Value(0, column);
    EXPECT_TRUE(value.SameAs(c.expected))
        << label << ": type " << value.VarType() << " instead of " << c.expected.VarType();
    EXPECT_EQ(rows.IsNull(0, column), c.expected.IsNull()) << label;
    EXPECT_EQ(IntegerOrError([&] { return rows.AsInteger(0, column); }),
              IntegerOrError([&] { return c.expected.AsInteger(); }))
        << label;
    EXPECT_EQ(IntegerOrError([&] { return rows.AsIntegerOrZero(0, column); }),
              c.expected.IsNull() ? "0" : IntegerOrError([&] { return c.expected.AsInteger(); }))
        << label;
    EXPECT_TRUE(rows.Value(1, column).IsNull()) << label;
    EXPECT_TRUE(rows.IsNull(1, column)) << label;
    EXPECT_EQ(rows.AsIntegerOrZero(1, column), 0) << label;
  }
}

// Results read one after another into one dataset: each answers its own
// values, texts included, not those of the result before it.
TEST(SqliteDataSet, AResultReadAgainAnswersOnlyItsOwnValues) {
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE A (ID INTEGER, NAME VARCHAR(20)); "
      "INSERT INTO A VALUES (1, 'first long name'), (2, 'second'), (3, NULL);"
      "CREATE TABLE B (NAME VARCHAR(20), ID INTEGER); INSERT INTO B VALUES ('x', 40), ('', 50);");
  TSqliteDataSet rows;
  SqliteStatement a = connection.Prepare("SELECT ID, NAME FROM A ORDER BY ID");
  rows.Fill(a);
  ASSERT_EQ(rows.RowCount(), 3u);
  EXPECT_EQ(rows.Value(1, 1).AsString(), "second");
  SqliteStatement b = connection.Prepare("SELECT NAME, ID FROM B ORDER BY ID");
  rows.Fill(b);
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.Value(0, 0).AsString(), "x");
  EXPECT_EQ(rows.Value(1, 0).AsString(), "");
  EXPECT_FALSE(rows.IsNull(1, 0));
  EXPECT_EQ(rows.AsInteger(0, 1), 40);
  EXPECT_EQ(rows.AsInteger(1, 1), 50);
  // A result of large blobs, whose buffer is given back when it is cleared.
  connection.Exec("CREATE TABLE L (V BLOB); INSERT INTO L VALUES (zeroblob(3000000)), (x'41');");
  SqliteStatement large = connection.Prepare("SELECT V FROM L ORDER BY length(V) DESC");
  rows.Fill(large);
  EXPECT_EQ(rows.Value(0, 0).AsString(), std::string(3000000, '\0'));
  EXPECT_EQ(rows.Value(1, 0).AsString(), "A");
  rows.Fill(a);
  EXPECT_EQ(rows.Value(0, 1).AsString(), "first long name");
  EXPECT_EQ(rows.Value(1, 1).AsString(), "second");
  EXPECT_TRUE(rows.IsNull(2, 1));
  rows.Clear();
  EXPECT_EQ(rows.RowCount(), 0u);
  EXPECT_THROW(rows.Value(0, 0), std::out_of_range);
}

// The current row's values through the dataset interface are the rows'
// own; reads past the last row or outside the columns are refused.
TEST(SqliteDataSet, ReadsOutsideTheResultAreRefused) {
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE T (ID INTEGER, NAME TEXT); INSERT INTO T VALUES (5, 'a'), (6, 'b');");
  SqliteStatement statement = connection.Prepare("SELECT ID, NAME FROM T ORDER BY ID");
  TSqliteDataSet rows;
  rows.Fill(statement);
  for (size_t r = 0; !rows.Eof(); rows.Next(), ++r)
    for (int32_t c = 0; c < rows.FieldCount(); ++c)
      EXPECT_TRUE(rows.FieldValue(c).SameAs(rows.Value(r, c))) << r << " " << c;
  EXPECT_EQ(test_support::ErrorOf([&] { rows.FieldValue(0); }), "The dataset has no current row");
  rows.Last();
  using Refusal = std::out_of_range;
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.FieldValue(2); }),
            "The result has no column 2");
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.Value(2, 0); }), "The result has no row 2");
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.Value(0, -1); }),
            "The result has no column -1");
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.IsNull(0, 2); }),
            "The result has no column 2");
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.AsInteger(2, 0); }),
            "The result has no row 2");
  EXPECT_EQ(test_support::ErrorOf<Refusal>([&] { rows.AsIntegerOrZero(0, 5); }),
            "The result has no column 5");
}

// The limit on the bytes held is checked where the rows are read: at each
// row's start for its cells, and at each text for its bytes and its own
// cell. A read that fails keeps what it took before the value that failed.
TEST(SqliteDataSet, TheHeldBytesLimitFallsWhereEachValueIsTaken) {
  struct Case {
    size_t limit;
    bool fails;
    size_t rows;  // held afterwards
    size_t held;
  };
  // Rows of three cells (16 bytes each) with a 21-byte text in the middle
  // of the first: 48 at its start, 16 + 16 + 21 at its text, 48 + 21 + 48
  // at the second row's start.
  const std::vector<Case> cases = {
      {117, false, 2, 117}, {116, true, 1, 69}, {53, true, 1, 69},
      {52, true, 0, 16},    {48, true, 0, 16},  {47, true, 0, 0},
  };
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE T (A INTEGER, B TEXT, C INTEGER);"
      "INSERT INTO T VALUES (1, 'twenty-one bytes, ' || char(233) || '!', 3), (2, NULL, 4);");
  for (const Case& c : cases) {
    SqliteStatement statement = connection.Prepare("SELECT A, B, C FROM T ORDER BY A");
    TSqliteDataSet rows;
    rows.Describe(statement);
    const std::string error = test_support::ErrorOf<EStatementLimit>(
        [&] { rows.FillBatch(statement, 10, SIZE_MAX, c.limit); });
    EXPECT_EQ(error, c.fails ? "The query's rows take more than the server's limit of " +
                                   std::to_string(c.limit) + " bytes held at once"
                             : test_support::kNoError)
        << c.limit;
    EXPECT_EQ(rows.RowCount(), c.rows) << c.limit;
    EXPECT_EQ(rows.HeldBytes(), c.held) << c.limit;
  }
}

// A result's buffers go to the spare when its rows are freed and the first
// row of a later result takes them up again: each result reads its own
// values, the budget counts the buffers only while a result holds them, the
// spare keeps no buffer past its bound, and a budget without room for the
// spare's buffers reads, and refuses, as though there were no spare.
TEST(SqliteDataSet, ResultsOneAfterAnotherShareTheSparesBuffersWithinTheBudget) {
  SqliteConnection connection(":memory:");
  connection.Exec(
      "CREATE TABLE T (A INTEGER, B TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO T SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE 'é' || i END FROM n;");
  // The first n rows as "A|B" lines, read into the dataset, and as stored.
  auto read = [&](TSqliteDataSet& rows, int n) {
    SqliteStatement statement =
        connection.Prepare("SELECT A, B FROM T WHERE A <= " + std::to_string(n) + " ORDER BY A");
    rows.Describe(statement);
    rows.FillBatch(statement, SIZE_MAX);
    std::vector<std::string> lines;
    for (size_t r = 0; r < rows.RowCount(); ++r)
      lines.push_back(std::to_string(rows.AsInteger(r, 0)) + "|" +
                      (rows.IsNull(r, 1) ? "" : rows.Value(r, 1).AsString()));
    return lines;
  };
  auto stored = [](int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i)
      lines.push_back(std::to_string(i) + "|" + (i % 3 == 0 ? "" : "é" + std::to_string(i)));
    return lines;
  };
  auto spare = std::make_shared<TRowBufferSpare>();
  auto budget = std::make_shared<THeldBytesBudget>(64 << 20, "the test's queries");
  TSqliteDataSet rows;
  rows.CountIn(budget);
  rows.KeepSpareIn(spare);
  // What the empty buffers hold (an empty string's own room).
  const int64_t empty = budget->Held();

  EXPECT_EQ(read(rows, 1000), stored(1000));
  rows.FreeRows();
  EXPECT_EQ(budget->Held(), empty);
  const size_t kept = spare->Bytes();
  EXPECT_GT(kept, 1000 * 2 * sizeof(TSqliteDataSet::Cell));
  EXPECT_LE(kept, 2 * TRowBufferSpare::kMaxBytes);

  // A smaller result takes the spare's buffers up, counted while it holds them.
  EXPECT_EQ(read(rows, 10), stored(10));
  EXPECT_GE(budget->Held(), static_cast<int64_t>(kept - spare->Bytes()));
  EXPECT_LT(spare->Bytes(), kept);
  rows.FreeRows();
  EXPECT_EQ(budget->Held(), empty);
  EXPECT_EQ(spare->Bytes(), kept);

  // A result past the bound: its cells are freed, not kept.
  EXPECT_EQ(read(rows, 20000), stored(20000));
  rows.FreeRows();
  EXPECT_EQ(budget->Held(), empty);
  EXPECT_LE(spare->Bytes(), 2 * TRowBufferSpare::kMaxBytes);
  const size_t keptAfterLarge = spare->Bytes();

  // A budget without room for the spare's buffers: the result grows its
  // own, the spare keeps its buffers, and a result past that budget is
  // refused with the words it has without a spare.
  auto tight = std::make_shared<THeldBytesBudget>(4096, "the test's queries");
  TSqliteDataSet small;
  small.CountIn(tight);
  small.KeepSpareIn(spare);
  EXPECT_EQ(read(small, 3), stored(3));
  EXPECT_EQ(spare->Bytes(), keptAfterLarge);
  small.FreeRows();
  EXPECT_EQ(tight->Held(), empty);
  TSqliteDataSet alone;
  alone.CountIn(tight);
  const std::string refusal = test_support::ErrorOf<EStatementLimit>([&] { read(alone, 1000); });
  EXPECT_NE(refusal, test_support::kNoError);
  EXPECT_EQ(test_support::ErrorOf<EStatementLimit>([&] { read(small, 1000); }), refusal);
  EXPECT_EQ(spare->Bytes(), keptAfterLarge);
}

// Binding by the statement's names against binding each parameter by its
// own name in turn (the later of two of one name wins): the names match
// exactly, prefix and case, and parameters the statement lacks are left.
TEST(SqliteDataSet, ParametersBindAsEachBoundByItsOwnNameInTurn) {
  SqliteConnection connection(":memory:");
  const std::string sql = "SELECT :A, :a, :B, ?, @A, :LONG, :A, :EMPTY, :WHEN, :FLAG, :MISSING, :N";
  core::TParams params;
  params.CreateParam(core::ftInteger, "A", core::ptInput).SetAsInteger(1);
  params.CreateParam(core::ftString, "a", core::ptInput).SetAsString("lower");
  params.CreateParam(core::ftFloat, "B", core::ptInput).SetAsFloat(2.5);
  params.CreateParam(core::ftInteger, "A", core::ptInput).SetAsInteger(3);  // wins over the first
  params.CreateParam(core::ftString, "LONG", core::ptInput).SetAsString(std::string(5000, 'x'));
  params.CreateParam(core::ftString, "EMPTY", core::ptInput).SetAsString("");
  params.CreateParam(core::ftDateTime, "WHEN", core::ptInput).SetAsDateTime(45000.25);
  params.CreateParam(core::ftBoolean, "FLAG", core::ptInput).SetAsBoolean(true);
  params.CreateParam(core::ftInteger, "UNUSED", core::ptInput).SetAsInteger(9);
  params.CreateParam(core::ftInteger, "N", core::ptInput);  // null
  params.CreateParam(core::ftInteger, ":A", core::ptInput).SetAsInteger(4);

  auto row = [&](SqliteStatement& statement) {
    TSqliteDataSet rows;
    rows.Fill(statement);
    std::vector<std::string> values;
    for (int32_t c = 0; c < rows.FieldCount(); ++c) {
      const core::Variant v = rows.Value(0, c);
      values.push_back(v.IsNull() ? "<null>" : v.AsString());
    }
    return values;
  };
  SqliteStatement bound = connection.Prepare(sql);
  BindSqliteParams(bound, params);
  SqliteStatement oneByOne = connection.Prepare(sql);
  for (int32_t i = 0; i < params.Count(); ++i) {
    const int index = oneByOne.ParameterIndex(":" + params[i].Name());
    if (index == 0) continue;
    core::TParams single;
    single.CreateParam(params[i].DataType(), params[i].Name(), core::ptInput)
        .SetValue(params[i].Value());
    BindSqliteParams(oneByOne, single);
  }
  const std::vector<std::string> expected = row(oneByOne);
  EXPECT_EQ(row(bound), expected);
  EXPECT_EQ(expected[0], "3");
  EXPECT_EQ(expected[1], "lower");
  EXPECT_EQ(expected[3], "<null>");
  EXPECT_EQ(expected[4], "<null>");
  EXPECT_EQ(expected[5].size(), 5000u);
  EXPECT_EQ(expected[7], "<null>");
  EXPECT_EQ(expected[8], "45000.25");
  EXPECT_EQ(expected[9], "1");
  EXPECT_EQ(expected[10], "<null>");
  EXPECT_EQ(expected[11], "<null>");
}

// A statement reads its parameters' names once and keeps them through moves
// (the statement cache moves statements in and out) and later bindings.
TEST(SqliteDataSet, ParameterNamesHoldThroughMovesAndLaterBindings) {
  SqliteConnection connection(":memory:");
  constexpr int kNamed = 300;
  std::string sql = "SELECT ";
  for (int i = 0; i < kNamed; ++i) sql += ":P" + std::to_string(i) + ", ";
  sql += "?";
  auto bindAndRead = [](SqliteStatement& statement, int base) {
    core::TParams params;
    for (int i = 0; i < kNamed; ++i)
      params.CreateParam(core::ftInteger, "P" + std::to_string(i), core::ptInput)
          .SetAsInteger(base + i);
    statement.Reset();
    statement.ClearBindings();
    BindSqliteParams(statement, params);
    TSqliteDataSet rows;
    rows.Fill(statement);
    for (int i = 0; i < kNamed; ++i) ASSERT_EQ(rows.AsInteger(0, i), base + i) << i;
    EXPECT_TRUE(rows.IsNull(0, kNamed));
  };
  SqliteStatement first = connection.Prepare(sql);
  bindAndRead(first, 0);
  SqliteStatement moved(std::move(first));
  bindAndRead(moved, 1000);
  SqliteStatement assigned = connection.Prepare("SELECT :Q");
  EXPECT_STREQ(assigned.ParameterName(1), ":Q");
  assigned = std::move(moved);
  bindAndRead(assigned, 2000);
  EXPECT_STREQ(assigned.ParameterName(1), ":P0");
  EXPECT_STREQ(assigned.ParameterName(kNamed), ":P299");
  for (int index : {0, kNamed + 1, kNamed + 2}) EXPECT_EQ(assigned.ParameterName(index), nullptr);
}

}  // namespace
}  // namespace kov::appserver
