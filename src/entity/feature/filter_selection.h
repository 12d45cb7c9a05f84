#pragma once

// TKovFilterSelection: a user's saved filter, a named filter definition
// for the lists of one table kept as JSON text in a row of FLT. Its
// published properties carry the column names, so they are its attributes
// and JSON keys; FLT_ID is the table entity's own id attribute.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TKovFilterSelection : public TTableEntity {
  KOV_ENTITY_CLASS(TKovFilterSelection)
 public:
  TKovFilterSelection();

  // A new, empty entity bound to FLT with id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();

  const std::string& FilterName() const { return FName; }
  const std::string& FilterTable() const { return FTable; }
  const std::string& FilterType() const { return FType; }
  int32_t FilterResId() const { return FResId; }
  // The filter definition; a loaded row's empty or blank text reads "{}".
  const std::string& FilterJson() const { return FJson; }
  const std::string& FilterDefault() const { return FDefault; }
  // Each marks the entity dirty when the value changes.
  void setFilterName(const std::string& value);
  void setFilterTable(const std::string& value);
  void setFilterType(const std::string& value);
  void setFilterResId(int32_t value);
  void setFilterJson(const std::string& value);
  void setFilterDefault(const std::string& value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Each column only when the dataset has it; FLT_JSON trimmed.
  void populateDataset(schema::TQ3DataSet& DS) override;
  // Each column only when the dataset has it, others left as they were;
  // the number of values that changed.
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;

 private:
  std::string FName;
  std::string FTable;
  std::string FType;
  int32_t FResId = 0;
  std::string FJson;
  std::string FDefault;
};

}  // namespace kov::entity
