#include "dispatch/validation/xml_validation.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/exception.h"
#include "platform/xml_parse_guards.h"

namespace kov::dispatch {

namespace {

class EXmlSchemaError : public Exception {
 public:
  KOV_ERROR_NAME("EXmlSchemaError")
  using Exception::Exception;
};

// Nothing outside the text is loaded: every external entity, DTD, include
// and import is refused.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
  });
}

// Quiet: errors are collected from the context, not printed.
void Silent(void*, const char*, ...) {}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The byte offset of a line and column in the text (both from 1).
long Offset(const std::string& text, int line, int column) {
  long offset = 0;
  for (int l = 1; l < line && offset < static_cast<long>(text.size()); ++offset)
    if (text[static_cast<size_t>(offset)] == '\n') ++l;
  return offset + (column > 0 ? column - 1 : 0);
}

std::string Describe(const std::string& text, int code, std::string reason, int line, int column) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return "Error Code : " + std::to_string(code) + " Msg : " + reason +
         " line: " + std::to_string(line) + " Character: " + std::to_string(column) +
         " file: " + std::to_string(Offset(text, line, column));
}

struct TDocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// The most attributes one start tag of the text carries: the "=" outside
// quoted values between a tag's "<" and its ">", comments, CDATA sections
// and processing instructions skipped. One pass, so that it costs what
// reading the text costs.
size_t MostAttributesOfOneTag(const std::string& text) {
  size_t most = 0;
  size_t at = 0;
  const auto skipTo = [&](const char* end, size_t from) {
    const size_t found = text.find(end, from);
    at = found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
  };
  while ((at = text.find('<', at)) != std::string::npos) {
    if (text.compare(at, 4, "<!--") == 0) {
      skipTo("-->", at + 4);
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      skipTo("]]>", at + 9);
    } else if (text.compare(at, 2, "<?") == 0) {
      skipTo("?>", at + 2);
    } else {
      size_t count = 0;
      char quote = 0;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++count;
        } else if (c == '>') {
          break;
        }
      }
      most = std::max(most, count);
    }
  }
  return most;
}

// Parses the text; null with ErrorMsg set on failure or on a document type.
TDoc Parse(const std::string& text, std::string& ErrorMsg) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr || ctxt->sax == nullptr) {
    xmlFreeParserCtxt(ctxt);
    throw Exception("Unable to create an XML parser");
  }
  platform::RefuseDocTypeDeclarations(*ctxt->sax);
  xmlDocPtr raw = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "request.xml",
                                    "UTF-8", kParseOptions);
  TDoc doc(raw);
  if (ctxt->errNo == XML_ERR_USER_STOP) {
    // Stopped at a document type declaration, before any of it was read.
    doc.reset();
    ErrorMsg = Describe(text, XML_ERR_EXT_SUBSET_NOT_FINISHED,
                        "a document type declaration is not allowed", 1, 1);
  } else if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    ErrorMsg = e ? Describe(text, e->code, e->message ? e->message : "", e->line, e->int2)
                 : Describe(text, -1, "the text is no XML document", 0, 0);
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

}  // namespace

bool IsValidXML(const std::string& XmlStr, std::string& ErrorMsg, const std::string& SchemaStr) {
  InitOnce();
  if (XmlStr.size() > static_cast<size_t>(INT32_MAX)) {
    ErrorMsg = Describe(XmlStr, -1, "the text is too long", 0, 0);
    return false;
  }
  // The parser compares each attribute of an element with every one before
  // it: a request value with tens of thousands of attributes on one element
  // would keep a worker for seconds.
  if (MostAttributesOfOneTag(XmlStr) > kMaxXmlAttributes) {
    ErrorMsg = Describe(XmlStr, -1,
                        "an element has more than " + std::to_string(kMaxXmlAttributes) +
                            " attributes",
                        0, 0);
    return false;
  }
  TDoc doc = Parse(XmlStr, ErrorMsg);
  if (!doc) return false;
  if (SchemaStr.empty()) return true;

  std::string schemaError;
  TDoc schemaDoc = Parse(SchemaStr, schemaError);
  if (!schemaDoc) throw EXmlSchemaError("The schema is no XML document: " + schemaError);
  xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewDocParserCtxt(schemaDoc.get());
  if (pctxt == nullptr) throw EXmlSchemaError("Unable to read the schema");
  xmlSchemaSetParserErrors(pctxt, Silent, Silent, nullptr);
  xmlSchemaPtr schema = xmlSchemaParse(pctxt);
  xmlSchemaFreeParserCtxt(pctxt);
  if (schema == nullptr) throw EXmlSchemaError("The schema is no XSD schema");
  xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
  struct TFirst {
    bool set = false;
    int code = 0;
    std::string reason;
    int line = 0;
    int column = 0;
  } first;
  xmlSchemaSetValidStructuredErrors(
      vctxt,
      [](void* data, xmlErrorPtr e) {
        auto* f = static_cast<TFirst*>(data);
        if (f->set || e == nullptr) return;
        *f = {true, e->code, e->message ? e->message : "", e->line, e->int2};
      },
      &first);
  const int rc = xmlSchemaValidateDoc(vctxt, doc.get());
  xmlSchemaFreeValidCtxt(vctxt);
  xmlSchemaFree(schema);
  if (rc == 0) return true;
  ErrorMsg = first.set ? Describe(XmlStr, first.code, first.reason, first.line, first.column)
                       : Describe(XmlStr, rc, "the document does not match the schema", 0, 0);
  return false;
}

}  // namespace kov::dispatch
