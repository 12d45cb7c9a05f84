#include "appserver/servants/table_link_servant.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "core/stream/value_encoding.h"
#include "data_servant_fixture.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/field_buffer.h"
#include "schema/records/record_block.h"
#include "schema/records/record_security.h"
#include "schema/tables/table_info.h"

namespace kov::appserver::testing {
namespace {

// A row as a refresh answers it: its block (none for a zero-length one) and
// change count.
struct Fetched {
  schema::TRecordBlock block;
  int32_t changeCount = 0;
};

class TableLink : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Sqlite3Write(std::string(kCreateActivities) +
                 "CREATE TABLE IDC (IDC_TABLE VARCHAR(30), IDC_IDCOUNT INTEGER);"
                 "INSERT INTO IDC VALUES ('ACT', 10);"
                 "INSERT INTO ACT VALUES (1, 'Alpha', 'A', 1.5, 3), (2, 'Beta', 'B', 2.5, 7), "
                 "(3, 'Gamma', 'A', 4.0, 9998);");
    client = Logon();
    act = client->structure->GetTableInfo("ACT");
    handle = Create(client->context, "TCSTableLink", [](TCommandStream& s) {
      s.WriteString("act");
    });
  }

  // Rows of department B are hidden from the user.
  void SecureByDepartment() {
    act->SetSecurityType(schema::stLogic);
    act->SetReadSecurityLogic("ACT_DEPT = 'A'");
  }

  std::vector<Fetched> Refresh(const std::vector<int32_t>& ids) {
    return Refresh(*client, handle, ids);
  }
  std::vector<Fetched> Refresh(TestClient& who, int32_t link, const std::vector<int32_t>& ids) {
    auto reply = Call(who.context, link, 0, [&](TCommandStream& s) {
      for (int32_t id : ids) core::writeIntToStream(id, s);
    });
    EXPECT_EQ(Failure(*reply), "");
    std::vector<Fetched> rows;
    for (size_t i = 0; i < ids.size(); ++i) {
      Fetched row;
      if (schema::DeStreamTableData(*reply, row.block, 4))
        row.changeCount = core::ReadIntFromStream(*reply);
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(reply->Position(), reply->Size());
    return rows;
  }

  core::Variant Value(const schema::TRecordBlock& block, const std::string& field) {
    return schema::StoredFieldValue(block, *act->GetFieldInfo(field));
  }
  void Set(schema::TRecordBlock& block, const std::string& field, const core::Variant& value) {
    schema::TTableFieldInfo& info = *act->GetFieldInfo(field);
    const std::vector<uint8_t> buffer = schema::FieldBufferOf(info.FieldType(), value, info.Size());
    schema::WriteFieldData(block, schema::BlockFieldOf(info), buffer.data(),
                           schema::FieldValueLength(info.FieldType(), value));
  }

  struct Change {
    int32_t id;
    int32_t changeCount;
    uint8_t kind;
    schema::TRecordBlock block;
  };
  std::unique_ptr<TCommandStream> Send(const std::vector<Change>& changes) {
    return Send(handle, changes);
  }
  std::unique_ptr<TCommandStream> Send(int32_t link, const std::vector<Change>& changes) {
    return Call(client->context, link, 2, [&](TCommandStream& s) {
      for (const Change& c : changes) {
        core::writeIntToStream(c.id, s);
        core::writeIntToStream(c.changeCount, s);
        core::writeByteToStream(c.kind, s);
        if (c.kind != 2) schema::StreamTableData(c.block, s);
      }
    });
  }

  std::string Rows() { return Cli("SELECT * FROM ACT ORDER BY ACT_ID"); }

  std::unique_ptr<TestClient> client;
  schema::TTableInfo* act = nullptr;
  int32_t handle = 0;
};

TEST_F(TableLink, RefreshAnswersBlocksAndChangeCountsInRequestOrder) {
  const std::vector<Fetched> rows = Refresh({3, 99, 1});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Value(rows[0].block, "ACT_NAME").AsString(), "Gamma");
  EXPECT_EQ(Value(rows[0].block, "ACT_HOURS").AsDouble(), 4.0);
  EXPECT_EQ(Value(rows[0].block, "ACT_ID").AsInteger(), 3);
  EXPECT_EQ(rows[0].changeCount, 9998);
  EXPECT_TRUE(rows[1].block.empty()) << "a row that does not exist has a zero-length block";
  EXPECT_EQ(Value(rows[2].block, "ACT_DEPT").AsString(), "A");
  EXPECT_EQ(rows[2].changeCount, 3);
  // The block has one column per stored field of the user's schema.
  EXPECT_EQ(schema::BlockFieldCount(rows[0].block, 4), act->FieldCount());

  auto size = Call(client->context, handle, 1);
  int32_t expected = 0;
  for (int32_t i = 0; i < act->FieldCount(); ++i) expected += act->Field(i)->GetDataSize();
  EXPECT_EQ(core::ReadIntFromStream(*size), expected);
}

TEST_F(TableLink, RowSecurityHidesRowsFromRefreshAndWrites) {
  SecureByDepartment();
  const std::vector<Fetched> rows = Refresh({1, 2});
  EXPECT_FALSE(rows[0].block.empty());
  EXPECT_TRUE(rows[1].block.empty()) << "a row the user may not read comes back as gone";

  schema::TRecordBlock block = Refresh({1})[0].block;
  Set(block, "ACT_ID", core::Variant(2));
  EXPECT_EQ(Failure(*Send({{2, 7, 0, block}})),
            "ETableSecurityViolation: Attempted to edit a record for which permission was not "
            "granted");
  EXPECT_EQ(Failure(*Send({{2, 7, 2, {}}})),
            "ETableSecurityViolation: Attempted to delete a record for which permission was not "
            "granted");
  // A new row the user could not read back is refused as well.
  schema::TRecordBlock fresh = schema::NewRecordBlock(act->FieldCount());
  Set(fresh, "ACT_DEPT", core::Variant(std::string("B")));
  EXPECT_EQ(Failure(*Send({{0, 1, 1, fresh}})),
            "ETableSecurityViolation: Attempted to insert a record without appropriate security "
            "for that record");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT"), "3\n");
  EXPECT_EQ(Cli("SELECT ACT_NAME FROM ACT WHERE ACT_ID = 2"), "Beta\n");
}

// The rows of a list are checked against the user's row rules once the
// list's inserts are written; a refused row refuses the list, and its ID
// and those the list brought after it (which a row-by-row check would
// never have reached) stay the connection's to use.
// A new row whose ID a row stored meanwhile already has (written by
// another way than the link) is refused with nothing written, whatever
// the table's key: the rowid (SQLite refuses the row itself), a key whose
// conflict clause would give way (replacing or dropping the row), a
// trigger that drops the row, a composite key, a key kept in an index of
// its own or in a table without rowids, or none; and whatever the table
// became after the link's first insert (redefined with a replacing key,
// or given a dropping trigger, by another writer while the link stays
// open). The ID stays the connection's to use.
TEST_F(TableLink, ANewRowOfAStoredIdIsRefusedWithNothingWrittenWhateverTheTableKeeps) {
  const char* const columns =
      "ACT_NAME VARCHAR(40), ACT_DEPT VARCHAR(10), ACT_HOURS DOUBLE, ACT_CHANGE_COUNT INTEGER";
  const std::string rowid =
      std::string("CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY, ") + columns + ")";
  const std::string replacing =
      std::string("CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY ON CONFLICT REPLACE, ") + columns +
      ")";
  // Drops a row of a stored ID unstored; named in the table's name of
  // another case, as SQLite keeps it as written.
  const std::string dropping =
      "CREATE TRIGGER ACT_SKIP BEFORE INSERT ON act WHEN EXISTS (SELECT 1 FROM ACT WHERE "
      "ACT_ID = NEW.ACT_ID) BEGIN SELECT RAISE(IGNORE); END";
  struct Case {
    const char* name;
    std::string create;
    // Written after the link's first insert, the link still open.
    std::string then;
  };
  const Case cases[] = {
      {"the rowid", rowid, ""},
      {"a replacing key", replacing, ""},
      {"an ignoring key",
       std::string("CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY ON\nCONFLICT IGNORE, ") + columns +
           ")",
       ""},
      {"the rowid with a dropping trigger", rowid + "; " + dropping, ""},
      {"a composite key",
       std::string("CREATE TABLE ACT (ACT_ID INTEGER, ") + columns +
           ", PRIMARY KEY (ACT_ID, ACT_NAME))",
       ""},
      {"a descending key",
       std::string("CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY DESC, ") + columns + ")", ""},
      {"a key without a rowid",
       std::string("CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY, ") + columns + ") WITHOUT ROWID",
       ""},
      {"no key", std::string("CREATE TABLE ACT (ACT_ID INTEGER, ") + columns + ")", ""},
      {"the rowid redefined as a replacing key", rowid,
       "DROP TABLE ACT; " + replacing + "; INSERT INTO ACT VALUES (1, 'Alpha', 'A', 1.5, 3);"},
      {"the rowid given a dropping trigger", rowid, dropping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sqlite3Write("DROP TABLE ACT; " + c.create + "; INSERT INTO ACT VALUES (1, 'Alpha', 'A', 1.5, 3);");
    // A link of its own, as a new dataset on the table makes.
    const int32_t link =
        Create(client->context, "TCSTableLink", [](TCommandStream& s) { s.WriteString("act"); });
    const auto reserve = [&] {
      auto ids =
          Call(client->context, link, 7, [](TCommandStream& s) { core::writeIntToStream(1, s); });
      return core::ReadIntFromStream(*ids);
    };
    schema::TRecordBlock sent = schema::NewRecordBlock(act->FieldCount());
    Set(sent, "ACT_NAME", core::Variant(std::string("New")));
    Set(sent, "ACT_DEPT", core::Variant(std::string("A")));
    // The link's first insert works out what the table refuses by itself.
    ASSERT_EQ(Failure(*Send(link, {{reserve(), 1, 1, sent}})), "");
    if (!c.then.empty()) Sqlite3Write(c.then);
    const int32_t id = reserve();
    const std::string at = std::to_string(id);
    Sqlite3Write("INSERT INTO ACT VALUES (" + at + ", 'Stored', 'A', 2.0, 5)");
    const std::string before = Rows();
    EXPECT_EQ(Failure(*Send(link, {{id, 1, 1, sent}})),
              "EServantInput: Record " + at + " of table ACT already exists");
    EXPECT_EQ(Rows(), before);
    // Once the stored row is gone, the new row goes in under the ID.
    Sqlite3Write("DELETE FROM ACT WHERE ACT_ID = " + at);
    EXPECT_EQ(Failure(*Send(link, {{id, 1, 1, sent}})), "");
    EXPECT_EQ(Cli("SELECT ACT_NAME, ACT_CHANGE_COUNT FROM ACT WHERE ACT_ID = " + at), "New|1\n");
  }
}

TEST_F(TableLink, ARefusedInsertLeavesItsIDAndTheLaterOnesToTheConnection) {
  SecureByDepartment();
  auto ids = Call(client->context, handle, 7, [](TCommandStream& s) {
    core::writeIntToStream(3, s);
  });
  const int32_t first = core::ReadIntFromStream(*ids);
  schema::TRecordBlock seen = schema::NewRecordBlock(act->FieldCount());
  Set(seen, "ACT_DEPT", core::Variant(std::string("A")));
  schema::TRecordBlock hidden = seen;
  Set(hidden, "ACT_DEPT", core::Variant(std::string("B")));
  EXPECT_EQ(Failure(*Send({{first, 1, 1, seen}, {first + 1, 1, 1, hidden},
                           {first + 2, 1, 1, seen}})),
            "ETableSecurityViolation: Attempted to insert a record without appropriate security "
            "for that record");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT"), "3\n");
  // The first row's ID went with its row; the other two may still be used.
  EXPECT_EQ(Failure(*Send({{first + 1, 1, 1, seen}, {first + 2, 1, 1, seen}})), "");
  EXPECT_EQ(Failure(*Send({{first, 1, 1, seen}})),
            "EIdReservationRefused: ID " + std::to_string(first) +
                " of table ACT was not reserved by this connection");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT WHERE ACT_DEPT = 'A'"), "4\n");
}

TEST_F(TableLink, UpdatesCheckTheChangeCountAndAdvanceIt) {
  std::vector<Fetched> rows = Refresh({1, 3});
  Set(rows[0].block, "ACT_NAME", core::Variant(std::string("Alpha 2")));
  Set(rows[1].block, "ACT_HOURS", core::Variant(8.25));
  auto reply = Send({{3, 9998, 0, rows[1].block}, {1, 3, 0, rows[0].block}});
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(core::ReadByteFromStream(*reply), 1);
  EXPECT_EQ(reply->Position(), reply->Size()) << "updates answer no IDs";
  // The count wraps at 9999.
  EXPECT_EQ(Rows(), "1|Alpha 2|A|1.5|4\n2|Beta|B|2.5|7\n3|Gamma|A|8.25|0\n");

  // A change made against the old count is refused, and with it every other
  // change of the list.
  Set(rows[0].block, "ACT_NAME", core::Variant(std::string("Lost")));
  auto other = Refresh({2})[0];
  Set(other.block, "ACT_NAME", core::Variant(std::string("Beta 2")));
  reply = Send({{2, 7, 0, other.block}, {1, 3, 0, rows[0].block}});
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(core::ReadByteFromStream(*reply), 0);
  EXPECT_EQ(Rows(), "1|Alpha 2|A|1.5|4\n2|Beta|B|2.5|7\n3|Gamma|A|8.25|0\n");
}

TEST_F(TableLink, AppendsTakeIDsFromTheCounterAndDeletesRemove) {
  schema::TRecordBlock fresh = schema::NewRecordBlock(act->FieldCount());
  Set(fresh, "ACT_NAME", core::Variant(std::string("Delta")));
  Set(fresh, "ACT_DEPT", core::Variant(std::string("A")));
  schema::TRecordBlock second = fresh;
  Set(second, "ACT_NAME", core::Variant(std::string("Epsilon")));
  // Sent highest ID first, as the client sorts them; a change count -5
  // travels as 1 and is not checked for appends.
  auto reply = Send({{0, 1, 1, fresh}, {-1, 1, 1, second}, {2, 7, 2, {}}});
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(core::ReadByteFromStream(*reply), 1);
  EXPECT_EQ(core::ReadIntFromStream(*reply), 11);
  EXPECT_EQ(core::ReadIntFromStream(*reply), 12);
  EXPECT_EQ(Cli("SELECT ACT_ID || ':' || ACT_NAME || ':' || ACT_CHANGE_COUNT FROM ACT "
                "WHERE ACT_ID > 3 OR ACT_ID = 2 ORDER BY ACT_ID"),
            "11:Delta:1\n12:Epsilon:1\n");
  EXPECT_EQ(Cli("SELECT IDC_IDCOUNT FROM IDC"), "12\n");

  // IDs handed out by command 7 may be used, once; others may not.
  auto ids = Call(client->context, handle, 7, [](TCommandStream& s) {
    core::writeIntToStream(2, s);
  });
  EXPECT_EQ(core::ReadIntFromStream(*ids), 13);
  EXPECT_EQ(core::ReadIntFromStream(*ids), 14);
  ASSERT_EQ(Failure(*Send({{14, 1, 1, fresh}})), "");
  for (int32_t id : {15, 1, 14})
    EXPECT_EQ(Failure(*Send({{id, 1, 1, fresh}})),
              "EIdReservationRefused: ID " + std::to_string(id) +
                  " of table ACT was not reserved by this connection");
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT WHERE ACT_ID = 14"), "1\n");

  // A counter left behind the rows is moved above them: no second row of
  // an ID.
  Sqlite3Write("UPDATE IDC SET IDC_IDCOUNT = 13");
  reply = Send({{0, 1, 1, fresh}});
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(core::ReadByteFromStream(*reply), 1);
  EXPECT_EQ(core::ReadIntFromStream(*reply), 15);
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT WHERE ACT_ID = 14"), "1\n");
}

TEST_F(TableLink, ChangesInsideTheClientsTransactionGoWithIt) {
  schema::TRecordBlock fresh = schema::NewRecordBlock(act->FieldCount());
  Set(fresh, "ACT_NAME", core::Variant(std::string("Kept")));
  client->session->StartTransaction(true);
  ASSERT_EQ(Failure(*Send({{0, 1, 1, fresh}})), "");
  Set(fresh, "ACT_NAME", core::Variant(std::string("Gone")));
  // A refused change inside the transaction fails the member, so that the
  // batch fails; the earlier change stays for the transaction to decide.
  schema::TRecordBlock stale = Refresh({1})[0].block;
  EXPECT_EQ(Failure(*Send({{0, 1, 1, fresh}, {1, 2, 0, stale}})),
            "EChangeConflict: Record 1 of table ACT was changed by another user");
  client->session->Commit();
  EXPECT_EQ(Cli("SELECT ACT_NAME FROM ACT WHERE ACT_ID > 3"), "Kept\n");

  client->session->StartTransaction(true);
  ASSERT_EQ(Failure(*Send({{2, 7, 2, {}}})), "");
  client->session->Rollback();
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT WHERE ACT_ID = 2"), "1\n");
}

// A link keeps its table from command to command only while the session
// keeps its schema: given another one, the next command answers from that
// schema's table and its rights, and again from the first one's once it
// is given back.
TEST_F(TableLink, ASessionGivenAnotherSchemaAnswersFromThatSchemasTable) {
  ASSERT_EQ(Refresh({1})[0].changeCount, 3);
  auto other = Logon();
  other->structure->GetTableInfo("ACT")->SetTableSecurity(core::TSecurity{core::scUpdate});
  client->session->SetStructure(other->structure);
  const auto read = [&] {
    return Failure(*Call(client->context, handle, 0,
                         [](TCommandStream& s) { core::writeIntToStream(1, s); }));
  };
  EXPECT_EQ(read(),
            "ETableSecurityViolation: Attempted to read table ACT for which permission was not "
            "granted");
  schema::TRecordBlock fresh = schema::NewRecordBlock(act->FieldCount());
  Set(fresh, "ACT_NAME", core::Variant(std::string("Delta")));
  EXPECT_EQ(Failure(*Send({{0, 1, 1, fresh}})),
            "ETableSecurityViolation: Attempted to insert into table where inserts not allowed");
  client->session->SetStructure(client->structure);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(Failure(*Send({{0, 1, 1, fresh}})), "");
  EXPECT_EQ(Cli("SELECT count(*) FROM ACT WHERE ACT_NAME = 'Delta'"), "1\n");
}

TEST_F(TableLink, ColumnsTheUserMayNotChangeAreRefused) {
  act->GetFieldInfo("ACT_DEPT")->SetFieldUserSecurity(core::TSecurity{core::scRead});
  schema::TRecordBlock block = Refresh({1})[0].block;
  Set(block, "ACT_NAME", core::Variant(std::string("Renamed")));
  auto reply = Send({{1, 3, 0, block}});
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(core::ReadByteFromStream(*reply), 1);
  Set(block, "ACT_DEPT", core::Variant(std::string("B")));
  EXPECT_EQ(Failure(*Send({{1, 4, 0, block}})),
            "ETableSecurityViolation: The field ACT_DEPT of table ACT may not be changed");
  EXPECT_EQ(Rows().substr(0, 22), "1|Renamed|A|1.5|4\n2|Be");

  // A new row must leave such a column null; once the user may write the
  // column, the next list's row with a value in it is taken.
  schema::TRecordBlock fresh = schema::NewRecordBlock(act->FieldCount());
  Set(fresh, "ACT_NAME", core::Variant(std::string("Delta")));
  ASSERT_EQ(Failure(*Send({{0, 1, 1, fresh}})), "");
  Set(fresh, "ACT_DEPT", core::Variant(std::string("B")));
  EXPECT_EQ(Failure(*Send({{0, 1, 1, fresh}})),
            "ETableSecurityViolation: The field ACT_DEPT of table ACT may not be changed");
  act->GetFieldInfo("ACT_DEPT")->SetFieldUserSecurity(core::TSecurity::All());
  ASSERT_EQ(Failure(*Send({{0, 1, 1, fresh}})), "");
  EXPECT_EQ(Cli("SELECT ACT_NAME, coalesce(ACT_DEPT, 'null') FROM ACT WHERE ACT_ID > 3 "
                "ORDER BY ACT_ID"),
            "Delta|null\nDelta|B\n");
}

// The user's field right, changed on another thread while the session
// is between two lists (as the server's other sessions run on theirs), is
// the one the next list's rows are checked against, every row of it: a
// right read once and kept would take a row the change refuses, or refuse
// one it allows.
TEST_F(TableLink, AFieldRightChangedElsewhereBetweenTwoListsDecidesEveryRowOfTheNext) {
  schema::TTableFieldInfo& dept = *act->GetFieldInfo("ACT_DEPT");
  const auto setRight = [&dept](core::TSecurity right) {
    std::thread([&dept, right] { dept.SetFieldUserSecurity(right); }).join();
  };
  schema::TRecordBlock named = schema::NewRecordBlock(act->FieldCount());
  Set(named, "ACT_NAME", core::Variant(std::string("Named")));
  schema::TRecordBlock withDept = named;
  Set(withDept, "ACT_DEPT", core::Variant(std::string("C")));
  ASSERT_EQ(Failure(*Send({{0, 1, 1, withDept}, {0, 1, 1, withDept}})), "");

  setRight(core::TSecurity{core::scRead});
  // The second row of the list carries the column: the list is refused
  // whole, its first row with it.
  EXPECT_EQ(Failure(*Send({{0, 1, 1, named}, {0, 1, 1, withDept}})),
            "ETableSecurityViolation: The field ACT_DEPT of table ACT may not be changed");
  auto reply = Send({{0, 1, 1, named}});
  ASSERT_EQ(Failure(*reply), "");
  ASSERT_EQ(core::ReadByteFromStream(*reply), 1);
  const int32_t id = core::ReadIntFromStream(*reply);
  schema::TRecordBlock stored = Refresh({id})[0].block;
  Set(stored, "ACT_DEPT", core::Variant(std::string("D")));
  EXPECT_EQ(Failure(*Send({{id, 1, 0, stored}})),
            "ETableSecurityViolation: The field ACT_DEPT of table ACT may not be changed");

  setRight(core::TSecurity::All());
  ASSERT_EQ(Failure(*Send({{id, 1, 0, stored}, {0, 1, 1, withDept}})), "");
  EXPECT_EQ(Cli("SELECT ACT_NAME, coalesce(ACT_DEPT, 'null') FROM ACT WHERE ACT_ID > 3 "
                "ORDER BY ACT_ID"),
            "Named|C\nNamed|C\nNamed|D\nNamed|C\n");
}

TEST_F(TableLink, MalformedChangeListsAndUnknownTablesAreRefused) {
  struct Case {
    std::function<void(TCommandStream&)> write;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {[](TCommandStream& s) {
         core::writeIntToStream(1, s);
         core::writeIntToStream(3, s);
         core::writeByteToStream(5, s);
       },
       "EServantInput: Unknown change type 5 for record 1"},
      {[&](TCommandStream& s) {
         core::writeIntToStream(1, s);
         core::writeIntToStream(3, s);
         core::writeByteToStream(0, s);
         schema::StreamTableData(schema::NewRecordBlock(2), s);
       },
       "EServantInput: The data of record 1 does not fit table ACT"},
      {[](TCommandStream& s) {
         core::writeIntToStream(1, s);
         core::writeIntToStream(3, s);
         core::writeByteToStream(0, s);
         core::writeIntToStream(0, s);
       },
       "EServantInput: The change of record 1 has no data"},
  };
  for (const Case& c : cases) EXPECT_EQ(Failure(*Call(client->context, handle, 2, c.write)), c.failure);

  auto create = Message(client->context, protocol::ctCreationCommand);
  create->WriteOCString("TCSTableLink");
  create->WriteString("NOPE");
  EXPECT_EQ(Failure(*Run(client->context, *create)), "EServerTableNotFound: Table NOPE not found");
}

TEST_F(TableLink, TwoClientsWritingAtOnceBothSucceed) {
  // Each client edits its own row many times over; a writer waits for the
  // other instead of failing.
  auto other = Logon(2);
  const int32_t otherHandle = Create(other->context, "TCSTableLink", [](TCommandStream& s) {
    s.WriteString("ACT");
  });
  constexpr int kRounds = 30;
  auto work = [&](TestClient& who, int32_t link, int32_t id, int32_t count,
                  std::vector<std::string>& failures) {
    schema::TRecordBlock block = Refresh(who, link, {id})[0].block;
    for (int round = 0; round < kRounds; ++round) {
      auto reply = Call(who.context, link, 2, [&](TCommandStream& s) {
        core::writeIntToStream(id, s);
        core::writeIntToStream(count, s);
        core::writeByteToStream(0, s);
        schema::StreamTableData(block, s);
      });
      const std::string failure = Failure(*reply);
      if (!failure.empty() || core::ReadByteFromStream(*reply) != 1)
        failures.push_back(failure.empty() ? "refused" : failure);
      count = (count + 1) % 9999;
    }
  };
  std::vector<std::string> failures[2];
  std::thread a(work, std::ref(*client), handle, 1, 3, std::ref(failures[0]));
  std::thread b(work, std::ref(*other), otherHandle, 3, 9998, std::ref(failures[1]));
  a.join();
  b.join();
  EXPECT_TRUE(failures[0].empty()) << failures[0].front();
  EXPECT_TRUE(failures[1].empty()) << failures[1].front();
  EXPECT_EQ(Cli("SELECT ACT_CHANGE_COUNT FROM ACT WHERE ACT_ID IN (1, 3) ORDER BY ACT_ID"),
            std::to_string(3 + kRounds) + "\n" + std::to_string(kRounds - 1) + "\n");
}

TEST_F(TableLink, TwoClientsInsertingAtOnceStoreEveryRowOnceUnderItsOwnId) {
  // Each client adds rows, half under IDs it reserved, half under IDs the
  // server takes from the counter, while the other does the same: no row
  // is refused as taken, and each is stored once under the ID answered.
  auto other = Logon(2);
  const int32_t otherHandle = Create(other->context, "TCSTableLink", [](TCommandStream& s) {
    s.WriteString("ACT");
  });
  constexpr int kRounds = 20;
  auto work = [&](TestClient& who, int32_t link, const std::string& name,
                  std::vector<int32_t>& stored, std::vector<std::string>& failures) {
    schema::TRecordBlock block = schema::NewRecordBlock(act->FieldCount());
    Set(block, "ACT_NAME", core::Variant(name));
    Set(block, "ACT_DEPT", core::Variant(std::string("A")));
    for (int round = 0; round < kRounds; ++round) {
      int32_t id = 0;
      if (round % 2) {
        auto ids = Call(who.context, link, 7, [](TCommandStream& s) {
          core::writeIntToStream(1, s);
        });
        id = core::ReadIntFromStream(*ids);
      }
      auto reply = Call(who.context, link, 2, [&](TCommandStream& s) {
        core::writeIntToStream(id, s);
        core::writeIntToStream(1, s);
        core::writeByteToStream(1, s);
        schema::StreamTableData(block, s);
      });
      const std::string failure = Failure(*reply);
      if (!failure.empty() || core::ReadByteFromStream(*reply) != 1) {
        failures.push_back(failure.empty() ? "refused" : failure);
        continue;
      }
      stored.push_back(core::ReadIntFromStream(*reply));
    }
  };
  std::vector<int32_t> stored[2];
  std::vector<std::string> failures[2];
  std::thread a(work, std::ref(*client), handle, "first", std::ref(stored[0]),
                std::ref(failures[0]));
  std::thread b(work, std::ref(*other), otherHandle, "second", std::ref(stored[1]),
                std::ref(failures[1]));
  a.join();
  b.join();
  ASSERT_TRUE(failures[0].empty()) << failures[0].front();
  ASSERT_TRUE(failures[1].empty()) << failures[1].front();
  for (int who = 0; who < 2; ++who) {
    std::string ids;
    for (int32_t id : stored[who]) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    EXPECT_EQ(Cli("SELECT COUNT(*), COUNT(DISTINCT ACT_ID), MIN(ACT_CHANGE_COUNT), "
                  "MAX(ACT_CHANGE_COUNT) FROM ACT WHERE ACT_NAME = '" +
                  std::string(who ? "second" : "first") + "' AND ACT_ID IN (" + ids + ")"),
              std::to_string(kRounds) + "|" + std::to_string(kRounds) + "|1|1\n");
  }
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM ACT"), std::to_string(3 + 2 * kRounds) + "\n");
}

TEST_F(TableLink, DatesTravelAsTheirBlockFormAndComeBackAsDayNumbers) {
  // A table of the test's own (EVT is the server's stored data events,
  // which no client writes).
  Sqlite3Write(
      "CREATE TABLE APT (APT_ID INTEGER PRIMARY KEY, APT_AT TIMESTAMP, APT_NOTE VARCHAR(20));"
      "INSERT INTO APT VALUES (5, 46082.5, 'noon');");
  auto other = Logon(2);
  schema::TTableInfo& apt = *other->structure->GetTableInfo("APT");
  const int32_t link = Create(other->context, "TCSTableLink", [](TCommandStream& s) {
    s.WriteString("APT");
  });
  schema::TRecordBlock block = Refresh(*other, link, {5})[0].block;
  // 2026-03-01 12:00 as milliseconds from 0001-01-01 counted as day 1.
  double stored = 0;
  ASSERT_TRUE(schema::GetFieldData(block, schema::BlockFieldOf(*apt.GetFieldInfo("APT_AT")),
                                   &stored));
  EXPECT_EQ(stored, (46082.5 + 693594) * 86400000.0);

  schema::TTableFieldInfo& note = *apt.GetFieldInfo("APT_NOTE");
  const core::Variant later(std::string("later"));
  const std::vector<uint8_t> buffer = schema::FieldBufferOf(note.FieldType(), later, note.Size());
  schema::WriteFieldData(block, schema::BlockFieldOf(note), buffer.data(),
                         schema::FieldValueLength(note.FieldType(), later));
  auto reply = Call(other->context, link, 2, [&](TCommandStream& s) {
    core::writeIntToStream(5, s);
    core::writeIntToStream(0, s);
    core::writeByteToStream(0, s);
    schema::StreamTableData(block, s);
  });
  ASSERT_EQ(Failure(*reply), "");
  EXPECT_EQ(Cli("SELECT APT_AT || '|' || APT_NOTE FROM APT"), "46082.5|later\n");
}

// A new row and a changed one store each sent value as the same value read
// from the block and bound by name stores it (the binding of the clients'
// queries, through the value's Variant): integers of every width, a
// Boolean, a real, a date and time, texts within and beyond ASCII, a memo
// and a blob, as sqlite3 reads back the type SQLite keeps and the value.
TEST_F(TableLink, SentValuesOfEveryTypeAreStoredAsTheValuesBoundByName) {
  const std::string columns =
      "(TYP_ID INTEGER PRIMARY KEY, TYP_I INTEGER, TYP_S SMALLINT, TYP_L BIGINT, "
      "TYP_B BOOLEAN, TYP_F DOUBLE, TYP_D TIMESTAMP, TYP_V VARCHAR(20), TYP_M TEXT, TYP_X BLOB, "
      "TYP_CHANGE_COUNT INTEGER)";
  Sqlite3Write("CREATE TABLE TYP " + columns + "; CREATE TABLE ORACLE " + columns +
               "; INSERT INTO IDC VALUES ('TYP', 100);");
  auto other = Logon(2);
  schema::TTableInfo& typ = *other->structure->GetTableInfo("TYP");
  const int32_t link = Create(other->context, "TCSTableLink", [](TCommandStream& s) {
    s.WriteString("TYP");
  });
  const char* names[] = {"TYP_I", "TYP_S", "TYP_L", "TYP_B", "TYP_F",
                         "TYP_D", "TYP_V", "TYP_M", "TYP_X"};
  const auto blockOf = [&](const std::vector<core::Variant>& values) {
    schema::TRecordBlock block = schema::NewRecordBlock(typ.FieldCount());
    for (size_t i = 0; i < values.size(); ++i) {
      schema::TTableFieldInfo& info = *typ.GetFieldInfo(names[i]);
      if (schema::IsBlobType(info.FieldType())) {
        // A memo's or a blob's bytes are the value's own.
        const std::string bytes = values[i].IsNull() ? std::string() : values[i].AsString();
        schema::WriteFieldData(block, schema::BlockFieldOf(info), bytes.data(),
                               static_cast<int32_t>(bytes.size()));
        continue;
      }
      const std::vector<uint8_t> buffer =
          schema::FieldBufferOf(info.FieldType(), values[i], info.Size());
      schema::WriteFieldData(block, schema::BlockFieldOf(info), buffer.data(),
                             schema::FieldValueLength(info.FieldType(), values[i]));
    }
    return block;
  };
  const auto send = [&](int32_t id, int32_t count, uint8_t kind,
                        const schema::TRecordBlock& block) {
    auto reply = Call(other->context, link, 2, [&](TCommandStream& s) {
      core::writeIntToStream(id, s);
      core::writeIntToStream(count, s);
      core::writeByteToStream(kind, s);
      schema::StreamTableData(block, s);
    });
    EXPECT_EQ(Failure(*reply), "");
  };
  // The oracle row of that ID: each column's value read from the block,
  // bound by name as a parameter of the column's type.
  const auto oracle = [&](int32_t id, const schema::TRecordBlock& block) {
    core::TParams params;
    params.CreateParam(core::ftInteger, "ID", core::ptInput).SetAsInteger(id);
    std::string text = "INSERT INTO ORACLE (TYP_ID";
    std::string markers = ":ID";
    for (const char* name : names) {
      schema::TTableFieldInfo& info = *typ.GetFieldInfo(name);
      params.CreateParam(info.FieldType(), name, core::ptInput).SetValue(ColumnValue(block, info));
      text += std::string(", ") + name;
      markers += std::string(", :") + name;
    }
    SqliteConnection connection(file);
    SqliteStatement statement = connection.Prepare(text + ") VALUES (" + markers + ")");
    BindSqliteParams(statement, params);
    statement.Step();
  };
  const auto stored = [&](const std::string& table, int32_t id) {
    std::string select = "SELECT ";
    for (const char* name : names)
      select += std::string(name == names[0] ? "" : " || '|' || ") + "typeof(" + name +
                ") || ':' || quote(" + name + ")";
    return Cli(select + " FROM " + table + " WHERE TYP_ID = " + std::to_string(id));
  };

  const schema::TRecordBlock first = blockOf(
      {core::Variant(int32_t{-42}), core::Variant::Smallint(-3), core::Variant(int64_t{1} << 40),
       core::Variant(true), core::Variant(-0.125), core::Variant::Date(46082.75),
       core::Variant(std::string("Z\u00fcrich \u20ac")), core::Variant(std::string("memo \u00fc")),
       core::Variant(std::string("\x01\x02\xff", 3))});
  send(0, 1, 1, first);
  oracle(1, first);
  EXPECT_EQ(stored("TYP", 101), stored("ORACLE", 1));
  EXPECT_EQ(Cli("SELECT TYP_I, TYP_V, TYP_CHANGE_COUNT FROM TYP"), "-42|Z\u00fcrich \u20ac|1\n");

  // Every value changed, and one emptied: the update binds each as well.
  const schema::TRecordBlock second = blockOf(
      {core::Variant(int32_t{7}), core::Variant::Smallint(32767), core::Variant(int64_t{-5}),
       core::Variant(false), core::Variant(1e300), core::Variant::Date(-693593.5),
       core::Variant(std::string("plain")), core::Variant::Null(),
       core::Variant(std::string("\x00z", 2))});
  send(101, 1, 0, second);
  oracle(2, second);
  EXPECT_EQ(stored("TYP", 101), stored("ORACLE", 2));
  EXPECT_EQ(Cli("SELECT TYP_V, quote(TYP_M), TYP_CHANGE_COUNT FROM TYP"), "plain|NULL|2\n");
}

// A refreshed row's block is byte for byte the block built column by column
// from the stored values' Variants: integers, dates and times, texts,
// numbers, nulls, and values stored in another class than declared.
TEST_F(TableLink, RefreshBlocksAreThoseBuiltFromTheStoredValues) {
  Sqlite3Write(
      "CREATE TABLE MIX (MIX_ID INTEGER PRIMARY KEY, MIX_DAY DATE, MIX_AT TIMESTAMP, "
      "MIX_COUNT INTEGER, MIX_NOTE VARCHAR(20), MIX_RATE DOUBLE, MIX_CHANGE_COUNT INTEGER);"
      "INSERT INTO MIX VALUES (1, 46082, 46082.25, 7, 'one', 1.5, 1),"
      " (2, NULL, NULL, NULL, NULL, NULL, 2),"
      " (3, 46082.5, 45000, -2147483648, '', 3, 3),"
      " (4, -700000, 3000000, 2.5, 'x', NULL, 4),"
      " (5, 1, 2.5, -2147483648, 'five', -0.25, 5);");
  auto other = Logon(2);
  schema::TTableInfo& mix = *other->structure->GetTableInfo("MIX");
  const int32_t link = Create(other->context, "TCSTableLink", [](TCommandStream& s) {
    s.WriteString("MIX");
  });
  const std::vector<int32_t> ids = {5, 1, 4, 3, 2};
  const std::vector<Fetched> rows = Refresh(*other, link, ids);
  ASSERT_EQ(rows.size(), ids.size());

  SqliteConnection connection(file, true);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < ids.size(); ++i) {
    SqliteStatement statement =
        connection.Prepare("SELECT * FROM MIX WHERE MIX_ID = " + std::to_string(ids[i]));
    TSqliteDataSet stored;
    stored.Fill(statement);
    ASSERT_EQ(stored.RowCount(), 1u);
    schema::TRecordBlockBuilder builder(mix.FieldCount(), 4);
    for (schema::TTableFieldInfo* field : DatabaseColumns(mix)) {
      const int32_t column = ColumnOf(stored, field->FieldName());
      ASSERT_GE(column, 0) << field->FieldName();
      const schema::TBlockField blockField = schema::BlockFieldOf(*field);
      const int32_t length = ColumnValueBytes(blockField, stored.Value(0, column), bytes);
      if (length > 0) builder.Set(blockField.Number, bytes.data(), static_cast<uint32_t>(length));
    }
    EXPECT_EQ(rows[i].block, builder.Build()) << "row " << ids[i];
    EXPECT_EQ(rows[i].changeCount, ids[i]);
  }
}

}  // namespace
}  // namespace kov::appserver::testing
