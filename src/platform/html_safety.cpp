#include "platform/html_safety.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace kov::platform {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The value as a browser reads a URL's scheme: without blanks and control
// characters anywhere (browsers skip them inside "java\tscript:"), lower case.
std::string SchemeForm(std::string_view value) {
  std::string out;
  for (unsigned char c : value)
    if (c > 32 && c != 127) out += static_cast<char>(std::tolower(c));
  return out;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Besides the elements that run or load code: style, svg and math. libxml2
// reads a style element's content as raw text everywhere, while a browser
// reads markup inside one that sits in SVG or MathML, so the written text
// would come back as live elements ("<svg><style><img onerror=...>"); SVG
// animation sets attributes such as href from lists ("0;javascript:...")
// that no per-attribute check sees; and a style sheet restyles the whole
// portal page around the fragment.
bool IsDangerousElement(const std::string& name) {
  static const std::array<const char*, 14> kNames = {
      "script", "iframe", "frame", "frameset", "object", "embed", "applet",
      "base",   "meta",   "link",  "form",     "style",  "svg",   "math"};
  return std::any_of(kNames.begin(), kNames.end(), [&](const char* n) { return name == n; });
}

// Dangerous elements that a browser reads as empty while libxml2's HTML
// parser, which knows them as elements whose end tag may be left out, puts
// the markup after them inside them: dropping one drops only the element,
// and what libxml2 nested in it stays in its place.
bool IsVoidInBrowsers(const std::string& name) { return name == "embed"; }

// Moves the element's children to stand after it, in order, and answers the
// first node that now follows it.
xmlNode* HoistChildren(xmlNode* element) {
  // Last child first, each straight after the element: a text child that
  // meets a following text node merges into it in the right order.
  while (xmlNode* last = xmlGetLastChild(element)) {
    xmlUnlinkNode(last);
    xmlAddNextSibling(element, last);
  }
  return element->next;
}

bool IsDangerousAttribute(const std::string& element, const std::string& name,
                          const std::string& value) {
  if (StartsWith(name, "on")) return true;
  const std::string scheme = SchemeForm(value);
  if (name == "style")
    return scheme.find("expression(") != std::string::npos ||
           scheme.find("javascript:") != std::string::npos ||
           scheme.find("vbscript:") != std::string::npos;
  if (StartsWith(scheme, "javascript:") || StartsWith(scheme, "vbscript:")) return true;
  if (StartsWith(scheme, "data:")) return !(element == "img" && name == "src" &&
                                            StartsWith(scheme, "data:image/") &&
                                            !StartsWith(scheme, "data:image/svg"));
  return false;
}

std::string AttributeValue(xmlDoc* doc, xmlAttr* attr) {
  xmlChar* text = xmlNodeListGetString(doc, attr->children, 1);
  std::string value = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return value;
}

void Clean(xmlDoc* doc, xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr;) {
    xmlNode* next = child->next;
    if (child->type == XML_ELEMENT_NODE) {
      const std::string name = Lower(reinterpret_cast<const char*>(child->name));
      if (IsDangerousElement(name)) {
        // What was hoisted out is cleaned in its turn.
        if (IsVoidInBrowsers(name)) next = HoistChildren(child);
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
        continue;
      }
      for (xmlAttr* attr = child->properties; attr != nullptr;) {
        xmlAttr* nextAttr = attr->next;
        const std::string attrName = Lower(reinterpret_cast<const char*>(attr->name));
        if (IsDangerousAttribute(name, attrName, AttributeValue(doc, attr))) xmlRemoveProp(attr);
        attr = nextAttr;
      }
      Clean(doc, child);
    } else if (child->type == XML_PI_NODE || child->type == XML_COMMENT_NODE) {
      // A comment is written back as parsed, and browsers end one
      // differently from libxml2 ("<!-->" and "<!--->" close at once), so
      // its text could come back as live markup.
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    child = next;
  }
}

xmlNode* FindElement(xmlNode* node, const char* name) {
  for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (Lower(reinterpret_cast<const char*>(child->name)) == name) return child;
    if (xmlNode* found = FindElement(child, name)) return found;
  }
  return nullptr;
}

std::string EscapedText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string SanitiseHtmlFragment(std::string_view Html) {
  if (Html.empty()) return std::string();
  // The fragment goes inside a body of our own, so that whatever the
  // parser moves into a head (scripts, meta, links) is dropped with it.
  const std::string wrapped = "<html><body>" + std::string(Html) + "</body></html>";
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
      wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8",
      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  if (!doc) return EscapedText(Html);
  xmlNode* body = FindElement(xmlDocGetRootElement(doc.get()), "body");
  if (body == nullptr) return EscapedText(Html);
  Clean(doc.get(), body);
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  std::string out;
  for (xmlNode* child = body->children; child != nullptr; child = child->next) {
    xmlBufferEmpty(buffer.get());
    htmlNodeDump(buffer.get(), doc.get(), child);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
               static_cast<size_t>(xmlBufferLength(buffer.get())));
  }
  return out;
}

std::string CspScriptHash(std::string_view Script) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(Script.data()), Script.size(), digest.data());
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), digest.data(), SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded.data()),
                                  static_cast<size_t>(length)) + "'";
}

}  // namespace kov::platform
