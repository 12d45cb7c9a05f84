#pragma once

// The INI form of objects with published properties: one section per object,
// nested objects in sections named after their parent's section and the
// property ("M_O", object arrays "M_A" with "M_A_ArrayEl0" ...). Reading
// fills the objects that exist and creates the elements of object arrays by
// the class name under "CLASS".

#include <memory>
#include <string>

#include "core/ini/ini_file.h"
#include "core/objects/property_table.h"
#include "core/objects/streamable.h"

namespace kov::core {

// Writes each published property into ASection: integers and enumerations
// other than 0 and non-empty texts as keys (0 and empty texts delete the
// key), floating-point values in the locale's number format, kinds the form
// cannot carry as "Who Knows".
void WritePersistentToIni(const TPublishedObject& APersistent, const std::string& ASection,
                          TCustomIniFile& AIni);
// Reads each published property back: missing or unreadable numbers give 0,
// missing texts the empty text; kinds the form cannot carry are untouched.
// Nested objects are read only when they exist already; object arrays are
// rebuilt. An object array whose size is beyond any stored array raises.
void ReadPersistentFromIni(TPublishedObject& APersistent, const std::string& ASection,
                           TCustomIniFile& AIni);

// A new object of the registered class named by ASection's "CLASS", filled
// from the section; nullptr without a class name or for an unregistered one.
std::unique_ptr<TStreamableObject> CreateStreamableObjectFromIni(const std::string& ASection,
                                                                 TCustomIniFile& AIni);

}  // namespace kov::core
