#pragma once

// The XML form of objects with published properties: one child element per
// property under the object's element, nested objects as elements of their
// own, object arrays as an element holding "ArraySize" and "ArrayEl0" ...
// Only direct children are looked up.

#include <memory>
#include <string>
#include <string_view>

#include "core/objects/property_table.h"
#include "core/objects/streamable.h"
#include "platform/xml_document.h"

namespace kov::core {

// Writes each published property as a child of AXmlNode: integers and
// enumerations other than 0 and non-empty texts are assigned (0 and empty
// texts delete the child), floating-point values in the locale's number
// format, kinds the form cannot carry as "Who Knows". A nested object or
// object array is written only when its child does not exist yet.
void WritePersistentToXml(const TPublishedObject& APersistent, platform::XmlNode AXmlNode);
// Reads each published property back from the children: missing or
// unreadable numbers give 0, missing texts the empty text; kinds the form
// cannot carry are untouched. Nested objects are read only when they exist
// already; object arrays are rebuilt. An object array whose size is beyond
// any stored array raises.
void ReadPersistentFromXml(TPublishedObject& APersistent, const platform::XmlNode& AXmlNode);

// The escape of string values in the XML form. XML 1.0 cannot carry control
// characters other than TAB, LF and CR, U+FFFE, U+FFFF or bytes that are not
// UTF-8, and the reader drops a text of blanks only; a value holding any of
// these, or already beginning with EscapedPrefix, is written as EscapedPrefix
// followed by the value with every such byte and every "#" written as "#N;"
// (N the byte's value in decimal). Every other value is written unchanged.
std::string XmlFormEscape(std::string_view AValue);
// The reverse: a value beginning with EscapedPrefix loses it and every
// "#N;" (N from 0 to 255) becomes that byte; any other value is unchanged.
std::string XmlFormUnEscape(std::string_view AValue);

// A new object of the registered class named by the child "CLASS", filled
// from the node; nullptr for a null node, no class name or an unregistered
// class.
std::unique_ptr<TStreamableObject> CreateStreamableObjectFromXml(const platform::XmlNode& AXmlNode);

}  // namespace kov::core
