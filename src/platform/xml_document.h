#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

// A small document model over libxml2 that gives the portal's XML readers the
// behaviour they were written against: the XML declaration is kept as the
// document's first child (a processing instruction named "xml"), text nodes
// of blanks only are dropped, a text that is not well-formed gives a document
// without children, and no DTD, external entity or network resource is ever
// loaded (a text with a document type declaration counts as not well-formed).
// libxml2 stays out of this header so that every subsystem can include it.
namespace kov::platform {

// A failure of the parser itself (out of memory, a text too large to parse),
// as opposed to a text that is not well-formed.
class EXmlError : public Exception {
 public:
  KOV_ERROR_NAME("EXmlError")
  using Exception::Exception;
};

enum class XmlNodeKind { Element, Text, CData, Comment, ProcessingInstruction, Document, Other };

struct XmlDocumentData;

// A node of a document. It keeps its document alive, so a node taken from a
// document stays usable after every XmlDocument handle is gone. A default
// node wraps nothing: it has no children, no siblings and no value.
// Not thread-safe: one thread at a time. Per document: nodes and copies share it.
class XmlNode {
 public:
  XmlNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  // Both wrap the same node of the same document.
  bool SameNode(const XmlNode& other) const { return node_ == other.node_; }

  XmlNodeKind Kind() const;
  // The DOM name: the qualified element name or processing-instruction
  // target, "#text", "#cdata-section", "#comment", "#document".
  std::string Name() const;
  // The DOM value: the text of text, CDATA, comment and processing-
  // instruction nodes; none for elements and the document.
  std::optional<std::string> Value() const;

  bool HasChildNodes() const;
  int32_t ChildCount() const;
  // The child at a 0-based index (walks the list); a null node outside.
  XmlNode Child(int32_t index) const;
  XmlNode FirstChild() const;
  XmlNode LastChild() const;
  XmlNode NextSibling() const;
  XmlNode Parent() const;
  // The first child element with exactly that name, or a null node.
  XmlNode FindChildElement(std::string_view name) const;

  bool HasAttribute(std::string_view name) const;
  std::optional<std::string> Attribute(std::string_view name) const;
  void SetAttribute(std::string_view name, std::string_view value);

  // The node's XML text in UTF-8, without pretty printing. For the document
  // node: each top-level node followed by CR LF.
  std::string Xml() const;

  // Appends a new element child (to an element or the document).
  XmlNode AppendElement(std::string_view name);
  // Replaces the children of an element by one text node (none for an empty
  // text); sets the value of a text, CDATA, comment or processing-instruction node.
  void SetText(std::string_view text);
  // Unlinks the node from its document and frees it; this handle becomes null.
  void Remove();

  // Counts changes to the node's document (AppendElement, SetText, Remove),
  // so cached positions can tell when they went stale.
  uint64_t DocumentGeneration() const;

 private:
  friend class XmlDocument;
  XmlNode(std::shared_ptr<XmlDocumentData> doc, void* node) : doc_(std::move(doc)), node_(node) {}

  std::shared_ptr<XmlDocumentData> doc_;
  void* node_ = nullptr;  // xmlNodePtr (or xmlDocPtr for the document node)
};

// An owning handle of one parsed or built document; copies share it.
// Not thread-safe: one thread at a time. Per document: nodes and copies share it.
class XmlDocument {
 public:
  // A new document without children.
  XmlDocument();

  // Parses a UTF-8 text; a declared encoding is ignored, since the text is
  // already decoded. A text that is not well-formed gives a document without
  // children and Loaded() false. Raises EXmlError when the parser fails.
  static XmlDocument ParseText(std::string_view text);
  // Parses bytes whose encoding is detected from a byte-order mark or the
  // declaration (UTF-8 when neither says otherwise).
  static XmlDocument ParseBytes(std::string_view bytes);

  // False after a parse of a text that was not well-formed.
  bool Loaded() const;
  // The document node, whose children are the declaration (when the text had
  // one), comments, processing instructions and the root element.
  XmlNode Node() const;

  // Writes the document in the encoding its declaration names (UTF-8
  // without one). Raises EXmlError when the file cannot be written.
  void SaveToFile(const std::string& fileName) const;

 private:
  explicit XmlDocument(std::shared_ptr<XmlDocumentData> data) : data_(std::move(data)) {}
  static XmlDocument Parse(std::string_view text, bool forceUtf8);

  std::shared_ptr<XmlDocumentData> data_;
};

// A live view of a node's children with the two access paths the readers use:
// by index (cached, so an ascending loop is linear) and an iteration cursor.
class XmlNodeList {
 public:
  XmlNodeList() = default;
  explicit XmlNodeList(XmlNode parent) : parent_(std::move(parent)) {}

  int32_t Count() const;
  // A null node outside 0..Count-1.
  XmlNode Item(int32_t index) const;
  // The node at the iteration cursor, then the cursor moves past it; a null
  // node at the end. The cursor starts at the first child.
  XmlNode NextNode();

 private:
  void Refresh() const;

  XmlNode parent_;
  mutable uint64_t generation_ = 0;
  mutable bool cached_ = false;
  mutable int32_t count_ = 0;
  mutable int32_t cacheIndex_ = -1;
  mutable XmlNode cacheNode_;
  int32_t cursor_ = 0;
};

}  // namespace kov::platform
