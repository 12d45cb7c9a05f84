#include "gateway/outputter/structured_outputter.h"

#include <string_view>
#include <utility>

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "platform/exception.h"
#include "server/settings/server_globals.h"

namespace kov::gateway {

// A child added to a node that is not a collection.
class EAssertionFailed : public Exception {
 public:
  KOV_ERROR_NAME("EAssertionFailed")
  using Exception::Exception;
};

namespace {

// Compared as views, so a kind of another length is told apart without
// comparing its characters (the writer asks this of every node).
bool IsKind(const RNode& node, std::string_view kind) {
  return std::string_view(node.valueType) == kind;
}

bool IsContainer(const RNode& node) {
  return IsKind(node, "Collection") || IsKind(node, "Array");
}

std::string ValueText(const core::Variant& value) {
  return value.IsNull() ? std::string() : core::VarToStr(value);
}

// The value of a node as XML text, or, for JSON, without the string forms.
std::string NumberPart(const RNode& node, bool& handled) {
  handled = true;
  if (IsKind(node, "Integer")) return std::to_string(node.value.AsInt64());
  if (IsKind(node, "Double")) return core::VarToStr(core::Variant(node.value.AsDouble()));
  if (IsKind(node, "Boolean")) return node.value.AsBoolean() ? "true" : "false";
  if (IsKind(node, "IntBool")) return node.value.AsBoolean() ? "1" : "0";
  handled = false;
  return std::string();
}

// Whether the encoding of a text value would leave it as it stands: it holds
// no markup character and none of the words the HTML encoding breaks up
// ("script", "window", "alert" in any letter case). Most values are such,
// and are then written without the encoders' copies. One pass: only a
// letter that starts one of the words is looked at further.
bool EncodesToItself(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '&': case '<': case '>': case '"': case '\'':
        return false;
      case 's': case 'S':
        if (core::StartsWithNoCase(text.substr(i), "script")) return false;
        break;
      case 'w': case 'W':
        if (core::StartsWithNoCase(text.substr(i), "window")) return false;
        break;
      case 'a': case 'A':
        if (core::StartsWithNoCase(text.substr(i), "alert")) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

void AppendEncodedText(std::string_view text, std::string& out) {
  if (EncodesToItself(text)) {
    out += text;
  } else {
    out += core::GetXMLString(core::HTMLEncode(text));
  }
}

void AppendXmlValuePart(const RNode& node, std::string& out) {
  if (IsKind(node, "String") || IsKind(node, "Error")) {
    if (node.value.IsString()) {
      AppendEncodedText(node.value.RawString(), out);
    } else {
      AppendEncodedText(ValueText(node.value), out);
    }
  } else if (IsKind(node, "Date")) {
    out += GetDateAsUKStr(node.value.AsDate());
  } else {
    bool handled = false;
    out += NumberPart(node, handled);
  }
}

void RenderXml(const RNode& node, std::string& out) {
  out += '<';
  out += node.NodeName;
  for (const RNode& attribute : node.Attributes) {
    out.append(" ").append(attribute.NodeName).append("=\"");
    AppendXmlValuePart(attribute, out);
    out += '"';
  }
  out += '>';
  if (IsContainer(node)) {
    for (const RNode& child : node.Children) RenderXml(child, out);
  } else {
    AppendXmlValuePart(node, out);
  }
  out.append("</").append(node.NodeName).append(">");
}

// JSON strings: a date as its XML text, an error as a string; a kind with no
// value form is null, so the reply always parses.
void RenderJson(const RNode& node, std::string& out) {
  out.append("{\"").append(node.NodeName).append("\":");
  if (IsContainer(node)) {
    out += " [";
    for (size_t i = 0; i < node.Children.size(); ++i) {
      if (i > 0) out += ", ";
      RenderJson(node.Children[i], out);
    }
    out += " ]";
  } else if (IsKind(node, "String") || IsKind(node, "Error")) {
    out += GetJSONString(ValueText(node.value));
  } else if (IsKind(node, "Date")) {
    out += GetJSONString(GetDateAsUKStr(node.value.AsDate()));
  } else {
    bool handled = false;
    const std::string number = NumberPart(node, handled);
    out += handled ? number : "null";
  }
  out += '}';
}

std::vector<std::pair<std::string, CBaseStructuredOutputter>>& Registry() {
  static std::vector<std::pair<std::string, CBaseStructuredOutputter>> registry{
      {TXMLStructuredOutputter::dataoutputtype(),
       [] { return std::make_unique<TXMLStructuredOutputter>(); }},
      {TJSONStructuredOutputter::dataoutputtype(),
       [] { return std::make_unique<TJSONStructuredOutputter>(); }},
  };
  return registry;
}

}  // namespace

RNode TBaseStructuredOutputter::GetValueNode(const std::string& ANodeName,
                                             const core::Variant& AValue, const std::string& AType,
                                             const ARNode& AAttributes) {
  RNode node;
  node.NodeName = ANodeName;
  node.value = AValue;
  node.valueType = AType;
  node.Attributes = AAttributes;
  return node;
}

RNode TBaseStructuredOutputter::GetValueNode(const std::string& ANodeName, core::Variant&& AValue,
                                             const std::string& AType, const ARNode& AAttributes) {
  RNode node;
  node.NodeName = ANodeName;
  node.value = std::move(AValue);
  node.valueType = AType;
  if (!AAttributes.empty()) node.Attributes = AAttributes;
  return node;
}

RNode TBaseStructuredOutputter::GetCollectionNode(const std::string& AName, ARNode&& ANodes,
                                                  const ARNode& AAttributes) {
  RNode node;
  node.NodeName = AName;
  node.Children = std::move(ANodes);
  node.valueType = "Collection";
  if (!AAttributes.empty()) node.Attributes = AAttributes;
  return node;
}

RNode TBaseStructuredOutputter::GetCollectionNode(const std::string& AName, const ARNode& ANodes,
                                                  const ARNode& AAttributes) {
  RNode node;
  node.NodeName = AName;
  node.Children = ANodes;
  node.valueType = "Collection";
  node.Attributes = AAttributes;
  return node;
}

RNode TBaseStructuredOutputter::GetArrayNode(const std::string& AName, const ARNode& ANodes,
                                             const ARNode& AAttributes) {
  RNode node = GetCollectionNode(AName, ANodes, AAttributes);
  node.valueType = "Array";
  return node;
}

void TBaseStructuredOutputter::AddAttributesToNode(RNode& ANode, const ARNode& AAttributes) {
  ANode.Attributes = AAttributes;
}

void TBaseStructuredOutputter::AddAdditionalAttributesToNode(RNode& ANode,
                                                             const ARNode& AAttributes) {
  AppendRNodes(ANode.Attributes, AAttributes);
}

void TBaseStructuredOutputter::AddNode(const RNode& ANode) { fNodes.push_back(ANode); }

void TBaseStructuredOutputter::AddNode(RNode&& ANode) { fNodes.push_back(std::move(ANode)); }

void TBaseStructuredOutputter::AddNode(RNode& AParent, const RNode& AChild) {
  if (AParent.valueType != "Collection")
    throw EAssertionFailed("Assertion failed: children are added to collection nodes only (shared/StructuredDataOutputter)");
  AParent.Children.push_back(AChild);
}

void TBaseStructuredOutputter::AddNodes(const ARNode& Children) {
  for (const RNode& child : Children) AddNode(child);
}

void TBaseStructuredOutputter::AddNodes(RNode& AParent, const ARNode& Children) {
  for (const RNode& child : Children) AddNode(AParent, child);
}

std::string TXMLStructuredOutputter::GetData(bool AIncludeComment) {
  std::string out = AIncludeComment ? getxmlInitialString() : std::string();
  for (const RNode& node : fNodes) RenderXml(node, out);
  return out;
}

std::string TJSONStructuredOutputter::GetData(bool) {
  std::string out;
  for (const RNode& node : fNodes) RenderJson(node, out);
  return out;
}

void RegisterStructuredOutputter(const std::string& format, CBaseStructuredOutputter create) {
  Registry().emplace_back(format, std::move(create));
}

std::unique_ptr<IStructuredOutputter> GetStructuredOutputterForFormat(const std::string& AFormat) {
  for (const auto& [format, create] : Registry())
    if (core::SameText(format, AFormat)) return create();
  return nullptr;
}

std::shared_ptr<IStructuredOutputter> InterfaceStructuredOutputterForFormat(
    const std::string& AFormat) {
  return GetStructuredOutputterForFormat(AFormat);
}

void AppendRNodes(ARNode& target, const ARNode& nodes) {
  target.insert(target.end(), nodes.begin(), nodes.end());
}

// The XML escaping leaves no double quote; the backslash and the control
// characters still need JSON's own escapes to make a valid string.
std::string GetJSONString(const std::string& AStr) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : core::GetXMLString(AStr)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string GetDateAsUKStr(core::TDateTime ADate) {
  const core::DateParts parts = core::DecodeDateTime(ADate);
  return std::to_string(parts.day) + "/" + std::to_string(parts.month) + "/" +
         std::to_string(parts.year);
}

std::string getxmlInitialString() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals != nullptr && !globals->FXMLEncoding.empty())
    return "<?xml version=\"1.0\" encoding=\"" + globals->FXMLEncoding + "\"?>";
  return "<?xml version=\"1.0\" ?>";
}

}  // namespace kov::gateway
