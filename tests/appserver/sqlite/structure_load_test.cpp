// The base session's whole schema load over a real SQLite file: Open builds
// the schema from the tables, the scripts and the metadata tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/string_list.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using test_support::ErrorOf;
using test_support::TempFolder;

// Puts data-layer settings in force for one test.
class ScopedSettings {
 public:
  explicit ScopedSettings(const sql::TDataLayerSettings& s) : saved_(sql::DataLayerSettings()) {
    sql::SetDataLayerSettings(s);
  }
  ~ScopedSettings() { sql::SetDataLayerSettings(saved_); }

 private:
  sql::TDataLayerSettings saved_;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class StructureLoad : public ::testing::Test {
 protected:
  StructureLoad() {
    RegisterSqliteDriver();
    settings.CalcFieldsFile = folder / "CalcFields.Txt";
    settings.StringOverridesFile = folder / "ReplacementStrings.Txt";
  }

  void Exec(const std::vector<std::string>& statements) {
    std::unique_ptr<database::TQ3Database> setup = database::GenericCreateDatabase("SQLITE");
    setup->SetDatabaseName(file);
    setup->SetConnected(true);
    for (const std::string& s : statements) setup->Execute(s);
  }
  void Script(const std::string& name, const std::vector<std::string>& lines) {
    TempFolder::Write(folder / name, Lines(lines));
  }

  database::TQ3Database& Open() {
    scoped = std::make_unique<ScopedSettings>(settings);
    session = database::GenericCreateDatabase("SQLITE");
    session->SetDatabaseName(file);
    session->fOnGetUserID = [] { return 1; };
    session->fOnGetResID = [] { return 1; };
    // The user's security is laid on elsewhere; here the schema stays as
    // loaded.
    session->fOnModifyStructure = [](database::TQ3Database&) {};
    session->fOnModifyFunctionalAccess = [](database::TQ3Database&) {};
    session->Open();
    return *session;
  }
  schema::TTableStructure& Schema() { return *session->DatabaseStructure(); }
  schema::TTableInfo& Table(const std::string& name) {
    schema::TTableInfo* table = Schema().GetTableInfo(name);
    if (!table) throw Exception("no table " + name);
    return *table;
  }

  TempFolder folder{"structure_load"};
  std::string file = folder / "kovani.db";
  sql::TDataLayerSettings settings;
  std::unique_ptr<ScopedSettings> scoped;
  std::unique_ptr<database::TQ3Database> session;
};

TEST_F(StructureLoad, OpenBuildsTheSchemaFromTheDatabase) {
  Exec({"CREATE TABLE CDE (CDE_CAT VARCHAR(10), CDE_CODE VARCHAR(10), CDE_VAL VARCHAR(40))",
        "CREATE TABLE RES (RES_ID INTEGER, RES_DESCR VARCHAR(40), RES_CHANGE_COUNT INTEGER)",
        "CREATE TABLE BKG (BKG_ID INTEGER, BKG_RES_ID INTEGER, BKG_HOURS DOUBLE)"});
  Open();
  EXPECT_EQ(Schema().Count(), 3);
  EXPECT_TRUE(Table("RES").HasID());
  EXPECT_NE(Table("RES").GetFieldInfo("RES_DESCR"), nullptr);
}

}  // namespace
}  // namespace kov::appserver
