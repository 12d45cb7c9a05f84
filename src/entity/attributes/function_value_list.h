#pragma once

// TAttributeFunctionValueList: the values of a table row's calculated
// fields. Every read by name or position computes the field afresh for the
// owning row and keeps the result as the name's cached value, which only
// GetCachedValue reads; the owning entity decides when the cache is current.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "entity/attributes/table_records.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::entity {

// A field's value in the owning row; the id is -1 (and ignored).
using TDrivingValuesCallback = std::function<core::Variant(const std::string& AFieldName, int32_t AId)>;

// Not thread-safe: one thread at a time (the owning entity's).
class TAttributeFunctionValueList : public IAttributeValueList {
 public:
  TAttributeFunctionValueList();

  void SetDrivingValuesCallback(TDrivingValuesCallback callback) {
    FDrivingValuesCallback = std::move(callback);
  }
  void SetTableName(const std::string& value) { FTableName = value; }
  const std::string& TableName() const { return FTableName; }
  // The session the values are computed on (kept as the owner gave it; a
  // session destroyed since computes nothing).
  void SetDatabase(database::TQ3Database* value) { FDataBase.Set(value); }

  // True when the name is in the list, computed or not.
  bool hasAttributeSet(const std::string& AAttributeName) override;
  // Stores the value as the name's cached value; nothing is computed.
  void setAttributeValue(const std::string& AAttributeName,
                         const core::Variant& AAttributeValue) override;
  // Adds the name when needed, then computes it.
  core::Variant getAttributeValue(const std::string& AAttributeName) override;
  int32_t getAttributeIndex(const std::string& AAttributeName) override;
  int32_t getAttributeCount() override { return FFunctionFieldsNames.Count(); }
  std::string getAttributeName(int32_t AIndex) override;
  // Computes the field at the position for the owning row and caches it; a
  // position outside the list raises the string list's index error.
  core::Variant getAttributeValue(int32_t AIndex) override;
  // The cached value without computing; empty for a name not in the list.
  core::Variant GetCachedValue(const std::string& AAttributeName);

 private:
  void AddFieldIfNeeded(const std::string& AAttributeName);
  // The field's value read by a query of the row; errors give empty.
  core::Variant ComputeByQuery(database::TQ3Database& session, const std::string& name,
                               int32_t id);

  core::TStringList FFunctionFieldsNames;
  std::vector<core::Variant> FFunctionFieldsValues;
  TDrivingValuesCallback FDrivingValuesCallback;
  std::string FTableName;
  TSessionRef FDataBase;
};

}  // namespace kov::entity
