// The two readers of value and link security agree: the rows whose rights
// the record layer grants are the rows the generator's secured statement
// selects on SQLite, for every kind of rule (stored values, formulas,
// repeated values, defaults with and without a right, unrestricted
// defaults, linked rows' rules, a link to a row that is not there and an
// empty link), both ways of combining them and every right asked.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "generator/generator_fixture.h"
#include "generator/row_security_support.h"
#include "generator/sqlite_db.h"
#include "records/record_test_support.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_block.h"
#include "schema/record_settings.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_structure.h"
#include "settings_guard.h"
#include "sql/generator/schema_table_view.h"

namespace kov::sql::testing {
namespace {

using core::TSecurity;
using KeptTable = schema::test::TRowsKeptTable;

// Both IDs lie within the row IDs 1 to 15, so rules on RES_ID with %USRID and %RESID each match a
// real row: 7 and 2.
constexpr int32_t kUser = 7;
constexpr int32_t kResource = 2;

// A session whose tables are views of the schema tables.
class MemSchemaSession : public MemSession {
 public:
  // Keys are upper case, as the name is converted before the lookup. Generator fills the map.
  const SqlSchemaTable* GetTableInfo(const std::string& name) override {
    const auto it = views.find(UpperText(name));
    return it == views.end() ? nullptr : it->second.get();
  }
  std::map<std::string, std::unique_ptr<SchemaTableView>> views;
};

// One value rule: a stored integer or a formula ("%RESID", "%USRID").
struct Rule {
  // An empty formula makes the rule a stored value; otherwise value is ignored.
  std::string formula;
  int32_t value = 0;
  TSecurity rights;
};

// Resources secured by their grade, their own ID, and the level of their
// department (a link with security); the rows cover each value, the
// departments that exist, one that does not, and no department.
class SecurityWorld {
 public:
  // Writes the same rows twice, once as records of the schema tables and once into SQLite. A
  // change to one side has to be made on the other, or the two readers would be judging different
  // data.
  SecurityWorld() {
    // Formulas are the user's values read as the rows are judged.
    schema::TRecordLayerSettings shared = savedRecordSettings_;
    // This changes settings of the whole process, and the destructor puts the former ones back.
    shared.SharedStructure = true;
    schema::SetRecordLayerSettings(shared);
    KeptTable& res = Table("RES");
    schema::test::AddStoredColumn(res, "RES_GRADE", core::ftInteger, 4);
    schema::test::AddStoredColumn(res, "RES_DEP_ID", core::ftInteger, 4);
    schema::TTableFieldInfo& dep = *res.GetFieldInfo("RES_DEP_ID");
    dep.AddLink("DEP", "DEP_ID", "Department", schema::ltManyToOne, schema::dtNoDelete);
    dep.SetHasLinkSecurity(true);
    res.AddSecurityDependency("DEP");
    KeptTable& deps = Table("DEP");
    schema::test::AddStoredColumn(deps, "DEP_LEVEL", core::ftInteger, 4);
    // Each department's level equals its ID, here and in the SQLite insert below.
    Put(deps, 1, {{"DEP_LEVEL", 1}});
    Put(deps, 2, {{"DEP_LEVEL", 2}});
    Put(deps, 3, {{"DEP_LEVEL", 3}});
    lite.Exec(
        "create table DEP(DEP_ID integer, DEP_LEVEL integer);"
        "insert into DEP values (1,1),(2,2),(3,3);"
        "create table RES(RES_ID integer, RES_GRADE integer, RES_DEP_ID integer);");
    // Three grades with five departments each give the IDs 1 to 15 in loop order. Row 2 has grade
    // 1 and department 2, and row 7 has grade 2 and department 2.
    int32_t id = 0;
    for (int32_t grade : {1, 2, 3}) {
      // Departments that exist, one that does not, and none.
      for (int32_t department : {1, 2, 3, 99, 0}) {
        std::map<std::string, int32_t> values{{"RES_GRADE", grade}};
        // Department 0 means an empty link: the record's field is left unwritten and SQLite gets
        // NULL. Department 99 is written on both sides although DEP has no such row.
        if (department != 0) values["RES_DEP_ID"] = department;
        Put(res, ++id, values);
        lite.Exec("insert into RES values (" + std::to_string(id) + "," + std::to_string(grade) +
                  "," + (department != 0 ? std::to_string(department) : "NULL") + ")");
      }
    }
    db.userID = kUser;
    db.resID = kResource;
  }

  // The ID column is added first and so becomes field 0, which Put relies on. The structure owns
  // the table afterwards.
  KeptTable& Table(const std::string& name) {
    auto owned = std::make_unique<KeptTable>();
    owned->SetTableName(name);
    owned->SetIDFieldName(name + "_ID");
    owned->SetHasID(true);
    schema::test::AddStoredColumn(*owned, name + "_ID", core::ftInteger, 4);
    auto& table = static_cast<KeptTable&>(structure.AddObject(name, std::move(owned)));
    table.SetOwningStructure(&structure);
    return table;
  }

  void Put(KeptTable& table, int32_t id, const std::map<std::string, int32_t>& values) {
    // The first row fixes the table's layout: links are indexed and the row store is opened once,
    // so columns and links have to be in place before it.
    if (!table.rows) {
      table.IndexLinks();
      table.rows = std::make_unique<schema::test::TFakeServerTable>(table);
      table.rows->Open();
      table.rows->SetConnectionIDs(kUser, kResource, kResource);
    }
    schema::TRecordBlock block = schema::NewRecordBlock(table.FieldCount());
    schema::WriteFieldData(block, schema::BlockFieldOf(*table.Field(0)), &id, -1);
    for (const auto& [name, value] : values)
      schema::WriteFieldData(block, schema::BlockFieldOf(*table.GetFieldInfo(name)), &value, -1);
    // A cached copy of this ID is dropped before the stored row is replaced, so that a later read
    // sees the new values.
    table.rows->CacheInvalidateID(id);
    table.rows->ServerRows[id] = {block, 1};
  }

  // Turns a Rule into the record layer's own form. The data size of 4 matches the int32_t whose
  // bytes SetData reads.
  static std::unique_ptr<schema::TFieldValueSecurity> RuleOf(const Rule& r) {
    auto rule = std::make_unique<schema::TFieldValueSecurity>();
    rule->SetFieldType(core::ftInteger);
    rule->SetDataSize(4);
    rule->SetSecurity(r.rights);
    if (r.formula.empty())
      rule->SetData(&r.value, 4);
    else
      rule->SetFormula(r.formula);
    return rule;
  }

  // The column's own rules, or those it holds for the rows of another table.
  void Rules(const std::string& table, const std::string& column, TSecurity byDefault,
             const std::vector<Rule>& rules, const std::string& forTable = {}) {
    schema::TTableFieldInfo& field = *structure.GetTableInfo(table)->GetFieldInfo(column);
    schema::TFieldSecurityCollection* collection = &field.FieldSecurityCollection();
    if (!forTable.empty()) {
      // The collection for the other table is created first, with an empty default, so that the
      // lookup on the next line has something to find. The caller's default is set at the end.
      field.AddDefaultForeignSecurity({}, forTable);
      collection = field.ForeignSecurity(forTable);
    }
    for (const Rule& r : rules) {
      auto rule = RuleOf(r);
      // The order of the calls is the order of the rules, which matters to the cases where two
      // rules fit the same row.
      collection->AddSecurityFieldValue(rule);
    }
    collection->SetDefaultSecurity(byDefault);
  }

  // The IDs of the resources whose rights hold reading and the right.
  std::set<int32_t> RecordLayer(core::TSecurityMember right) {
    auto& res = static_cast<KeptTable&>(*structure.GetTableInfo("RES"));
    std::set<int32_t> ids;
    for (const auto& [id, row] : res.rows->ServerRows) {
      (void)row;
      schema::TRefreshList refresh;
      schema::TRecordRef<schema::TTableRecord> record = res.rows->GetTableRecord(id, -1, refresh);
      // Reading a record can put entries on the refresh list. They are worked off before the
      // rights are asked for, so the rights rest on refreshed records.
      if (!refresh.empty()) res.rows->RefreshRecords(refresh);
      const TSecurity rights = record->GetSecurity();
      // Reading is demanded beside the right, matching the generator, which adds reading to
      // whatever it is asked for.
      if (rights.Contains(core::scRead) && rights.Contains(right)) ids.insert(id);
    }
    return ids;
  }

  // The IDs the secured statement asking for the right selects.
  std::set<int32_t> Generator(core::TSecurityMember right) {
    // The views are made anew on each call, after the case has set its rules and the security
    // type.
    db.views.clear();
    for (const char* name : {"RES", "DEP"})
      db.views[name] = std::make_unique<SchemaTableView>(*structure.GetTableInfo(name));
    TQ3DBSQL sql(&db);
    // Requiring the record costs no rows here, as the IDs start at 1.
    sql.AddSQLTable("RES", "T", true);
    sql.AddSQLField("T", "RES_ID", "ID");
    TSecurity asked;
    // Reading is asked for as an empty set, which the generator takes as reading alone.
    if (right != core::scRead) asked.Include(right);
    sql.SetSecuritySet(asked);
    sql.AddSecurityToSQLObject();
    std::map<std::string, double> params;
    // All values in these rules are integers, so AsInteger loses nothing; the query takes its
    // parameters as doubles by name.
    for (int32_t i = 0; i < sql.Params().Count(); ++i)
      params[sql.Params()[i].Name()] = sql.Params()[i].Value().AsInteger();
    std::set<int32_t> ids;
    for (const std::vector<std::string>& row : lite.Query(sql.SQL(), params))
      ids.insert(std::stoi(row.at(0)));
    return ids;
  }

  ~SecurityWorld() { schema::SetRecordLayerSettings(savedRecordSettings_); }
  // A copy would restore the saved settings a second time when it is destroyed.
  SecurityWorld(const SecurityWorld&) = delete;
  SecurityWorld& operator=(const SecurityWorld&) = delete;

  // Member initialization comes before the constructor body, so this holds the settings as they
  // were before the body changes them.
  schema::TRecordLayerSettings savedRecordSettings_ = schema::RecordLayerSettings();
  ScopedDataLayerSettings settings_{TDataLayerSettings()};
  // The structure is declared before the session, so the views in the session are destroyed before
  // the tables they were made from.
  schema::TTableStructure structure;
  MemSchemaSession db;
  SqliteDb lite;
};

TEST(SecurityAgreement, TheRecordLayerAndTheSecuredStatementSelectTheSameRows) {
  const TSecurity none;
  const TSecurity all = TSecurity::All();
  const TSecurity r = Rights({core::scRead});
  const TSecurity ru = Rights({core::scRead, core::scUpdate});
  const TSecurity rud = Rights({core::scRead, core::scUpdate, core::scDelete});
  const TSecurity u = Rights({core::scUpdate});
  using Setup = std::function<void(SecurityWorld&)>;
  struct Case {
    const char* what;
    Setup setup;
  } cases[] = {
      {"stored values", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_GRADE", none, {{"", 1, ru}, {"", 2, r}});
       }},
      {"a repeated value: its first rule rules", [&](SecurityWorld& t) {
         // Grade 1 is listed with reading and later with all three rights. The first entry counts,
         // so its rows may be read but not updated or deleted.
         t.Rules("RES", "RES_GRADE", none, {{"", 1, r}, {"", 2, u}, {"", 1, rud}, {"", 2, r}});
       }},
      {"formulas of the user's own IDs", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_ID", none, {{"%RESID", 0, ru}, {"", 5, r}, {"%USRID", 0, rud}});
       }},
      {"a formula before a stored value of the same row", [&](SecurityWorld& t) {
         // %RESID gives 2, the value of kResource, so the first two rules both fit row 2 and
         // differ in updating and deleting. Both readers have to settle on the same one; the next
         // case swaps the kinds.
         t.Rules("RES", "RES_ID", none, {{"%RESID", 0, r}, {"", kResource, rud}, {"", 3, ru}});
       }},
      {"a stored value before a formula of the same row", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_ID", none, {{"", kResource, u}, {"%RESID", 0, rud}, {"", 3, ru}});
       }},
      {"a default with the right", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_GRADE", ru, {{"", 1, rud}});
       }},
      {"an unrestricted default", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_GRADE", all, {{"", 1, r}, {"", 2, none}});
       }},
      {"two columns", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_GRADE", none, {{"", 1, rud}, {"", 2, r}});
         // With two secured columns the security type matters: it decides how the rights from the
         // grade and from the ID are combined for one row.
         t.Rules("RES", "RES_ID", r, {{"", 3, rud}, {"%RESID", 0, ru}});
       }},
      {"the linked row's rules", [&](SecurityWorld& t) {
         // Level 1 is listed twice, as in the repeated value case, but now the rule is reached
         // through the link. The rows with department 99 and with no department have no level to
         // match.
         t.Rules("DEP", "DEP_LEVEL", none, {{"", 1, ru}, {"", 2, r}, {"", 1, rud}}, "RES");
       }},
      {"a linked row's default without rules", [&](SecurityWorld& t) {
         t.Rules("DEP", "DEP_LEVEL", none, {}, "RES");
       }},
      {"a linked row's default with reading", [&](SecurityWorld& t) {
         t.Rules("DEP", "DEP_LEVEL", r, {}, "RES");
       }},
      {"a linked row's unrestricted default", [&](SecurityWorld& t) {
         t.Rules("DEP", "DEP_LEVEL", all, {{"", 3, r}}, "RES");
       }},
      {"a column and the linked row", [&](SecurityWorld& t) {
         t.Rules("RES", "RES_GRADE", none, {{"", 1, rud}, {"", 2, r}});
         t.Rules("DEP", "DEP_LEVEL", none, {{"", 2, ru}, {"", 3, rud}}, "RES");
       }},
  };
  // Thirteen setups, three security types and three rights make 117 comparisons.
  for (const Case& c : cases) {
    for (const schema::TSecurityType type : {schema::stAnd, schema::stOr, schema::stOpenOr}) {
      // Setups add rules and never remove them, so each type starts from a new world. The three
      // rights can share one, since asking for them leaves the rules as they are.
      SecurityWorld fixture;
      c.setup(fixture);
      fixture.structure.GetTableInfo("RES")->SetSecurityType(type);
      for (const core::TSecurityMember right : {core::scRead, core::scUpdate, core::scDelete}) {
        // The trace names the case, type and right, because a mismatch by itself prints only two
        // sets of IDs.
        SCOPED_TRACE(std::string(c.what) + ", security type " +
                     std::to_string(static_cast<int>(type)) + ", right " +
                     std::to_string(static_cast<int>(right)));
        EXPECT_EQ(fixture.Generator(right), fixture.RecordLayer(right));
      }
    }
  }
}

}  // namespace
}  // namespace kov::sql::testing
