#include "structsql/utils/database_settings.h"

#include <memory>

#include "database/session.h"
#include "platform/exception.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/utils/engine_log.h"

namespace kov::structsql {

namespace {

// CDE_VAL, the last of the three columns selected.
constexpr int32_t kValueColumn = 2;

// Fails with the text, written to the debug log first.
[[noreturn]] void Refuse(const std::string& AText) {
  EngineLogDebug(AText);
  throw Exception(AText);
}

}  // namespace

std::string getDatabaseSettings(database::TQ3Database& ADb, const std::string& ACategory,
                                const std::string& ACode, bool ARaiseIfMissing) {
  int32_t rows = 0;
  std::string value;
  try {
    std::unique_ptr<sql::Tq3SQL> object = ADb.GetSQLObject();
    object->AddSQLTable("CDE", "CDE");
    object->SetAction(sql::saSelect);
    for (const char* field : {"CDE_CAT", "CDE_CODE", "CDE_VAL"}) object->AddSQLField("CDE", field);
    // Both texts come from callers: bound, never written into the SQL.
    const std::string category = object->AddParameter("q1", core::Variant(ACategory), core::ftString);
    const std::string code = object->AddParameter("q2", core::Variant(ACode), core::ftString);
    object->SetCondition(" (CDE_CAT = " + category + " AND CDE_CODE = " + code + ") ");
    std::unique_ptr<sql::Tq3Query> query = ADb.GetQuery();
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    core::TDataSet& rowsRead = query->DS();
    // Two rows are enough to tell that there is more than one.
    for (; !rowsRead.Eof() && rows < 2; rowsRead.Next()) {
      if (rows++ > 0) continue;
      const core::Variant read = rowsRead.FieldValue(kValueColumn);
      if (!read.IsNull()) value = read.AsString();
    }
    query->Close();
    ADb.AddQueryToCache(query);
  } catch (const Exception& e) {
    EngineLogDebug("getDatabaseSettings: " + e.Message());
    return {};
  } catch (const std::exception& e) {
    EngineLogDebug(std::string("getDatabaseSettings: ") + e.what());
    return {};
  }
  if (rows == 0 && ARaiseIfMissing) Refuse("getDatabaseSettings: no such elements in dataset");
  if (rows > 1) Refuse("getDatabaseSettings: query return more than 1 element");
  return value;
}

}  // namespace kov::structsql
