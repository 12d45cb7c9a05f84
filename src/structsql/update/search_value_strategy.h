#pragma once

// Which JSON member of a request row holds a column's value, converted to
// the column's type, and which columns an updater may write for a table.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/variant/variant.h"

namespace kov::structsql {

class ISqlFieldsProvider;
class TMetadataField;
class TMetadataTable;
class TStructuredSQLTableEntitity;

class IStructuredSQLSearchValueStrategy {
 public:
  virtual ~IStructuredSQLSearchValueStrategy() = default;
  // The column names an updater writes for the table; owned by the strategy.
  virtual const std::vector<std::string>& GetUpdateableFields(TMetadataTable* ATable) = 0;
  // The query fields that carry the column, best first.
  virtual const std::vector<TMetadataField*>& GetPriorityFields(TMetadataTable* ATable,
                                                                const std::string& AFieldName) = 0;
  // The value of a row's column: from the row it refers to for the column
  // (then AMetadataField is null), else from its JSON object.
  virtual bool GetEntityValue(const TStructuredSQLTableEntitity& AEntity,
                              const std::string& AFieldName, core::Variant& AValue,
                              TMetadataField*& AMetadataField) = 0;
  virtual bool GetEntityValue(const core::Json* AEntity, TMetadataTable* ATable,
                              const std::string& AFieldName, core::Variant& AValue,
                              TMetadataField*& AMetadataField) = 0;
  virtual bool GetEntityId(const core::Json* AEntity, TMetadataTable* ATable, int32_t& AId) = 0;
  virtual bool GetEntityIdAsVariant(const core::Json* AEntity, TMetadataTable* ATable,
                                    core::Variant& AId) = 0;
  virtual bool GetEntityChangeCount(const core::Json* AEntity, TMetadataTable* ATable,
                                    int32_t& AChangeCount) = 0;
  // The table's row object inside a request element; null for none.
  virtual core::Json* ExtractEntityFromWrapper(core::Json* AEntity, TMetadataTable* ATable) = 0;
  virtual ISqlFieldsProvider& FieldsProvider() = 0;
};

// Caches its answers per table for one update run.
// Not thread-safe: one update run at a time.
class TStructuredSQLSearchValueStrategy : public IStructuredSQLSearchValueStrategy {
 public:
  explicit TStructuredSQLSearchValueStrategy(std::shared_ptr<ISqlFieldsProvider> AFieldsProvider)
      : FFieldsProvider(std::move(AFieldsProvider)) {}

  const std::vector<std::string>& GetUpdateableFields(TMetadataTable* ATable) override;
  const std::vector<TMetadataField*>& GetPriorityFields(TMetadataTable* ATable,
                                                        const std::string& AFieldName) override;
  bool GetEntityValue(const TStructuredSQLTableEntitity& AEntity, const std::string& AFieldName,
                      core::Variant& AValue, TMetadataField*& AMetadataField) override;
  bool GetEntityValue(const core::Json* AEntity, TMetadataTable* ATable,
                      const std::string& AFieldName, core::Variant& AValue,
                      TMetadataField*& AMetadataField) override;
  bool GetEntityId(const core::Json* AEntity, TMetadataTable* ATable, int32_t& AId) override;
  bool GetEntityIdAsVariant(const core::Json* AEntity, TMetadataTable* ATable,
                            core::Variant& AId) override;
  bool GetEntityChangeCount(const core::Json* AEntity, TMetadataTable* ATable,
                            int32_t& AChangeCount) override;
  core::Json* ExtractEntityFromWrapper(core::Json* AEntity, TMetadataTable* ATable) override;
  ISqlFieldsProvider& FieldsProvider() override { return *FFieldsProvider; }

 private:
  bool IntegerOf(const core::Json* AEntity, TMetadataTable* ATable, const std::string& AFieldName,
                 int32_t& AValue);

  std::map<TMetadataTable*, std::vector<std::string>> FUpdatableFieldsByTable;
  std::map<TMetadataTable*, std::map<std::string, std::vector<TMetadataField*>>>
      FPriorityFieldsByTable;
  std::shared_ptr<ISqlFieldsProvider> FFieldsProvider;
};

}  // namespace kov::structsql
