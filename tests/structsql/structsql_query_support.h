#pragma once

// Reads a JSON query into an SQL object of the current session and runs it,
// answering the rows as text lines in the sqlite3 CLI's form ("|" between
// the columns, a null as nothing, dates as the engine's JSON date text).

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/variant/variant.h"
#include "database/session.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/alias/alias_strategies.h"
#include "structsql/builder/sql_obj_builder.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/reader/sql_json_to_obj.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql::testing {

// Sets the engine's limits for a test and puts the old ones back when it
// goes, also when the test fails half-way.
class ScopedEngineLimits {
 public:
  explicit ScopedEngineLimits(const TEngineLimits& limits) : saved_(EngineLimits()) {
    SetEngineLimits(limits);
  }
  ~ScopedEngineLimits() { SetEngineLimits(saved_); }
  ScopedEngineLimits(const ScopedEngineLimits&) = delete;
  ScopedEngineLimits& operator=(const ScopedEngineLimits&) = delete;

 private:
  TEngineLimits saved_;
};

// Makes the builder that fills the SQL object.
using BuilderMaker =
    std::function<std::shared_ptr<ISqlBuilder>(sql::Tq3SQL*, database::TQ3Database*)>;

template <typename Builder>
BuilderMaker MakeBuilder() {
  return [](sql::Tq3SQL* object, database::TQ3Database* db) {
    return std::make_shared<Builder>(object, db);
  };
}

struct BuiltQuery {
  std::unique_ptr<sql::Tq3SQL> sql;
  std::shared_ptr<TSqlMetadata> metadata;
};

inline BuiltQuery BuildQuery(database::TQ3Database& db, const std::string& json,
                             std::shared_ptr<ISqlAliasStrategy> ids = nullptr,
                             std::shared_ptr<ISqlAliasStrategy> output = nullptr,
                             const TEngineLimits& limits = EngineLimits(),
                             TSqlLinkDiscoverStrategies links = {},
                             const BuilderMaker& builder = MakeBuilder<TSQLObjBuilder>()) {
  BuiltQuery built{db.GetSQLObject(), std::make_shared<TSqlMetadata>(&db)};
  auto provider = std::make_shared<TSqlFieldsProvider>(&db);
  if (ids) ids->SetFieldsProvider(provider);
  if (output) output->SetFieldsProvider(provider);
  TSqlJsonToObj reader(ids, output, std::move(links), limits);
  reader.SetBuilder(builder(built.sql.get(), &db));
  reader.SetFieldsProvider(provider);
  reader.SetMetadata(built.metadata);
  reader.BuildFromData(json);
  return built;
}

inline std::vector<std::string> RunRows(database::TQ3Database& db, sql::Tq3SQL& object) {
  std::unique_ptr<sql::Tq3Query> query = db.GetQuery();
  query->GenerateSQLFromSqlObject(object);
  query->Open();
  core::TDataSet& ds = query->DS();
  std::vector<std::string> rows;
  for (; !ds.Eof(); ds.Next()) {
    std::string line;
    for (int32_t i = 0; i < ds.FieldCount(); ++i) {
      if (i > 0) line += '|';
      const core::Variant value = ds.FieldValue(i);
      if (value.IsNull()) continue;
      const core::TFieldType type = ds.FieldDataType(i);
      line += type == core::ftDate || type == core::ftDateTime ? DateToJsonString(value.AsDouble())
                                                               : value.AsString();
    }
    rows.push_back(line);
  }
  query->Close();
  return rows;
}

// The lines of a text such as the sqlite3 CLI's answer.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace kov::structsql::testing
