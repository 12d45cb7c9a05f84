#pragma once

#include <cstddef>
#include <string>

// The XML check of request values: well-formed XML and, when an XSD text is
// given, valid against it. The text is always read as UTF-8 (what it says
// of its encoding is ignored: the request's text is UTF-8 already). A
// document type declaration is refused, nothing outside the text is ever
// loaded (no external entities, no network, no file; an XSD's include or
// import is refused likewise), and entities are never expanded. An element with more than
// kMaxXmlAttributes attributes is refused before the parser reads it.
namespace kov::dispatch {

// The most attributes one element may carry: the parser's check for
// repeated names costs the square of their number.
inline constexpr size_t kMaxXmlAttributes = 1000;

// Thread-safe. An empty SchemaStr means no schema. On refusal ErrorMsg is
// "Error Code : " code " Msg : " reason " line: " line " Character: " column
// " file: " offset. A schema text that is itself no XSD raises
// EXmlSchemaError.
bool IsValidXML(const std::string& XmlStr, std::string& ErrorMsg, const std::string& SchemaStr);

}  // namespace kov::dispatch
