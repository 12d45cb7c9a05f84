#include "appserver/sqlite/sqlite_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "core/db/params.h"
#include "core/variant/variant.h"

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
      {"INTEGER", "2.5", core::varDouble, "2.5"},  // a real stays real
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
      const core::Variant& value = rows.Row(r)[0];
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
  EXPECT_EQ(rows.Row(0)[0].AsString(), std::string("A\0B", 3));
}

// Binding by the statement's names against binding each parameter by its
// own name in turn (the later of two of one name wins): the names match
// exactly, prefix and case, and parameters the statement lacks are left.
TEST(SqliteDataSet, ParametersBindAsEachBoundByItsOwnNameInTurn) {
  SqliteConnection connection(":memory:");
  const std::string sql =
      "SELECT :A, :a, :B, ?, @A, :LONG, :A, :EMPTY, :WHEN, :FLAG, :MISSING, :N";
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
    for (const core::Variant& v : rows.Row(0))
      values.push_back(v.IsNull() ? "<null>" : v.AsString());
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

}  // namespace
}  // namespace kov::appserver
