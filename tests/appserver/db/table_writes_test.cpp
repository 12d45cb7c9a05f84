// The server's row writes keep their compiled statements on the connection
// by shape: a run of rows of one shape reuses one statement, rows of
// another shape never get it, and however many shapes a client writes,
// the connection keeps no more than its bound. sqlite3 reads back what was
// stored.

#include "appserver/db/table_writes.h"

#include <gtest/gtest.h>

#include <string>

#include "../servants/data_servant_fixture.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/statement_cache.h"
#include "schema/tables/table_info.h"

namespace kov::appserver::testing {
namespace {

class TableWritesTest : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Cli("CREATE TABLE WID (WID_ID INTEGER PRIMARY KEY, WID_A INTEGER, WID_B INTEGER, "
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

}  // namespace
}  // namespace kov::appserver::testing
