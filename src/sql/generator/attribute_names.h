#pragma once

// Compound names of attribute fields: set "_" attribute, optionally "_"
// field and "_" sub-type, optionally preceded by "ATTR_". The set, the
// attribute and the field may each be given by ID or by name; the sub-type
// is "VAL" (the default), "LVL" or "TXT", in any case.

#include <string>

#include "sql/generator/schema_view.h"

namespace kov::sql {

// The catalogue's reading of a compound name (the attribute catalogue's
// GetsetAttrField): clears the outputs, then fills the set part, the
// attribute, its field and the upper-cased sub-type. Raises "No Matching
// Attribute" or "Couldn't find field for attribute" when they do not exist;
// answers true otherwise.
bool GetsetAttrField(const SqlAttributeCatalogue& Catalogue, const std::string& AName,
                     std::string& AttrSet, RAttr& Attr, RAttrField& AttrFld, std::string& subType);

}  // namespace kov::sql
