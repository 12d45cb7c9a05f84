#pragma once

// The small functions with which entity classes copy their values into the
// fields of a dataset row before storing, and read them back after loading
// while counting what changed. All of them tolerate a field the dataset does
// not have (rows are read with chosen field lists).

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "core/variant/variant.h"

namespace kov::schema {
class TQ3DataSet;
}

namespace kov::entity {

// ---- writing into the current row (in edit or insert state); nothing for
// a missing field
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, int32_t value);
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, const std::string& value);
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, const char* value);
// Written as the integer 1 or 0.
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, bool value);
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName, double value);
// A Boolean as 1 or 0; a history-array value as the field's history; any
// other value as it is (null stays null).
void setIfExistsField(schema::TQ3DataSet& ds, const std::string& fieldName,
                      const core::Variant& value);
// An id above 0, else null; a missing field writes a debug line.
void setDSNullOrId(schema::TQ3DataSet& DS, const std::string& fieldname, int32_t id);
// A date other than 0, else null; a missing field writes a debug line.
void setDSNullOrDate(schema::TQ3DataSet& DS, const std::string& fieldname, core::TDateTime date);

// ---- reading the current row: when the value read differs from
// receiving_value, changes grows by 1 and receiving_value takes it. Nothing
// happens for a missing field, except in the variant form, which then sets
// null (counting a change when the value was not null).
void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              int32_t& receiving_value, int32_t& changes);
void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              std::string& receiving_value, int32_t& changes);
// Floats and date-times (TDateTime is a double): equal when exactly equal.
void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              double& receiving_value, int32_t& changes);
void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              bool& receiving_value, int32_t& changes);
// Equal when equivalent (floats within 1e-6 relative, date-times within two
// seconds); history fields read as history-array values.
void populateFieldFromDataset(schema::TQ3DataSet& DS, const std::string& fieldname,
                              core::Variant& receiving_value, int32_t& changes);

}  // namespace kov::entity
