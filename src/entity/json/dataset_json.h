#pragma once

// Query results as JSON: every row of a dataset as an object keyed by the
// dataset's field names, optionally wrapped under a model key, and the rows
// of an SQL object run on the calling thread's session.

#include <string>

#include "core/json/json_fwd.h"

namespace kov::schema {
class TQ3DataSet;
class TField;
}  // namespace kov::schema
namespace kov::sql {
class Tq3SQL;
}

namespace kov::entity {

// AObject[AKey] by the field's type: null for a null field when
// AAllowNulls; integers as 64-bit numbers (null 0); floats as numbers
// (null 0); dates as "yyyy-mm-ddThh:nn:ss" (null is day 0,
// "1899-12-30T00:00:00"); Booleans as "True" or "False"; anything else as
// its text (null "").
void AddDataSetFieldToJsonObject(const schema::TField& Field, const std::string& AKey,
                                 bool AAllowNulls, core::Json& AObject);
// One element per row from the first, each {ModelKey: row} or the bare row
// for an empty key; the dataset is left at its end.
core::Json DataSetToJSON(schema::TQ3DataSet& DS, const std::string& ModelKey, bool AAllowNulls);
// The rows array of the SQL object run on the thread's session; null when
// the thread has no session. A failing query raises its error.
core::Json SqlObjToJSON(sql::Tq3SQL& SqlObj, const std::string& Table, bool AAllowNulls);
// The first element of SqlObjToJSON's array; null when there is none.
core::Json SqlObjToSingleRecJSON(sql::Tq3SQL& SqlObj, const std::string& Table, bool AAllowNulls);

}  // namespace kov::entity
