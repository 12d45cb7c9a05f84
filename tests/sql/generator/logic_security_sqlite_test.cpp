// Table security logic from the schema, turned into SQL by the security
// logic language and run on SQLite: the rows a logic lets through, and none
// when the logic does not run.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "generator/sqlite_db.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"
#include "sql/database.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_table_view.h"

namespace kov::sql::testing {
namespace {

// Bookings secured by logic, each linked to a resource with a grade.
class SqliteSchemaSession : public TQ3Database {
 public:
  SqliteSchemaSession() {
    schema::TTableInfo& res = Add("RES", {"RES_ID", "RES_GRADE"});
    (void)res;
    schema::TTableInfo& bkg = Add("BKG", {"BKG_ID", "BKG_RES_ID", "BKG_KIND"});
    // The link named "Res" is what lets a logic on BKG write Res.RES_GRADE.
    bkg.GetFieldInfo("BKG_RES_ID")
        ->AddLink("RES", "RES_ID", "Res", schema::ltManyToOne, schema::dtDelete);
    bkg.SetSecurityType(schema::stLogic);
  }
  // Throws so that a test fails if the generator tries to run a query of its own.
  std::unique_ptr<Tq3Query> GetQuery() override { throw Exception("no queries here"); }
  std::unique_ptr<Tq3SQL> GetSQLObject() override { return std::make_unique<TQ3DBSQL>(this); }
  bool AddQueryToCache(std::unique_ptr<Tq3Query>&) override { return false; }
  const SqlSchemaTable* GetTableInfo(const std::string& name) override {
    schema::TTableInfo* table = structure.GetTableInfo(name);
    if (!table) return nullptr;
    // One view per table, made on first request and kept, so the pointer handed out stays valid
    // for the session's life.
    auto& view = views_[table];
    if (!view) view = std::make_unique<SchemaTableView>(*table);
    return view.get();
  }

  // Declared before views_, so it is destroyed after the views built on its tables.
  schema::TTableStructure structure;

 private:
  // The ID field name is derived as name + "_ID", so columns should contain that name.
  schema::TTableInfo& Add(const std::string& name, std::initializer_list<const char*> columns) {
    auto table = std::make_unique<schema::TTableInfo>();
    table->SetTableName(name);
    table->SetIDFieldName(name + "_ID");
    table->SetHasID(true);
    for (const char* c : columns) {
      auto field = std::make_unique<schema::TTableFieldInfo>();
      field->SetFieldName(c);
      table->AddField(std::move(field));
    }
    // Ownership moves into the structure here; from now on the table is reached through the
    // returned reference.
    schema::TTableInfo& added = structure.AddObject(name, std::move(table));
    added.SetOwningStructure(&structure);
    return added;
  }

  std::map<schema::TTableInfo*, std::unique_ptr<SchemaTableView>> views_;
};

TEST(LogicSecurityOnSqlite, RowsTheLogicLetsThrough) {
  // Registered before any statement is built, since the logic texts are turned into SQL by this
  // language.
  security::RegisterSecurityLogic();
  ScopedDataLayerSettings settings{TDataLayerSettings()};
  SqliteDb lite;
  lite.Exec(
      "create table RES(RES_ID integer, RES_GRADE integer);"
      "insert into RES values (1,1),(2,2);"
      "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_KIND text);"
      "insert into BKG values (5,1,'work'),(6,1,'private'),(7,2,'work'),(8,1,'travel');");
  struct Case {
    const char* logic;
    Rows rows;
  };
  // In the first case booking 6 drops out as private and 7 because its resource 2 has grade 2,
  // leaving 5 and 8. An empty logic restricts nothing.
  const Case cases[] = {
      {"BKG_KIND <> 'private' AND Res.RES_GRADE = 1", {{"5"}, {"8"}}},
      {"BKG_KIND IN ('work', 'travel')", {{"5"}, {"7"}, {"8"}}},
      {"", {{"5"}, {"6"}, {"7"}, {"8"}}},
      // A logic that does not parse lets no row through.
      {"BKG_KIND = = 'work'", {}},
  };
  for (const Case& c : cases) {
    // A new session for each case keeps one case's logic and table views out of the next.
    SqliteSchemaSession db;
    db.structure.GetTableInfo("BKG")->SetReadSecurityLogic(c.logic);
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("BKG", "B", true);
    sql.AddSQLField("B", "BKG_ID", "ID");
    // The rows are compared in order, so the statement has to sort them.
    sql.AddSQLSortField("B", "BKG_ID");
    sql.SetSortType(ssSort);
    // Comes after the table is added and before SQL(), so that the rendered statement carries the
    // condition.
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(lite.Query(sql.SQL()), c.rows) << c.logic << "\n" << sql.SQL();
  }
}

// Update logic with change macros: stored expanded, its "Original." values
// are the row as the database holds it, so the update condition runs.
TEST(LogicSecurityOnSqlite, UpdateLogicWithChangeMacros) {
  security::RegisterSecurityLogic();
  ScopedDataLayerSettings settings{TDataLayerSettings()};
  SqliteDb lite;
  // RES stays empty because neither logic below follows the link to it.
  lite.Exec(
      "create table RES(RES_ID integer, RES_GRADE integer);"
      "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_KIND text);"
      "insert into BKG values (5,1,'work'),(6,1,NULL),(7,2,'work');");
  struct Case {
    const char* logic;
    Rows rows;
  };
  // The kind is compared with itself, which holds for 5 and 7 but not for 6, where NULL = NULL is
  // not true in SQL. The second case also asks for resource 1, which removes 7.
  const Case cases[] = {
      {"_UNCHANGED(BKG_KIND)", {{"5"}, {"7"}}},
      {"_UNCHANGED(BKG_KIND) AND BKG_RES_ID = 1", {{"5"}}},
  };
  for (const Case& c : cases) {
    SqliteSchemaSession db;
    db.structure.GetTableInfo("BKG")->SetUpdateSecurityLogic(c.logic);
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("BKG", "B", true);
    sql.AddSQLField("B", "BKG_ID", "ID");
    sql.AddSQLSortField("B", "BKG_ID");
    sql.SetSortType(ssSort);
    // Asks for the update right, so the update logic set above applies; the read test leaves the
    // security set at its default.
    core::TSecurity update;
    update.Include(core::scUpdate);
    sql.SetSecuritySet(update);
    sql.AddSecurityToSQLObject();
    EXPECT_EQ(lite.Query(sql.SQL()), c.rows) << c.logic << "\n" << sql.SQL();
  }
}

}  // namespace
}  // namespace kov::sql::testing
