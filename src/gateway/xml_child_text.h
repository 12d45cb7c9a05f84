#pragma once

// Reading the small request XML texts of the type-ahead and hover tips.

#include <string>

#include "core/xml/xml_helpers.h"

namespace kov::gateway {

// The text of the node's first child element of that name; empty when there
// is none.
inline std::string XmlChildText(core::IXMLNode& ANode, const char* AName) {
  core::IXMLNodeListPtr children = ANode.ChildNodes();
  core::IXMLNodePtr child = children ? children->FindNode(AName) : nullptr;
  return child ? child->NodeValAsString() : std::string();
}

}  // namespace kov::gateway
