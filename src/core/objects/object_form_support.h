#pragma once

// Pieces shared by the INI, XML and property-value-array forms of objects.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/objects/property_table.h"
#include "core/variant/variant.h"

namespace kov::core {

class TStreamableObject;

// Literal names of the forms.
inline constexpr const char* kClassKey = "CLASS";
inline constexpr const char* kArraySizeKey = "ArraySize";
inline constexpr const char* kArrayElement = "ArrayEl";
inline constexpr const char* kWhoKnows = "Who Knows";

// The ordinal of an integer, enumeration or boolean value (true is 1).
int64_t OrdinalOf(const Variant& value);

// True for a dynamic array of objects.
bool IsObjectArray(const TPropertyInfo& info);

// The object as a streamable object, or nullptr.
TStreamableObject* AsStreamable(TPublishedObject* object);

// Rebuilds an object array property (when it can be set): destroys its
// elements, leaving it empty, then sets it to ReadCount() elements made by
// MakeElement(j). A negative count reads as none; a count beyond what any
// stored array holds raises instead of allocating room for billions of
// elements, and leaves the property empty.
void RebuildObjectArray(TPublishedObject& object, const TPropertyInfo& info,
                        const std::function<int64_t()>& ReadCount,
                        const std::function<TObjectRef(size_t)>& MakeElement);
// The largest object array size the forms accept.
int64_t MaxObjectArrayCount();
// Empties a dynamic array of other elements (when it can be set).
void ClearValueArray(TPublishedObject& object, const TPropertyInfo& info);

}  // namespace kov::core
