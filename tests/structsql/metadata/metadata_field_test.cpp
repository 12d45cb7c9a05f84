// The naming rules of query fields and tables and the engine's exception
// texts, which need no schema.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_table.h"

namespace kov::structsql {
namespace {

TEST(MetadataFieldTest, EmptyIdsFollowTheNameUntilFixedByAWrite) {
  // The arguments are table, table alias, field name, id and alias. With all of them empty, the
  // getters fall back on whatever name is set at the time they are called.
  TMetadataField field("", "", "", "", "");
  field.SetFieldName("RES_DESCR");
  field.SetTable("RES");
  EXPECT_EQ(field.GetID(), "RES_DESCR");
  EXPECT_EQ(field.GetAlias(), "RES_DESCR");
  EXPECT_EQ(field.GetTableAlias(), "RES");

  // Writing an empty value fixes the name current at that moment.
  field.SetID("");
  field.SetFieldName("RES_NAME");
  // The id was written while the name was RES_DESCR and keeps it. The alias was never written, so
  // it follows the new name.
  EXPECT_EQ(field.GetID(), "RES_DESCR");
  EXPECT_EQ(field.GetAlias(), "RES_NAME");

  // A field constructed with a name has its empty id and alias fixed at once: renaming it to
  // BKG_END leaves both at BKG_START.
  TMetadataField made("BKG", "", "BKG_START", "", "");
  made.SetFieldName("BKG_END");
  EXPECT_EQ(made.GetID(), "BKG_START");
  EXPECT_EQ(made.GetAlias(), "BKG_START");
  EXPECT_EQ(made.GetTableAlias(), "BKG");
}

TEST(MetadataFieldTest, ACopyLeavesTheSchemaEntryAndMultivalueTableBehind) {
  TMetadataTable values("BKG");
  // Every value differs from an empty or zero default, so one lost by the copy would show in the
  // checks below.
  TMetadataField field("BKG", "B", "BKG_RES_ID", "r", "Res", 1, 2, true, "RES", true);
  field.SetMultivalueTable(&values);
  TMetadataField copy(field);
  EXPECT_EQ(copy.MultivalueTable(), nullptr);
  EXPECT_EQ(copy.GetTableAlias(), "B");
  EXPECT_EQ(copy.GetID(), "r");
  EXPECT_EQ(copy.GetAlias(), "Res");
  EXPECT_EQ(copy.StartDate(), 1);
  EXPECT_EQ(copy.EndDate(), 2);
  EXPECT_TRUE(copy.IsDetailField());
  EXPECT_EQ(copy.MasterTableName(), "RES");
  EXPECT_TRUE(copy.HideFromOutput());
  // The copy agrees in the values checked above, yet losing the multi-value table is enough to
  // make the two unequal.
  EXPECT_FALSE(copy.Equals(&field));  // one of them has a multi-value table
}

TEST(MetadataTableTest, AChildJoinsItsParentAtOnceAndPathsCompareByTables) {
  TMetadataTable root("RES");
  // A path is a parent path plus a table; null as the parent path makes this table the root.
  TPath toRoot(nullptr, &root);
  // The constructor itself enters the child in the last table of the path, with no metadata object
  // involved.
  TMetadataTable child("BKG", &toRoot);
  EXPECT_EQ(root.GetChildTablesCount(), 1);
  EXPECT_EQ(child.ParentTable(), &root);
  EXPECT_EQ(child.GetAlias(), "BKG");
  child.SetAlias("");
  EXPECT_EQ(child.GetAlias(), "BKG");

  // A second tree is built step by step beside the first, to show that equality depends on content
  // and not on identity.
  TMetadataTable twin("RES");
  TPath toTwin(nullptr, &twin);
  EXPECT_FALSE(toRoot.Equals(&toTwin));  // root has a child, twin none
  TMetadataTable twinChild("BKG", &toTwin);
  EXPECT_TRUE(toRoot.Equals(&toTwin));
  EXPECT_TRUE(root.Equals(&twin));
  // A change in a child makes the roots unequal, so the comparison goes down the tree. Both
  // children had the same join type until here.
  twinChild.SetJoinType(jtLeftOuter);
  EXPECT_FALSE(root.Equals(&twin));
  // An empty path differs from one that holds a table and equals another empty one.
  EXPECT_FALSE(TPath().Equals(&toRoot));
  const TPath empty;
  EXPECT_TRUE(TPath().Equals(&empty));
}

TEST(EngineExceptionsTest, ClassesWithTheirOwnTextBuildIt) {
  // The errors are named objects because the table below keeps their addresses.
  const InvalidSQLQueryTypeException type("abc", "integer");
  const InvalidSQLQueryParamentersMacroException macro("_NULLVAL");
  const InvalidSQLQueryFieldAlreadyAddedException twice("f1");
  const InvalidSQLQueryMissingIdField missing("BKG", "t2");
  const std::pair<const Exception*, const char*> cases[] = {
      {&type, "abc is an invalid value for type integer"},
      {&macro, "Invalid number of parameters for _NULLVAL macro"},
      {&twice, "Field with alias: f1 has been added twice to query"},
      {&missing, "Missing _ID field for table: BKG with alias: t2 from query."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error->Message(), text);
    // Handlers catch the family's base class, so each of these must derive from it as well as
    // carry the right text.
    EXPECT_NE(dynamic_cast<const InvalidSQLQueryException*>(error), nullptr) << text;
  }
  // Three classes stand beside the query family.
  const StructuredSQLEntityPersistException persist("x");
  const StructuredSQLEntityDeleteNotPermittedException refused("y");
  // The casts give both elements the same pointer type, which a braced list in a range loop needs.
  for (const Exception* error : {static_cast<const Exception*>(&persist),
                                 static_cast<const Exception*>(&refused)}) {
    EXPECT_EQ(dynamic_cast<const InvalidSQLQueryException*>(error), nullptr);
  }
}

}  // namespace
}  // namespace kov::structsql

namespace kov::structsql {
namespace {

TEST(MetadataTableTest, ATableThatGoesLeavesItsParentsChildren) {
  TMetadataTable root("RES");
  TPath toRoot(nullptr, &root);
  {
    // Attached by its constructor and detached by its destructor when the block ends; otherwise
    // root would keep a pointer to a dead table.
    TMetadataTable refused("BKG", &toRoot);
    EXPECT_EQ(root.GetChildTablesCount(), 1);
  }
  EXPECT_EQ(root.GetChildTablesCount(), 0);
  // An index past the end gives null rather than failing.
  EXPECT_EQ(root.GetChildTable(0), nullptr);

  // A parent that goes first leaves its child without a parent.
  auto parent = std::make_unique<TMetadataTable>("BKG", &toRoot);
  // The path runs from root through parent, so child hangs below parent and not directly below
  // root.
  const TPath toParent(&toRoot, parent.get());
  TMetadataTable child("RES", &toParent);
  // The destructor works in both directions: it clears the child's parent pointer and removes
  // parent from root. The child is not moved up to root, whose count drops to zero.
  parent.reset();
  EXPECT_EQ(child.ParentTable(), nullptr);
  EXPECT_EQ(root.GetChildTablesCount(), 0);
}

}  // namespace
}  // namespace kov::structsql
