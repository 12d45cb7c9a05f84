/*
 * Copies values between entity members and the current row of a dataset, looking the field up by
 * name on each call. The writing overloads differ by C++ type and pass the value to the matching
 * setter of the field. The reading overloads for plain types share Populate and hand it a lambda
 * that converts the field; the variant form has a path of its own. The caller owns the changes
 * counter and passes it through a run of calls, so it is added to here and not reset.
 */
#include "entity/dataset/field_helpers.h"

#include "core/stream/history_array.h"
#include "core/text/string_list.h"
#include "core/variant/variant_utils.h"
#include "entity/entity_log.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

namespace {

// Reads the field when the dataset has it; counts and takes a different value.
template <class T, class Read>
void Populate(schema::TQ3DataSet& DS, const std::string& fieldname, T& receiving_value,
              int32_t& changes, Read read) {
  schema::TField* field = DS.FindField(fieldname);
  if (field == nullptr) return;
  T value = read(*field);
  // Compared before anything is written, so an equal value leaves both outputs alone. With
  // receiving_value 5, changes 2 and a field that reads 7, the result is 7 and 3.
  if (value == receiving_value) return;
  ++changes;
  receiving_value = std::move(value);
}

}  // namespace

void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, int32_t value) {
  if (schema::TField* field = ds.FindField(fieldName)) field->SetAsInteger(value);
}

void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName,
                      const std::string& value) {
  if (schema::TField* field = ds.FindField(fieldName)) field->SetAsString(value);
}

// Needed for string literals: without this overload C++ would prefer the built-in pointer-to-bool
// conversion over building a std::string, and the text would be written as 1. The pointer must not
// be null, since a std::string is built from it.
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, const char* value) {
  setIfExistsField(ds, fieldName, std::string(value));
}

void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, bool value) {
  if (schema::TField* field = ds.FindField(fieldName)) field->SetAsInteger(value ? 1 : 0);
}

void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, double value) {
  if (schema::TField* field = ds.FindField(fieldName)) field->SetAsFloat(value);
}

void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName,
                      const core::Variant& value) {
  schema::TField* field = ds.FindField(fieldName);
  if (field == nullptr) return;
  // Only a single Boolean is turned into 1 or 0. An array of Booleans fails this test and goes on
  // to the branches below.
  if (value.BaseType() == core::varBoolean && !value.IsArray())
    field->SetAsInteger(value.AsBoolean() ? 1 : 0);
  else if (core::isHistoryArrayVariant(value))
    ds.SetHistoryArray(*field, core::VarHistoryArrayGetHistoryArray(value));
  else
    field->SetAsVariant(value);
}

void setDSNullOrId(schema::TQ3DataSet& DS, const std::string& fieldname, int32_t id) {
  schema::TField* field = DS.FindField(fieldname);
  if (field == nullptr) {
    EntityLogDebug("Trying to set value for non existent field: " + fieldname);
    return;
  }
  // Ids of 0 and -1 both clear the field, while 12 is written as 12.
  if (id > 0)
    field->SetAsInteger(id);
  else
    field->Clear();
}

void setDSNullOrDate(schema::TQ3DataSet& DS, const std::string& fieldname, core::TDateTime date) {
  schema::TField* field = DS.FindField(fieldname);
  if (field == nullptr) {
    EntityLogDebug("Trying to set value for non existent field: " + fieldname);
    return;
  }
  // Only exactly 0 counts as no date; a negative value is still written.
  if (date != 0)
    field->SetAsDateTime(date);
  else
    field->Clear();
}

void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              int32_t& receiving_value, int32_t& changes) {
  Populate(DS, fieldname, receiving_value, changes,
           [](schema::TField& f) { return f.AsInteger(); });
}

void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              std::string& receiving_value, int32_t& changes) {
  Populate(DS, fieldname, receiving_value, changes, [](schema::TField& f) { return f.AsString(); });
}

void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              double& receiving_value, int32_t& changes) {
  Populate(DS, fieldname, receiving_value, changes, [](schema::TField& f) { return f.AsFloat(); });
}

void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              bool& receiving_value, int32_t& changes) {
  // Compared after conversion to bool, so a field that changes from 1 to 2 is no change.
  Populate(DS, fieldname, receiving_value, changes,
           [](schema::TField& f) { return f.AsInteger() != 0; });
}

void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              core::Variant& receiving_value, int32_t& changes) {
  if (DS.FindField(fieldname) == nullptr) {
    if (!receiving_value.IsNull()) ++changes;
    receiving_value = core::Variant::Null();
    return;
  }
  core::TStringList path;
  path.Add(fieldname);
  core::Variant value = DS.GetFieldValueAsVar(path, true);
  // An equivalent value is not taken over: receiving_value keeps its old content, tiny differences
  // included.
  if (core::equivalentVariants(value, receiving_value)) return;
  ++changes;
  receiving_value = std::move(value);
}

}  // namespace kov::entity
