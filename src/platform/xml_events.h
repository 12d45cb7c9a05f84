#pragma once

// A UTF-8 text read as a stream of events, without building a document:
// for a reader that takes a few values out of a small text and would
// otherwise pay more for the document's nodes than for the parse. The text
// is read by the same parser, with the same options and refusals, as
// XmlDocument::ParseText reads it (no DTD, external entity or network
// resource; a document type declaration counts as not well-formed; the same
// depth limit), so a text is well-formed here exactly when ParseText loads
// it. Unlike the document, the events do not drop text of blanks only and
// do not report the XML declaration.
#include <exception>
#include <string_view>

namespace kov::platform {

// Receives the events in document order. Character data comes in pieces:
// one text may be split anywhere (at an entity or character reference, at a
// buffer's end), and so may one CDATA section. Every view holds only during
// its call. A handler's exception stops the parse and passes on to the
// caller of ReadTextEvents.
class XmlEventSink {
 public:
  virtual ~XmlEventSink() = default;
  // The qualified name, as the document's nodes name an element.
  virtual void StartElement(std::string_view qualifiedName) = 0;
  virtual void EndElement() = 0;
  // Character data with its references replaced.
  virtual void Text(std::string_view text) = 0;
  virtual void CData(std::string_view text) = 0;
  virtual void Comment(std::string_view text) = 0;
  // `data` is empty for a processing instruction without any.
  virtual void ProcessingInstruction(std::string_view target, std::string_view data) = 0;
};

// Reads a UTF-8 text (a declared encoding is ignored) and answers whether it
// is well-formed. The events of a text that is not arrive up to where the
// parser found the fault: a caller keeps what it gathered only when the
// answer is true. Raises EXmlError when the parser fails (out of memory, a
// text too large to parse).
bool ReadTextEvents(std::string_view text, XmlEventSink& sink);

}  // namespace kov::platform
