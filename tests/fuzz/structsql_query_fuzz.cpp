// libFuzzer target for the JSON query reader. The input is a query text; it
// is read against a small schema (RES, and BKG linked to RES, with text,
// integer, yes/no, float and date columns) into query metadata and an SQL
// object, with the shortener and absolute alias strategies. Every outcome is
// a built SQL object whose condition holds only the engine's own text, or a
// kov::Exception.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database/session.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/db_con_factory.h"
#include "sql/sql_object.h"
#include "structsql/alias/alias_strategies.h"
#include "structsql/builder/sql_obj_builder.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/reader/sql_json_to_obj.h"
#include "structsql/utils/fields_provider.h"

using namespace kov;

namespace {

// A session that holds only a schema: the reader and the builder consult
// nothing else.
class SchemaSession : public database::TQ3Database {
 public:
  std::string GetDatabaseName() override { return {}; }
  void SetDatabaseName(const std::string&) override {}
  std::string GetSessionName() override { return {}; }
  void SetSessionName(const std::string&) override {}
  std::string GetUserName() override { return {}; }
  void SetUserName(const std::string&) override {}
  std::string GetPassword() override { return {}; }
  void SetPassword(const std::string&) override {}
  database::TTransIsolation GetTransIsolation() override { return database::tiReadCommitted; }
  void SetTransIsolation(database::TTransIsolation) override {}
  bool GetConnected() override { return true; }
  void SetConnected(bool) override {}
  bool GetInTransaction() override { return false; }
  bool GetReadOnly() override { return true; }
  void SetReadOnly(bool) override {}
  void DoOpen() override {}
  void Close() override {}
  void DoGetTableNames(core::TStringList&) override {}
  int32_t Execute(const std::string&) override { throw Exception("no database"); }
  std::unique_ptr<sql::Tq3Query> GetProc(const std::string&) override {
    throw Exception("no database");
  }
  database::TDatabaseType DBType() override { return database::dbSQLServer; }
  std::string Description() override { return "schema only"; }
  std::unique_ptr<sql::Tq3Query> CreateQuery() override { throw Exception("no database"); }
  void DoStartTransaction() override { throw Exception("no database"); }
  void DoCommit(const database::TKODataEventList*, const core::TStringList&) override {
    throw Exception("no database");
  }
  void DoRollback() override {}
};

void Column(schema::TTableInfo& table, const std::string& name, core::TFieldType type,
            uint16_t size) {
  auto field = std::make_unique<schema::TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetSize(size);
  field->SetFieldNumber(table.FieldsList().Count());
  table.AddField(std::move(field));
}

schema::TTableInfo& Table(schema::TTableStructure& structure, const std::string& name) {
  auto owned = std::make_unique<schema::TTableInfo>();
  owned->SetTableName(name);
  owned->SetIDFieldName(name + "_ID");
  owned->SetHasID(true);
  Column(*owned, name + "_ID", core::ftInteger, 4);
  schema::TTableInfo& table = structure.AddObject(name, std::move(owned));
  table.SetOwningStructure(&structure);
  return table;
}

SchemaSession& Session() {
  static SchemaSession* session = [] {
    auto structure = std::make_shared<schema::TTableStructure>();
    schema::TTableInfo& res = Table(*structure, "RES");
    Column(res, "RES_DESCR", core::ftString, 100);
    Column(res, "RES_ACTIVE_BIT", core::ftInteger, 4);
    schema::TTableInfo& bkg = Table(*structure, "BKG");
    Column(bkg, "BKG_RES_ID", core::ftInteger, 4);
    bkg.GetFieldInfo("BKG_RES_ID")
        ->AddLink("RES", "RES_ID", "Res", schema::ltManyToOne, schema::dtDelete);
    Column(bkg, "BKG_START", core::ftDateTime, 8);
    Column(bkg, "BKG_RATE1", core::ftFloat, 8);
    auto* made = new SchemaSession();
    made->SetStructure(structure);
    return made;
  }();
  return *session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SchemaSession& db = Session();
  sql::TDbConFactory::setInstance(&db);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sql::Tq3SQL object;
  auto metadata = std::make_shared<structsql::TSqlMetadata>(&db);
  auto provider = std::make_shared<structsql::TSqlFieldsProvider>(&db);
  auto ids = std::make_shared<structsql::TShortenerAliasStrategy>();
  auto output = std::make_shared<structsql::TAbsoluteAliasStrategy>();
  ids->SetFieldsProvider(provider);
  output->SetFieldsProvider(provider);
  structsql::TSqlJsonToObj reader(ids, output, {});
  reader.SetBuilder(std::make_shared<structsql::TSQLObjBuilder>(&object, &db));
  reader.SetFieldsProvider(provider);
  reader.SetMetadata(metadata);
  try {
    reader.BuildFromData(text);
    // Values are bound, never written: no quote reaches the condition.
    if (object.Condition().find('\'') != std::string::npos) __builtin_trap();
  } catch (const Exception&) {
  }
  sql::TDbConFactory::setInstance(nullptr);
  return 0;
}
