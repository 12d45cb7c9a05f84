// Field paths between their description form and their name form, through
// links and multi-value fields of a small schema.

#include <gtest/gtest.h>

#include "memory_driver.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using testing::MemoryDriver;

// The structure takes ownership of the table, so the reference returned is the one AddObject hands
// back for the stored object. Name and description are set before the move because the local
// pointer is empty afterwards.
schema::TTableInfo& AddNamedTable(schema::TTableStructure& s, const std::string& name,
                             const std::string& descr) {
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName(name);
  table->SetTableDescription(descr);
  return s.AddObject(name, std::move(table));
}

// Works like AddNamedTable, one level down: the table owns the field, and the returned reference
// lets the fixture go on to set multi-value options.
schema::TTableFieldInfo& AddField(schema::TTableInfo& t, const std::string& name,
                                  const std::string& descr) {
  auto field = std::make_unique<schema::TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldDescription(descr);
  return t.AddField(std::move(field));
}

// RES (Resources) links to DEP (Departments) through "Dept" and has the
// multi-value field RES_SKILLS (Skills held) over SKL with link table RSK.
struct FieldPathFixture : ::testing::Test {
  FieldPathFixture() {
    schema::TTableStructure& s = *db.structure;
    schema::TTableInfo& res = AddNamedTable(s, "RES", "Resources");
    AddField(res, "RES_NAME", "Name");
    AddField(res, "RES_DEP_ID", "Department");
    schema::TTableFieldInfo& skills = AddField(res, "RES_SKILLS", "Skills held");
    // The value table and the link table are both named here, so a path through RES_SKILLS can end
    // in a field of either one: SKL_DESCR from SKL or RSK_LEVEL from RSK.
    skills.SetMultivalue(true);
    skills.SetMultiValueTable("SKL");
    skills.SetMultiValueLinkTable("RSK");
    schema::TTableInfo& dep = AddNamedTable(s, "DEP", "Departments");
    AddField(dep, "DEP_ID", "Department ID");
    AddField(dep, "DEP_DESCR", "Department Name");
    schema::TTableInfo& skl = AddNamedTable(s, "SKL", "Skills");
    AddField(skl, "SKL_DESCR", "Skill Name");
    schema::TTableInfo& rsk = AddNamedTable(s, "RSK", "Resource Skills");
    AddField(rsk, "RSK_LEVEL", "Skill Level");
    s.AddTableLink("DEP", "DEP_ID", "RES", "RES_DEP_ID", "Staff", "Dept", schema::dtNoDelete);
    // Indexing follows the last table, field and link, so that both lookups cover the whole schema
    // before the session opens.
    s.IndexNames();
    s.IndexDescriptions();
    db.Open();
  }
  MemoryDriver db;
};

TEST_F(FieldPathFixture, ConvertsBothWays) {
  // Each pair is checked in both directions, so the description must come back exactly as written
  // here, with brackets around the parts that contain a space. In the second pair Resources
  // becomes RES, the link name Dept stays as it is, and [Department Name] is looked up in DEP and
  // becomes DEP_DESCR.
  const std::pair<const char*, const char*> cases[] = {
      {"Resources.Name", "RES.RES_NAME"},
      {"Resources.Dept.[Department Name]", "RES.Dept.DEP_DESCR"},
      {"Resources.[Skills held].[Skill Name]", "RES.RES_SKILLS.SKL_DESCR"},
      {"Resources.[Skills held].[Skill Level]", "RES.RES_SKILLS.RSK_LEVEL"},
      {"Resources", "RES"},
      {"Resources.[Skills held]", "RES.RES_SKILLS"},
  };
  for (const auto& [description, name] : cases) {
    SCOPED_TRACE(description);
    EXPECT_EQ(db.DescriptionFieldPathToNameFieldPath(description), name);
    EXPECT_EQ(db.NameFieldPathToDescriptionFieldPath(name), description);
  }
}

TEST_F(FieldPathFixture, UnresolvedPartsStayAsWritten) {
  // A plain field in the middle leaves no table for the last part.
  EXPECT_EQ(db.DescriptionFieldPathToNameFieldPath("Resources.Name.Whatever"),
            "RES.RES_NAME.Whatever");
  // The table part is still converted when the field after it is unknown.
  EXPECT_EQ(db.DescriptionFieldPathToNameFieldPath("Resources.Nothing"), "RES.Nothing");
  EXPECT_EQ(db.DescriptionFieldPathToNameFieldPath(""), "");
}

// The first part has to name a table; unlike a later part that is not found, it raises an error in
// either direction.
TEST_F(FieldPathFixture, AnUnknownTableIsRefused) {
  EXPECT_EQ(ErrorOf([&] { db.DescriptionFieldPathToNameFieldPath("Nobody.Name"); }),
            "Table Nobody not found");
  EXPECT_EQ(ErrorOf([&] { db.NameFieldPathToDescriptionFieldPath("XYZ.RES_NAME"); }),
            "Table XYZ not found");
}

}  // namespace
}  // namespace kov::database
