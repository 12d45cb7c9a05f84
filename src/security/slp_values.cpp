/*
 * Wraps JSON objects and XML documents as interface values inside a Variant, recognises them
 * again, and reads values inside them by path. The Create functions build a wrapper and the
 * FromVar functions give it back, or nullptr for any other value. The lookups then walk the path
 * from `first`, answering Null when a step is missing, while a JSON path with fewer than two
 * elements left raises.
 */
#include "security/slp_values.h"

#include "core/json/json.h"
#include "core/json/variant_json.h"
#include "core/text/string_list.h"

namespace kov::security {

using core::Variant;

namespace {

// The member read as the path's last element asks: "s" text, "i" integer,
// "b" boolean, "o" a JSON object.
Variant MemberAs(const core::Json& member, const std::string& kind) {
  // Tested before the kind, so a null member gives Null whatever letter is asked; an unknown
  // letter also ends in Null.
  if (member.is_null()) return Variant::Null();
  if (kind == "s") return core::JsonAsText(member);
  if (kind == "i") return core::JsonAsInteger(member);
  if (kind == "b") return core::JsonAsBoolean(member);
  if (kind == "o") {
    // The by-value parameter copies the member, so the new wrapper does not depend on the parent
    // object staying alive.
    if (member.is_object()) return VarJsonObjectCreate(member);
    return Variant::Null();
  }
  return Variant::Null();
}

}  // namespace

Variant VarJsonObjectCreate(core::Json json) {
  return Variant::Interface(std::make_shared<TSLPJsonObject>(
      std::make_shared<const core::Json>(std::move(json))));
}

Variant VarXmlDocumentCreate(core::IXMLDocumentPtr document) {
  return Variant::Interface(std::make_shared<TSLPXmlDocument>(std::move(document)));
}

std::shared_ptr<TSLPJsonObject> JsonObjectFromVar(const Variant& value) {
  if (value.VarType() != core::varUnknown && value.VarType() != core::varDispatch) return nullptr;
  return std::dynamic_pointer_cast<TSLPJsonObject>(value.InterfaceRef());
}

std::shared_ptr<TSLPXmlDocument> XmlDocumentFromVar(const Variant& value) {
  if (value.VarType() != core::varUnknown && value.VarType() != core::varDispatch) return nullptr;
  return std::dynamic_pointer_cast<TSLPXmlDocument>(value.InterfaceRef());
}

Variant JsonLookup(const TSLPJsonObject& object, const core::TStringList& path, int32_t first) {
  if (path.Count() - first < 2) throw Exception("JSON path too short: " + path.DelimitedText());
  const core::Json* current = object.Json.get();
  static const core::Json kNull;
  // For cfg.limits.max.i with first = 1 the loop runs for i = 1 alone and enters limits; path[2],
  // max, is then the member read and path[3], i, its kind.
  for (int32_t i = first; i < path.Count() - 2; ++i) {
    const auto it = current->is_object() ? current->find(path[i]) : current->end();
    if (!current->is_object() || it == current->end()) return Variant::Null();
    current = &*it;
  }
  if (!current->is_object()) return Variant::Null();
  const auto it = current->find(path[path.Count() - 2]);
  return MemberAs(it == current->end() ? kNull : *it, path[path.Count() - 1]);
}

Variant XmlLookup(const TSLPXmlDocument& document, const core::TStringList& path, int32_t first) {
  if (!document.Document || first >= path.Count()) return Variant::Null();
  core::IXMLNodeListPtr list = document.Document->ChildNodes();
  core::IXMLNodePtr node;
  for (int32_t i = first; i < path.Count(); ++i) {
    // A missing child list matters only when another element follows, so the last node's value is
    // still read without one.
    if (!list) return Variant::Null();
    node = list->FindNode(path[i]);
    if (!node) return Variant::Null();
    list = node->ChildNodes();
  }
  return node ? node->NodeValue() : Variant::Null();
}

}  // namespace kov::security
