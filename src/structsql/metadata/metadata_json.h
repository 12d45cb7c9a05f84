#pragma once

// The metadata of a structured query as JSON, for clients that lay out the
// query's result: {"fields": [...], "tables": [...]}.

#include <string>

#include "core/field_type.h"
#include "core/json/json_fwd.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::structsql {

class ISqlMetadata;

// The type word of a schema field: "integer" (a _BIT flag column
// "boolean"), "boolean", "number", "date", "datetime", else "string".
std::string FieldTypeToJson(const schema::TFieldInfo& AField);

// One object per field in order: "field", "table", "type" always; "id",
// "alias" and "tableAlias" only when they differ from the field or table;
// "startDate"/"endDate" (DateToJsonString) for a date-sensitive calculated
// field; "hideFromOutput" and "isCalcField" only when true; "multivalueTable"
// the alias of the field's multi-value table. Then one object per table in
// order, leaving out a multi-value table that has child tables: "table",
// "alias" when it differs, "outputProperty" and "linkProperty" when set.
core::Json SqlMetadataToJSON(const ISqlMetadata& AMetadata);

}  // namespace kov::structsql
