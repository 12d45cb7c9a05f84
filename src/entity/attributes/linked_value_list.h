#pragma once

// TAttributeLinkedValueList: linked description fields, values reached from
// a table row through one of its fields' links and named by dotted names
// ("GRD.GRD_DESCR", "Grade.GRD_DESCR"). A name is accepted when one of the
// owning table's fields links to the table or link its first part names and
// the rest walks on to a column or calculated field; every read follows the
// link afresh.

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

// A value of the owning entity for a field path.
using TGetFieldValueFunction = std::function<core::Variant(const core::TStringList& AFieldList)>;

// Replaces the list's content with the parts of the dotted name (only "."
// separates; blanks stay inside the parts).
void FillInFieldNames(core::TStringList& ALinkedFieldNames, const std::string& AAttributeName);

// Not thread-safe: one thread at a time (the owning entity's).
class TAttributeLinkedValueList : public IAttributeValueList {
 public:
  TAttributeLinkedValueList();

  void SetGetFieldValueFunction(TGetFieldValueFunction fn) { FGetFieldValueFunction = std::move(fn); }
  void SetTableName(const std::string& value) { FTableName = value; }
  void SetDatabase(database::TQ3Database* value) { FDataBase.Set(value); }

  // Whether the name is, or has just been, accepted; false for a name
  // without a dot, EAttributeNotFound for a dotted one that reaches no value.
  bool AddFieldIfNeeded(const std::string& AAttributeName);
  // The owning table's field the name's link goes through; empty when absent.
  std::string getDrivingFieldName(const std::string& AAttributeName);

  bool hasAttributeSet(const std::string& AAttributeName) override;
  // Keeps the value as the name's last value (an accepted name only).
  void setAttributeValue(const std::string& AAttributeName,
                         const core::Variant& AAttributeValue) override;
  // The linked value read afresh; null for a name without a dot.
  core::Variant getAttributeValue(const std::string& AAttributeName) override;
  int32_t getAttributeIndex(const std::string& AAttributeName) override;
  int32_t getAttributeCount() override { return FLinkedFieldsNames.Count(); }
  std::string getAttributeName(int32_t AIndex) override;
  core::Variant getAttributeValue(int32_t AIndex) override;

 private:

  core::TStringList FLinkedFieldsNames;
  core::TStringList FDrivingFieldsNames;
  std::vector<core::Variant> FLinkedFieldsValues;
  TGetFieldValueFunction FGetFieldValueFunction;
  std::string FTableName;
  TSessionRef FDataBase;
};

}  // namespace kov::entity
