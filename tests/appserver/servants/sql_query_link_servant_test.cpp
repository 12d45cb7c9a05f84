#include "appserver/servants/sql_query_link_servant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appserver/dispatch/server_limits.h"
#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"

#include "core/stream/value_encoding.h"
#include "data_servant_fixture.h"
#include "schema/records/record_block.h"
#include "schema/tables/table_info.h"
#include "settings_guard.h"
#include "support/hex.h"
#include "sql/data_layer_settings.h"
#include "sql/sql_object.h"

namespace kov::appserver::testing {
namespace {

struct FunctionColumn {
  int32_t type, size, place;
  bool operator==(const FunctionColumn&) const = default;
};

// A row as the row stream carries it: key columns, then the function block.
struct Row {
  std::vector<int32_t> keys;
  schema::TRecordBlock block;
};

class SQLQueryLink : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Sqlite3Write(std::string(kCreateActivities) +
                 "INSERT INTO ACT VALUES (1, 'Alpha', 'A', 1.5, 3), (2, 'Beta', 'B', 2.5, 7), "
                 "(3, 'Gamma', 'A', 4.0, 12), (4, 'Delta', 'A', 0.5, 1);");
    client = Logon();
    handle = Create(client->context, "TCSSQLQueryLink");
  }

  // What the portal passes for "names and hours of activities above a
  // minimum": the ID and change count first, then two function columns.
  static void Compose(sql::Tq3SQL& q, const std::string& condition = "A.ACT_HOURS > :MINH") {
    q.AddSQLTable("ACT", "A");
    q.AddSQLField("A", "ACT_ID", "T0_DQ_ID");
    q.AddSQLField("A", "ACT_CHANGE_COUNT", "T0_DQ_CC");
    q.AddSQLField("A", "ACT_NAME", "NAME");
    q.AddSQLField("A", "ACT_HOURS", "HOURS");
    q.AddSQLSortField("A", "ACT_ID");
    q.SetSortType(sql::ssSort);
    q.AddParameter("MINH", core::Variant(1.0), core::ftFloat);
    q.SetCondition(condition);
  }

  std::unique_ptr<TCommandStream> Pass(const sql::Tq3SQL& q, bool open, int32_t first) {
    return Call(client->context, handle, 6, [&](TCommandStream& s) {
      q.WriteToStream(s);
      core::writeBoolToStream(open, s);
      core::writeIntToStream(first, s);
      core::writeBoolToStream(false, s);
    });
  }

  static std::vector<FunctionColumn> ReadPassReply(TCommandStream& reply, int32_t columns) {
    EXPECT_EQ(core::ReadByteFromStream(reply), 1);
    std::vector<FunctionColumn> result;
    for (int32_t i = 0; i < columns; ++i) {
      FunctionColumn c;
      c.type = core::ReadByteFromStream(reply);
      c.size = core::ReadIntFromStream(reply);
      c.place = core::ReadIntFromStream(reply);
      result.push_back(c);
    }
    core::ReadIntFromStream(reply);
    EXPECT_EQ(reply.Position(), reply.Size());
    return result;
  }

  std::vector<Row> Next(int32_t n, int32_t keys = 2) {
    auto reply = Call(client->context, handle, 2, [&](TCommandStream& s) {
      core::writeIntToStream(n, s);
    });
    EXPECT_EQ(Failure(*reply), "");
    std::vector<Row> rows;
    while (reply->Position() < reply->Size()) {
      Row row;
      for (int32_t k = 0; k < keys; ++k) row.keys.push_back(core::ReadIntFromStream(*reply));
      EXPECT_TRUE(schema::DeStreamTableData(*reply, row.block, 4));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static std::string Text(const schema::TRecordBlock& block, int32_t column, int32_t size) {
    std::vector<char> buffer(static_cast<size_t>(size) + 4, 0);
    if (!schema::GetFieldData(block, {column, core::ftString, static_cast<uint16_t>(size), false},
                              buffer.data()))
      return "<null>";
    return buffer.data();
  }
  static double Number(const schema::TRecordBlock& block, int32_t column) {
    double value = 0;
    schema::GetFieldData(block, {column, core::ftFloat, 8, false}, &value);
    return value;
  }

  std::unique_ptr<TestClient> client;
  int32_t handle = 0;
};

TEST_F(SQLQueryLink, RowsComeAsKeysAndFunctionBlocksInBatches) {
  sql::Tq3SQL q;
  Compose(q);
  auto reply = Pass(q, true, 2);
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(ReadPassReply(*reply, 2),
            (std::vector<FunctionColumn>{{core::ftString, 40, 0}, {core::ftFloat, 8, 1}}));
  // The same rows the sqlite3 command line finds.
  EXPECT_EQ(Cli("SELECT ACT_ID FROM ACT WHERE ACT_HOURS > 1 ORDER BY ACT_ID"), "1\n2\n3\n");
  std::vector<Row> rows = Next(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].keys, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Text(rows[0].block, 0, 40), "Alpha");
  EXPECT_EQ(Number(rows[0].block, 1), 1.5);
  EXPECT_EQ(rows[1].keys, (std::vector<int32_t>{2, 7}));
  rows = Next(2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].keys, (std::vector<int32_t>{3, 12}));
  EXPECT_EQ(Text(rows[0].block, 0, 40), "Gamma");
  EXPECT_TRUE(Next(2).empty());

  auto type = Call(client->context, handle, 3, [](TCommandStream& s) { s.WriteString("hours"); });
  EXPECT_EQ(core::ReadByteFromStream(*type), core::ftFloat);
  EXPECT_EQ(core::ReadIntFromStream(*type), 8);

  // Closed, the link holds no rows.
  Call(client->context, handle, 1);
  EXPECT_FALSE(core::ReadBoolFromStream(*Call(client->context, handle, 0)));
  auto after = Call(client->context, handle, 2, [](TCommandStream& s) {
    core::writeIntToStream(1, s);
  });
  EXPECT_EQ(Failure(*after), "EServantInput: The query is not open");
}

TEST_F(SQLQueryLink, ARowIsItsKeysThenItsFunctionBlock) {
  sql::Tq3SQL q;
  Compose(q);
  ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
  auto reply = Call(client->context, handle, 2, [](TCommandStream& s) {
    core::writeIntToStream(1, s);
  });
  ASSERT_EQ(Failure(*reply), "");
  const std::vector<uint8_t> body(reply->Body(), reply->Body() + reply->Size());
  EXPECT_EQ(body, test_support::Hex("01000000 03000000 |"
                                    " 1D000000 10000000 15000000 1D000000 |"
                                    " 41 6C 70 68 61 | 00 00 00 00 00 00 F8 3F"));
}

// Without function columns a batch is the rows' keys back to back; a null
// key travels as 0.
TEST_F(SQLQueryLink, KeysOnlyRowsAreTheirKeysBackToBack) {
  Sqlite3Write("UPDATE ACT SET ACT_CHANGE_COUNT = NULL WHERE ACT_ID = 2;");
  sql::Tq3SQL q;
  q.AddSQLTable("ACT", "A");
  q.AddSQLField("A", "ACT_ID", "T0_DQ_ID");
  q.AddSQLField("A", "ACT_CHANGE_COUNT", "T0_DQ_CC");
  q.AddSQLSortField("A", "ACT_ID");
  q.SetSortType(sql::ssSort);
  ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
  const std::vector<std::pair<int32_t, std::string>> batches = {
      {3, "01000000 03000000 02000000 00000000 03000000 0C000000"},
      {3, "04000000 01000000"},
      {3, ""},
  };
  for (const auto& [wanted, bytes] : batches) {
    auto reply = Call(client->context, handle, 2, [&wanted = wanted](TCommandStream& s) {
      core::writeIntToStream(wanted, s);
    });
    ASSERT_EQ(Failure(*reply), "");
    const std::vector<uint8_t> body(reply->Body(), reply->Body() + reply->Size());
    EXPECT_EQ(body, test_support::Hex(bytes)) << bytes;
  }
}

TEST_F(SQLQueryLink, TheUsersRowSecurityIsAddedWhateverTheClientSends) {
  schema::TTableInfo* act = client->structure->GetTableInfo("ACT");
  act->SetSecurityType(schema::stLogic);
  act->SetReadSecurityLogic("ACT_DEPT = 'A'");
  sql::Tq3SQL q;
  Compose(q, "");
  auto reply = Pass(q, true, 2);
  ASSERT_EQ(Failure(*reply), "");
  std::vector<int32_t> ids;
  for (const Row& row : Next(10)) ids.push_back(row.keys[0]);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 4})) << "Beta is in department B";
}

TEST_F(SQLQueryLink, AnythingButOneReadOnlySelectOfTheUsersTablesIsRefused) {
  Sqlite3Write("CREATE TABLE SECRET (S_VALUE VARCHAR(10)); INSERT INTO SECRET VALUES ('hidden');");
  struct Case {
    std::string condition;
    std::string failure;
  };
  const std::vector<Case> cases = {
      // The condition is bracketed, so a second statement breaks the first.
      {"1 = 1; DELETE FROM ACT", "ESqliteError: near \";\": syntax error"},
      {"1 = 1) ORDER BY 1; DROP TABLE ACT; --", "ERefusedStatement: More than one statement in: "},
      {"A.ACT_NAME IN (SELECT S_VALUE FROM SECRET)",
       "ERefusedStatement: The query may not read SECRET.S_VALUE: "},
      {"A.ACT_NAME IN (SELECT name FROM sqlite_schema)",
       "ERefusedStatement: The query may not read sqlite_master.name: "},
      {"A.ACT_ID IN (WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C) "
       "SELECT X FROM C)",
       "ERefusedStatement: The query may only read: "},
  };
  for (const Case& c : cases) {
    sql::Tq3SQL q;
    Compose(q, c.condition);
    const std::string failure = Failure(*Pass(q, true, 2));
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << c.condition;
  }
  sql::Tq3SQL update;
  Compose(update);
  update.SetAction(sql::saDelete);
  EXPECT_EQ(Failure(*Pass(update, true, 2)), "ERefusedStatement: A query may only select rows");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT"), "4\n");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM SECRET"), "1\n");
}

TEST_F(SQLQueryLink, PreparedQueriesRunAgainWithNewParameterValues) {
  sql::Tq3SQL q;
  Compose(q);
  ASSERT_EQ(Failure(*Pass(q, false, -1)), "");
  Call(client->context, handle, 4, [](TCommandStream& s) { core::writeIntToStream(2, s); });
  auto prepared = Call(client->context, handle, 5, [](TCommandStream& s) {
    core::writeBoolToStream(true, s);
  });
  EXPECT_TRUE(core::ReadBoolFromStream(*prepared));
  auto open = Call(client->context, handle, 0);
  EXPECT_FALSE(core::ReadBoolFromStream(*open)) << "a prepared query has not run yet";

  for (const auto& [minimum, expected] :
       std::vector<std::pair<double, std::vector<int32_t>>>{{3.0, {3}}, {0.1, {1, 2, 3, 4}}}) {
    q.Params().ParamByName("MINH").SetAsFloat(minimum);
    auto passed = Call(client->context, handle, 7, [&](TCommandStream& s) {
      q.WriteParameterValuesToStream(s);
    });
    ASSERT_EQ(Failure(*passed), "");
    std::vector<int32_t> ids;
    for (const Row& row : Next(100)) ids.push_back(row.keys[0]);
    EXPECT_EQ(ids, expected) << minimum;
  }
}

// The session keeps the statement it rendered for a passed query and takes
// it for the next pass of the same bytes: the same rows again, from one
// kept entry; a query of other bytes (another value) is its own entry; a
// session given another schema (its row rule hides department B), another
// session and another user's session each render afresh and read their
// own rows; and back under the first schema the first rows come again.
TEST_F(SQLQueryLink, APassedQueryIsKeptForItsSessionSchemaAndBytesOnly) {
  TSqliteDatabase& session = dynamic_cast<TSqliteDatabase&>(*client->session);
  const auto ids = [&](TestClient& who, int32_t link, const sql::Tq3SQL& q) {
    auto reply = Call(who.context, link, 6, [&](TCommandStream& s) {
      q.WriteToStream(s);
      core::writeBoolToStream(true, s);
      core::writeIntToStream(2, s);
      core::writeBoolToStream(false, s);
    });
    EXPECT_EQ(Failure(*reply), "");
    auto rows = Call(who.context, link, 2, [](TCommandStream& s) { core::writeIntToStream(10, s); });
    std::vector<int32_t> read;
    while (rows->Position() < rows->Size()) {
      read.push_back(core::ReadIntFromStream(*rows));
      core::ReadIntFromStream(*rows);
      schema::TRecordBlock block;
      EXPECT_TRUE(schema::DeStreamTableData(*rows, block, 4));
    }
    return read;
  };
  using Ids = std::vector<int32_t>;
  sql::Tq3SQL q;
  Compose(q);
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 2, 3}));
  EXPECT_EQ(session.KeptQueries().Size(), 1u);
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 2, 3}));
  EXPECT_EQ(session.KeptQueries().Size(), 1u);
  sql::Tq3SQL higher;
  Compose(higher);
  higher.Params().ParamByName("MINH").SetAsFloat(3.0);
  EXPECT_EQ(ids(*client, handle, higher), (Ids{3}));
  EXPECT_EQ(session.KeptQueries().Size(), 2u);
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 2, 3}));

  auto secured = Logon();
  schema::TTableInfo& act = *secured->structure->GetTableInfo("ACT");
  act.SetSecurityType(schema::stLogic);
  act.SetReadSecurityLogic("ACT_DEPT = 'A'");
  client->session->SetStructure(secured->structure);
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 3}));
  EXPECT_EQ(ids(*secured, Create(secured->context, "TCSSQLQueryLink"), q), (Ids{1, 3}));
  client->session->SetStructure(client->structure);
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 2, 3}));

  auto other = Logon(2);
  other->session->SetStructure(secured->structure);
  EXPECT_EQ(ids(*other, Create(other->context, "TCSSQLQueryLink"), q), (Ids{1, 3}));
  EXPECT_EQ(ids(*client, handle, q), (Ids{1, 2, 3}));
  // A closed session keeps none.
  client->session->SetConnected(false);
  EXPECT_EQ(session.KeptQueries().Size(), 0u);
}

// The statement rendered for a passed query is kept on the connection too,
// for the user's next session there (a pooled connection that keeps the
// user's views): a session that never saw the bytes takes it under the
// same schema object, and renders its own under another. The schema's
// rule is changed in place below, which a shared schema never is, only to
// tell a taken statement (the old rows) from one rendered afresh (the
// rule's rows).
TEST_F(SQLQueryLink, AStatementRenderedOnTheConnectionServesOnlyItsSchema) {
  TSqliteDatabase& session = dynamic_cast<TSqliteDatabase&>(*client->session);
  TKeptRenderings& rendered = session.Connection().PassedRenderings();
  const auto ids = [&] {
    session.KeptQueries().Clear();  // as for a new session on the connection
    sql::Tq3SQL q;
    Compose(q);
    EXPECT_EQ(Failure(*Pass(q, true, 2)), "");
    std::vector<int32_t> read;
    for (const Row& row : Next(100)) read.push_back(row.keys[0]);
    return read;
  };
  using Ids = std::vector<int32_t>;
  EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  EXPECT_EQ(rendered.Size(), 1u);
  schema::TTableInfo& act = *client->structure->GetTableInfo("ACT");
  act.SetSecurityType(schema::stLogic);
  act.SetReadSecurityLogic("ACT_DEPT = 'A'");
  EXPECT_EQ(ids(), (Ids{1, 2, 3})) << "taken from the connection";
  rendered.Clear();
  EXPECT_EQ(ids(), (Ids{1, 3})) << "rendered afresh";

  // The connection now holds the rule's statement under the first schema.
  auto plain = Logon();
  client->session->SetStructure(plain->structure);
  EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  client->session->SetStructure(client->structure);
  EXPECT_EQ(ids(), (Ids{1, 3}));
}

// New parameter values sent after a pass the session keeps are the link's
// alone: the next pass of the kept bytes reads its own values' rows again.
// A query whose rendering reads the clock, or one rendered under
// data-layer settings since replaced, is not taken again.
TEST_F(SQLQueryLink, AKeptQueryKeepsItsValuesAndOnlyRepeatableRenderingsAreKept) {
  TSqliteDatabase& session = dynamic_cast<TSqliteDatabase&>(*client->session);
  const auto ids = [&] {
    std::vector<int32_t> read;
    for (const Row& row : Next(100)) read.push_back(row.keys[0]);
    return read;
  };
  using Ids = std::vector<int32_t>;
  sql::Tq3SQL q;
  Compose(q);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
    EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  }
  sql::Tq3SQL values;
  Compose(values);
  values.Params().ParamByName("MINH").SetAsFloat(3.0);
  ASSERT_EQ(Failure(*Call(client->context, handle, 7, [&](TCommandStream& s) {
              values.WriteParameterValuesToStream(s);
            })),
            "");
  EXPECT_EQ(ids(), (Ids{3}));
  ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
  EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  EXPECT_EQ(session.KeptQueries().Size(), 1u);

  sql::Tq3SQL clock;
  Compose(clock, "A.ACT_HOURS > :MINH AND _NOW() IS NOT NULL");
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(Failure(*Pass(clock, true, 2)), "");
    EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  }
  EXPECT_EQ(session.KeptQueries().Size(), 1u) << "the clock's rendering is not kept";

  sql::TDataLayerSettings settings = sql::DataLayerSettings();
  const sql::testing::ScopedDataLayerSettings scoped(settings);
  ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
  EXPECT_EQ(ids(), (Ids{1, 2, 3}));
  EXPECT_EQ(session.KeptQueries().Size(), 2u) << "rendered again under the settings now";
}

TEST_F(SQLQueryLink, ExpressionColumnsAreTypedByTheirValues) {
  sql::Tq3SQL q;
  q.AddSQLTable("ACT", "A");
  q.AddSQLAggregateFunction("COUNT(*)", "N");
  q.AddSQLAggregateFunction("MAX(A.ACT_NAME)", "LAST_NAME");
  q.AddSQLAggregateFunction("SUM(A.ACT_HOURS)", "TOTAL");
  auto reply = Pass(q, true, 0);
  ASSERT_EQ(Failure(*reply), "");
  // The aggregates lead the select list (the generator adds the table's
  // columns after them when no field is selected).
  const int32_t columns = static_cast<int32_t>((reply->Size() - 5) / 9);
  ASSERT_GE(columns, 3);
  std::vector<FunctionColumn> described = ReadPassReply(*reply, columns);
  described.resize(3);
  EXPECT_EQ(described, (std::vector<FunctionColumn>{
                           {core::ftInteger, 4, 0}, {core::ftString, 5, 1}, {core::ftFloat, 8, 2}}));
  const std::vector<Row> rows = Next(10, 0);
  ASSERT_EQ(rows.size(), 1u);
  int32_t count = 0;
  schema::GetFieldData(rows[0].block, {0, core::ftInteger, 4, false}, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Text(rows[0].block, 1, 5), "Gamma");
  EXPECT_EQ(Number(rows[0].block, 2), 8.5);
}

// A result is read from the statement a batch at a time as fetches ask for
// it: the server holds one batch, and the rows arrive whole and in order.
TEST_F(SQLQueryLink, RowsAreReadABatchAtATimeAndHeldNoMoreThanABatch) {
  StatementLimits limits;
  limits.batchRows = 5;
  dynamic_cast<TSqliteDatabase&>(*client->session).SetLimits(limits);
  sql::Tq3SQL q;
  q.AddSQLTable("ACT", "A");
  q.AddSQLTable("ACT", "B");
  q.AddSQLTable("ACT", "C");
  q.AddSQLField("A", "ACT_ID", "T0_DQ_ID");
  q.AddSQLField("", "B.ACT_NAME || C.ACT_NAME", "PAIR");
  auto reply = Pass(q, true, 1);
  ASSERT_EQ(Failure(*reply), "");
  // More rows follow the first batch, so the text expression travels as a
  // memo: a later value may be longer than any of the first. The rows come
  // in the statement's own order, compared here as sets.
  EXPECT_EQ(ReadPassReply(*reply, 1), (std::vector<FunctionColumn>{{core::ftMemo, 0, 0}}));
  const std::atomic<int64_t>& held = client->context.servants.Counters()->heldQueryRows;
  EXPECT_EQ(held.load(), 5);

  std::vector<std::string> pairs;
  for (int fetch : {7, 3, 100}) {
    for (const Row& row : Next(fetch, 1)) {
      const schema::TFieldSpan span = schema::LocateField(row.block, 0, 4);
      const std::string bytes(row.block.begin() + span.Start,
                              row.block.begin() + span.Start + span.Length);
      pairs.push_back(std::to_string(row.keys[0]) + " " + bytes);
    }
    EXPECT_LE(held.load(), 5);
  }
  std::vector<std::string> expected;
  std::istringstream lines(
      Cli("SELECT A.ACT_ID || ' ' || B.ACT_NAME || C.ACT_NAME FROM ACT A, ACT B, ACT C;"));
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  std::sort(expected.begin(), expected.end());
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(pairs.size(), 64u);
  Call(client->context, handle, 1);  // close
  EXPECT_EQ(held.load(), 0);
}

// A fetch whose reply would outgrow the largest message fails at the row
// that overflows it, and a fetch after it resumes at that row, wherever the
// overflow comes: in the reply's first 64 KB, after them, in a later batch
// of rows. Every row is the same size (72 bytes), so the row that
// overflows follows from the limit alone.
TEST_F(SQLQueryLink, AFetchPastTheLargestMessageFailsAtTheRowThatOverflows) {
  Sqlite3Write(
      "DELETE FROM ACT; WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N "
      "WHERE X < 3000) INSERT INTO ACT SELECT X, printf('Row%037d', X), 'A', 1.5, X FROM N;");
  // A fetch through a server whose largest message is `largest` bytes.
  auto fetch = [&](int32_t n, int32_t largest) {
    WireSettings settings;
    settings.maxMessageSize = largest;
    const TDispatcher server{DefaultServantRegistry(), settings};
    auto request = Message(client->context, protocol::ctObjectCommand);
    request->SetObjectAddress(handle);
    request->SetCommandID(2);
    core::writeIntToStream(n, *request);
    request->FillInLength();
    auto reply = std::make_unique<TCommandStream>(256, WireSettings{});
    server.Process(client->context, *request, *reply);
    reply->MoveToParameterStreamStart();
    return reply;
  };
  constexpr int32_t kLargest = protocol::DefaultMaxMessageSize;
  for (const int32_t fit : {100, 1950, 2500}) {
    sql::Tq3SQL q;
    Compose(q);
    ASSERT_EQ(Failure(*Pass(q, true, 2)), "");
    auto first = fetch(1, kLargest);
    ASSERT_EQ(Failure(*first), "");
    EXPECT_EQ(core::ReadIntFromStream(*first), 1);
    const int32_t row = first->Size();
    ASSERT_EQ(row, 72) << "keys, then a block of a 40-byte name and a double";
    const int32_t largest = protocol::CommandHeaderSize + fit * row + row / 2;
    EXPECT_EQ(Failure(*fetch(3000, largest)),
              "EMessageTooLarge: Message of " +
                  std::to_string(protocol::CommandHeaderSize + (fit + 1) * row) +
                  " bytes exceeds the maximum message size of " + std::to_string(largest))
        << fit;
    auto next = fetch(1, kLargest);
    ASSERT_EQ(Failure(*next), "");
    EXPECT_EQ(core::ReadIntFromStream(*next), 2 + fit) << "the row that overflowed comes next";
  }
}

}  // namespace
}  // namespace kov::appserver::testing
