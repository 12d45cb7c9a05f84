#pragma once

// Runs one structured query from the JSON text of a request to the JSON
// text of the answer: the configured query substituted and merged in, the
// pre-processors run, the rows selected and written as JSON; for the
// writing verbs the updater is driven over the selected rows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/engine_types.h"

namespace kov::core {
class TStringList;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

class ISqlMetadata;
class IStructuredSQLSearchValueStrategy;
class TStructuredSQLUpdaterBase;

enum TSqlMergerType : uint8_t {
  mtSelectReplace, mtSelectDefault, mtFilterReplace, mtFilterAnd, mtSortReplace, mtSortDefault,
  mtGroupReplace, mtGroupDefault, mtDateOptionsReplace, mtDateOptionsDefault
};
using TSqlMergerTypes = std::vector<TSqlMergerType>;
enum TSqlPreProcessorType : uint8_t { ppTimeSeries, ppIdFilter };
using TSqlPreProcessorTypes = std::vector<TSqlPreProcessorType>;

// The settings every executor shares and the preparation of its query.
// Used by one request thread at a time; setters only store.
class TStructuredSQLExecutorBase {
 public:
  virtual ~TStructuredSQLExecutorBase() = default;

  // The query's metadata as JSON, without reading rows.
  virtual void ExecuteMetadata() = 0;
  virtual void ExecuteSelect() = 0;
  virtual void ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) = 0;
  // The compact JSON text of the last answer; empty before any execution.
  virtual std::string GetOutput() const = 0;

  database::TQ3Database* GetDB() const { return FDB; }
  void SetDB(database::TQ3Database* ADB) { FDB = ADB; }
  const std::string& GetData() const { return FData; }
  void SetData(std::string AData) { FData = std::move(AData); }
  // After a run, the configured query with its placeholders substituted.
  const std::string& GetMergeData() const { return FMergeData; }
  void SetMergeData(std::string AData) { FMergeData = std::move(AData); }
  const TSqlMergerTypes& GetMergers() const { return FMergerTypes; }
  void SetMergers(TSqlMergerTypes ATypes) { FMergerTypes = std::move(ATypes); }
  const TSqlPreProcessorTypes& GetPreprocessors() const { return FPreprocessorTypes; }
  void SetPreprocessors(TSqlPreProcessorTypes ATypes) { FPreprocessorTypes = std::move(ATypes); }
  const TLinkDiscoverStrategyTypes& GetLinkDiscoverStrategyTypes() const {
    return FLinkDiscoverStrategyTypes;
  }
  void SetLinkDiscoverStrategyTypes(TLinkDiscoverStrategyTypes ATypes) {
    FLinkDiscoverStrategyTypes = std::move(ATypes);
  }
  // The alias strategy of the SQL identifiers.
  TAliasStrategyType GetAliasStrategyType() const { return FIdStrategyType; }
  void SetAliasStrategyType(TAliasStrategyType AType) { FIdStrategyType = AType; }
  TAliasStrategyType GetOutputAliasStrategyType() const { return FOutputAliasStrategyType; }
  void SetOutputAliasStrategyType(TAliasStrategyType AType) { FOutputAliasStrategyType = AType; }
  TDataFormat GetDataFormat() const { return FDataFormat; }
  void SetDataFormat(TDataFormat AFormat) { FDataFormat = AFormat; }
  bool GetAllowNullValues() const { return FAllowNullValues; }
  void SetAllowNullValues(bool AValue) { FAllowNullValues = AValue; }
  bool GetOutputMetadata() const { return FOutputMetadata; }
  void SetOutputMetadata(bool AValue) { FOutputMetadata = AValue; }
  bool GetSingleRecordOutput() const { return FSingleRecordOutput; }
  void SetSingleRecordOutput(bool AValue) { FSingleRecordOutput = AValue; }
  int32_t GetSingleRecordId() const { return FSingleRecordId; }
  void SetSingleRecordId(int32_t AId) { FSingleRecordId = AId; }
  const std::string& GetTemplateFormat() const { return FTemplateFormat; }
  void SetTemplateFormat(std::string AFormat) { FTemplateFormat = std::move(AFormat); }
  // Not owned.
  const core::TStringList* GetTemplateParameters() const { return FTemplateParameters; }
  void SetTemplateParameters(const core::TStringList* AParameters) { FTemplateParameters = AParameters; }

 protected:
  // The request's query with the configured query substituted and merged
  // in, and, when asked, the pre-processors run (the id filter only when
  // AWithIdFilter is set).
  core::Json PrepareQuery(bool ARunPreprocessors, bool AWithIdFilter = true);

  database::TQ3Database* FDB = nullptr;
  std::string FData;
  std::string FMergeData;
  TSqlMergerTypes FMergerTypes;
  TSqlPreProcessorTypes FPreprocessorTypes;
  TLinkDiscoverStrategyTypes FLinkDiscoverStrategyTypes{ldNamingConvetnion, ldTableLink};
  TAliasStrategyType FIdStrategyType = asShortener;
  TAliasStrategyType FOutputAliasStrategyType = asNone;
  TDataFormat FDataFormat = dfDataSet;
  bool FAllowNullValues = true;
  bool FOutputMetadata = true;
  bool FSingleRecordOutput = false;
  int32_t FSingleRecordId = -1;
  std::string FTemplateFormat;
  const core::TStringList* FTemplateParameters = nullptr;
};

// Answers rows or metadata, and drives the updaters for the writing verbs.
class TStructuredSQLJSONExecutor : public TStructuredSQLExecutorBase {
 public:
  void ExecuteMetadata() override;
  void ExecuteSelect() override;
  void ExecuteUpdate(TStructuredSQLUpdaterBase& AUpdater) override;
  std::string GetOutput() const override;
  // The answer GetOutput writes; null before any.
  const core::Json* GetOutputValue() const { return FOutput.get(); }

 private:
  // Builds the SQL object of the query and, when asked, reads the rows.
  core::Json BuildSelection(const core::Json& AQuery, bool AWithData,
                            std::shared_ptr<ISqlMetadata>& AMetadata);
  // The one record of a single-record change: "values" as an object (or an
  // array of one), its root row carrying the record id of the path.
  core::Json SingleRecordValues(const core::Json* AValues, ISqlMetadata& AMetadata,
                                IStructuredSQLSearchValueStrategy& AStrategy) const;

  std::unique_ptr<core::Json> FOutput;
};

}  // namespace kov::structsql
