/*
 * Checks that values set through published properties reach the members of inherited sets and
 * tables, and that a table keeps the sets it is given in order. SetText looks a property up by
 * name and passes the text through its setter, after which the tests read the typed members or the
 * property itself. The last test needs its table tied to a structure before the on-commit trigger
 * is set, since the trigger is registered there, and ends by writing the table to an INI file.
 */
#include "schema/tables/inherited_sets.h"

#include <gtest/gtest.h>

#include "core/ini/mem_ini.h"
#include "core/objects/property_table.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {
namespace {

void SetText(core::TPublishedObject& o, const std::string& name, const std::string& value) {
  const core::TPropertyInfo* info = o.PublishedProperties().Find(name);
  // A failure here leaves only this helper, before info is dereferenced; the calling test carries
  // on.
  ASSERT_NE(info, nullptr) << name;
  info->Set(o, core::Variant(value));
}

TEST(InheritedSets, PublishedProperties) {
  TInheritedFFSet ff;
  // Property names are found whatever their case: "table" sets Table.
  SetText(ff, "table", "JOB");
  SetText(ff, "AliasPrefix", "J");
  SetText(ff, "NamePrefix", "Job");
  ff.PublishedProperties().Find("PrefixOnlyOnConflict")->Set(ff, core::Variant(true));
  EXPECT_EQ(ff.Table + ff.Alias + ff.NamePrefix, "JOBJJob");
  EXPECT_TRUE(ff.PrefixOnlyOnConflict);
  EXPECT_EQ(ff.PublishedProperties().Find("Alias")->Get(ff).AsString(), "J");

  TInheritedSkillSet ss;
  for (const char* name : {"Table", "Alias", "BaseSet", "SetAlias"}) SetText(ss, name, name);
  EXPECT_EQ(ss.Table + ss.Alias + ss.BaseSet + ss.SetAlias, "TableAliasBaseSetSetAlias");
}

TEST(InheritedSets, TablesOwnTheirSetsInOrder) {
  TTableInfo table;
  for (const char* source : {"A", "B"}) {
    auto set = std::make_unique<TInheritedFFSet>();
    set->Table = source;
    table.AddInheritedFFs(std::move(set));
  }
  table.AddInheritedSS(std::make_unique<TInheritedSkillSet>());
  ASSERT_EQ(table.inheritedFFSetList().size(), 2u);
  EXPECT_EQ(table.inheritedFFSetList()[1]->Table, "B");
  EXPECT_EQ(table.InheritedSkillSetList().size(), 1u);
}

// The table's published properties: the "more" triggers append, the warning
// lists take their ";" text, and the write-only on-commit trigger registers
// with the structure but is left out of the INI form.
TEST(TablePublishedProperties, SettersAndTheIniForm) {
  TTableStructure structure;
  TTableInfo& table = structure.AddObject("RES", std::make_unique<TTableInfo>());
  table.SetTableName("RES");
  table.SetOwningStructure(&structure);
  SetText(table, "UpdateTrigger", "a");
  SetText(table, "MoreAfterUpdateTrigger", "b");
  SetText(table, "DeleteSecurityErrors", "X=1;Y=2;");
  SetText(table, "addoncommittrigger", "commit RES");
  EXPECT_EQ(table.UpdateTrigger(), "ab");
  // The closing ";" ends the second entry and does not start an empty third one.
  EXPECT_EQ(table.DeleteSecurityErrorsSL().Count(), 2);
  EXPECT_EQ(table.PublishedProperties().Find("DeleteSecurityErrors")->Get(table).AsString(),
            "X=1;Y=2;");
  ASSERT_EQ(structure.OnCommitTriggersCount(), 1);
  EXPECT_EQ(structure.GetOnCommitTrigger(0).Trigger, "commit RES");

  core::TMemIniFile ini("");
  table.WriteToIni("T", ini);
  EXPECT_EQ(ini.ReadString("T", "UpdateTrigger", "?"), "ab");
  // The default comes back only when the key was not written.
  EXPECT_EQ(ini.ReadString("T", "AddOnCommitTrigger", "absent"), "absent");
}

}  // namespace
}  // namespace kov::schema
