#include "platform/xml_kept_parser.h"

#include <libxml/dict.h>

#include <string_view>
#include <utility>

#include "platform/xml_document.h"
#include "platform/xml_parse_guards.h"

namespace kov::platform::xml_kept {

namespace {

thread_local ParserContextPtr tKeptParserContexts[static_cast<int>(ParserUse::kCount)];

// The parser's own detection reads a text that starts with a declaration
// or a UTF-8 byte-order mark as UTF-8, so naming the encoding would only
// add a pass that copies the text through libxml2's UTF-8 "converter".
// Any other start (a UTF-16 or EBCDIC pattern) keeps the encoding named.
bool ReadsAsUtf8(std::string_view text) {
  return text.starts_with("<?xm") || text.starts_with("\xEF\xBB\xBF");
}

bool StartsWithElementTag(std::string_view text) {
  if (text.size() < 2 || text[0] != '<') return false;
  const char c = text[1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void InitLibxml() {
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
}

ParserSlot::ParserSlot(ParserUse use, void (*setUp)(xmlSAXHandler&))
    : kept_(tKeptParserContexts[static_cast<int>(use)]), ctxt_(std::move(kept_)) {
  if (ctxt_ && ctxt_->dict != nullptr && xmlDictSize(ctxt_->dict) > kMaxKeptNames) ctxt_.reset();
  if (!ctxt_) {
    ctxt_.reset(xmlNewParserCtxt());
    if (!ctxt_ || ctxt_->sax == nullptr) throw EXmlError("Out of memory");
    if (setUp != nullptr) setUp(*ctxt_->sax);
    RefuseDocTypeDeclarations(*ctxt_->sax);
  }
}

ParserSlot::~ParserSlot() {
  if (ctxt_ && !discarded_) {
    ctxt_->_private = nullptr;
    kept_ = std::move(ctxt_);
  }
}

int TextOptions() {
  return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT |
         XML_PARSE_IGNORE_ENC;
}

bool PushText(xmlParserCtxtPtr ctxt, std::string_view text, void* userData,
              bool elementStartIsUtf8) {
  const bool detected = ReadsAsUtf8(text) || (elementStartIsUtf8 && StartsWithElementTag(text));
  const char* encoding = detected ? nullptr : "UTF-8";
  // The push parser looks for a byte-order mark only in what it was handed
  // at its reset; a text's mark says no more than that it is UTF-8.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, encoding) != 0) return false;
  xmlCtxtUseOptions(ctxt, TextOptions());
  ctxt->_private = userData;
  xmlParseChunk(ctxt, text.data(), static_cast<int>(text.size()), 1);
  return true;
}

}  // namespace kov::platform::xml_kept
