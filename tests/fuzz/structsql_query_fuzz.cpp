// libFuzzer target for the JSON query reader and the filter condition
// builder. The input is a query text; it is read against a small schema
// (RES, and BKG linked to RES, with text, integer, yes/no, float and date
// columns) into query metadata and an SQL object by each of the four SQL
// object builders, with the shortener and absolute alias strategies, and its
// "filter" is turned into condition text on the query's root table (RES when
// it names none). Every outcome is a built SQL object whose condition holds
// only the engine's own text (no quote: values are bound), or condition text
// whose every quote belongs to a "_PRM('...', s)" literal with its inner
// quotes doubled, neither with an empty operand, or a kov::Exception.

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
#include "core/json/json.h"
#include "structsql/alias/alias_strategies.h"
#include "structsql/builder/grouping_builder.h"
#include "structsql/builder/list_id_builder.h"
#include "structsql/builder/no_filter_builder.h"
#include "structsql/builder/sql_obj_builder.h"
#include "structsql/condition/condition_builder.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/reader/sql_json_to_obj.h"
#include "structsql/utils/fields_provider.h"

namespace structsql_query_fuzz {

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

// Whether every quote of the text opens a "_PRM('" literal whose inner
// quotes are doubled and which "', s)" closes.
bool QuotesOnlyInTextLiterals(const std::string& text) {
  size_t at = 0;
  while ((at = text.find('\'', at)) != std::string::npos) {
    if (at < 5 || text.compare(at - 5, 5, "_PRM(") != 0) return false;
    size_t end = at + 1;
    for (;;) {
      end = text.find('\'', end);
      if (end == std::string::npos) return false;
      if (end + 1 < text.size() && text[end + 1] == '\'') {
        end += 2;
        continue;
      }
      break;
    }
    if (text.compare(end, 5, "', s)") != 0) return false;
    at = end + 5;
  }
  return true;
}

// Whether no operand of the text is missing: no empty brackets, nothing
// closed right after a blank, no blank at the end.
bool NoEmptyOperand(const std::string& text) {
  return text.find("()") == std::string::npos && text.find(" )") == std::string::npos &&
         (text.empty() || text.back() != ' ');
}

template <typename Builder>
void ReadQuery(SchemaSession& db, std::string_view text) {
  sql::Tq3SQL object;
  auto metadata = std::make_shared<structsql::TSqlMetadata>(&db);
  auto provider = std::make_shared<structsql::TSqlFieldsProvider>(&db);
  auto ids = std::make_shared<structsql::TShortenerAliasStrategy>();
  auto output = std::make_shared<structsql::TAbsoluteAliasStrategy>();
  ids->SetFieldsProvider(provider);
  output->SetFieldsProvider(provider);
  structsql::TSqlJsonToObj reader(ids, output, {});
  reader.SetBuilder(std::make_shared<Builder>(&object, &db));
  reader.SetFieldsProvider(provider);
  reader.SetMetadata(metadata);
  try {
    reader.BuildFromData(text);
    // Values are bound, never written: no quote reaches the condition.
    if (object.Condition().find('\'') != std::string::npos) __builtin_trap();
    if (!NoEmptyOperand(object.Condition())) __builtin_trap();
  } catch (const Exception&) {
  }
}

void ReadCondition(SchemaSession& db, std::string_view text) {
  const core::Json document = core::Json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return;
  std::string table = "RES";
  auto select = document.find("select");
  if (select != document.end() && select->is_object()) {
    auto code = select->find("table");
    if (code != select->end() && code->is_string()) table = code->get<std::string>();
  }
  try {
    const std::string condition =
        structsql::TSqlConditionBuilder(&db).GetConditionFromJson(document, table);
    if (!QuotesOnlyInTextLiterals(condition) || !NoEmptyOperand(condition)) __builtin_trap();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SchemaSession& db = Session();
  sql::TDbConFactory::setInstance(&db);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadQuery<structsql::TSQLObjBuilder>(db, text);
  ReadQuery<structsql::TSQLListIdObjBuilder>(db, text);
  ReadQuery<structsql::TSQLNoFilterObjBuilder>(db, text);
  ReadQuery<structsql::TSQLForGroupingObjBuilder>(db, text);
  ReadCondition(db, text);
  sql::TDbConFactory::setInstance(nullptr);
  return 0;
}

}  // namespace structsql_query_fuzz
