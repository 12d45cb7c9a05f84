#pragma once

// The property-value-array form of objects with published properties, in
// which object stores save objects: one entry per property, nested objects
// and object arrays as the text of an escaped INI document.

#include "core/objects/property_table.h"
#include "core/stream/value_encoding.h"
#include "platform/exception.h"

namespace kov::core {

// A property whose kind has no variant form, or a value that names no
// member of an enumeration or set.
class EPropertyConvertError : public Exception {
 public:
  KOV_ERROR_NAME("EPropertyConvertError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// One entry per published property, in order. A streamable object property
// becomes the INI text of the object in a section named after the property
// (vstObject); a non-empty object array the text with "ArraySize" and the
// sections "ArrayEl0" ... (vstObjectArray); other objects and empty arrays
// an empty value. Other kinds carry their value: integers, characters and
// 64-bit integers as 64-bit integers, enumerations and sets by their names,
// floating-point values as doubles, texts as native strings, wide strings
// as OLE strings, variants and other arrays as they are. A property that has
// no variant form raises EPropertyConvertError.
APropertyValueArray GetObjectPropertyValueArray(const TPublishedObject& APersistent);

// Applies each entry to the property of its name (letter case ignored),
// converting the value to the property's kind; the entry's value kind is not
// looked at. An entry that names no property, or whose value cannot be
// applied, is skipped; the property may then be left none or empty.
void UpdateObjectFromPropertyValueArray(TPublishedObject& APersistent,
                                        const APropertyValueArray& VPA);

}  // namespace kov::core
