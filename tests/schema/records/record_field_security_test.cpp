/*
 * Tests what a table record allows and returns for its fields, and whom it answers for. A fixture
 * builds four fake tables in one schema structure and makes one row over the second of them. Tests
 * put values or rights into the fake tables' maps, store link IDs in the row's data, and then call
 * the row. The later tests install a session scope and check which table and which user IDs are
 * answered, depending on the settings and on the calling thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/record_test_support.h"
#include "schema/fields/field_link.h"
#include "schema/fields/field_value_security.h"
#include "schema/records/current_session.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_structure.h"
#include "schema_test_support.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using core::TSecurity;
using test_support::ErrorOf;

using test::FakeRecordTable;

// BKG rows with a mandatory name, a team with a value rule, a secured link
// to RES and a set of links to SKL; USR gives the user's team.
class RecordFieldSecurityTest : public ::testing::Test {
 protected:
  // Column numbers used throughout the tests follow the order of the AddStoredColumn calls: 0
  // name, 1 team, 2 the link to RES, 3 and 4 the sets of links. The names are indexed once the
  // tables are added, and the row is made last, when its columns are fully configured.
  RecordFieldSecurityTest() {
    usr = AddTable("USR");
    bkg = AddTable("BKG");
    res = AddTable("RES");
    skl = AddTable("SKL");
    structure.IndexNames();
    test::AddStoredColumn(*usr, "USR_TEAM", core::ftString, 10);
    usr->FieldsList().IndexNames();
    test::AddStoredColumn(*bkg, "BKG_NAME", core::ftString, 10);
    test::AddStoredColumn(*bkg, "BKG_TEAM", core::ftString, 10);
    test::AddStoredColumn(*bkg, "BKG_RES_ID", core::ftInteger, 4);
    test::AddStoredColumn(*bkg, "BKG_SKILLS", core::ftString, 8);
    test::AddStoredColumn(*bkg, "BKG_WSKILLS", core::ftWideString, 8);
    for (int32_t i = 0; i < bkg->FieldsList().Count(); ++i) Column(i).SetTable(bkg);
    Column(0).SetMandatory(true);
    guard.SharedStructure(true);
    bkg->userID = 7;
    usr->values[{7, "USR_TEAM"}] = core::Variant(std::string("AB"));
    // The rule grants update alone and names both the text AB and the user's USR_TEAM. User 7 has
    // AB there, so an update to AB passes while ABC does not.
    Column(1).AddSecurityValue(TSecurity{core::scUpdate}, "AB", "%USR_TEAM");
    Column(2).AddLink("RES", "RES_ID", "RES", ltManyToOne, dtNoDelete);
    Column(2).Link(0).SetHasSecurity(true);
    Column(2).SetHasLinkSecurity(true);
    // Both columns link to SKL and differ in text type, so the same descriptions can be read as
    // narrow and as wide text.
    for (int column : {3, 4}) {
      Column(column).SetMultiValueTable("SKL");
      Column(column).SetMultiValueType(mv_Linked);
    }
    table = std::make_unique<test::TFakeServerTable>(*bkg);
    row = MakeRecord<TTableRecord>(table.get(), true);
  }

  // The structure takes ownership; the returned pointer is a plain view that stays usable only
  // while the structure lives.
  FakeRecordTable* AddTable(const std::string& name) {
    auto table = std::make_unique<FakeRecordTable>();
    table->SetTableName(name);
    table->SetOwningStructure(&structure);
    return static_cast<FakeRecordTable*>(&structure.AddObject(name, std::move(table)));
  }
  TTableFieldInfo& Column(int32_t number) {
    return static_cast<TTableFieldInfo&>(*bkg->FieldsList().GetItem(number));
  }
  // Zero padding ends the text for the reader, so the text must stay shorter than the 12 bytes.
  static std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> buffer(12, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
  }
  // Stores the linked IDs in the set-of-links column.
  void Link(int32_t column, std::vector<int32_t> ids) {
    core::THistoryArray links;
    for (int32_t id : ids) links.push_back({0, id});
    // Writes straight into the row's data block, so no rights or value checks run here.
    WriteHistoryArray(row->Data, BlockFieldOf(Column(column)), links);
  }

  // Members are destroyed in reverse order: the row goes before its table, the table before the
  // structure it was built on, and the guard last. Keep this order when adding members.
  test::SettingsGuard guard;
  TTableStructure structure;
  FakeRecordTable* usr = nullptr;
  FakeRecordTable* bkg = nullptr;
  FakeRecordTable* res = nullptr;
  FakeRecordTable* skl = nullptr;
  std::unique_ptr<test::TFakeServerTable> table;
  TRecordRef<TTableRecord> row;
};

TEST_F(RecordFieldSecurityTest, ProposedValuesAreCheckedByMandatoryRulesAndLinks) {
  // Rights are set per linked row: 3 may be updated, 4 may only be read, and 9 is absent on
  // purpose.
  res->foreign[3] = TSecurity{core::scRead, core::scUpdate};
  res->foreign[4] = TSecurity{core::scRead};
  const int32_t three = 3, four = 4, missing = 9;
  const std::vector<uint8_t> empty = Text(""), name = Text("x"), ab = Text("AB"), abc = Text("ABC");
  const TSecurity update{core::scUpdate};
  struct Case {
    const char* what;
    int32_t column;
    const void* value;
    bool eligible;
  } cases[] = {
      {"mandatory without a value", 0, nullptr, false},
      {"mandatory empty text", 0, empty.data(), false},
      {"mandatory text", 0, name.data(), true},
      {"rule granting and matching", 1, ab.data(), true},
      {"rule granting, value not matching", 1, abc.data(), false},
      {"no value matches no rule", 1, nullptr, false},
      {"linked row grants", 2, &three, true},
      {"linked row lacks the right", 2, &four, false},
      {"no linked row", 2, &missing, false},
  };
  for (const Case& c : cases) {
    // Starts non-empty to prove that the call clears the text, on a refusal as well as on success.
    std::string error = "left over";
    EXPECT_EQ(row->FieldDataEligable(c.column, c.value, update, error), c.eligible) << c.what;
    EXPECT_EQ(error, "") << c.what;
  }
  // A rule that does not grant the rights asked for allows nothing.
  std::string error;
  // AB passed for update above, so only the requested right makes this fail.
  EXPECT_FALSE(row->FieldDataEligable(1, ab.data(), TSecurity{core::scDelete}, error));
  EXPECT_EQ(ErrorOf([&] { row->FieldDataEligable(99, nullptr, update, error); }),
            "TableFieldInfo expected");
}

TEST_F(RecordFieldSecurityTest, SetOfLinksReadsTheSortedDistinctDescriptions) {
  // IDs 1 and 3 share a description, so three described rows give two entries, sorted by text and
  // not by ID.
  skl->values[{1, "SKL_DESCR"}] = core::Variant(std::string("b"));
  skl->values[{2, "SKL_DESCR"}] = core::Variant(std::string("a"));
  skl->values[{3, "SKL_DESCR"}] = core::Variant(std::string("b"));
  Link(3, {1, 2, 3, 8});  // 8 has no row
  char text[9];
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(row->GetFieldData(3, text, hd_Now, 0));
  EXPECT_STREQ(text, "a,b");
  // A null buffer asks only whether there is a value.
  EXPECT_TRUE(row->GetFieldData(3, nullptr, hd_Now, 0));

  // Cut to the column's size, the byte after it zeroed.
  skl->values[{2, "SKL_DESCR"}] = core::Variant(std::string("alpha"));
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(row->GetFieldData(3, text, hd_Now, 0));
  EXPECT_EQ(std::string(text, 9), std::string("alpha,b\0\0", 9));
  // The joined text would be alpha,b,c with 9 characters; the column holds 8, so the c is lost and
  // the comma before it stays.
  Link(3, {1, 2, 3, 4, 5});
  skl->values[{4, "SKL_DESCR"}] = core::Variant(std::string("c"));
  ASSERT_TRUE(row->GetFieldData(3, text, hd_Now, 0));
  EXPECT_EQ(std::string(text, 9), std::string("alpha,b,\0", 9));

  // A wide column takes UTF-16 units.
  Link(4, {1, 2});
  skl->values[{2, "SKL_DESCR"}] = core::Variant(std::string("\xC3\xA9"));  // é
  char16_t wide[5];
  std::memset(wide, 0x7F, sizeof wide);
  ASSERT_TRUE(row->GetFieldData(4, wide, hd_Now, 0));
  EXPECT_EQ(std::u16string(wide, 3), u"b,\u00E9");
  // The three units fill bytes 0 to 5. Byte 6 becomes zero and byte 7 keeps the 0x7F fill, which a
  // little-endian machine reads as 0x7F00. Byte 8, checked next, is the one after the column's 8
  // bytes.
  EXPECT_EQ(wide[3], 0x7F00) << "only one byte of the terminator is copied";
  EXPECT_EQ(reinterpret_cast<uint8_t*>(wide)[8], 0);
}

TEST_F(RecordFieldSecurityTest, SetOfLinksWithoutDescribedRowsHasNoValue) {
  char text[9] = {};
  EXPECT_FALSE(row->GetFieldData(3, text, hd_Now, 0)) << "no links";
  Link(3, {5, 6});
  EXPECT_FALSE(row->GetFieldData(3, text, hd_Now, 0)) << "no linked rows";
  // The links 5 and 6 are still stored. An unknown table raises an error, whereas missing rows
  // just mean no value.
  Column(3).SetMultiValueTable("NOPE");
  EXPECT_EQ(ErrorOf([&] { row->GetFieldData(3, text, hd_Now, 0); }),
            "The rows linked by BKG_SKILLS cannot be read: table NOPE is not in the schema or "
            "keeps no records");
}

// One session: its tables by structure index and its IDs.
class SessionTables : public ICurrentSession {
 public:
  TInternalTable* TableAt(int32_t index) override {
    auto it = tables.find(index);
    return it == tables.end() ? nullptr : it->second;
  }
  int32_t UserID() override { return 11; }
  int32_t ResID() override { return 12; }
  int32_t OriginatorID() override { return 13; }
  // Not owned: the tables must outlive the session that lists them.
  std::map<int32_t, TInternalTable*> tables;
};

TEST_F(RecordFieldSecurityTest, RowsOfAFullySharedCacheAnswerTheReadingSessionsTable) {
  // A second server table over the same structure entry, so both share one structure index and one
  // field list.
  test::TFakeServerTable other{*bkg};
  SessionTables session;
  session.tables[bkg->getStructureIndex()] = &other;
  TCurrentSessionScope scope(&session);
  EXPECT_EQ(row->GetTable(), table.get()) << "the cache is not fully shared";

  TRecordLayerSettings s = RecordLayerSettings();
  s.FullySharedCache = true;
  SetRecordLayerSettings(s);
  EXPECT_EQ(row->GetTable(), &other);
  EXPECT_EQ(row->GetFieldsList(), &bkg->FieldsList());
  {
    SessionTables none;
    TCurrentSessionScope inner(&none);
    EXPECT_EQ(row->GetTable(), table.get()) << "the session has no such table";
  }
  EXPECT_EQ(row->GetTable(), &other) << "the outer scope is back";
  // The scope set above holds for its own thread only, so a new thread has no current session and
  // gets the row's own table.
  std::thread([&] { EXPECT_EQ(row->GetTable(), table.get()); }).join();
}

TEST_F(RecordFieldSecurityTest, TablesOfASharedStructureServeTheCurrentSessionsUser) {
  table->SetConnectionIDs(1, 2, 3);
  SessionTables session;
  struct Case {
    bool shared;
    bool current;
    int32_t user, resource, originator;
  } cases[] = {{false, true, 1, 2, 3}, {true, false, 1, 2, 3}, {true, true, 11, 12, 13}};
  // The session's IDs 11, 12 and 13 are used only when the structure is shared and a session is
  // current; otherwise the table's own 1, 2 and 3 apply.
  for (const Case& c : cases) {
    guard.SharedStructure(c.shared);
    TCurrentSessionScope scope(c.current ? &session : nullptr);
    EXPECT_EQ(table->GetUserID(), c.user) << c.shared << c.current;
    EXPECT_EQ(table->GetResID(), c.resource) << c.shared << c.current;
    EXPECT_EQ(table->GetOriginatorID(), c.originator) << c.shared << c.current;
  }
}

}  // namespace
}  // namespace kov::schema
