/*
 * Puts a query reader together from its parts, runs it once on the query and returns the SQL
 * object that was filled. The SQL object is fetched from the session first, because the builder
 * inside the reader works on it by address. GetBuildDirector does the assembly for both generating
 * paths, which differ only in whether the query arrives as parsed JSON or as text. The metadata is
 * taken from the reader after the build and before the reader goes away.
 */
#include "structsql/factory/sql_output_factory.h"

#include <string>

#include "core/json/json.h"
#include "database/session.h"
#include "sql/sql_object.h"
#include "structsql/alias/alias_strategies.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/factory/object_builders.h"
#include "structsql/linkdiscovery/link_discover_strategies.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/reader/sql_json_to_obj.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {

std::shared_ptr<ISqlAliasStrategy> TAliasStrategyFactory::Create(TAliasStrategyType AType,
                                                                 database::TQ3Database* DB) {
  std::shared_ptr<ISqlAliasStrategy> strategy;
  switch (AType) {
    case asNone:
      // Leaves before the fields provider is set, since there is no strategy to receive one.
      return nullptr;
    case asSimple:
      strategy = std::make_shared<TSimpleAliasStrategy>();
      break;
    case asAbsolute:
      strategy = std::make_shared<TAbsoluteAliasStrategy>();
      break;
    case asShortener:
      strategy = std::make_shared<TShortenerAliasStrategy>();
      break;
    default:
      throw InvalidSQLQueryException("Unknown alias strategy " + std::to_string(AType));
  }
  // Shared by the three real strategies; each call makes a provider of its own.
  strategy->SetFieldsProvider(std::make_shared<TSqlFieldsProvider>(DB));
  return strategy;
}

std::unique_ptr<ISqlDataToObj> TSQLOutputFactory::GetBuildDirector(
    sql::Tq3SQL& ASqlObj, TDataType ADataType, TObjType AObjType, TAliasStrategyType AIdStrategy,
    TAliasStrategyType AOutputStrategy, const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies,
    database::TQ3Database* DB) {
  // Refused before any strategy or builder is made.
  if (ADataType != JSON) throw InvalidSQLQueryException("Unknown query data type");
  TSqlLinkDiscoverStrategies strategies;
  // The order of the caller's list is kept, so ldTableLink before ldNamingConvetnion puts declared
  // links ahead of names. An empty list gives the reader no link discovery strategy.
  for (TLinkDiscoverStrategyType type : ALinkDiscoverStrategies) {
    if (type == ldNamingConvetnion) {
      strategies.push_back(std::make_shared<TNamingConventionLinkDiscoverStrategy>(DB));
    } else if (type == ldTableLink) {
      strategies.push_back(std::make_shared<TTableLinkDiscoverStrategy>(DB));
    } else {
      throw InvalidSQLQueryException("Unknown link discovery strategy " + std::to_string(type));
    }
  }
  // Ids and output names get separate strategy objects even when both types are the same.
  auto reader = std::make_unique<TSqlJsonToObj>(TAliasStrategyFactory::Create(AIdStrategy, DB),
                                                TAliasStrategyFactory::Create(AOutputStrategy, DB),
                                                std::move(strategies));
  // The builder receives the address of ASqlObj, so the SQL object has to outlive the returned
  // reader.
  reader->SetBuilder(CreateObjBuilder(AObjType, ASqlObj, DB));
  reader->SetFieldsProvider(std::make_shared<TSqlFieldsProvider>(DB));
  reader->SetMetadata(std::make_shared<TSqlMetadata>(DB));
  return reader;
}

std::unique_ptr<sql::Tq3SQL> TSQLOutputFactory::GenerateSqlObjectFromJSON(
    const core::Json& AJSON, TObjType AObjType, TAliasStrategyType AIdStrategy,
    TAliasStrategyType AOutputStrategy, const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies,
    database::TQ3Database* DB, std::shared_ptr<ISqlMetadata>& AMetadata) {
  std::unique_ptr<sql::Tq3SQL> object = DB->GetSQLObject();
  // Declared after the object, so the reader is destroyed first, also when the build throws.
  std::unique_ptr<ISqlDataToObj> reader = GetBuildDirector(
      *object, JSON, AObjType, AIdStrategy, AOutputStrategy, ALinkDiscoverStrategies, DB);
  reader->BuildFromObject(AJSON);
  // Set only after a successful build; if the reader throws, the caller's pointer keeps its former
  // value.
  AMetadata = reader->GetMetadata();
  return object;
}

std::unique_ptr<sql::Tq3SQL> TSQLOutputFactory::GenerateSqlObject(
    std::string_view AData, TDataType ADataType, TObjType AObjType,
    TAliasStrategyType AIdStrategy, TAliasStrategyType AOutputStrategy,
    const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies, database::TQ3Database* DB,
    std::shared_ptr<ISqlMetadata>& AMetadata) {
  std::unique_ptr<sql::Tq3SQL> object = DB->GetSQLObject();
  // ADataType is checked inside this call, when the SQL object has already been fetched; an
  // exception releases that object.
  std::unique_ptr<ISqlDataToObj> reader = GetBuildDirector(
      *object, ADataType, AObjType, AIdStrategy, AOutputStrategy, ALinkDiscoverStrategies, DB);
  reader->BuildFromData(AData);
  AMetadata = reader->GetMetadata();
  return object;
}

std::unique_ptr<sql::Tq3SQL> TSQLOutputFactory::GenerateSqlObject(
    std::string_view AData, TDataType ADataType, TObjType AObjType,
    TAliasStrategyType AIdStrategy, TAliasStrategyType AOutputStrategy,
    const TLinkDiscoverStrategyTypes& ALinkDiscoverStrategies, database::TQ3Database* DB) {
  // Receives the metadata the caller did not ask for; this reference to it ends with the call.
  std::shared_ptr<ISqlMetadata> metadata;
  return GenerateSqlObject(AData, ADataType, AObjType, AIdStrategy, AOutputStrategy,
                           ALinkDiscoverStrategies, DB, metadata);
}

}  // namespace kov::structsql
