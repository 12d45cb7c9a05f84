#include "core/xml/xml_helpers.h"

#include <cstdio>
#include <exception>

#include "core/text/string_utils.h"
#include "core/xml/xml_settings.h"

namespace kov::core {

namespace {

IXMLNodePtr Wrap(platform::XmlNode node) { return std::make_shared<TKovXMLNode>(std::move(node)); }

IXMLNodePtr WrapOrNothing(platform::XmlNode node) {
  if (node.IsNull()) return nullptr;
  return Wrap(std::move(node));
}

Variant ValueOrNull(const std::optional<std::string>& value) {
  return value ? Variant::OleStr(*value) : Variant::Null();
}

std::string RemoveCrLf(std::string text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    result += text[i];
  }
  return result;
}

}  // namespace

// ---- TKovXMLDocument ----

IXMLNodeListPtr TKovXMLDocument::ChildNodes() {
  if (!FXMLDocument) return nullptr;
  return std::make_shared<TKovXMLNodeList>(platform::XmlNodeList(FXMLDocument->Node()));
}

void TKovXMLDocument::SaveToFile(const std::string& AFileName) {
  if (FXMLDocument) FXMLDocument->SaveToFile(AFileName);
}

// ---- TKovXMLNodeList ----

int32_t TKovXMLNodeList::GetCount() { return FXMLNodeList.Count(); }

IXMLNodePtr TKovXMLNodeList::GetNode(int32_t AIndex) { return Wrap(FXMLNodeList.Item(AIndex)); }

IXMLNodePtr TKovXMLNodeList::Get(int32_t AIndex) { return GetNode(AIndex); }

IXMLNodePtr TKovXMLNodeList::FindNode(std::string_view AName) {
  for (platform::XmlNode node = FXMLNodeList.NextNode(); node; node = FXMLNodeList.NextNode()) {
    if (node.Name() == AName) return Wrap(std::move(node));
  }
  return nullptr;
}

IXMLNodePtr TKovXMLNodeList::First() {
  if (GetCount() == 0) return nullptr;
  return GetNode(0);
}

IXMLNodePtr TKovXMLNodeList::Last() {
  int32_t count = GetCount();
  if (count == 0) return nullptr;
  return GetNode(count - 1);
}

// ---- TKovXMLNode ----

Variant TKovXMLNode::GetAttribute(std::string_view AttrName) {
  return ValueOrNull(FXMLNode.Attribute(AttrName));
}

IXMLNodeListPtr TKovXMLNode::ChildNodes() {
  if (FXMLNode.IsNull()) return nullptr;
  return std::make_shared<TKovXMLNodeList>(platform::XmlNodeList(FXMLNode));
}

Variant TKovXMLNode::NodeValue() {
  if (FXMLNode.IsNull()) return Variant::Null();
  if (!FXMLNode.HasChildNodes()) {
    std::optional<std::string> own = FXMLNode.Value();
    return Variant::OleStr(own ? *own : std::string());
  }
  return ValueOrNull(FXMLNode.FirstChild().Value());
}

std::string TKovXMLNode::NodeValAsString() {
  Variant value = NodeValue();
  return value.IsNull() ? std::string() : value.AsString();
}

std::string TKovXMLNode::GetAttributeValAsStr(std::string_view AName) {
  Variant value = GetAttribute(AName);
  return value.IsNull() ? std::string() : value.AsString();
}

TNodeType TKovXMLNode::GetNodeType() {
  if (FXMLNode.IsNull()) return ntReserved;
  return FXMLNode.Kind() == platform::XmlNodeKind::Text ? ntText : ntElement;
}

std::string TKovXMLNode::GetXML() { return RemoveCrLf(FXMLNode.Xml()); }

std::string TKovXMLNode::GetNodeName() { return FXMLNode.Name(); }

IXMLNodePtr TKovXMLNode::firstChild() { return WrapOrNothing(FXMLNode.FirstChild()); }

IXMLNodePtr TKovXMLNode::nextSibling() {
  platform::XmlNode next = FXMLNode.NextSibling();
  while (next && next.Kind() == platform::XmlNodeKind::Comment) next = next.NextSibling();
  return WrapOrNothing(std::move(next));
}

bool TKovXMLNode::HasAttribute(std::string_view AAttrName) {
  return FXMLNode.HasAttribute(AAttrName);
}

// ---- documents ----

platform::XmlDocument GetIXMLDOMDocument() { return platform::XmlDocument(); }

void CheckXmlTextLimits(std::string_view AXml, size_t AMaxBytes, size_t AMaxAttributes) {
  if (AXml.size() > AMaxBytes)
    throw EXmlLimitError("XML text of " + std::to_string(AXml.size()) +
                         " bytes exceeds the limit of " + std::to_string(AMaxBytes) + " bytes");
  const auto skipPast = [&](size_t from, std::string_view end) {
    const size_t at = AXml.find(end, from);
    return at == std::string_view::npos ? AXml.size() : at + end.size();
  };
  const auto skipPastChar = [&](size_t from, char end) {
    const size_t at = AXml.find(end, from);
    return at == std::string_view::npos ? AXml.size() : at + 1;
  };
  // Each markup is told by the character after its "<", so that a start tag
  // (most of a request's markup) costs no comparison with the others.
  size_t i = 0;
  while (i < AXml.size()) {
    const size_t open = AXml.find('<', i);
    if (open == std::string_view::npos) break;
    const char kind = open + 1 < AXml.size() ? AXml[open + 1] : '\0';
    if (kind == '!') {
      const std::string_view rest = AXml.substr(open);
      if (rest.starts_with("<!--")) {
        i = skipPast(open + 4, "-->");
      } else if (rest.starts_with("<![CDATA[")) {
        i = skipPast(open + 9, "]]>");
      } else {
        i = skipPastChar(open + 2, '>');
      }
    } else if (kind == '?') {
      i = skipPast(open + 2, "?>");
    } else if (kind == '/') {
      i = skipPastChar(open + 2, '>');
    } else {
      // A start tag: one "=" outside quotes per attribute.
      size_t attributes = 0;
      char quote = 0;
      size_t k = open + 1;
      for (; k < AXml.size(); ++k) {
        const char c = AXml[k];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > AMaxAttributes)
            throw EXmlLimitError("XML element with more than " + std::to_string(AMaxAttributes) +
                                 " attributes refused");
        } else if (c == '>') {
          break;
        }
      }
      i = k + 1;
    }
  }
}

namespace {

// A request text's read: the limits checked first; the parser's and the
// limits' errors logged with an excerpt of the text, then raised again.
template <typename Read>
auto ReadRequestText(std::string_view AXml, const char* AWhere, Read ARead) {
  try {
    CheckXmlTextLimits(AXml, XmlHelperMaxRequestBytes(), XmlHelperMaxAttributes());
    return ARead();
  } catch (const std::exception& e) {
    XmlHelperLogError(std::string("Error in ") + AWhere + ": " + e.what());
    XmlHelperLogError("Xml: " + XmlLogExcerpt(AXml));
    throw;
  }
}

}  // namespace

IXMLDocumentPtr GetXmlDocument(std::string_view AXml) {
  return ReadRequestText(AXml, "GetXmlDocument", [&] {
    auto document = std::make_shared<TKovXMLDocument>(GetIXMLDOMDocument());
    if (!Trim(AXml).empty()) {
      // A text that is not well-formed loads as a document without children
      // and is no error.
      document->FXMLDocument = platform::XmlDocument::ParseText(GetXMLWithProcInstruction(AXml));
    }
    return document;
  });
}

namespace {

// Whether the declaration GetXmlEnc puts in front says nothing a text's
// read does not assume: version 1.0, and an encoding the read ignores (a
// text is decoded already) whose name is well-formed, so that its parse
// cannot fail.
bool DeclarationChangesNothing(const std::string& AEncoding) {
  if (AEncoding.empty()) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(AEncoding[0])) return false;
  for (const char c : AEncoding)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// A text that opens with its root element's tag parses the same with that
// declaration in front and without it, so it is read as it stands and the
// parser is spared the declaration. Any other start (blanks, a byte-order
// mark, a comment, a declaration of its own) keeps GetXMLWithProcInstruction.
bool ReadsWithoutDeclaration(std::string_view AXml) {
  if (AXml.size() < 2 || AXml[0] != '<') return false;
  const char c = AXml[1];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return DeclarationChangesNothing(XmlHelperEncoding());
}

}  // namespace

bool ReadXmlEvents(std::string_view AXml, platform::XmlEventSink& ASink) {
  return ReadRequestText(AXml, "ReadXmlEvents", [&] {
    if (ReadsWithoutDeclaration(AXml)) return platform::ReadTextEvents(AXml, ASink);
    return !Trim(AXml).empty() &&
           platform::ReadTextEvents(GetXMLWithProcInstruction(AXml), ASink);
  });
}

IXMLNodePtr GetTopNode(const IXMLDocumentPtr& AXmlDoc) {
  if (!AXmlDoc) return nullptr;
  IXMLNodeListPtr children = AXmlDoc->ChildNodes();
  if (!children) return nullptr;
  return children->Last();
}

IXMLNodePtr GetTopNodeFromXml(std::string_view AXml) { return GetTopNode(GetXmlDocument(AXml)); }

// ---- the declaration ----

namespace {

void AppendXmlDeclaration(std::string& AOut, const std::string& AEncoding) {
  if (AEncoding.empty()) {
    AOut += "<?xml version=\"1.0\" ?>";
    return;
  }
  AOut += "<?xml version=\"1.0\" encoding=\"";
  AOut += AEncoding;
  AOut += "\"?>";
}

}  // namespace

std::string GetXmlEnc() {
  std::string declaration;
  AppendXmlDeclaration(declaration, XmlHelperEncoding());
  return declaration;
}

bool XmlContainsProcessingInstruction(std::string_view AXml) {
  return AXml.find("<?xml ") != std::string_view::npos;
}

std::string GetXMLWithProcInstruction(std::string_view AXml) {
  if (XmlContainsProcessingInstruction(AXml)) return std::string(AXml);
  // Made in one piece: every request text without a declaration comes here.
  const std::string encoding = XmlHelperEncoding();
  std::string text;
  text.reserve(40 + encoding.size() + AXml.size());
  AppendXmlDeclaration(text, encoding);
  text += AXml;
  return text;
}

std::string XmlLogExcerpt(std::string_view AXml, size_t maxChars) {
  std::string result;
  size_t chars = 0;
  size_t i = 0;
  for (; i < AXml.size() && chars < maxChars; ++chars) {
    unsigned char c = static_cast<unsigned char>(AXml[i]);
    if (c < 0x80) {
      if (c == '\r') {
        result += "\\r";
      } else if (c == '\n') {
        result += "\\n";
      } else if (c == '\t') {
        result += "\\t";
      } else if (c < 0x20 || c == 0x7F || c == '\\') {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
        result += buffer;
      } else {
        result += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Copy one UTF-8 sequence whole; a stray byte is shown as \xHH.
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    bool valid = length > 1 && i + length <= AXml.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(AXml[i + k]) & 0xC0) == 0x80;
    if (valid) {
      result.append(AXml.substr(i, length));
      i += length;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      result += buffer;
      ++i;
    }
  }
  if (i < AXml.size()) result += "...";
  return result;
}

}  // namespace kov::core
