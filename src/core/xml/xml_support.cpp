/*
 * Loads XML text into the platform document model and reads, sets, adds or removes children by
 * name. Lookups by name stop at the first match, so later children of the same name are neither
 * read nor changed. Loading reports its failures as an empty optional, and the editing functions
 * do nothing without a node.
 */
#include "core/xml/xml_support.h"

#include <exception>

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_settings.h"
#include "platform/text/code_page.h"

namespace kov::core {

namespace {

// The first child of any kind with that name.
platform::XmlNode ChildNamed(const platform::XmlNode& node, std::string_view name) {
  for (platform::XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
    if (child.Name() == name) return child;
  }
  return platform::XmlNode();
}

// An element's value is its text when it holds text only.
std::string NodeText(const platform::XmlNode& node) {
  if (node.Kind() != platform::XmlNodeKind::Element) return node.Value().value_or(std::string());
  std::string text;
  for (platform::XmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
    // A single child of another kind empties the whole result, even after text was gathered: "x"
    // followed by an element gives an empty text, not "x".
    if (child.Kind() != platform::XmlNodeKind::Text && child.Kind() != platform::XmlNodeKind::CData)
      return std::string();
    text += child.Value().value_or(std::string());
  }
  return text;
}

}  // namespace

std::optional<platform::XmlDocument> GetStandardXmlDocument(std::string_view AXmlString,
                                                            std::string_view AEncoding) {
  try {
    // Runs before the conversion and the parse, so a text beyond the limits costs neither.
    CheckXmlTextLimits(AXmlString, XmlHelperMaxSettingsBytes(), XmlHelperMaxAttributes());
    uint32_t codePage = platform::CodePageFromCharset(AEncoding);
    if (codePage == 0) return std::nullopt;
    // The bytes are in AEncoding because they were made so here; a
    // declaration that names another encoding (the configured default
    // "ISO-8859-1" over UTF-8 text, say) must not re-decode them. Going
    // through the code page keeps its loss of characters it cannot hold.
    std::string text =
        codePage == 65001
            ? std::string(AXmlString)
            : platform::CodePageToUtf8(platform::Utf8ToCodePage(AXmlString, codePage), codePage);
    platform::XmlDocument document = platform::XmlDocument::ParseText(text);
    if (!document.Loaded()) return std::nullopt;
    return document;
  } catch (const EXmlLimitError& e) {
    // This handler has to stand before the general one, which would take the refusal without
    // logging it.
    XmlHelperLogError(std::string("Error in GetStandardXmlDocument: ") + e.what());
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string GetXmlNodeValAsStr(const platform::XmlNode& ANode, std::string_view AName) {
  platform::XmlNode child = ChildNamed(ANode, AName);
  if (!child) return std::string();
  if (!child.HasChildNodes()) return NodeText(child);
  // Only the first grandchild decides: text "x" followed by an element gives "x", the reverse
  // order gives that element's XML.
  platform::XmlNode first = child.FirstChild();
  switch (first.Kind()) {
    case platform::XmlNodeKind::Element:
      return first.Xml();
    case platform::XmlNodeKind::Text:
      return first.Value().value_or(std::string());
    default:
      return std::string();
  }
}

void AssignValueToXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName,
                               const Variant& AChildNodeValue) {
  if (!ANode || AChildNodeName.empty()) return;
  platform::XmlNode child = ChildNamed(ANode, AChildNodeName);
  if (!child) child = ANode.AppendElement(AChildNodeName);
  // A Null value empties the child's text; the child itself stays.
  child.SetText(AChildNodeValue.IsNull() ? std::string() : AChildNodeValue.AsString());
}

void DeleteXmlChildNode(const platform::XmlNode& ANode, std::string_view AChildNodeName) {
  if (!ANode) return;
  platform::XmlNode child = ChildNamed(ANode, AChildNodeName);
  if (child) child.Remove();
}

platform::XmlNode AddXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName) {
  // The node is tested before the lookup, which would otherwise ask a null node for its children.
  if (!ANode || AChildNodeName.empty() || ChildNamed(ANode, AChildNodeName)) return {};
  return ANode.AppendElement(AChildNodeName);
}

}  // namespace kov::core

namespace kov::core {

// Skips the name scan of AddXmlChildNode, where the 1000th new child is compared with 999 others
// first. A name used twice goes unnoticed here, and the lookups by name then find just the first.
platform::XmlNode AppendXmlChildNode(platform::XmlNode ANode, std::string_view AChildNodeName) {
  if (!ANode || AChildNodeName.empty()) return {};
  return ANode.AppendElement(AChildNodeName);
}

}  // namespace kov::core
