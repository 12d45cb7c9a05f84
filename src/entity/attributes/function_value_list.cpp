/*
 * Keeps calculated fields as two parallel arrays, names and last values, in which one position
 * belongs to one field. A read by name adds the name if it is new, turns it into a position and
 * goes on to the read by position. That one asks the callback for the row's id, queries the single
 * field and stores the result before returning it. A read uses the table name, session and
 * callback as they are at that moment, so the owner sets them first.
 */
#include "entity/attributes/function_value_list.h"

#include "core/variant/variant_utils.h"
#include "database/code_values.h"
#include "database/session.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "sql/param_macro.h"
#include "sql/sql_object.h"

namespace kov::entity {

// Set before the first name is added, so that names differing in letter case share one entry.
TAttributeFunctionValueList::TAttributeFunctionValueList() {
  FFunctionFieldsNames.SetCaseSensitive(false);
}

// Names are added only here, together with an empty value, which keeps both arrays the same
// length.
void TAttributeFunctionValueList::AddFieldIfNeeded(const std::string& AAttributeName) {
  if (getAttributeIndex(AAttributeName) >= 0) return;
  FFunctionFieldsNames.Add(AAttributeName);
  FFunctionFieldsValues.emplace_back();
}

int32_t TAttributeFunctionValueList::getAttributeIndex(const std::string& AAttributeName) {
  return FFunctionFieldsNames.IndexOf(AAttributeName);
}

bool TAttributeFunctionValueList::hasAttributeSet(const std::string& AAttributeName) {
  return getAttributeIndex(AAttributeName) >= 0;
}

std::string TAttributeFunctionValueList::getAttributeName(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= getAttributeCount()) return std::string();
  return FFunctionFieldsNames[AIndex];
}

void TAttributeFunctionValueList::setAttributeValue(const std::string& AAttributeName,
                                                    const core::Variant& AAttributeValue) {
  AddFieldIfNeeded(AAttributeName);
  // Looked up after the add, so the position is found and the cast cannot see -1.
  FFunctionFieldsValues[static_cast<size_t>(getAttributeIndex(AAttributeName))] = AAttributeValue;
}

core::Variant TAttributeFunctionValueList::GetCachedValue(const std::string& AAttributeName) {
  const int32_t index = getAttributeIndex(AAttributeName);
  return index < 0 ? core::Variant() : FFunctionFieldsValues[static_cast<size_t>(index)];
}

core::Variant TAttributeFunctionValueList::getAttributeValue(const std::string& AAttributeName) {
  AddFieldIfNeeded(AAttributeName);
  return getAttributeValue(getAttributeIndex(AAttributeName));
}

core::Variant TAttributeFunctionValueList::getAttributeValue(int32_t AIndex) {
  int32_t id = 0;
  if (FDrivingValuesCallback) {
    // For the table GRD this asks for GRD_ID. Without a callback or a value the id stays 0, and
    // the query still runs.
    const core::Variant idValue = FDrivingValuesCallback(FTableName + "_ID", -1);
    if (!idValue.IsNull() && !idValue.IsEmpty())
      id = core::getVariantOfType(idValue, core::ftInteger).AsInteger();
  }
  // Get raises the index error before the unchecked write to the values below is reached.
  const std::string& name = FFunctionFieldsNames.Get(AIndex);
  core::Variant value;
  // The row's calculated value as the database computes it from the stored
  // row. The application server's evaluation of unsaved driving values is
  // not part of the client yet, so fields with driving fields are read the
  // same way.
  if (database::TQ3Database* session = FDataBase.Get()) value = ComputeByQuery(*session, name, id);
  // An empty result is stored too, so a failed read replaces the earlier cached value.
  FFunctionFieldsValues[static_cast<size_t>(AIndex)] = value;
  return value;
}

core::Variant TAttributeFunctionValueList::ComputeByQuery(database::TQ3Database& session,
                                                          const std::string& name, int32_t id) {
  try {
    std::unique_ptr<sql::Tq3SQL> sqlObject = session.GetSQLObject();
    sqlObject->Clear();
    sqlObject->AddSQLTable(FTableName);
    sqlObject->AddSQLField(FTableName, "Q3Calcfn_" + name);
    sqlObject->SetCondition(FTableName + "_ID = " + sql::IntegerParamMacro(id));
    // The key condition gives at most one row.
    return database::FirstValueOf(session, *sqlObject).value_or(core::Variant());
  } catch (const Exception&) {
    // A calculated field that cannot be read stays empty.
    return core::Variant();
  }
}

}  // namespace kov::entity
