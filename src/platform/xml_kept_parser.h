#pragma once

// The libxml2 parser contexts a thread keeps between parses, and the push
// parse of a UTF-8 text, shared by the document reader (xml_document.cpp)
// and the event reader (xml_events.cpp). Platform's own XML files include
// it; it names libxml2's types, which stay out of the public headers.

#include <libxml/parser.h>

#include <memory>
#include <string_view>

namespace kov::platform::xml_kept {

// libxml2's global set-up is not safe to race; run it once, first.
void InitLibxml();

// What a kept context parses. libxml2 keeps some options of a read in its
// context (it never clears XML_PARSE_IGNORE_ENC), and the event reader's
// context has callbacks of its own, so each use has a context of its own.
enum class ParserUse { Bytes, Text, TextEvents, kCount };

struct ParserContextFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using ParserContextPtr = std::unique_ptr<xmlParserCtxt, ParserContextFree>;

// Making and freeing a parser context is a good part of parsing a small
// text, so each thread keeps one per use and resets it for the next parse
// (libxml2 resets it at the start of every read). The context's name
// dictionary keeps every name it met, so past kMaxKeptNames it is made
// anew: texts full of distinct names cannot make a thread's context grow
// without bound. The slot is empty while its context is in use, so a parse
// started from inside another makes its own. Every context refuses document
// type declarations; `setUp`, when given, sets a new context's callbacks.
class ParserSlot {
 public:
  static constexpr int kMaxKeptNames = 4096;

  explicit ParserSlot(ParserUse use, void (*setUp)(xmlSAXHandler&) = nullptr);
  ~ParserSlot();
  ParserSlot(const ParserSlot&) = delete;
  ParserSlot& operator=(const ParserSlot&) = delete;

  xmlParserCtxtPtr get() const { return ctxt_.get(); }
  xmlParserCtxtPtr operator->() const { return ctxt_.get(); }
  // A context that ran out of memory is not kept for the next parse.
  void Discard() { discarded_ = true; }
  bool Discarded() const { return discarded_; }

 private:
  ParserContextPtr& kept_;
  ParserContextPtr ctxt_;
  bool discarded_ = false;
};

// The options every UTF-8 text is read with: no network, no messages, the
// declared encoding ignored (the text is decoded already), and the names
// kept by the document rather than by the kept context's dictionary.
int TextOptions();

// Reads a UTF-8 text with libxml2's push parser as one final chunk: it
// parses the chunk where it lies, where reading from memory builds an input
// buffer and grows it step by step. A leading byte-order mark is taken off
// first. `userData` is handed to the context's callbacks (its `_private`).
// With `elementStartIsUtf8`, a text that starts with "<" and an ASCII
// letter is left to libxml2's detection, which finds no other encoding in
// such a start and reads UTF-8 as it stands; otherwise only a text that
// starts with a declaration or a byte-order mark is, and any other is read
// as named UTF-8. False when the context could not be reset for the text.
bool PushText(xmlParserCtxtPtr ctxt, std::string_view text, void* userData,
              bool elementStartIsUtf8 = false);

}  // namespace kov::platform::xml_kept
