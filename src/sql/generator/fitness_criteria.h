#pragma once

// The check a fitness column's parameter text passes before the generator
// expands it: the text reaches the statement as SQL, so it may hold nothing
// but the criteria the fitness expansion understands, each argument of a
// known form.

#include <string>

namespace kov::sql {

class SqlSchemaTable;

// Whether Name (any case) is one of the fitness pseudo-fields.
bool IsFitnessFieldName(const std::string& Name);

// Accepts "1=1", an empty text, or criteria _Vital / _Important / _Advantage
// (field, comparison, value[, gradient]) joined by "+", with _MINREQ(weight)
// and _ENSUREPOSITIVE() anywhere between them, joined to them by "+" or
// standing beside them. A field names an ordinary
// field of Tbl, a calculated field of Tbl without parameters, or an
// attribute ("ATTR_..."); a comparison is one of a fixed set; a value is a
// number or a quoted literal; a gradient is a number; a weight is a weight
// name or a whole number. Anything else raises kov::Exception naming What.
void CheckFitnessCriteria(const SqlSchemaTable* Tbl, const std::string& Text,
                          const std::string& What);

// The check of a calculated field's parameters (Field as the SQL object
// holds it, "Q3Calcfn_" + name, optionally with its parameters in brackets):
// the fitness pseudo-fields, where the table has no calculated field of
// that name, take fitness criteria; every other field takes numbers, quoted
// literals and NULL only.
void CheckCalcFieldParameters(const SqlSchemaTable* Tbl, const std::string& Field,
                              const std::string& Params, const std::string& Alias);

}  // namespace kov::sql
