// The generator reading the schema model through its table view.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "schema/fields/field_link.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "settings_guard.h"
#include "sql/generator/schema_table_view.h"

namespace kov::sql::testing {
namespace {

// A session whose tables are views of schema tables.
class ViewSession : public MemSession {
 public:
  // Names are looked up in upper case, so the keys of views have to be upper case too. An unknown
  // name gives null, and a view that is found stays owned by the map.
  const SqlSchemaTable* GetTableInfo(const std::string& name) override {
    const auto it = views.find(UpperText(name));
    return it == views.end() ? nullptr : it->second.get();
  }
  std::map<std::string, std::unique_ptr<SchemaTableView>> views;
};

class SchemaTables : public ::testing::Test {
 protected:
  // Builds the table completely and makes its view last. Margin refers to Cost by name, so one
  // calculated field has to be expanded inside another.
  SchemaTables() {
    res_.SetTableName("RES");
    res_.SetIDFieldName("RES_ID");
    res_.SetHasID(true);
    res_.SetOrderBy("BaseAlias.RES_ID");
    Column("RES_ID");
    Column("RES_RATE");
    Column("RES_DEP_ID")
        .AddLink("DEP", "DEP_ID", "Department", schema::ltManyToOne, schema::dtNoDelete);
    Calc("Cost", "RES_RATE * 2").SetFieldType(core::ftFloat);
    Calc("Margin", "Cost - RES_RATE");
    res_.AddAttributeSet("SKILLS", 8);
    db.views["RES"] = std::make_unique<SchemaTableView>(res_);
  }
  // The table takes ownership of the field, and the reference returned lets the caller go on to
  // add a link.
  schema::TTableFieldInfo& Column(const std::string& name) {
    auto field = std::make_unique<schema::TTableFieldInfo>();
    field->SetFieldName(name);
    return res_.AddField(std::move(field));
  }
  schema::TTableFunctionFieldInfo& Calc(const std::string& name, const std::string& calc) {
    auto fn = std::make_unique<schema::TTableFunctionFieldInfo>();
    fn->SetFieldName(name);
    fn->SetCalc(calc);
    return res_.AddFunctionField(std::move(fn));
  }

  // The table is declared before the session so that it outlives the view built over it.
  schema::TTableInfo res_;
  ViewSession db;
};

TEST_F(SchemaTables, ViewCarriesFieldsLinksAndSets) {
  const SqlSchemaTable& view = *db.GetTableInfo("res");
  EXPECT_EQ(view.TableName(), "RES");
  EXPECT_EQ(view.IDFieldName(), "RES_ID");
  // The three columns are counted; Cost and Margin are reached through GetFunctionFieldInfo
  // instead.
  ASSERT_EQ(view.FieldCount(), 3);
  const SqlSchemaField* dep = view.FindField("res_dep_id");
  ASSERT_NE(dep, nullptr);
  ASSERT_EQ(dep->Links.size(), 1u);
  EXPECT_EQ(dep->Links[0].TableCode, "DEP");
  EXPECT_EQ(dep->Links[0].LinkName, "Department");
  EXPECT_EQ(dep->Links[0].FieldName, "DEP_ID");
  EXPECT_EQ(view.GetAttributeSetID("SKILLS"), 8);
  const SqlCalcField* cost = view.GetFunctionFieldInfo("cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost->FieldType, core::ftFloat);
  // Both spellings have to lead to the same object, not to equal copies.
  EXPECT_EQ(view.GetFunctionFieldInfo("Cost"), cost);
}

TEST_F(SchemaTables, StatementOverTheSchemaModel) {
  TDataLayerSettings s;
  s.EliminateCases = false;
  ScopedDataLayerSettings settings(s);
  TQ3DBSQL gen(&db);
  gen.AddSQLTable("RES", "R", true);
  gen.AddSQLField("R", "RES_RATE", "RES_RATE");
  // The prefix Q3Calcfn_ asks for a calculated field. Margin is written out as its formula, with
  // Cost replaced by (R.RES_RATE * 2) and the columns qualified by the alias R.
  gen.AddSQLField("R", "Q3Calcfn_Margin", "Margin");
  // The required record adds R.RES_ID > 0, and BaseAlias in the table's order becomes R.
  EXPECT_EQ(gen.SQL(),
            "Select R.RES_RATE,  /*  Margin  */ ( /*  Cost  */ (R.RES_RATE * 2) - R.RES_RATE) as "
            "\"Margin\"  from RES R  where R.RES_ID > 0 Order by R.RES_ID");
}

}  // namespace
}  // namespace kov::sql::testing
