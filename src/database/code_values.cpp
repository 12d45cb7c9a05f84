#include "database/code_values.h"

#include <memory>

#include "core/log/core_log.h"
#include "sql/database.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Asks the query to read large-text columns whole for as long as it lives.
struct BlobHandlingScope {
  BlobHandlingScope(sql::Tq3Query& query, bool on) : query(query), on(on) {
    if (on) query.SetNeedsBlobHandling(true);
  }
  ~BlobHandlingScope() {
    if (!on) return;
    try {
      query.SetNeedsBlobHandling(false);
    } catch (const std::exception& e) {
      core::Log(std::string("Blob handling could not be switched off: ") + e.what());
    }
  }
  BlobHandlingScope(const BlobHandlingScope&) = delete;
  BlobHandlingScope& operator=(const BlobHandlingScope&) = delete;
  sql::Tq3Query& query;
  bool on;
};

}  // namespace

std::optional<core::Variant> FirstValueOf(sql::TQ3Database& DB, sql::Tq3SQL& SqlObject,
                                          bool BlobHandling) {
  std::unique_ptr<sql::Tq3Query> query = DB.GetQuery();
  const sql::TQueryReturn release{query};
  // Withdrawn before the release above gives the query back.
  const BlobHandlingScope blobs{*query, BlobHandling};
  query->GenerateSQLFromSqlObject(SqlObject);
  query->Open();
  core::TDataSet& ds = query->DS();
  if (ds.Eof()) return std::nullopt;
  return ds.FieldValue(0);
}

void ForEachRowOf(sql::TQ3Database& DB, sql::Tq3SQL& SqlObject,
                  const Callback<void(const std::vector<core::Variant>&)>& Row, bool BlobHandling) {
  std::unique_ptr<sql::Tq3Query> query = DB.GetQuery();
  const sql::TQueryReturn release{query};
  // Withdrawn before the release above gives the query back.
  const BlobHandlingScope blobs{*query, BlobHandling};
  query->SetUniDirectional(true);
  query->SetRequestLive(false);
  query->GenerateSQLFromSqlObject(SqlObject);
  query->Open();
  core::TDataSet& ds = query->DS();
  std::vector<core::Variant> values;
  for (; !ds.Eof(); ds.Next()) {
    const int32_t count = ds.FieldCount();
    values.clear();
    values.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) values.push_back(ds.FieldValue(i));
    Row(values);
  }
}

std::string GetCodeValue(sql::TQ3Database& DB, const std::string& Category, const std::string& Code,
                         const std::string& DefaultVal) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = DB.GetSQLObject();
  // Only the value column is read: it is the one answer wanted, and a result
  // row is read by position.
  sqlObject->AddSQLTable("CDE", "CDE");
  sqlObject->AddSQLField("CDE", "CDE_VAL");
  sqlObject->SetCondition("CDE_CAT = " + sqlObject->SQLString(Category) +
                          " and CDE_CODE = " + sqlObject->SQLString(Code));
  const std::optional<core::Variant> value = FirstValueOf(DB, *sqlObject);
  return value ? core::VarToStr(*value) : DefaultVal;
}

}  // namespace kov::database
