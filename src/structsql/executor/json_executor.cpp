/*
 * Turns a request's JSON query into rows, metadata or a change, and keeps the answer in FOutput
 * until GetOutput writes it. The three Execute methods start with PrepareQuery, which fills in the
 * template, merges the configured query and runs the pre-processors, and then call BuildSelection,
 * which makes the SQL object and its metadata and reads rows only on request. ExecuteUpdate calls
 * BuildSelection up to three times: for the metadata of the full query, for the records being
 * changed, and again after the change if the updater asks for it. The updater must have its
 * strategy, data and metadata before it adds its filter.
 */
#include "structsql/executor/json_executor.h"

#include "core/text/string_list.h"
#include "database/session.h"
#include "entity/json/json_writer.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_json.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/output/json_outputters.h"
#include "structsql/preprocess/json_preprocessors.h"
#include "structsql/template/json_mergers.h"
#include "structsql/template/template_processor.h"
#include "structsql/update/search_value_strategy.h"
#include "structsql/update/structured_updaters.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {

namespace {

// The switch has no default label; mtDateOptionsDefault, like a value outside the enum, falls
// through to the last return, so the result is never null.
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

// The rows a change names are read whole for their version check: a row
// limit of the query would leave some of them out and refuse them as stale.
core::Json WithoutRowLimit(core::Json AQuery) {
  // A query that is not an object passes through unchanged, and erasing a key that is absent does
  // nothing. The argument is taken by value, so the caller's query keeps its limit.
  if (AQuery.is_object()) {
    AQuery.erase("limit");
    AQuery.erase("offset");
  }
  return AQuery;
}

}  // namespace

// The request's query is the target of the merge and the configured query its source. The result
// is returned rather than stored, so each run parses FData again.
core::Json TStructuredSQLExecutorBase::PrepareQuery(bool ARunPreprocessors, bool AWithIdFilter) {
  // Substitution needs both a format and at least one parameter. It overwrites FMergeData, so a
  // second run on the same executor starts from the text already substituted.
  if (!FTemplateFormat.empty() && FTemplateParameters != nullptr &&
      FTemplateParameters->Count() > 0) {
    TStructuredSQLTemplateProcessor processor;
    processor.SetFormat(FTemplateFormat);
    processor.SetReplacements(FTemplateParameters);
    FMergeData = processor.Process(FMergeData);
  }
  CheckJsonTextNesting(FData);
  core::Json query = core::Json::parse(FData, nullptr, false);
  if (query.is_discarded()) throw InvalidSQLQueryEntityWrongFormat("Wrong format");
  // Without mergers the configured query is not even parsed, so bad text in it goes unnoticed.
  // With several, each one works on the result of those before it, so their order in the list
  // matters.
  if (!FMergerTypes.empty()) {
    CheckJsonTextNesting(FMergeData);
    const core::Json source = core::Json::parse(FMergeData, nullptr, false);
    if (source.is_discarded()) throw InvalidSQLQueryEntityWrongFormat("Wrong format");
    for (TSqlMergerType type : FMergerTypes) CreateMerger(type)->Merge(query, source);
  }
  // When pre-processors are not wanted the loop runs over an empty list. Any type other than
  // ppTimeSeries is handled as the id filter, which AWithIdFilter can switch off.
  for (TSqlPreProcessorType type : ARunPreprocessors ? FPreprocessorTypes : TSqlPreProcessorTypes{}) {
    if (type == ppTimeSeries) {
      TTimeSeriesPreprocessor(FDB).Preprocess(query);
    } else if (AWithIdFilter) {
      TIdPreprocessor(FDB, FSingleRecordId).Preprocess(query);
    }
  }
  return query;
}

// AMetadata is an output of the call, set even when AWithData is false; the returned JSON is then
// null and no query is opened.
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
    // The query is closed on both paths before it is given up at the end of the scope.
    run->Close();
    throw;
  }
  run->Close();
  // The dataset is closed by now, so an outputter has to finish reading in BuildOutput and only
  // hand over its result here.
  return outputter->GetOutputAsInterface();
}

void TStructuredSQLJSONExecutor::ExecuteMetadata() {
  // Cleared before anything can throw, so that a failed run leaves no earlier answer for
  // GetOutput.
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
  // The shape of the answer depends on this setting: the bare rows without metadata, or an object
  // with "values" and "metadata" with it.
  if (!FOutputMetadata) {
    FOutput = std::make_unique<core::Json>(std::move(rows));
    return;
  }
  core::Json output = core::Json::object();
  output["values"] = std::move(rows);
  output["metadata"] = SqlMetadataToJSON(*metadata);
  FOutput = std::make_unique<core::Json>(std::move(output));
}

// With path id 7, output property "customer" and an id field with alias "id", {"customer":
// {"name": "A"}} becomes {"customer": {"name": "A", "id": 7}}. The same record with its own id 7
// is returned unchanged, and with id 8 it is refused.
core::Json TStructuredSQLJSONExecutor::SingleRecordValues(
    const core::Json* AValues, ISqlMetadata& AMetadata,
    IStructuredSQLSearchValueStrategy& AStrategy) const {
  // Missing or null "values" count as an empty record. An array of none or of several, or a plain
  // value such as 5, is refused.
  core::Json record = core::Json::object();
  if (AValues != nullptr && AValues->is_array() && AValues->size() == 1) {
    record = AValues->front();
  } else if (AValues != nullptr && AValues->is_object()) {
    record = *AValues;
  } else if (AValues != nullptr && !AValues->is_null()) {
    throw InvalidSQLQueryWrongFormat("not valid data: it should be one record");
  }
  // Without a path id there is nothing to compare or add, so the record goes back before its shape
  // is checked further.
  if (FSingleRecordId < 1) return record;
  TMetadataTable* root = AMetadata.GetTable(0);
  if (!record.is_object()) throw InvalidSQLQueryWrongFormat("not valid data: it should be one record");
  // row refers into record, so what is written to it ends up in the returned value. Without an
  // output property the record itself is the row; otherwise a missing member is created as null
  // and turned into an object on the next line.
  core::Json& row = root->OutputProperty().empty() ? record : record[root->OutputProperty()];
  if (row.is_null()) row = core::Json::object();
  if (!row.is_object()) throw InvalidSQLQueryWrongFormat("not valid data: it should be one record");
  int32_t id = 0;
  if (AStrategy.GetEntityId(&row, root, id)) {
    if (id != FSingleRecordId) {
      throw InvalidSQLQueryNotValidEntityId("The record id " + std::to_string(id) +
                                            " is not the id of the path, " +
                                            std::to_string(FSingleRecordId));
    }
    return record;
  }
  // The path names the record, so that a change without its id is not
  // taken for a new row.
  const std::string idField = AStrategy.FieldsProvider().GetIdField(root->TableName());
  const std::vector<TMetadataField*>& fields = AStrategy.GetPriorityFields(root, idField);
  if (fields.empty()) throw InvalidSQLQueryMissingIdField(root->TableName(), root->GetAlias());
  // The id goes under the field's alias, the name the row uses, and only into the first of the
  // priority fields.
  row[fields.front()->GetAlias()] = FSingleRecordId;
  return record;
}

void TStructuredSQLJSONExecutor::ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) {
  FOutput.reset();
  // In single-record mode the updater's selection filter narrows the query
  // to the record of the path; the id pre-processor would narrow it twice.
  const core::Json query = PrepareQuery(true, !FSingleRecordOutput);
  AUpdater.SetDB(FDB);
  AUpdater.SetIsSingleRecordUpdate(FSingleRecordOutput);
  AUpdater.SetDataFormat(FDataFormat);
  auto strategy = std::make_shared<TStructuredSQLSearchValueStrategy>(
      std::make_shared<TSqlFieldsProvider>(FDB));
  AUpdater.SetSearchValueStrategy(strategy);
  // Points into query, which is const and stays in place for the whole method; null when the query
  // has no "values".
  const core::Json* values = nullptr;
  if (query.is_object()) {
    auto found = query.find("values");
    if (found != query.end()) values = &*found;
  }
  AUpdater.SetUpdateData(values);
  // The metadata alone: the rows of the query before it is narrowed to the
  // request's records would be read for nothing (and in single-record mode
  // refused as more than one).
  std::shared_ptr<ISqlMetadata> metadata;
  // SingleRecordValues needs this first metadata to find the root table and its id field, so it
  // cannot wait for the narrowed selection below.
  BuildSelection(query, false, metadata);
  AUpdater.SetMetadata(metadata);
  if (FSingleRecordOutput) {
    const core::Json record = SingleRecordValues(values, *metadata, *strategy);
    AUpdater.SetUpdateData(&record);
  }
  // Each selection narrows its own copy: the id filter goes on once.
  core::Json narrowed = WithoutRowLimit(query);
  AUpdater.AddSelectionFilter(narrowed);
  // The updater decides whether the current rows are read. If not, selected is null JSON and the
  // updater is given a null pointer instead of an empty set.
  const bool withData = AUpdater.NeedsSelectionData();
  core::Json selected = BuildSelection(narrowed, withData, metadata);
  // The narrowed query was built with metadata of its own, so the updater gets it again before it
  // executes.
  AUpdater.SetMetadata(metadata);
  AUpdater.SetExisitingData(withData ? &selected : nullptr);
  core::Json result = AUpdater.Execute();
  // Starts from query again, because narrowed already carries the filter from before the change.
  // No rows are read here: only the metadata is renewed, while the values in the answer remain
  // those returned by Execute.
  if (AUpdater.NeedsSelectionAfterExecute()) {
    core::Json after = WithoutRowLimit(query);
    AUpdater.AddSelectionFilter(after);
    BuildSelection(after, false, metadata);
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

// Writes the text anew on each call, and gives an empty string after a run that failed, since each
// Execute method clears FOutput first.
std::string TStructuredSQLJSONExecutor::GetOutput() const {
  return FOutput ? entity::WriteJsonText(*FOutput) : std::string();
}

}  // namespace kov::structsql
