// The server's row writes keep their compiled statements on the connection
// by shape: a run of rows of one shape reuses one statement, rows of
// another shape never get it, and however many shapes a client writes,
// the connection keeps no more than its bound. sqlite3 reads back what was
// stored.

#include "appserver/db/table_writes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../servants/data_servant_fixture.h"
#include "appserver/db/row_write_plan.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_cache.h"
#include "core/db/params.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::appserver::testing {
namespace {

class TableWritesTest : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Sqlite3Write(
        "CREATE TABLE WID (WID_ID INTEGER PRIMARY KEY, WID_A INTEGER, WID_B INTEGER, "
        "WID_C INTEGER, WID_D INTEGER, WID_E INTEGER, WID_F INTEGER);");
    client = Logon();
    session = dynamic_cast<TSqliteDatabase*>(client->session.get());
    ASSERT_NE(session, nullptr);
    table = client->structure->GetTableInfo("WID");
    ASSERT_NE(table, nullptr);
  }

  // The row of that ID with the columns whose bits are set in `shape`
  // (bit 0 WID_A, ...), each holding its column's number times the ID.
  TColumnValues Row(int32_t id, unsigned shape) {
    TColumnValues values{{table->GetFieldInfo("WID_ID"), core::Variant(id)}};
    for (int c = 0; c < 6; ++c)
      if (shape & (1u << c))
        values.emplace_back(table->GetFieldInfo(std::string("WID_") + char('A' + c)),
                            core::Variant(id * (c + 1)));
    return values;
  }
  // What sqlite3 prints for the row as Row(id, shape) writes it.
  static std::string Printed(int32_t id, unsigned shape) {
    std::string line = std::to_string(id);
    for (int c = 0; c < 6; ++c) {
      line += '|';
      if (shape & (1u << c)) line += std::to_string(id * (c + 1));
    }
    line += '\n';
    return line;
  }

  SqliteStatementCache& Kept() { return session->Connection().WriteStatements(); }

  std::unique_ptr<TestClient> client;
  TSqliteDatabase* session = nullptr;
  schema::TTableInfo* table = nullptr;
};

TEST_F(TableWritesTest, TwoShapesInTurnEachKeepTheirOwnStatement) {
  TTableWriter writer(*session, *table);
  std::string expected;
  // Shapes that share their first columns and differ in one: a statement
  // served for the other shape would bind WID_B's value to WID_C or leave
  // one of them empty.
  for (int32_t id = 1; id <= 10; ++id) {
    const unsigned shape = id % 2 ? 0b011u : 0b101u;
    writer.Insert(Row(id, shape));
    expected += Printed(id, shape);
  }
  EXPECT_EQ(Cli("SELECT * FROM WID ORDER BY WID_ID"), expected);
  EXPECT_EQ(Kept().Size(), 2u) << "one insert statement per shape, kept from row to row";

  // Updates and deletes keep theirs apart from the inserts of the same
  // columns.
  EXPECT_TRUE(writer.Update(3, {{table->GetFieldInfo("WID_A"), core::Variant(-1)},
                                {table->GetFieldInfo("WID_B"), core::Variant(-2)}}));
  EXPECT_TRUE(writer.Delete(4));
  EXPECT_FALSE(writer.Delete(4));
  EXPECT_EQ(writer.StoredChangeCount(3), 0);
  EXPECT_FALSE(writer.StoredChangeCount(4).has_value());
  EXPECT_EQ(Cli("SELECT * FROM WID WHERE WID_ID IN (3, 4, 5)"), "3|-1|-2||||\n" + Printed(5, 0b011u));
  EXPECT_EQ(Kept().Size(), 5u);
}

TEST_F(TableWritesTest, ManyShapesKeepNoMoreThanTheBound) {
  TTableWriter writer(*session, *table);
  std::string expected;
  int32_t id = 0;
  // Every one of the 63 shapes twice over: more shapes than are kept.
  for (int round = 0; round < 2; ++round) {
    for (unsigned shape = 1; shape < 64; ++shape) {
      writer.Insert(Row(++id, shape));
      expected += Printed(id, shape);
      ASSERT_LE(Kept().Size(), kWriteStatementCapacity);
    }
  }
  EXPECT_EQ(Kept().Size(), kWriteStatementCapacity);
  EXPECT_EQ(Cli("SELECT * FROM WID ORDER BY WID_ID"), expected);
}

// A statement that failed is not kept, and the shape's next row compiles
// and writes as before.
TEST_F(TableWritesTest, AFailedWriteLeavesNothingBehind) {
  TTableWriter writer(*session, *table);
  writer.Insert(Row(1, 0b1u));
  const size_t kept = Kept().Size();
  EXPECT_ANY_THROW(writer.Insert(Row(1, 0b1u)));  // the ID is taken
  EXPECT_EQ(Kept().Size(), kept - 1);
  writer.Insert(Row(2, 0b1u));
  EXPECT_EQ(Cli("SELECT * FROM WID ORDER BY WID_ID"), Printed(1, 0b1u) + Printed(2, 0b1u));
}

// Whether the table refuses a taken ID by itself follows the table while
// one memo lives: a trigger of the file (named in another case) or a temp
// one of the connection, and a redefinition with a conflict clause, each
// made after the first answer, turn it, and dropping the trigger turns it
// back. SQLite is the oracle: where the answer is yes, the insert of a
// stored ID raises; where it is no, SQLite lets that insert through.
TEST_F(TableWritesTest, WhetherATakenIdIsRefusedFollowsTheTableUnderOneMemo) {
  TTableWriter writer(*session, *table);
  TInsertTextMemo memo;
  writer.Insert(Row(1, 0b1u), &memo);
  const char* const skip =
      " BEFORE INSERT ON wid WHEN EXISTS (SELECT 1 FROM main.WID WHERE WID_ID = NEW.WID_ID) "
      "BEGIN SELECT RAISE(IGNORE); END";
  struct Step {
    const char* name;
    std::string sqlite3;     // written by the other writer
    std::string connection;  // run on the session's own connection
    bool refuses;
  };
  const Step steps[] = {
      {"the rowid", "", "", true},
      {"a trigger of the file", std::string("CREATE TRIGGER WID_SKIP") + skip, "", false},
      {"the trigger dropped", "DROP TRIGGER WID_SKIP", "", true},
      {"a temp trigger", "", std::string("CREATE TEMP TRIGGER WID_TEMP_SKIP") + skip, false},
      {"the temp trigger dropped", "", "DROP TRIGGER temp.WID_TEMP_SKIP", true},
      {"a replacing key",
       "DROP TABLE WID; CREATE TABLE WID (WID_ID INTEGER PRIMARY KEY ON CONFLICT REPLACE, "
       "WID_A INTEGER, WID_B INTEGER, WID_C INTEGER, WID_D INTEGER, WID_E INTEGER, "
       "WID_F INTEGER); INSERT INTO WID (WID_ID, WID_A) VALUES (1, 1);",
       "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (!step.sqlite3.empty()) Sqlite3Write(step.sqlite3);
    if (!step.connection.empty()) session->Connection().Exec(step.connection);
    EXPECT_EQ(writer.RefusesTakenId(memo), step.refuses);
    if (step.refuses)
      EXPECT_ANY_THROW(writer.Insert(Row(1, 0b1u), &memo));
    else
      EXPECT_NO_THROW(writer.Insert(Row(1, 0b1u), &memo));
    EXPECT_EQ(Cli("SELECT * FROM WID ORDER BY WID_ID"), Printed(1, 0b1u));
  }
}

// A writer of many rows keeps the last insert's text: a row of other
// columns, even as many of them, never takes it.
TEST_F(TableWritesTest, AnInsertTakesTheKeptTextOnlyForItsOwnColumns) {
  TTableWriter writer(*session, *table);
  TInsertTextMemo memo;
  std::string expected;
  const unsigned shapes[] = {0b011u, 0b011u, 0b101u, 0b110u, 0b011u, 0b111u, 0b111u, 0b001u};
  int32_t id = 0;
  for (unsigned shape : shapes) {
    writer.Insert(Row(++id, shape), &memo);
    expected += Printed(id, shape);
    ASSERT_EQ(memo.columns.size(), Row(id, shape).size());
  }
  EXPECT_EQ(Cli("SELECT * FROM WID ORDER BY WID_ID"), expected);
  EXPECT_EQ(memo.text, "INSERT INTO main.WID (WID_ID, WID_A) VALUES (:P0, :P1)");
}

// A row write's statement is kept with its values bound, since every use
// binds them all again, but for a long text's: SQLite's copy of such a
// text is not held until the shape's next row. The kept statement, run
// again with only its ID bound anew, stores what it still holds.
TEST_F(TableWritesTest, AKeptRowWriteHoldsItsValuesButNoLongText) {
  Sqlite3Write("CREATE TABLE TXT (TXT_ID INTEGER PRIMARY KEY, TXT_V VARCHAR(8000));");
  std::unique_ptr<TestClient> other = Logon();
  auto* otherSession = dynamic_cast<TSqliteDatabase*>(other->session.get());
  ASSERT_NE(otherSession, nullptr);
  schema::TTableInfo* txt = other->structure->GetTableInfo("TXT");
  ASSERT_NE(txt, nullptr);
  TTableWriter writer(*otherSession, *txt);
  struct Case {
    size_t length;
    std::string heldAfter;  // the stored length of the text the rerun binds
  };
  const Case cases[] = {{5, "5"}, {4096, "4096"}, {4097, "null"}};
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    writer.Insert({{txt->GetFieldInfo("TXT_ID"), core::Variant(++id)},
                   {txt->GetFieldInfo("TXT_V"), core::Variant(std::string(c.length, 'x'))}});
    std::optional<SqliteStatement> kept = otherSession->Connection().WriteStatements().Take(
        "INSERT INTO main.TXT (TXT_ID, TXT_V) VALUES (:P0, :P1)");
    ASSERT_TRUE(kept.has_value());
    kept->BindInteger(1, ++id);
    while (kept->Step()) {
    }
    EXPECT_EQ(Cli("SELECT length(TXT_V) FROM TXT WHERE TXT_ID = " + std::to_string(id - 1)),
              std::to_string(c.length) + "\n");
    EXPECT_EQ(Cli("SELECT coalesce(length(TXT_V), 'null') FROM TXT WHERE TXT_ID = " +
                  std::to_string(id)),
              c.heldAfter + "\n");
  }
}

// What the server writes into each column of a table, worked out once:
// the ID and the change-tracking columns by their names (any case), the
// rest sent; the kept insert text goes whenever another table is asked
// for.
TEST_F(TableWritesTest, TheWritePlanTellsTheServersOwnColumnsAndForgetsAnotherTablesText) {
  Sqlite3Write(
      "CREATE TABLE WPL (WPL_ID INTEGER PRIMARY KEY, WPL_CHANGE_COUNT INTEGER, "
      "wpl_change_usr_id INTEGER, WPL_CHANGE_RES_ID INTEGER, WPL_CHANGE_ORIGINATOR INTEGER, "
      "WPL_CHANGE_DATE DATETIME, WPL_CHANGE_COUNTS INTEGER, WPL_A INTEGER);");
  std::unique_ptr<TestClient> other = Logon();
  auto* otherSession = dynamic_cast<TSqliteDatabase*>(other->session.get());
  ASSERT_NE(otherSession, nullptr);
  schema::TTableInfo* wpl = other->structure->GetTableInfo("WPL");
  ASSERT_NE(wpl, nullptr);
  TRowWritePlan plan;
  std::string kinds;
  for (const TWriteColumn& column : plan.Columns(*otherSession, *wpl))
    kinds += column.field->FieldName() + "=" + std::to_string(static_cast<int>(column.kind)) + " ";
  // In block order, where the schema puts the change count last.
  EXPECT_EQ(kinds,
            "WPL_ID=1 wpl_change_usr_id=3 WPL_CHANGE_RES_ID=4 WPL_CHANGE_ORIGINATOR=5 "
            "WPL_CHANGE_DATE=6 WPL_CHANGE_COUNTS=0 WPL_A=0 WPL_CHANGE_COUNT=2 ");
  plan.InsertMemo().text = "kept";
  EXPECT_EQ(&plan.Columns(*otherSession, *wpl), &plan.Columns(*otherSession, *wpl));
  EXPECT_EQ(plan.InsertMemo().text, "kept");
  EXPECT_EQ(plan.Columns(*session, *table).size(), 7u);
  EXPECT_EQ(plan.InsertMemo().text, "");
}

// Every kind of value in every kind of column is stored by an insert and
// by an update as the same value bound as a named parameter of the
// column's type stores it (the binding of every other statement the
// server runs), as sqlite3 reads both back: the type SQLite keeps and the
// value. An update's values sit before its ID, so a value bound at the
// wrong place writes the wrong column or the wrong row.
class TableWritesValuesTest : public DataServantTest {};

TEST_F(TableWritesValuesTest, EveryValueIsStoredAsTheSameValueBoundByNameIs) {
  Sqlite3Write(
      "CREATE TABLE TYP (TYP_ID INTEGER PRIMARY KEY, TYP_I INTEGER, TYP_R REAL, "
      "TYP_T VARCHAR(40), TYP_D DATETIME, TYP_N INTEGER, TYP_X INTEGER);");
  std::unique_ptr<TestClient> client = Logon();
  auto* session = dynamic_cast<TSqliteDatabase*>(client->session.get());
  ASSERT_NE(session, nullptr);
  schema::TTableInfo* table = client->structure->GetTableInfo("TYP");
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* column;
    core::Variant value;
  };
  const std::vector<Case> cases = {
      {"TYP_I", core::Variant(int32_t{42})},
      {"TYP_I", core::Variant(int64_t{1} << 40)},
      {"TYP_I", core::Variant(true)},
      {"TYP_I", core::Variant("17")},
      {"TYP_I", core::Variant(2.5)},
      {"TYP_R", core::Variant(-0.125)},
      {"TYP_R", core::Variant(int32_t{3})},
      {"TYP_R", core::Variant::Single(1.5f)},
      {"TYP_T", core::Variant("it's text")},
      {"TYP_T", core::Variant("")},
      {"TYP_T", core::Variant(int32_t{9})},
      {"TYP_D", core::Variant::Date(46000.75)},
      {"TYP_D", core::Variant(int32_t{46001})},
      {"TYP_D", core::Variant(46002.5)},
      {"TYP_N", core::Variant::Null()},
      {"TYP_N", core::Variant()},
  };
  TTableWriter writer(*session, *table);
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " +
                 (c.value.IsNull() || c.value.IsEmpty() ? "null" : c.value.AsString()));
    schema::TTableFieldInfo* field = table->GetFieldInfo(c.column);
    ASSERT_NE(field, nullptr);
    schema::TTableFieldInfo* idField = table->GetFieldInfo("TYP_ID");
    // The same value bound by name, as the server binds a client's query.
    const int32_t byName = ++id;
    {
      core::TParams params;
      params.CreateParam(core::ftInteger, "ID", core::ptInput).SetAsInteger(byName);
      params.CreateParam(field->FieldType(), "V", core::ptInput).SetValue(c.value);
      SqliteStatement statement = session->Connection().Prepare(
          std::string("INSERT INTO TYP (TYP_ID, ") + c.column + ") VALUES (:ID, :V)");
      BindSqliteParams(statement, params);
      statement.Step();
    }
    const int32_t inserted = ++id;
    writer.Insert({{idField, core::Variant(inserted)}, {field, c.value}});
    // The row updated is the middle one of three, each with a value in
    // every column, so that a value or ID bound at the wrong place shows.
    const int32_t updated = ++id + 1;
    for (int32_t row = id; row < id + 3; ++row)
      Sqlite3Write("INSERT INTO TYP VALUES (" + std::to_string(row) + ", 1, 1, 'x', 1, 1, 1);");
    ASSERT_TRUE(writer.Update(updated, {{table->GetFieldInfo("TYP_X"), core::Variant(int32_t{5})},
                                        {field, c.value}}));
    id += 2;
    const std::string read = std::string("SELECT typeof(") + c.column + ") || ':' || quote(" +
                             c.column + ") FROM TYP WHERE TYP_ID = ";
    const std::string expected = Cli(read + std::to_string(byName));
    EXPECT_EQ(Cli(read + std::to_string(inserted)), expected);
    EXPECT_EQ(Cli(read + std::to_string(updated)), expected);
    EXPECT_EQ(Cli("SELECT TYP_X FROM TYP WHERE TYP_ID = " + std::to_string(updated)), "5\n");
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM TYP WHERE TYP_ID IN (" + std::to_string(updated - 1) +
                  ", " + std::to_string(updated + 1) +
                  ") AND TYP_I = 1 AND TYP_R = 1 AND TYP_T = 'x' AND TYP_D = 1 AND TYP_N = 1 "
                  "AND TYP_X = 1"),
              "2\n");
  }
}

}  // namespace
}  // namespace kov::appserver::testing
