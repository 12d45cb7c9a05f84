// Table information: column lookups, display order, links, filters,
// attribute sets and virtual-table SQL.

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/objects/property_table.h"
#include "core/stream/stream.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema_test_support.h"
#include "support/structure_version_guard.h"

namespace kov::schema {
namespace {

// Adds a stored column and hands back the reference that AddField returns, so a test can go on
// changing the column after the table has taken it over by move.
TTableFieldInfo& AddColumn(TTableInfo& table, const std::string& name, int32_t position,
                           int32_t natural) {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetPosition(position);
  field->SetNaturalPosition(natural);
  return table.AddField(std::move(field));
}

// A lookup of the ID column gives null instead of throwing when there is none. A table that
// belongs to no structure reports index -1, whereas the first table added to a structure reports
// 0.
TEST(TableInfo, EmptyTable) {
  TTableInfo table;
  EXPECT_EQ(table.getOrderedFieldList().Count(), 0);
  EXPECT_EQ(table.GetIdFieldInfo(), nullptr);
  EXPECT_FALSE(table.GetPersistent());
  EXPECT_EQ(table.getStructureIndex(), -1);
}

// Stored and function columns are merged into one list, sorted by position and, where positions
// are equal, by natural position. C has 1, F has 3, and A and B share 5, so B with natural
// position 1 comes before A with 2.
TEST(TableInfo, DisplayOrderByPositionThenNaturalPosition) {
  TTableInfo table;
  TTableFieldInfo& a = AddColumn(table, "A", 5, 2);
  TTableFieldInfo& b = AddColumn(table, "B", 5, 1);
  TTableFieldInfo& c = AddColumn(table, "C", 1, 3);
  auto function = std::make_unique<TTableFunctionFieldInfo>();
  function->SetFieldName("F");
  function->SetPosition(3);
  TTableFunctionFieldInfo& f = table.AddFunctionField(std::move(function));

  TFieldInfoList& ordered = table.getOrderedFieldList();
  ASSERT_EQ(ordered.Count(), 4);
  EXPECT_EQ(ordered[0], &c);
  EXPECT_EQ(ordered[1], &f);
  EXPECT_EQ(ordered[2], &b);
  EXPECT_EQ(ordered[3], &a);
  // A was given position 5 and holds 3 afterwards, its index in the list: asking for the order
  // also writes new positions back to the columns.
  EXPECT_EQ(a.Position(), 3);
  // A second call returns the same list object, so references taken from the first call stay good.
  EXPECT_EQ(&table.getOrderedFieldList(), &ordered);
}

TEST(TableInfo, DisplayOrderIsBuiltOnceForManyThreads) {
  TTableInfo table;
  // Positions run downwards, 50 for F0 to 1 for F49, so the sorted list is the reverse of the
  // order of adding and an unsorted list would show.
  for (int32_t i = 0; i < 50; ++i) AddColumn(table, "F" + std::to_string(i), 50 - i, i);
  std::vector<std::thread> threads;
  // The slots are all made before the threads start. Each thread writes only its own slot, so the
  // results need no lock and are read after the joins.
  std::vector<TFieldInfoList*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &table.getOrderedFieldList(); });
  for (auto& t : threads) t.join();
  for (TFieldInfoList* list : seen) EXPECT_EQ(list, seen[0]);
  EXPECT_EQ(seen[0]->GetItem(0)->FieldName(), "F49");
}

TEST(TableInfo, ColumnLookups) {
  TTableInfo table;
  // The ID column name is given in lower case on purpose: it must still find RES_ID, since column
  // lookups ignore case.
  table.SetIDFieldName("res_id");
  TTableFieldInfo& id = AddColumn(table, "RES_ID", 0, 0);
  auto function = std::make_unique<TTableFunctionFieldInfo>();
  function->SetFieldName("CALC");
  function->SetFieldDescription("Calculated");
  TTableFunctionFieldInfo& calc = table.AddFunctionField(std::move(function));
  EXPECT_EQ(table.GetIdFieldInfo(), &id);
  EXPECT_EQ(table.GetFieldOrFunctionField("res_id"), &id);
  EXPECT_EQ(table.GetFieldOrFunctionField("calc"), &calc);
  // With true as the second argument the lookup goes by the column's description, not its name.
  EXPECT_EQ(table.GetFunctionFieldInfo("calculated", true), &calc);
  EXPECT_EQ(table.GetFieldOrFunctionField("none"), nullptr);
  // The last argument turns a missing column into an exception; the lookup above it answers null
  // for the same name.
  EXPECT_THROW(table.GetFieldInfo("none", false, true), kov::Exception);
  EXPECT_TRUE(table.IsReadableField(&calc));
  // Marking the function column as an attribute column is enough to make it unreadable; nothing
  // else about it changes between the two checks.
  calc.SetAttributeFnField(true);
  EXPECT_FALSE(table.IsReadableField(&calc));
  EXPECT_FALSE(table.HasLobFields());
  id.SetFieldType(core::ftWideMemo);
  EXPECT_TRUE(table.HasLobFields());
}

// The two link descriptions differ only in case, so both match SAME and the link on the earlier
// column must win. The lookup runs once before IndexLinks and once after it, because an index that
// let later entries replace earlier ones would answer B instead.
TEST(TableInfo, LinksByIndexAndByScanGiveTheFirst) {
  TTableInfo table;
  TTableFieldInfo& a = AddColumn(table, "A", 0, 0);
  TTableFieldInfo& b = AddColumn(table, "B", 0, 1);
  a.AddLink("X", "X_ID", "Same", ltManyToOne, dtDelete);
  b.AddLink("Y", "Y_ID", "same", ltManyToOne, dtDelete);
  TTableFieldInfo* driving = nullptr;
  EXPECT_EQ(table.GetLinkAndDrivingField("SAME", driving), &a.Link(0));
  EXPECT_EQ(driving, &a);
  table.IndexLinks();
  EXPECT_EQ(table.GetLinkAndDrivingField("SAME", driving), &a.Link(0));
  EXPECT_EQ(driving, &a);
  EXPECT_EQ(table.GetLink("none"), nullptr);

  table.AddSecurityDependency("y");  // exact names only
  EXPECT_FALSE(b.HasLinkSecurity());
  table.AddSecurityDependency("Y");
  // A dependency on table Y marks the link that leads there and also the column that carries it.
  // A's link leads to X and stays unmarked.
  EXPECT_TRUE(b.HasLinkSecurity());
  EXPECT_TRUE(b.Link(0).HasSecurity());
  EXPECT_FALSE(a.Link(0).HasSecurity());
}

// Adding group 5 twice leaves one entry. While the shared structure setting is on, AddFilter
// leaves the table as it is, without raising an error.
TEST(TableInfo, FilterGroupsOnceAndNotWhileShared) {
  test::SettingsGuard guard;
  TTableInfo table;
  table.AddFilter(5);
  table.AddFilter(5);
  EXPECT_EQ(table.Filters(), std::vector<int32_t>{5});
  guard.SharedStructure(true);
  TTableInfo shared;
  shared.AddFilter(5);
  EXPECT_TRUE(shared.Filters().empty());
}

// The kept definition hash is the hash of the definition as it is now:
// each change a shared table may still see, and another structure version,
// give the hash worked out afresh.
TEST(TableInfo, TheKeptDefinitionHashFollowsTheDefinition) {
  test::SettingsGuard guard;
  const std::vector<std::pair<const char*, std::function<void(TTableInfo&)>>> changes = {
      {"a filter group", [](TTableInfo& t) { t.AddFilter(7); }},
      {"the date column", [](TTableInfo& t) { t.SetDateFieldName("T_WHEN"); }},
      {"a definition read",
       [](TTableInfo& t) {
         TTableInfo other;
         other.SetTableName("OTHER");
         core::TMemoryStream form;
         other.WriteToStream(form);
         // Writing leaves the stream at its end, so it has to be rewound before the other table
         // can read the form.
         form.SetPosition(0);
         t.ReadFromStream(form);
       }},
      {"a change told", [](TTableInfo& t) {
         // The order text is followed by an explicit DefinitionChanged call, while the filter
         // group and date column above need no such call for the kept hash to follow them.
         t.SetOrderBy("T_ID");
         t.DefinitionChanged();
       }}};
  for (const auto& [what, change] : changes) {
    TTableInfo table;
    table.SetTableName("T");
    AddColumn(table, "T_ID", 1, 1);
    // The hash is asked for before the change so that there is a kept value to go stale; without
    // this call the last check would only see a first calculation.
    const int32_t first = table.DefinitionHash();
    EXPECT_EQ(first, table.HashVal(0)) << what;
    change(table);
    EXPECT_NE(table.HashVal(0), first) << what;
    EXPECT_EQ(table.DefinitionHash(), table.HashVal(0)) << what;
  }
  TTableInfo table;
  table.SetTableName("T");
  const int32_t atDefault = table.DefinitionHash();
  // Nothing in the table changes here, only the structure version, so the kept hash must also be
  // tied to the version it was worked out for.
  test_support::StructureVersionGuard older(20);
  EXPECT_NE(table.HashVal(0), atDefault);
  EXPECT_EQ(table.DefinitionHash(), table.HashVal(0));
}

// Names are compared without case and the first set added wins, so SKILLS gives 3 and not 4. An
// unknown name answers -1, while an index past the end throws.
TEST(TableInfo, AttributeSets) {
  TTableInfo table;
  table.AddAttributeSet("Skills", 3);
  table.AddAttributeSet("skills", 4);
  EXPECT_EQ(table.GetAttributeSetID("SKILLS"), 3);
  EXPECT_EQ(table.GetAttributeSetID("none"), -1);
  try {
    table.GetAttributeSet(2);
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Attribute Set out of bounds");
  }
}

TEST(TableInfo, VirtualTableSQL) {
  TTableInfo table;
  table.SetTableName("V");
  // A table that is not virtual is simply its own name, whatever its base SQL.
  EXPECT_EQ(table.VirtualTableSQL({}), "V");
  table.SetVirtualTable(true);
  table.SetVirtualTableBaseSQL("select * from tbl(RES) r, tbl(X.Y) where 1");
  // With no naming function, a plain name in tbl() stands for itself, but the dotted name X.Y
  // becomes the condition 1=1. With a function, as in the next check, both names go through it,
  // the dotted one included.
  EXPECT_EQ(table.VirtualTableSQL({}), "select * from RES r, 1=1 where 1");
  EXPECT_EQ(table.VirtualTableSQL([](const std::string& name) { return "<" + name + ">"; }),
            "select * from <RES> r, <X.Y> where 1");
  table.SetVirtualTableBaseSQL("a tbl(RES");
  try {
    table.VirtualTableSQL({});
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "'tbl(' without corresponding ')'");
  }
}

// Trigger texts are joined with nothing between them, so the caller supplies the semicolon: "a;"
// and "b" give "a;b". An on-commit trigger is stored in the structure together with the table's
// name, which is why a table without a structure throws.
TEST(TableInfo, TriggersAppendAndOnCommitNeedsAStructure) {
  TTableInfo table;
  table.setMoreAfterInsertTrigger("a;");
  table.setMoreAfterInsertTrigger("b");
  EXPECT_EQ(table.InsertTrigger(), "a;b");
  EXPECT_THROW(table.DoAddOnCommitTrigger("x"), kov::Exception);
  TTableStructure structure;
  table.SetTableName("T");
  table.SetOwningStructure(&structure);
  table.DoAddOnCommitTrigger("x");
  ASSERT_EQ(structure.OnCommitTriggersCount(), 1);
  EXPECT_EQ(structure.GetOnCommitTrigger(0).Table, "T");
  EXPECT_EQ(structure.GetOnCommitTrigger(0).Trigger, "x");
}

TEST(TableInfo, ActionLogicSetTwiceKeepsTheSecond) {
  TTableInfo table;
  table.SetActionLogic("approve", "BKG_STATE = 1");
  table.SetActionLogic("approve", "BKG_STATE = 2");
  table.SetActionLogic("Approve", "other case");  // names keep their case
  std::string logic;
  ASSERT_TRUE(table.GetActionLogic("approve", logic));
  EXPECT_EQ(logic, "BKG_STATE = 2");
  // Three calls leave two entries: the second approve replaced the first, and Approve is a key of
  // its own.
  EXPECT_EQ(table.ActionLogicEntries().size(), 2u);
}

// A server's schema is shared by its sessions, and each logon writes the
// tables' forms from its own thread: reading the action logic must change
// nothing in the table (a registered cursor did, and the threads' cursors
// corrupted each other's links).
TEST(TableInfo, ActionLogicIsReadInKeyOrderFromManyThreadsAtOnce) {
  TTableInfo table;
  // 7 and 20 share no factor, so (i * 7) % 20 gives each of 0 to 19 once, out of order: 100, 107,
  // 114, 101 and so on. Adding 100 keeps three digits in each name, so text order is also number
  // order.
  for (int32_t i = 0; i < 20; ++i)
    table.SetActionLogic("action" + std::to_string(100 + (i * 7) % 20),
                         "BKG_STATE = " + std::to_string(i));
  std::vector<std::thread> threads;
  std::vector<size_t> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        const auto entries = table.ActionLogicEntries();
        bool ordered = entries.size() == 20;
        for (size_t i = 1; ordered && i < entries.size(); ++i)
          ordered = entries[i - 1].first < entries[i].first;
        if (!ordered) ++wrong[t];
      }
    });
  for (auto& thread : threads) thread.join();
  for (size_t count : wrong) EXPECT_EQ(count, 0u);
  const auto entries = table.ActionLogicEntries();
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries.front().first, "action100");
  // action100 comes from i = 0, so its logic ends in 0; this shows that the texts stay with their
  // own keys.
  EXPECT_EQ(entries.front().second, "BKG_STATE = 0");
}

// The earlier type has to survive the switch to stLogic, because a form written at version 38
// stores it in place of stLogic.
TEST(TableInfo, SecurityTypeKeepsThePreLogicType) {
  TTableInfo table;
  table.SetSecurityType(stAnd);
  table.SetSecurityType(stLogic);
  EXPECT_EQ(table.SecurityType(), stLogic);
  EXPECT_EQ(table.PreLogicSecurityType(), stAnd);
}

// The change macros of the update texts become comparisons with the stored
// values when they are set; other texts keep them as written.
TEST(TableInfo, UpdateMacrosAreExpandedWhenStored) {
  TTableInfo table;
  AddColumn(table, "BKG_ID", 0, 0);
  AddColumn(table, "BKG_NOTE", 0, 0);
  AddColumn(table, "Due Date", 0, 0);
  // A multi-value column cannot use the plain Null= comparison; it is compared through _SetCompare
  // in the expected texts below.
  AddColumn(table, "BKG_SKILLS", 0, 0).SetMultiValueType(mv_History);
  struct Case {
    const char* logic;
    const char* stored;
  };
  // _UNCHANGED compares just the names it is given, and they need not be columns of the table.
  // _CHANGESLIMITEDTO works the other way round: it compares each column that is not listed, so
  // naming BKG_NOTE and BKG_ID leaves Due Date and BKG_SKILLS. The leading 1=1 lets each
  // comparison be joined with "and". A name with a space gets brackets, and a macro inside quotes
  // is left alone.
  const Case cases[] = {
      {"_UNCHANGED(BKG_NOTE)", " ((Original.BKG_NOTE=BKG_NOTE))"},
      {"x = 1 and _unchanged(A, B)", "x = 1 and  ((Original.A=A) and (Original.B=B))"},
      {"_CHANGESLIMITEDTO(bkg_note, BKG_ID)",
       " ((1=1) and (Original.[Due Date] Null= [Due Date]) and _SetCompare( Original.BKG_SKILLS, "
       "BKG_SKILLS ))"},
      {"_CHANGESLIMITEDTO()",
       " ((1=1) and (Original.BKG_ID Null= BKG_ID) and (Original.BKG_NOTE Null= BKG_NOTE) and "
       "(Original.[Due Date] Null= [Due Date]) and _SetCompare( Original.BKG_SKILLS, BKG_SKILLS "
       "))"},
      {"'_UNCHANGED(A)' = x", "'_UNCHANGED(A)' = x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    table.SetUpdateSecurityLogic(c.logic);
    EXPECT_EQ(table.GetUpdateSecurityLogic(), c.stored) << c.logic;
  }
  table.SetReadSecurityLogic("_UNCHANGED(A)");
  EXPECT_EQ(table.GetReadSecurityLogic(), "_UNCHANGED(A)");
  // The update warning and error lists set as text expand them too.
  auto setText = [&](const char* property, const char* text) {
    // Goes through the property table by name, the way a text value reaches the list, since adding
    // to the list directly would not exercise the setter.
    TTableInfo::ClassProperties().Find(property)->Set(table, core::Variant(std::string(text)));
  };
  setText("UpdateSecurityErrors", "_UNCHANGED(A);y = 2;");
  ASSERT_EQ(table.UpdateSecurityErrorsSL().Count(), 2);
  EXPECT_EQ(table.UpdateSecurityErrorsSL()[0], " ((Original.A=A))");
  setText("UpdateSecurityWarnings", "_UNCHANGED(B);");
  ASSERT_EQ(table.UpdateSecurityWarningsSL().Count(), 1);
  EXPECT_EQ(table.UpdateSecurityWarningsSL()[0], " ((Original.B=B))");
  setText("ReadSecurityWarnings", "_UNCHANGED(C);");
  EXPECT_EQ(table.ReadSecurityWarningsSL()[0], "_UNCHANGED(C)");
}

}  // namespace
}  // namespace kov::schema
