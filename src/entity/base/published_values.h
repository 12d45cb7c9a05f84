#pragma once

// Reading and writing an entity's published properties as variants, the way
// the entity framework and the logic language see them: enumerations and
// sets by their names, booleans as booleans, "TDateTime" properties as
// date-times.

#include <string>

#include "core/objects/property_table.h"
#include "core/variant/variant.h"

namespace kov::entity {

// The property's value. An enumeration answers its value's name (a boolean
// stays a boolean), a set the names of its members joined by ",", an
// interface property the interface reference (null for none).
core::Variant ReadPublishedValue(const core::TPropertyInfo& info,
                                 const core::TPublishedObject& object);
// Writes the value. An enumeration or set also takes names (any letter
// case; an unknown name raises EEntityError "Invalid enumeration name: ...");
// an interface property takes an interface reference or null. A read-only
// property raises EEntityError "Property <name> is read-only".
void WritePublishedValue(const core::TPropertyInfo& info, core::TPublishedObject& object,
                         const core::Variant& value);
// Whether the property's type is named "TDateTime" (any letter case).
bool IsDateTimeProperty(const core::TPropertyInfo& info);

}  // namespace kov::entity
