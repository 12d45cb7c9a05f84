#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/variant/variant.h"
#include "platform/xml_document.h"

// Editing helpers on the platform document model, used where documents are
// built (the XML form of streamable objects, report definitions). A null
// node stands for "no node".
namespace kov::core {

// Encodes the text in AEncoding (characters it cannot hold become "?"),
// loads it, and returns the document; nothing for a text that does not load
// or an unknown encoding, and for a text beyond the configured settings
// limits (XmlHelperMaxSettingsBytes, XmlHelperMaxAttributes), which is logged. The encoding a declaration names is not used to
// decode: the text's encoding is known.
std::optional<platform::XmlDocument> GetStandardXmlDocument(std::string_view AXmlString,
                                                            std::string_view AEncoding);
// The text of ANode's first child named AName, by the same rule as
// GetNodeValAsStr; a first grandchild that is neither element nor text gives
// an empty text.
std::string GetXmlNodeValAsStr(const platform::XmlNode& ANode, std::string_view AName);
// Sets the value of ANode's child AChildNodeName, appending the child when
// it is missing. Does nothing without a node or a name.
void AssignValueToXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName,
                               const Variant& AChildNodeValue);
// Deletes ANode's first child named AChildNodeName, when there is one.
void DeleteXmlChildNode(const platform::XmlNode& ANode, std::string_view AChildNodeName);
// Appends a child element named AChildNodeName and returns it; a null node
// when ANode already has such a child, or without a node or a name.
platform::XmlNode AddXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName);
// Appends a child element named AChildNodeName without looking for an
// existing one, for callers that know the name is new (the elements of an
// object array); constant time. A null node without a node or a name.
platform::XmlNode AppendXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName);

}  // namespace kov::core
