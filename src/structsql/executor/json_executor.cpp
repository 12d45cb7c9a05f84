#include "structsql/executor/json_executor.h"

#include "core/text/string_list.h"
#include "database/session.h"
#include "entity/json/json_writer.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_json.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/output/json_outputters.h"
#include "structsql/preprocess/json_preprocessors.h"
#include "structsql/template/json_mergers.h"
#include "structsql/template/template_processor.h"
#include "structsql/update/search_value_strategy.h"
#include "structsql/update/structured_updaters.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {

namespace {

std::unique_ptr<ISqlMerger> CreateMerger(TSqlMergerType AType) {
  switch (AType) {
    case mtSelectReplace: return std::make_unique<TSqlSelectionReplaceMerger>();
    case mtSelectDefault: return std::make_unique<TSqlSelectionDefaultMerger>();
    case mtFilterReplace: return std::make_unique<TSqlFilterReplaceMerger>();
    case mtFilterAnd: return std::make_unique<TSqlFilterAndMerger>();
    case mtSortReplace: return std::make_unique<TSqlSortReplaceMerger>();
    case mtSortDefault: return std::make_unique<TSqlSortDefaultMerger>();
    case mtGroupReplace: return std::make_unique<TSqlGroupReplaceMerger>();
    case mtGroupDefault: return std::make_unique<TSqlGroupDefaultMerger>();
    case mtDateOptionsReplace: return std::make_unique<TSqlDateOptionsReplaceMerger>();
    case mtDateOptionsDefault: break;
  }
  return std::make_unique<TSqlDateOptionsDefaultMerger>();
}

}  // namespace

core::Json TStructuredSQLExecutorBase::PrepareQuery(bool ARunPreprocessors) {
  if (!FTemplateFormat.empty() && FTemplateParameters != nullptr &&
      FTemplateParameters->Count() > 0) {
    TStructuredSQLTemplateProcessor processor;
    processor.SetFormat(FTemplateFormat);
    processor.SetReplacements(FTemplateParameters);
    FMergeData = processor.Process(FMergeData);
  }
  core::Json query = core::Json::parse(FData, nullptr, false);
  if (query.is_discarded()) throw InvalidSQLQueryEntityWrongFormat("Wrong format");
  if (!FMergerTypes.empty()) {
    const core::Json source = core::Json::parse(FMergeData, nullptr, false);
    if (source.is_discarded()) throw InvalidSQLQueryEntityWrongFormat("Wrong format");
    for (TSqlMergerType type : FMergerTypes) CreateMerger(type)->Merge(query, source);
  }
  for (TSqlPreProcessorType type : ARunPreprocessors ? FPreprocessorTypes : TSqlPreProcessorTypes{}) {
    if (type == ppTimeSeries) {
      TTimeSeriesPreprocessor(FDB).Preprocess(query);
    } else {
      TIdPreprocessor(FDB, FSingleRecordId).Preprocess(query);
    }
  }
  return query;
}

core::Json TStructuredSQLJSONExecutor::BuildSelection(const core::Json& AQuery, bool AWithData,
                                                      std::shared_ptr<ISqlMetadata>& AMetadata) {
  std::unique_ptr<sql::Tq3SQL> object = TSQLOutputFactory::GenerateSqlObjectFromJSON(
      AQuery, SQL_OBJECT, FIdStrategyType, FOutputAliasStrategyType, FLinkDiscoverStrategyTypes,
      FDB, AMetadata);
  if (!AWithData) return core::Json();
  std::unique_ptr<IStructuredSQLOutputter> outputter;
  if (FDataFormat == dfEntities) {
    outputter = std::make_unique<TEntityJSONOutputter>(FDB, FAllowNullValues);
  } else {
    outputter = std::make_unique<TMappedDataSetJSONOutputter>(FDB, FAllowNullValues);
  }
  outputter->SetMetadata(AMetadata);
  outputter->SetIsSingleRecordOutput(FSingleRecordOutput);
  std::unique_ptr<sql::Tq3Query> run = FDB->GetQuery();
  sql::TQueryReturn release(run);
  run->GenerateSQLFromSqlObject(*object);
  run->Open();
  try {
    outputter->SetDataset(dynamic_cast<schema::TQ3DataSet*>(&run->DS()));
    outputter->BuildOutput();
  } catch (...) {
    run->Close();
    throw;
  }
  run->Close();
  return outputter->GetOutputAsInterface();
}

void TStructuredSQLJSONExecutor::ExecuteMetadata() {
  FOutput.reset();
  const core::Json query = PrepareQuery(true);
  std::shared_ptr<ISqlMetadata> metadata;
  BuildSelection(query, false, metadata);
  FOutput = std::make_unique<core::Json>(SqlMetadataToJSON(*metadata));
}

void TStructuredSQLJSONExecutor::ExecuteSelect() {
  FOutput.reset();
  const core::Json query = PrepareQuery(true);
  std::shared_ptr<ISqlMetadata> metadata;
  core::Json rows = BuildSelection(query, true, metadata);
  if (!FOutputMetadata) {
    FOutput = std::make_unique<core::Json>(std::move(rows));
    return;
  }
  core::Json output = core::Json::object();
  output["values"] = std::move(rows);
  output["metadata"] = SqlMetadataToJSON(*metadata);
  FOutput = std::make_unique<core::Json>(std::move(output));
}

void TStructuredSQLJSONExecutor::ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) {
  FOutput.reset();
  core::Json query = PrepareQuery(true);
  AUpdater.SetDB(FDB);
  AUpdater.SetIsSingleRecordUpdate(FSingleRecordOutput);
  AUpdater.SetDataFormat(FDataFormat);
  AUpdater.SetSearchValueStrategy(std::make_shared<TStructuredSQLSearchValueStrategy>(
      std::make_shared<TSqlFieldsProvider>(FDB)));
  const core::Json* values = nullptr;
  if (query.is_object()) {
    auto found = query.find("values");
    if (found != query.end()) values = &*found;
  }
  AUpdater.SetUpdateData(values);
  std::shared_ptr<ISqlMetadata> metadata;
  BuildSelection(query, AUpdater.NeedsSelectionData(), metadata);
  AUpdater.SetMetadata(metadata);
  AUpdater.AddSelectionFilter(query);
  const bool withData = AUpdater.NeedsSelectionData();
  core::Json selected = BuildSelection(query, withData, metadata);
  AUpdater.SetMetadata(metadata);
  AUpdater.SetExisitingData(withData ? &selected : nullptr);
  core::Json result = AUpdater.Execute();
  if (AUpdater.NeedsSelectionAfterExecute()) {
    AUpdater.AddSelectionFilter(query);
    BuildSelection(query, false, metadata);
  }
  if (!FOutputMetadata) {
    FOutput = std::make_unique<core::Json>(std::move(result));
    return;
  }
  core::Json output = core::Json::object();
  output["values"] = std::move(result);
  output["metadata"] = SqlMetadataToJSON(*metadata);
  FOutput = std::make_unique<core::Json>(std::move(output));
}

std::string TStructuredSQLJSONExecutor::GetOutput() const {
  return FOutput ? entity::WriteJsonText(*FOutput) : std::string();
}

}  // namespace kov::structsql
