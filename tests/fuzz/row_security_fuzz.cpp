// libFuzzer target for row-level security conditions. The input is a
// security logic text: it is stored as the read, update and delete logic of
// a table secured by logic, turned into SQL through the security logic
// language, and added by the generator to a statement over that table,
// asked for every right, and read through a virtual table that names it.
// A text the language cannot run must give the condition no row meets;
// every other outcome is a text or a kov::Exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "sql/database.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_table_view.h"

namespace row_security_fuzz {

using namespace kov;

namespace {

void AddColumn(schema::TTableInfo& table, const std::string& name, const std::string& linkTable) {
  auto field = std::make_unique<schema::TTableFieldInfo>();
  field->SetFieldName(name);
  if (!linkTable.empty())
    field->AddLink(linkTable, linkTable + "_ID", linkTable, schema::ltManyToOne,
                   schema::dtDelete);
  table.AddField(std::move(field));
}

// A session over two tables: BKG secured by logic, linked to RES.
class Session : public sql::TQ3Database {
 public:
  explicit Session(const std::string& logic) {
    auto res = std::make_unique<schema::TTableInfo>();
    res->SetTableName("RES");
    AddColumn(*res, "RES_ID", "");
    AddColumn(*res, "RES_DESCR", "");
    structure_.AddObject("RES", std::move(res)).SetOwningStructure(&structure_);
    auto bkg = std::make_unique<schema::TTableInfo>();
    bkg->SetTableName("BKG");
    bkg->SetIDFieldName("BKG_ID");
    bkg->SetHasID(true);
    bkg->SetSecurityType(schema::stLogic);
    AddColumn(*bkg, "BKG_ID", "");
    AddColumn(*bkg, "BKG_RES_ID", "RES");
    bkg->SetSecurityLogic(core::TSecurity::All(), logic);
    schema::TTableInfo& table = structure_.AddObject("BKG", std::move(bkg));
    table.SetOwningStructure(&structure_);
    view_ = std::make_unique<sql::SchemaTableView>(table);
    // A virtual table reading the secured bookings and their condition.
    auto vrt = std::make_unique<schema::TTableInfo>();
    vrt->SetTableName("VRT");
    vrt->SetVirtualTable(true);
    vrt->SetVirtualTableBaseSQL("Select * from tbl(BKG) B2 where tbl(CND.BKG) and tbl(ATR.Any)");
    schema::TTableInfo& virtualTable = structure_.AddObject("VRT", std::move(vrt));
    virtualTable.SetOwningStructure(&structure_);
    virtualView_ = std::make_unique<sql::SchemaTableView>(virtualTable);
  }
  std::unique_ptr<sql::Tq3Query> GetQuery() override {
    throw Exception("no queries while fuzzing");
  }
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override {
    return std::make_unique<sql::TQ3DBSQL>(this);
  }
  bool AddQueryToCache(std::unique_ptr<sql::Tq3Query>&) override { return false; }
  const sql::SqlSchemaTable* GetTableInfo(const std::string& name) override {
    if (name == "VRT") return virtualView_.get();
    return name == "BKG" ? view_.get() : nullptr;
  }
  schema::TTableInfo& Table() { return *structure_.GetTableInfo("BKG"); }

 private:
  schema::TTableStructure structure_;
  std::unique_ptr<sql::SchemaTableView> view_;
  std::unique_ptr<sql::SchemaTableView> virtualView_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    security::RegisterSecurityLogic();
    return true;
  }();
  (void)registered;
  const std::string logic(reinterpret_cast<const char*>(data), size);
  Session db(logic);
  try {
    const std::string read = db.Table().GetReadSecuritySQL();
    // A condition is a translation of the logic or the closed one.
    if (read != schema::kDenyAllCondition && read.size() > 64 * (logic.size() + 16)) std::abort();
    sql::TQ3DBSQL gen(&db);
    gen.AddSQLTable("BKG", "B");
    gen.SetSecuritySet(core::TSecurity::All());
    gen.AddSecurityToSQLObject();
    const std::string condition = gen.GetTable(0).TableCondition;
    if (!read.empty() && condition.empty()) std::abort();
    // The virtual table reads the same secured rows: its text holds the
    // bookings' condition, and the attribute filter without a skill logic
    // lets every row through.
    sql::TQ3DBSQL outer(&db);
    outer.AddSQLTable("VRT", "V", true);
    outer.AddSecurityToSQLObject();
    const std::string source = outer.GetTable(0).TableSQL;
    const std::string tail = " and 1=1)";
    if (source.rfind("(Select * from ", 0) != 0 || source.size() < tail.size() ||
        source.compare(source.size() - tail.size(), tail.size(), tail) != 0)
      std::abort();
    if (!read.empty() && source.find("( Select * from BKG where ") == std::string::npos) std::abort();
    outer.SQL();
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace row_security_fuzz
