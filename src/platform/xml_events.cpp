#include "platform/xml_events.h"

#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/xml_document.h"
#include "platform/xml_kept_parser.h"

namespace kov::platform {

namespace {

// One parse's state, reached from libxml2's callbacks through the
// context's private pointer.
struct EventParse {
  explicit EventParse(XmlEventSink& s) : sink(s) {}
  XmlEventSink& sink;
  unsigned depth = 0;
  std::exception_ptr failure;
};

std::string_view View(const xmlChar* s) {
  return s == nullptr ? std::string_view() : reinterpret_cast<const char*>(s);
}
std::string_view View(const xmlChar* s, int length) {
  return s == nullptr || length <= 0
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(s), static_cast<size_t>(length));
}

// Runs a handler's call; its exception stops the parse, to be raised again
// once libxml2 has returned (it must not pass through libxml2's frames).
template <typename Call>
void Deliver(void* ctx, Call call) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* parse = static_cast<EventParse*>(ctxt->_private);
  if (parse == nullptr || parse->failure) return;
  try {
    call(*parse);
  } catch (...) {
    parse->failure = std::current_exception();
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
  }
}

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*,
                    int, const xmlChar**, int, int, const xmlChar**) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* parse = static_cast<EventParse*>(ctxt->_private);
  if (parse == nullptr) return;
  // The depth limit the document's builder applies (libxml2 checks it as it
  // pushes each element node, which no node is here): the element at one
  // more than xmlParserMaxDepth plus one stops the parse as not well-formed.
  if (++parse->depth > xmlParserMaxDepth + 1) {
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
    return;
  }
  Deliver(ctx, [&](EventParse& p) {
    if (prefix == nullptr) {
      p.sink.StartElement(View(localname));
      return;
    }
    // A prefixed name, declared or not, is named "prefix:local".
    const std::string_view head = View(prefix), tail = View(localname);
    char shortName[128];
    if (head.size() + tail.size() + 1 <= sizeof shortName) {
      std::memcpy(shortName, head.data(), head.size());
      shortName[head.size()] = ':';
      std::memcpy(shortName + head.size() + 1, tail.data(), tail.size());
      p.sink.StartElement(std::string_view(shortName, head.size() + 1 + tail.size()));
    } else {
      p.sink.StartElement(std::string(head) + ":" + std::string(tail));
    }
  });
}

void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Deliver(ctx, [](EventParse& p) {
    --p.depth;
    p.sink.EndElement();
  });
}

void OnCharacters(void* ctx, const xmlChar* text, int length) {
  Deliver(ctx, [&](EventParse& p) { p.sink.Text(View(text, length)); });
}

void OnCData(void* ctx, const xmlChar* text, int length) {
  Deliver(ctx, [&](EventParse& p) { p.sink.CData(View(text, length)); });
}

void OnComment(void* ctx, const xmlChar* text) {
  Deliver(ctx, [&](EventParse& p) { p.sink.Comment(View(text)); });
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Deliver(ctx, [&](EventParse& p) { p.sink.ProcessingInstruction(View(target), View(data)); });
}

// The event context's callbacks: libxml2's SAX2 defaults (entities, errors)
// with every one that builds a document replaced or left out.
void SetEventCallbacks(xmlSAXHandler& sax) {
  sax.startDocument = nullptr;
  sax.endDocument = nullptr;
  sax.startElement = nullptr;
  sax.endElement = nullptr;
  sax.reference = nullptr;
  sax.startElementNs = &OnStartElement;
  sax.endElementNs = &OnEndElement;
  sax.characters = &OnCharacters;
  // The document's builder takes blanks as text, as this does.
  sax.ignorableWhitespace = &OnCharacters;
  sax.cdataBlock = &OnCData;
  sax.comment = &OnComment;
  sax.processingInstruction = &OnProcessingInstruction;
}

}  // namespace

bool ReadTextEvents(std::string_view text, XmlEventSink& sink) {
  if (text.size() > INT_MAX) throw EXmlError("XML text too large");
  xml_kept::InitLibxml();
  xml_kept::ParserSlot ctxt(xml_kept::ParserUse::TextEvents, &SetEventCallbacks);
  EventParse parse(sink);
  const bool pushed = xml_kept::PushText(ctxt.get(), text, &parse, true);
  ctxt->_private = nullptr;
  // Nothing here makes a document; one left by libxml2 is not kept.
  if (ctxt->myDoc != nullptr) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  if (parse.failure) std::rethrow_exception(parse.failure);
  if (ctxt->errNo == XML_ERR_NO_MEMORY) {
    ctxt.Discard();
    throw EXmlError("Out of memory");
  }
  return pushed && ctxt->wellFormed != 0 && ctxt->errNo != XML_ERR_USER_STOP;
}

}  // namespace kov::platform
