#pragma once

#include <string>
#include <utility>

#include "core/variant/variant.h"
#include "gateway/outputter/structured_outputter.h"

// The node-tree nodes the descriptions of this folder are built from.
namespace kov::webctl::description_nodes {

inline gateway::RNode Value(const std::string& name, core::Variant value, const char* type) {
  gateway::RNode node;
  node.NodeName = name;
  node.value = std::move(value);
  node.valueType = type;
  return node;
}

inline gateway::RNode Text(const std::string& name, const std::string& text) {
  return Value(name, text, "String");
}

inline gateway::RNode Flag(const std::string& name, bool flag) { return Value(name, flag, "Boolean"); }

inline gateway::RNode Collection(const std::string& name, gateway::ARNode children = {}) {
  gateway::RNode node;
  node.NodeName = name;
  node.valueType = "Collection";
  node.Children = std::move(children);
  return node;
}

// The node as the only top node of an XML reply, with the declaration.
inline std::string AsXml(const gateway::RNode& node) {
  auto out = gateway::InterfaceStructuredOutputterForFormat("xml");
  out->AddNode(node);
  return out->GetData(true);
}

}  // namespace kov::webctl::description_nodes
