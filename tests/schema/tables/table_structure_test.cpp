/*
 * Checks how a table structure finds its tables and columns, links them, compares them with their
 * log tables and renames them from an ini file. Most tests build a small structure through
 * AddTable, which hands each table to the structure and returns a reference for later checks.
 * Lookups go from the structure to a table and from there to a column, ignoring case, and answer
 * null when nothing fits. The indexes are built on request after the tables are in place, and must
 * give the same first match as a scan.
 */
#include <gtest/gtest.h>

#include "core/ini/mem_ini.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {
namespace {

// The line under which the structure keeps a table is separate from the table's own name, so a
// test can have line DBO.RES for a table named DBORES. Columns all start as integers of size 4,
// which makes a table and its log agree until a test changes one of them.
TTableInfo& AddTable(TTableStructure& structure, const std::string& line,
                     const std::string& name, const std::string& description,
                     std::initializer_list<const char*> columns = {}) {
  auto table = std::make_unique<TTableInfo>();
  table->SetTableName(name);
  table->SetTableDescription(description);
  table->SetOwningStructure(&structure);
  for (const char* column : columns) {
    auto field = std::make_unique<TTableFieldInfo>();
    field->SetFieldName(column);
    field->SetFieldType(core::ftInteger);
    field->SetSize(4);
    table->AddField(std::move(field));
  }
  return structure.AddObject(line, std::move(table));
}

// A name may also match the part of a line after the owner's dot: RES finds DBO.RES, although XRES
// and RES.RES were added earlier. With true as the second argument the description is searched as
// well.
TEST(TableStructure, LookupByNameCodeOrOwnerQualifiedLine) {
  TTableStructure structure;
  TTableInfo& xres = AddTable(structure, "XRES", "XRES", "Extra");
  TTableInfo& resres = AddTable(structure, "RES.RES", "RESRES", "Pairs");
  TTableInfo& res = AddTable(structure, "DBO.RES", "DBORES", "Resources");
  EXPECT_EQ(structure.GetTableInfo(""), nullptr);
  EXPECT_EQ(structure.GetTableInfo("RES"), &res);
  EXPECT_EQ(structure.GetTableInfo("res"), &res);
  EXPECT_EQ(structure.GetTableInfo("xres"), &xres);
  EXPECT_EQ(structure.GetTableInfo("resources", true), &res);
  EXPECT_EQ(structure.GetTableInfo("Pairs", true), &resres);
  // All three lines end in ES, but none has a dot right before it, so a bare ending is not enough.
  EXPECT_EQ(structure.GetTableInfo("ES"), nullptr);

  // Only RES.RES and XRES: the first occurrence of RES in RES.RES does not
  // end the line, XRES has no "." before it.
  TTableStructure without;
  AddTable(without, "XRES", "XRES", "");
  AddTable(without, "RES.RES", "RESRES", "");
  EXPECT_EQ(without.GetTableInfo("RES"), nullptr);
}

// Both descriptions are the same apart from case, so an index that let the later table overwrite
// the earlier one would answer B.
TEST(TableStructure, IndexesAnswerTheFirstOfTwo) {
  TTableStructure structure;
  TTableInfo& first = AddTable(structure, "A", "A", "Same");
  AddTable(structure, "B", "B", "same");
  structure.IndexNames();
  structure.IndexDescriptions();
  EXPECT_EQ(structure.GetTableInfo("a"), &first);
  EXPECT_EQ(structure.GetTableInfo("SAME", true), &first);
  // A failed name lookup falls back to the description index.
  EXPECT_EQ(structure.GetTableInfo("same"), &first);
  EXPECT_EQ(structure.GetTableInfo("none"), nullptr);
}

// The text is split at the dot into table and column, and function columns are found as well as
// stored ones. A column name without a table, or with an unknown table, gives null.
TEST(TableStructure, FieldLookupByTableDotField) {
  TTableStructure structure;
  TTableInfo& res = AddTable(structure, "RES", "RES", "", {"RES_DESCR"});
  auto calc = std::make_unique<TTableFunctionFieldInfo>();
  calc->SetFieldName("RES_CALC");
  res.AddFunctionField(std::move(calc));
  EXPECT_EQ(structure.GetFieldInfo("RES.RES_DESCR"), structure.GetFieldInfo("RES", "RES_DESCR"));
  EXPECT_NE(structure.GetFieldInfo("RES.RES_DESCR"), nullptr);
  EXPECT_NE(structure.GetFieldInfo("res.res_calc"), nullptr);
  EXPECT_EQ(structure.GetFieldInfo("RES_DESCR"), nullptr);
  EXPECT_EQ(structure.GetFieldInfo("NONE.RES_DESCR"), nullptr);
}

// Macro names ignore case, so the second SetMacro hits the same macro and is dropped: the format
// stays A.
TEST(TableStructure, MacrosKeepTheFirstDefinition) {
  TTableStructure structure;
  structure.SetMacro("fitness", "A");
  structure.SetMacro("FITNESS", "B");
  std::string format = "x";
  EXPECT_TRUE(structure.GetMacroFormat("Fitness", format));
  EXPECT_EQ(format, "A");
  EXPECT_FALSE(structure.GetMacroFormat("other", format));
  // A failed lookup empties the output, which still held A from the call before, so a caller
  // cannot carry on with an old format.
  EXPECT_EQ(format, "");
  structure.ClearMacros();
  EXPECT_FALSE(structure.GetMacroFormat("fitness", format));
}

TEST(TableStructure, TableLinksBothWaysAndToTheAuditTable) {
  TTableStructure structure;
  TTableInfo& res = AddTable(structure, "RES", "RES", "", {"RES_ID"});
  TTableInfo& bkg = AddTable(structure, "BKG", "BKG", "", {"BKG_RES_ID"});
  TTableInfo& log = AddTable(structure, "BKG_LOG", "BKG_LOG", "", {"BKG_RES_ID"});
  bkg.SetHasAudit(true);
  // One call makes both ends: one-to-many on RES_ID and many-to-one on BKG_RES_ID. The deletion
  // type passed in goes to the master end, while the detail end gets dtDelete. As BKG is audited,
  // BKG_LOG also gets a link on its column of the same name, with dtNoDelete, but the master gains
  // no second link for it.
  structure.AddTableLink("RES", "RES_ID", "BKG", "BKG_RES_ID", "Bookings", "Resource", dtNoDelete);
  ASSERT_EQ(res.Field(0)->LinkCount(), 1);
  EXPECT_EQ(res.Field(0)->Link(0).GetLinkType(), ltOneToMany);
  EXPECT_EQ(res.Field(0)->Link(0).LinkTable(), "BKG");
  EXPECT_EQ(res.Field(0)->Link(0).DeletionType(), dtNoDelete);
  ASSERT_EQ(bkg.Field(0)->LinkCount(), 1);
  EXPECT_EQ(bkg.Field(0)->Link(0).GetLinkType(), ltManyToOne);
  EXPECT_EQ(bkg.Field(0)->Link(0).DeletionType(), dtDelete);
  ASSERT_EQ(log.Field(0)->LinkCount(), 1);
  EXPECT_EQ(log.Field(0)->Link(0).DeletionType(), dtNoDelete);

  // A master column that does not exist adds no link anywhere.
  structure.AddTableLink("RES", "NONE", "BKG", "BKG_RES_ID", "x", "y", dtDelete);
  EXPECT_EQ(bkg.Field(0)->LinkCount(), 1);
}

// A missing log table is not an error when linking: the detail column gets its one ordinary link
// and the log step is passed over.
TEST(TableStructure, AuditedTableWithoutItsLogTableGetsNoLogLink) {
  TTableStructure structure;
  AddTable(structure, "RES", "RES", "", {"RES_ID"});
  TTableInfo& bkg = AddTable(structure, "BKG", "BKG", "", {"BKG_RES_ID"});
  bkg.SetHasAudit(true);
  structure.AddTableLink("RES", "RES_ID", "BKG", "BKG_RES_ID", "a", "b", dtDelete);
  EXPECT_EQ(bkg.Field(0)->LinkCount(), 1);
}

// BKG_ID and BKG_CHANGE_COUNT are not in the log table either, yet they give no error, so those
// two are exempt. BKG_A agrees on both sides and gives none.
TEST(TableStructure, CheckLogTablesMatch) {
  TTableStructure structure;
  TTableInfo& bkg = AddTable(structure, "BKG", "BKG", "",
                             {"BKG_ID", "BKG_CHANGE_COUNT", "BKG_A", "BKG_B", "BKG_C", "BKG_D"});
  bkg.SetHasAudit(true);
  TTableInfo& log = AddTable(structure, "BKG_LOG", "BKG_LOG", "", {"BKG_A", "BKG_B", "BKG_C"});
  // Index 1 in the log is BKG_B, now a float against an integer in BKG.
  log.Field(1)->SetFieldType(core::ftFloat);
  // Index 4 in BKG is BKG_C, now 8 against the log's 4, so a logged value might not fit.
  bkg.Field(4)->SetSize(8);
  TTableInfo& res = AddTable(structure, "RES", "RES", "", {"RES_A"});
  res.SetHasAudit(true);

  core::TStringList errors;
  structure.CheckLogTablesMatch(errors, false);
  ASSERT_EQ(errors.Count(), 4);
  EXPECT_EQ(errors[0], "Field BKG_B in table BKG does not match datatypes with the log field");
  EXPECT_EQ(errors[1], "Field BKG_C in table BKG is larger than the log field");
  EXPECT_EQ(errors[2], "No Log for field BKG_D against table BKG");
  EXPECT_EQ(errors[3], "Couldn't find matching log table for table RES");
  EXPECT_TRUE(bkg.HasAudit());
  EXPECT_TRUE(res.HasAudit());

  errors.Clear();
  // The errors are the same four, but with true each table that has one also loses its audit flag.
  // The first run, with false, left the flags alone.
  structure.CheckLogTablesMatch(errors, true);
  EXPECT_EQ(errors.Count(), 4);
  EXPECT_FALSE(bkg.HasAudit());
  EXPECT_FALSE(res.HasAudit());
}

// The section is the table's name, the key TableName replaces the table's description, and a key
// named after a column replaces that column's. RES_B has no key and keeps the description it had.
TEST(TableStructure, ModifyAliasesFromAnIniFile) {
  TTableStructure structure;
  TTableInfo& res = AddTable(structure, "RES", "RES", "Resources", {"RES_A", "RES_B"});
  res.Field(1)->SetFieldDescription("B");
  core::TMemIniFile ini("");
  ini.WriteString("RES", "TableName", "People");
  ini.WriteString("RES", "RES_A", "First");
  structure.ModifyAliases(ini);
  EXPECT_EQ(res.TableDescription(), "People");
  EXPECT_EQ(res.Field(0)->GetFieldDescription(), "First");
  EXPECT_EQ(res.Field(1)->GetFieldDescription(), "B");
}

TEST(TableStructure, LifetimeCountsAndStructureIndex) {
  // Other structures may already be alive in the process, so the test compares with this count and
  // not with zero.
  const int32_t before = StructuresAlive();
  {
    auto structure = std::make_shared<TTableStructure>();
    auto holder = structure;
    // Two shared pointers hold one structure, so the count rises by one and not by two.
    EXPECT_EQ(StructuresAlive(), before + 1);
    TTableInfo& table = AddTable(*structure, "A", "A", "");
    EXPECT_EQ(table.getStructureIndex(), 0);
    TTableStructure second;
    // A structure made later gets a higher base revision, so the two can be told apart.
    EXPECT_GT(second.BaseRevision(), structure->BaseRevision());
  }
  EXPECT_EQ(StructuresAlive(), before);
}

// In an empty structure 0 is already past the end; both it and a negative index give null instead
// of throwing.
TEST(TableStructure, TableIndexOutsideTheListIsNull) {
  TTableStructure structure;
  EXPECT_EQ(structure.GetTable(0), nullptr);
  EXPECT_EQ(structure.GetTable(-1), nullptr);
}

}  // namespace
}  // namespace kov::schema
