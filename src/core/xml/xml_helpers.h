#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/variant/variant.h"
#include "platform/xml_document.h"
#include "platform/xml_events.h"

// The portal's read-only view of XML texts: reference-counted document, node
// list and node wrappers over the platform document model, the functions that
// turn a text into a document, and the XML declaration with the configured
// encoding. Wrappers are made on demand, so two wrappers of one node are
// different objects; a node keeps its document alive.
namespace kov::core {

enum TNodeType {
  ntReserved,
  ntElement,
  ntAttribute,
  ntText,
  ntCData,
  ntEntityRef,
  ntEntity,
  ntProcessingInstr,
  ntComment,
  ntDocument,
  ntDocType,
  ntDocFragment,
  ntNotation
};

class IXMLNode;
class IXMLNodeList;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IXMLNodeListPtr = std::shared_ptr<IXMLNodeList>;

class IXMLDocument {
 public:
  virtual ~IXMLDocument() = default;
  // A new list over the document's children; nothing without a document.
  virtual IXMLNodeListPtr ChildNodes() = 0;
  // Does nothing without a document.
  virtual void SaveToFile(const std::string& AFileName) = 0;
};
using IXMLDocumentPtr = std::shared_ptr<IXMLDocument>;

class IXMLNodeList {
 public:
  virtual ~IXMLNodeList() = default;
  virtual int32_t GetCount() = 0;
  // A new node over the item at a 0-based index; outside the list, a node
  // that wraps nothing.
  virtual IXMLNodePtr GetNode(int32_t AIndex) = 0;
  virtual IXMLNodePtr Get(int32_t AIndex) = 0;
  // Moves the list's own iteration cursor to the next node named AName
  // (exactly) and returns it; nothing at the end. A second search goes on
  // after the previous hit.
  virtual IXMLNodePtr FindNode(std::string_view AName) = 0;
  virtual IXMLNodePtr First() = 0;
  virtual IXMLNodePtr Last() = 0;

  int32_t Count() { return GetCount(); }
  IXMLNodePtr operator[](int32_t AIndex) { return GetNode(AIndex); }
};

class IXMLNode {
 public:
  virtual ~IXMLNode() = default;
  // The attribute's value; Null when there is no such attribute.
  virtual Variant GetAttribute(std::string_view AttrName) = 0;
  // A new list over the children; nothing for a node that wraps nothing.
  virtual IXMLNodeListPtr ChildNodes() = 0;
  // The node's own value when it has no children (a childless element gives
  // the empty string), else the value of its first child (Null when that
  // child is an element).
  virtual Variant NodeValue() = 0;
  virtual std::string NodeValAsString() = 0;
  virtual std::string GetAttributeValAsStr(std::string_view AName) = 0;
  // ntText for text nodes, ntElement for every other kind.
  virtual TNodeType GetNodeType() = 0;
  // The node's XML without carriage-return line-feed pairs.
  virtual std::string GetXML() = 0;
  virtual std::string GetNodeName() = 0;
  // The first child of any kind; nothing when there is none.
  virtual IXMLNodePtr firstChild() = 0;
  // The next sibling that is not a comment; nothing when there is none.
  virtual IXMLNodePtr nextSibling() = 0;
  virtual bool HasAttribute(std::string_view AAttrName) = 0;

  TNodeType NodeType() { return GetNodeType(); }
  std::string NodeName() { return GetNodeName(); }
  std::string XML() { return GetXML(); }
};

// Not thread-safe: one thread at a time. Per document.
class TKovXMLDocument : public IXMLDocument {
 public:
  TKovXMLDocument() = default;
  explicit TKovXMLDocument(platform::XmlDocument document) : FXMLDocument(std::move(document)) {}

  IXMLNodeListPtr ChildNodes() override;
  void SaveToFile(const std::string& AFileName) override;

  std::optional<platform::XmlDocument> FXMLDocument;
};

class TKovXMLNodeList : public IXMLNodeList {
 public:
  explicit TKovXMLNodeList(platform::XmlNodeList list) : FXMLNodeList(std::move(list)) {}

  int32_t GetCount() override;
  IXMLNodePtr GetNode(int32_t AIndex) override;
  IXMLNodePtr Get(int32_t AIndex) override;
  IXMLNodePtr FindNode(std::string_view AName) override;
  IXMLNodePtr First() override;
  IXMLNodePtr Last() override;

  platform::XmlNodeList FXMLNodeList;
};

// A node that wraps nothing answers Null values, empty texts, ntReserved,
// no attributes and no children.
class TKovXMLNode : public IXMLNode {
 public:
  explicit TKovXMLNode(platform::XmlNode node) : FXMLNode(std::move(node)) {}

  Variant GetAttribute(std::string_view AttrName) override;
  IXMLNodeListPtr ChildNodes() override;
  Variant NodeValue() override;
  std::string NodeValAsString() override;
  std::string GetAttributeValAsStr(std::string_view AName) override;
  TNodeType GetNodeType() override;
  std::string GetXML() override;
  std::string GetNodeName() override;
  IXMLNodePtr firstChild() override;
  IXMLNodePtr nextSibling() override;
  bool HasAttribute(std::string_view AAttrName) override;

  platform::XmlNode FXMLNode;
};

// A text refused before parsing for its size or for an element with too many
// attributes.
class EXmlLimitError : public platform::EXmlError {
 public:
  KOV_ERROR_NAME("EXmlLimitError")
  KOV_ERROR_CATEGORY(kLimit)
  using platform::EXmlError::EXmlError;
};

// Raises EXmlLimitError when the text is longer than AMaxBytes bytes or a
// start tag holds more than AMaxAttributes attributes. A linear scan that
// skips comments, CDATA sections, processing instructions and declarations,
// and counts the "=" outside quoted values of each start tag.
void CheckXmlTextLimits(std::string_view AXml, size_t AMaxBytes, size_t AMaxAttributes);

// A new, empty DOM document.
platform::XmlDocument GetIXMLDOMDocument();
// The document of a text: a text of blanks and control characters gives a
// document without children; so does a text that is not well-formed. A text
// without "<?xml " gets GetXmlEnc in front. Errors of the parser are logged
// (with an excerpt of the text) and raised again.
IXMLDocumentPtr GetXmlDocument(std::string_view AXml);
// The same text read as GetXmlDocument reads it (the limits, the declaration
// put in front, errors logged and raised again), its events handed to the
// sink instead of building a document (platform/xml_events.h): false for a
// text of blanks and control characters or one that is not well-formed.
bool ReadXmlEvents(std::string_view AXml, platform::XmlEventSink& ASink);
// The document's last child; nothing for no document or no children.
IXMLNodePtr GetTopNode(const IXMLDocumentPtr& AXmlDoc);
IXMLNodePtr GetTopNodeFromXml(std::string_view AXml);

// <?xml version="1.0" encoding="E"?> with the configured encoding E, or
// <?xml version="1.0" ?> when none is configured.
std::string GetXmlEnc();
// True when the text contains "<?xml " anywhere (case-sensitive).
bool XmlContainsProcessingInstruction(std::string_view AXml);
// The text unchanged when it has a declaration, else GetXmlEnc before it.
std::string GetXMLWithProcInstruction(std::string_view AXml);

// A log-safe excerpt of an XML text: at most maxChars characters (cut on a
// UTF-8 boundary, "..." marking the cut), control characters written as
// \r, \n, \t or \xHH so that one text is one log line.
std::string XmlLogExcerpt(std::string_view AXml, size_t maxChars = 500);

}  // namespace kov::core
