/*
 * Reads, edits and writes XML trees held by libxml2. Parse turns text or bytes into a tree, drops
 * its blank text nodes and puts the XML declaration back as the first child, where Xml and
 * SaveToFile expect it. An XmlNode pairs a libxml2 node with the data of its document, and its
 * edits raise that document's generation. XmlNodeList remembers the last item it gave and uses the
 * generation to tell when that memory is stale.
 */
#include "platform/xml_document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/dict.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/xml_kept_parser.h"
#include "platform/xml_parse_guards.h"

namespace kov::platform {

// Owns the tree and frees it, with all nodes still linked into it, when the last share goes.
// Copying is off because two owners would free the same tree twice.
struct XmlDocumentData {
  xmlDocPtr doc = nullptr;
  // False only on the empty document that Parse gives back for a text it could not read.
  bool loaded = true;
  // Raised by every completed edit through XmlNode. A new editing method must raise it too, or
  // XmlNodeList would go on using a node that may be gone.
  uint64_t generation = 0;

  XmlDocumentData() = default;
  XmlDocumentData(const XmlDocumentData&) = delete;
  XmlDocumentData& operator=(const XmlDocumentData&) = delete;
  ~XmlDocumentData() {
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

namespace {

xmlNodePtr AsNode(void* p) { return static_cast<xmlNodePtr>(p); }
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// libxml2 gives null for an absent string; it becomes an empty one here.
std::string Str(const xmlChar* s) { return s == nullptr ? std::string() : std::string(C(s)); }

// A name from the caller, refused when libxml2 would see another one.
std::string CheckedName(std::string_view name) {
  std::string result(name);
  // libxml2 reads only up to the first NUL, so a name like "a", NUL, "b" would be checked and
  // stored as "a". xmlValidateName answers 0 for a valid name, and its second argument 0 allows no
  // blanks around it.
  if (result.find('\0') != std::string::npos || xmlValidateName(X(result.c_str()), 0) != 0)
    throw EXmlError("Invalid XML name: " + result);
  return result;
}

std::shared_ptr<XmlDocumentData> NewEmptyDocument() {
  xml_kept::InitLibxml();
  auto data = std::make_shared<XmlDocumentData>();
  data->doc = xmlNewDoc(X("1.0"));
  if (data->doc == nullptr) throw EXmlError("Out of memory");
  return data;
}

// A document type declaration stops the parse: no DTD is ever read, so
// neither internal entity expansion nor external subsets can be abused.
void RefuseDocType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto parser = static_cast<xmlParserCtxtPtr>(ctx);
  // With wellFormed cleared, ReadText drops whatever was built before the declaration.
  // xmlStopParser also leaves XML_ERR_USER_STOP in errNo, which Parse tests.
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

// A text (UTF-8 whatever its declaration says) read by the push parser;
// a text that is not well-formed gives no document, as a read from memory
// does.
xmlDocPtr ReadText(xmlParserCtxtPtr ctxt, std::string_view text) {
  if (!xml_kept::PushText(ctxt, text, nullptr)) return nullptr;
  xmlDocPtr doc = ctxt->myDoc;
  // Takes the tree out of the parser context, which outlives this call. A reset of the context
  // frees myDoc, and the caller would be left with a dead tree.
  ctxt->myDoc = nullptr;
  if (doc != nullptr && ctxt->wellFormed == 0) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

// Null content counts as blank. Only the four white-space characters of XML do, so a text holding
// a no-break space is kept.
bool IsBlankText(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s != 0; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  }
  return true;
}

// Drops text nodes that hold only blanks and line breaks, as the portal's
// DOM did when loading. The parser's depth limit bounds the recursion.
void DropBlankText(xmlNodePtr parent) {
  xmlNodePtr child = parent->children;
  while (child != nullptr) {
    // Read before the child may be freed.
    xmlNodePtr next = child->next;
    // CDATA sections are kept even when blank, since they have a node type of their own. In "<a>
    // <b/> </a>" only b remains under a.
    if (child->type == XML_TEXT_NODE && IsBlankText(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

// The declaration's attributes as written ("version="1.0" encoding="UTF-8""),
// or rebuilt from what the parser recorded when the text is not UTF-8.
std::string DeclarationContent(std::string_view text, xmlDocPtr doc) {
  std::string_view rest = text;
  // A byte order mark may stand before the declaration and would hide it from the test below.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  if (rest.substr(0, 5) == "<?xml") {
    size_t end = rest.find("?>");
    if (end != std::string_view::npos) {
      // For <?xml version="1.0" ?> the closing mark is at 20, so this takes 15 characters from 5
      // on, and the trim below leaves the 13 of version="1.0".
      std::string_view inner = rest.substr(5, end - 5);
      size_t first = inner.find_first_not_of(" \t\r\n");
      size_t last = inner.find_last_not_of(" \t\r\n");
      if (first == std::string_view::npos) return std::string();
      return std::string(inner.substr(first, last - first + 1));
    }
  }
  std::string content = "version=\"" + (doc->version ? Str(doc->version) : "1.0") + "\"";
  if (doc->encoding != nullptr) content += " encoding=\"" + Str(doc->encoding) + "\"";
  // libxml2 records 1 for yes and 0 for no; negative values mean that nothing was declared, so the
  // attribute is left out.
  if (doc->standalone == 1) content += " standalone=\"yes\"";
  if (doc->standalone == 0) content += " standalone=\"no\"";
  return content;
}

// The declaration is held as a processing instruction named xml, and only the first child is
// looked at, so Parse and SaveToFile must put it in front of all other nodes.
xmlNodePtr DeclarationNode(xmlDocPtr doc) {
  xmlNodePtr first = doc->children;
  if (first != nullptr && first->type == XML_PI_NODE && xmlStrEqual(first->name, X("xml")))
    return first;
  return nullptr;
}

// The value of encoding="..." inside a declaration's content, or empty.
std::string DeclaredEncoding(const std::string& content) {
  size_t pos = content.find("encoding");
  if (pos == std::string::npos) return std::string();
  // The value runs from the first quote after the word to the next quote of the same kind, so both
  // encoding="UTF-8" and encoding='UTF-8' give UTF-8. A quote that is never closed gives an empty
  // result.
  pos = content.find_first_of("\"'", pos);
  if (pos == std::string::npos) return std::string();
  size_t end = content.find(content[pos], pos + 1);
  if (end == std::string::npos) return std::string();
  return content.substr(pos + 1, end - pos - 1);
}

std::string DumpNode(xmlDocPtr doc, xmlNodePtr node) {
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  if (out == nullptr) throw EXmlError("Out of memory");
  // With an encoding named, text is escaped only where XML requires it and
  // other characters stay as UTF-8 rather than becoming character references.
  xmlNodeDumpOutput(out, doc, node, 0, 0, "UTF-8");
  // Flushed so that the content is complete, then copied, because closing the buffer frees its
  // memory.
  xmlOutputBufferFlush(out);
  std::string result(C(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  return result;
}

}  // namespace

// ---- XmlNode ----

XmlNodeKind XmlNode::Kind() const {
  if (node_ == nullptr) return XmlNodeKind::Other;
  switch (AsNode(node_)->type) {
    case XML_ELEMENT_NODE:
      return XmlNodeKind::Element;
    case XML_TEXT_NODE:
      return XmlNodeKind::Text;
    case XML_CDATA_SECTION_NODE:
      return XmlNodeKind::CData;
    case XML_COMMENT_NODE:
      return XmlNodeKind::Comment;
    case XML_PI_NODE:
      return XmlNodeKind::ProcessingInstruction;
    case XML_DOCUMENT_NODE:
      return XmlNodeKind::Document;
    default:
      return XmlNodeKind::Other;
  }
}

std::string XmlNode::Name() const {
  if (node_ == nullptr) return std::string();
  xmlNodePtr n = AsNode(node_);
  switch (n->type) {
    case XML_ELEMENT_NODE:
      // libxml2 keeps the prefix of a bound namespace apart from the local name, so x:item is put
      // together again here. FindChildElement therefore has to be given the name with its prefix.
      if (n->ns != nullptr && n->ns->prefix != nullptr)
        return Str(n->ns->prefix) + ":" + Str(n->name);
      return Str(n->name);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
      return "#document";
    default:
      return Str(n->name);
  }
}

// An element has no value of its own, and its text must be read from its child nodes. A text node
// without content gives an empty string, not nullopt.
std::optional<std::string> XmlNode::Value() const {
  if (node_ == nullptr) return std::nullopt;
  xmlNodePtr n = AsNode(node_);
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return Str(n->content);
    default:
      return std::nullopt;
  }
}

bool XmlNode::HasChildNodes() const { return node_ != nullptr && AsNode(node_)->children; }

int32_t XmlNode::ChildCount() const {
  if (node_ == nullptr) return 0;
  int32_t count = 0;
  for (xmlNodePtr c = AsNode(node_)->children; c != nullptr; c = c->next) ++count;
  return count;
}

// Walks the sibling list from the start, so the cost grows with the index; XmlNodeList avoids that
// for loops. An index past the end gives an empty node.
XmlNode XmlNode::Child(int32_t index) const {
  if (node_ == nullptr || index < 0) return XmlNode();
  xmlNodePtr c = AsNode(node_)->children;
  for (; c != nullptr && index > 0; c = c->next) --index;
  return c == nullptr ? XmlNode() : XmlNode(doc_, c);
}

XmlNode XmlNode::FirstChild() const {
  if (node_ == nullptr || AsNode(node_)->children == nullptr) return XmlNode();
  return XmlNode(doc_, AsNode(node_)->children);
}

XmlNode XmlNode::LastChild() const {
  if (node_ == nullptr || AsNode(node_)->last == nullptr) return XmlNode();
  return XmlNode(doc_, AsNode(node_)->last);
}

XmlNode XmlNode::NextSibling() const {
  if (node_ == nullptr || AsNode(node_)->type == XML_DOCUMENT_NODE ||
      AsNode(node_)->next == nullptr)
    return XmlNode();
  return XmlNode(doc_, AsNode(node_)->next);
}

// The root element's parent is the document node, which itself has none.
XmlNode XmlNode::Parent() const {
  if (node_ == nullptr || AsNode(node_)->type == XML_DOCUMENT_NODE ||
      AsNode(node_)->parent == nullptr)
    return XmlNode();
  return XmlNode(doc_, AsNode(node_)->parent);
}

// Looks at direct children only and gives the first match in document order, or an empty node.
XmlNode XmlNode::FindChildElement(std::string_view name) const {
  for (XmlNode c = FirstChild(); c; c = c.NextSibling()) {
    if (c.Kind() == XmlNodeKind::Element && c.Name() == name) return c;
  }
  return XmlNode();
}

bool XmlNode::HasAttribute(std::string_view name) const { return Attribute(name).has_value(); }

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  // The type is tested before properties is read: the document is a different struct behind the
  // same pointer and has no such field.
  if (node_ == nullptr || AsNode(node_)->type != XML_ELEMENT_NODE) return std::nullopt;
  for (xmlAttrPtr a = AsNode(node_)->properties; a != nullptr; a = a->next) {
    std::string qualified = Str(a->name);
    if (a->ns != nullptr && a->ns->prefix != nullptr)
      qualified = Str(a->ns->prefix) + ":" + qualified;
    if (qualified != name) continue;
    // The value is a list of nodes, joined here into a new string that must be released with
    // xmlFree. An attribute written as a="" has no list and gives null, which Str turns into an
    // empty string, so it still counts as present.
    xmlChar* value = xmlNodeListGetString(AsNode(node_)->doc, a->children, 1);
    std::string result = Str(value);
    xmlFree(value);
    return result;
  }
  return std::nullopt;
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  if (node_ == nullptr || AsNode(node_)->type != XML_ELEMENT_NODE)
    throw EXmlError("Attributes belong to elements only");
  std::string n = CheckedName(name);
  // xmlSetProp needs NUL-terminated text, which a string_view does not promise. An attribute that
  // already has this name gets the new value.
  std::string v(value);
  if (xmlSetProp(AsNode(node_), X(n.c_str()), X(v.c_str())) == nullptr)
    throw EXmlError("Out of memory");
  ++doc_->generation;
}

std::string XmlNode::Xml() const {
  if (node_ == nullptr) return std::string();
  xmlNodePtr n = AsNode(node_);
  // A node other than the document is written as it stands, with no line break added. The document
  // is written child by child, each followed by CR LF, and a kept declaration comes first because
  // it is the first child.
  if (n->type != XML_DOCUMENT_NODE) return DumpNode(n->doc, n);
  std::string result;
  for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
    result += DumpNode(doc_->doc, c);
    result += "\r\n";
  }
  return result;
}

XmlNode XmlNode::AppendElement(std::string_view name) {
  if (node_ == nullptr) throw EXmlError("No node to append to");
  xmlNodePtr n = AsNode(node_);
  if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE)
    throw EXmlError("Only elements and documents have child elements");
  std::string checked = CheckedName(name);
  // Created without a namespace: a name such as x:item is stored whole as the node's name, and
  // Name gives it back unchanged.
  xmlNodePtr child = xmlNewDocNode(doc_->doc, nullptr, X(checked.c_str()), nullptr);
  if (child == nullptr) throw EXmlError("Out of memory");
  // From here on the tree owns the child, placed after the existing ones.
  xmlAddChild(n, child);
  ++doc_->generation;
  return XmlNode(doc_, child);
}

void XmlNode::SetText(std::string_view text) {
  if (node_ == nullptr) throw EXmlError("No node to set");
  // libxml2 takes the length as an int, so a larger size would not survive the cast below.
  if (text.size() > INT_MAX) throw EXmlError("XML text too large");
  xmlNodePtr n = AsNode(node_);
  int length = static_cast<int>(text.size());
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      // The whole content goes, child elements included, and is freed. Nodes handed out earlier
      // for anything inside must not be used afterwards.
      while (n->children != nullptr) {
        xmlNodePtr c = n->children;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
      // Empty text leaves the element without children rather than with an empty text node.
      if (!text.empty()) {
        // A text node takes the characters as they are, and & and < are escaped on output. Setting
        // the content on the element itself would make libxml2 read & as the start of an entity
        // reference.
        xmlNodePtr t = xmlNewDocTextLen(doc_->doc, X(text.data()), length);
        if (t == nullptr) throw EXmlError("Out of memory");
        xmlAddChild(n, t);
      }
      break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContentLen(n, X(text.data()), length);
      break;
    default:
      throw EXmlError("This node has no value");
  }
  ++doc_->generation;
}

// Frees the node with everything below it and empties this handle, so a second call does nothing.
// Other handles to the node or its descendants must not be used afterwards.
void XmlNode::Remove() {
  if (node_ == nullptr) return;
  xmlNodePtr n = AsNode(node_);
  if (n->type == XML_DOCUMENT_NODE) throw EXmlError("The document node cannot be removed");
  xmlUnlinkNode(n);
  xmlFreeNode(n);
  node_ = nullptr;
  ++doc_->generation;
}

// 0 for an empty node, so a list without a parent keeps its cached count of 0.
uint64_t XmlNode::DocumentGeneration() const { return doc_ ? doc_->generation : 0; }

// ---- XmlDocument ----

XmlDocument::XmlDocument() : data_(NewEmptyDocument()) {}

// The parser makes this callback on reaching <!DOCTYPE, before it reads any declaration inside.
void RefuseDocTypeDeclarations(_xmlSAXHandler& sax) { sax.internalSubset = &RefuseDocType; }

XmlDocument XmlDocument::ParseText(std::string_view text) { return Parse(text, true); }

XmlDocument XmlDocument::ParseBytes(std::string_view bytes) { return Parse(bytes, false); }

// Texts go through the push parser as UTF-8, bytes through a read from memory that follows their
// declared encoding. Input that is not well-formed does not raise: it gives an empty document
// whose Loaded is false. Too large an input or a lack of memory raises EXmlError.
XmlDocument XmlDocument::Parse(std::string_view text, bool forceUtf8) {
  if (text.size() > INT_MAX) throw EXmlError("XML text too large");
  xml_kept::InitLibxml();
  xml_kept::ParserSlot ctxt(forceUtf8 ? xml_kept::ParserUse::Text : xml_kept::ParserUse::Bytes);
  // Bytes are read with the same options as texts, except that their
  // declared encoding is followed.
  xmlDocPtr doc =
      forceUtf8 ? ReadText(ctxt.get(), text)
                : xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                    nullptr,
                                    xml_kept::TextOptions() & ~XML_PARSE_IGNORE_ENC);
  // Apart from marking the context, this is how the branch below tells a lack of memory, which
  // raises, from a text that is not XML.
  if (ctxt->errNo == XML_ERR_NO_MEMORY) ctxt.Discard();
  // A stopped parse counts as failed even if it left a tree, so a document type declaration ends
  // in Loaded being false.
  if (doc != nullptr && ctxt->errNo == XML_ERR_USER_STOP) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (doc == nullptr) {
    if (ctxt.Discarded()) throw EXmlError("Out of memory");
    auto empty = NewEmptyDocument();
    empty->loaded = false;
    return XmlDocument(std::move(empty));
  }
  auto data = std::make_shared<XmlDocumentData>();
  data->doc = doc;
  // The document may pass as a node here because only its type-independent children field is read,
  // which xmlDoc and xmlNode hold in the same place.
  DropBlankText(reinterpret_cast<xmlNodePtr>(doc));
  // -1 means the text had no declaration.
  if (doc->standalone != -1) {
    std::string content = DeclarationContent(text, doc);
    xmlNodePtr pi = xmlNewDocPI(doc, X("xml"), X(content.c_str()));
    if (pi == nullptr) throw EXmlError("Out of memory");
    // Goes in front of comments and the root alike, since DeclarationNode looks at the first child
    // only.
    if (doc->children != nullptr)
      xmlAddPrevSibling(doc->children, pi);
    else
      xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), pi);
  }
  return XmlDocument(std::move(data));
}

bool XmlDocument::Loaded() const { return data_->loaded; }

XmlNode XmlDocument::Node() const { return XmlNode(data_, data_->doc); }

// The tree is without its declaration while the file is written, so nothing else may use the
// document during the call, const though it is. The generation stays as it was because the tree
// ends up unchanged.
void XmlDocument::SaveToFile(const std::string& fileName) const {
  xmlDocPtr doc = data_->doc;
  xmlNodePtr declaration = DeclarationNode(doc);
  std::string encoding = declaration ? DeclaredEncoding(Str(declaration->content)) : std::string();
  int options = XML_SAVE_AS_XML;
  // A document without a declaration is saved without one.
  if (declaration == nullptr) options |= XML_SAVE_NO_DECL;
  // libxml2 writes its own declaration; the kept one is taken out meanwhile.
  if (declaration != nullptr) xmlUnlinkNode(declaration);
  xmlSaveCtxtPtr save =
      xmlSaveToFilename(fileName.c_str(), encoding.empty() ? nullptr : encoding.c_str(), options);
  long written = -1;
  if (save != nullptr) {
    written = xmlSaveDoc(save, doc);
    // Buffered bytes may reach the file only on closing, so a failure there is a failed save as
    // well.
    if (xmlSaveClose(save) < 0) written = -1;
  }
  // Put back before the error is raised, so a failed save leaves the document whole.
  if (declaration != nullptr) {
    if (doc->children != nullptr)
      xmlAddPrevSibling(doc->children, declaration);
    else
      xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), declaration);
  }
  if (written < 0) throw EXmlError("Cannot save XML to " + fileName);
}

// ---- XmlNodeList ----

void XmlNodeList::Refresh() const {
  uint64_t generation = parent_.DocumentGeneration();
  // Any edit in the document, not only under this parent, changes the generation and makes the
  // list count again.
  if (cached_ && generation == generation_) return;
  count_ = parent_.ChildCount();
  cacheIndex_ = -1;
  // The remembered node may have been freed by the edit, so it is dropped without being looked at.
  cacheNode_ = XmlNode();
  generation_ = generation;
  cached_ = true;
}

int32_t XmlNodeList::Count() const {
  Refresh();
  return count_;
}

XmlNode XmlNodeList::Item(int32_t index) const {
  Refresh();
  // An index out of range leaves the remembered position as it is.
  if (index < 0 || index >= count_) return XmlNode();
  XmlNode node;
  int32_t at;
  // Walks on from the last item when it can, so a loop upwards takes one step per item. After
  // Item(5), Item(6) takes one step, while Item(4) starts at the first child and takes four.
  if (cacheIndex_ >= 0 && index >= cacheIndex_) {
    node = cacheNode_;
    at = cacheIndex_;
  } else {
    node = parent_.FirstChild();
    at = 0;
  }
  for (; at < index && node; ++at) node = node.NextSibling();
  cacheIndex_ = index;
  cacheNode_ = node;
  return node;
}

// The cursor is an index that Refresh does not reset. At the end it stays put, so a node appended
// later is given by the next call. Removing a node already given moves the others down: after item
// 0 is taken and removed, the next call gives the former item 2.
XmlNode XmlNodeList::NextNode() {
  XmlNode node = Item(cursor_);
  if (node) ++cursor_;
  return node;
}

}  // namespace kov::platform
