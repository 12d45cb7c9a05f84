#pragma once

// Runs a JSON query end to end on the current session: the factory makes
// the SQL object and metadata, the stand-in server answers, and an
// outputter writes the rows or entities.

#include <memory>
#include <string>

#include "core/json/json.h"
#include "database/session.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/output/json_outputters.h"

namespace kov::structsql::testing {

inline const TLinkDiscoverStrategyTypes kDefaultLinks{ldNamingConvetnion, ldTableLink};

inline std::unique_ptr<IStructuredSQLOutputter> RunToOutput(
    database::TQ3Database& db, const core::Json& query, TDataFormat format, bool allowNulls = true,
    bool single = false, const TLinkDiscoverStrategyTypes& links = kDefaultLinks,
    TAliasStrategyType ids = asNone, TAliasStrategyType aliases = asNone) {
  std::shared_ptr<ISqlMetadata> metadata;
  std::unique_ptr<sql::Tq3SQL> object = TSQLOutputFactory::GenerateSqlObjectFromJSON(
      query, SQL_OBJECT, ids, aliases, links, &db, metadata);
  std::unique_ptr<IStructuredSQLOutputter> out;
  if (format == dfEntities) {
    out = std::make_unique<TEntityJSONOutputter>(&db, allowNulls);
  } else {
    out = std::make_unique<TMappedDataSetJSONOutputter>(&db, allowNulls);
  }
  out->SetMetadata(metadata);
  out->SetIsSingleRecordOutput(single);
  std::unique_ptr<sql::Tq3Query> run = db.GetQuery();
  sql::TQueryReturn release(run);
  run->GenerateSQLFromSqlObject(*object);
  run->Open();
  out->SetDataset(dynamic_cast<schema::TQ3DataSet*>(&run->DS()));
  out->BuildOutput();
  run->Close();
  return out;
}

}  // namespace kov::structsql::testing
