#pragma once

// Reads a JSON query (select with joined tables and fields, group, sort,
// filter tree, limit) once, recording its tables and fields in the query
// metadata and writing them through an SQL object builder. Table aliases
// and field ids come from the alias strategies, missing join fields from
// the link discovery strategies. A query deeper, wider or longer than the
// engine's limits is refused before anything runs.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "structsql/linkdiscovery/link_discover_strategy.h"
#include "structsql/metadata/engine_types.h"
#include "structsql/settings/engine_limits.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

class ISqlAliasStrategy;
class ISqlBuilder;
class ISqlFieldsProvider;
class ISqlMetadata;
class TMetadataField;
class TMetadataTable;
class TPath;

class ISqlDataToObj {
 public:
  virtual ~ISqlDataToObj() = default;
  virtual void SetBuilder(std::shared_ptr<ISqlBuilder> ABuilder) = 0;
  virtual void SetFieldsProvider(std::shared_ptr<ISqlFieldsProvider> AFieldsProvider) = 0;
  // Strict JSON; a text that is not a JSON object is refused.
  virtual void BuildFromData(std::string_view AData) = 0;
  // Does nothing for a value that is not an object.
  virtual void BuildFromObject(const core::Json& AObject) = 0;
  virtual std::shared_ptr<ISqlMetadata> GetMetadata() const = 0;
  virtual void SetMetadata(std::shared_ptr<ISqlMetadata> AMetadata) = 0;
};

// Not thread-safe: one thread at a time; serves one query. Builds against
// the session registered for the calling thread.
class TSqlJsonToObj : public ISqlDataToObj {
 public:
  TSqlJsonToObj(std::shared_ptr<ISqlAliasStrategy> AIDGenerationStrategy,
                std::shared_ptr<ISqlAliasStrategy> AOutputAliasGenerationStrategy,
                TSqlLinkDiscoverStrategies ALinkDiscoverStrategies,
                TEngineLimits ALimits = EngineLimits());
  ~TSqlJsonToObj() override;

  void SetBuilder(std::shared_ptr<ISqlBuilder> ABuilder) override { FBuilder = std::move(ABuilder); }
  void SetFieldsProvider(std::shared_ptr<ISqlFieldsProvider> AFieldsProvider) override {
    FFieldsProvider = std::move(AFieldsProvider);
  }
  void BuildFromData(std::string_view AData) override;
  void BuildFromObject(const core::Json& AObject) override;
  std::shared_ptr<ISqlMetadata> GetMetadata() const override { return FMetadata; }
  void SetMetadata(std::shared_ptr<ISqlMetadata> AMetadata) override {
    FMetadata = std::move(AMetadata);
  }

  // Reads one filter node (used by the filter condition builder).
  void BuildCondition(const core::Json& ACondition);

  // Every "JSONID_"/"JSONALIAS_" id and alias the reader made, in order.
  const std::vector<std::string>& UsedJsonIds() const { return FUsedJsonIds; }
  const std::vector<std::string>& UsedJsonAlias() const { return FUsedJsonAlias; }

 private:
  void ReadSelect(const core::Json& ASelect, const TPath* AParentPath);
  void AddTable(std::unique_ptr<TMetadataTable> ATable, const TPath& APath);
  void ReadFieldEntries(const core::Json& AFields, const TPath& APath);
  std::unique_ptr<TMetadataField> CreateField(const core::Json& AEntry, const TPath& APath);
  void AddPlainFields(const std::vector<std::string>& ANames, const TPath& APath);
  void AddField(std::unique_ptr<TMetadataField> AField, const TPath& APath);
  void ReadGroupAndSort(const core::Json& AObject);
  std::unique_ptr<TMetadataField> ResolveReference(const core::Json& AReference);
  void ReadCondition(const core::Json& ACondition, int32_t ADepth);

  std::shared_ptr<ISqlBuilder> FBuilder;
  std::shared_ptr<ISqlMetadata> FMetadata;
  std::shared_ptr<ISqlAliasStrategy> FIdGenerationStrategy;
  std::shared_ptr<ISqlAliasStrategy> FOutputAliasGenerationStrategy;
  TSqlLinkDiscoverStrategies FLinkDiscoverStrategies;
  std::shared_ptr<ISqlFieldsProvider> FFieldsProvider;
  std::vector<std::string> FUsedJsonIds;
  std::vector<std::string> FUsedJsonAlias;
  TEngineLimits limits_;
  // What the query has used of the limits so far.
  int64_t joins_ = 0;
  int64_t filterTerms_ = 0;
  int64_t fields_ = 0;
  int64_t sortEntries_ = 0;
  int64_t inValues_ = 0;
  // Fields handed to the builder to select.
  int64_t selected_ = 0;
  database::TQ3Database* db_ = nullptr;
};

// The macros of a single condition, in order.
RMacroInfoArray ReadMacros(const core::Json& AMacros);

}  // namespace kov::structsql
