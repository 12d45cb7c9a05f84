#include "security/slp_values.h"

#include <nlohmann/json.hpp>

#include "core/text/string_list.h"

namespace kov::security {

using core::Variant;

namespace {

Variant MemberAs(const nlohmann::ordered_json& member, const std::string& kind) {
  if (member.is_null()) return Variant::Null();
  if (kind == "s") {
    if (member.is_string()) return Variant(member.get<std::string>());
    return Variant(member.dump());
  }
  if (kind == "i") {
    if (member.is_number_integer()) return Variant(member.get<int64_t>());
    if (member.is_number()) return Variant(Variant(member.get<double>()).AsInt64());
    if (member.is_boolean()) return Variant(int64_t{member.get<bool>() ? 1 : 0});
    if (member.is_string()) return Variant(Variant(member.get<std::string>()).AsInt64());
    return Variant::Null();
  }
  if (kind == "b") {
    if (member.is_boolean()) return Variant(member.get<bool>());
    if (member.is_number()) return Variant(member.get<double>() != 0);
    if (member.is_string()) return Variant(Variant(member.get<std::string>()).AsBoolean());
    return Variant::Null();
  }
  if (kind == "o") {
    if (member.is_object()) return VarJsonObjectCreate(member);
    return Variant::Null();
  }
  return Variant::Null();
}

}  // namespace

Variant VarJsonObjectCreate(nlohmann::ordered_json json) {
  return Variant::Interface(std::make_shared<TSLPJsonObject>(
      std::make_shared<const nlohmann::ordered_json>(std::move(json))));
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
  const nlohmann::ordered_json* current = object.Json.get();
  static const nlohmann::ordered_json kNull;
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
    if (!list) return Variant::Null();
    node = list->FindNode(path[i]);
    if (!node) return Variant::Null();
    list = node->ChildNodes();
  }
  return node ? node->NodeValue() : Variant::Null();
}

}  // namespace kov::security
