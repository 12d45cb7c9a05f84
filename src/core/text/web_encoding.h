#pragma once

#include <string>
#include <string_view>

// Encoders for text that goes into HTML pages, XML replies and URLs, the
// decoder of URL parameters that browser scripts encoded, and regular-
// expression helpers over XML text. Free functions without state.
namespace kov::core {

// Escapes & < > " ' for HTML and breaks the words script, window and alert
// with "&zwj;" after their fourth letter (scri&zwj;pt), whatever their case.
std::string HTMLEncode(std::string_view AString);
// Reverses HTMLEncode: &lt; &gt; &quot; &#39; back, &zwj; removed, &amp; last.
// Entity names are matched without regard to case.
std::string HTMLDecode(std::string_view AString);
// Escapes & < > " ' for XML (the apostrophe as &apos;).
std::string GetXMLString(std::string_view AString);
// Appends GetXMLString(AString) to out, without a copy of its own.
void AppendXMLString(std::string& out, std::string_view AString);

// The text as it may stand between quotes (single or double) of a script
// literal inside an HTML page: backslash, both quotes, "<", ">" and "&", every
// control character and U+2028/U+2029 become escapes, so the text can
// neither end the literal nor the script element.
std::string JSStringEscape(std::string_view AString);
// Appends JSStringEscape(AString) to out, without a copy of its own.
void AppendJSStringEscaped(std::string& out, std::string_view AString);

// Percent-encodes (as upper-case %XX of the UTF-8 bytes) the characters
// * < > # % " { } | \ ^ [ ] ` and every character below 33 or above 128;
// everything else, + & = / ? : ' and U+0080 among it, is copied.
std::string JSHTTPEncode(std::string_view AString);
// Decodes what browser scripts encoded: "%20" is a blank, "+" stays a plus
// sign, and the rest goes through UTF8HTTPDecode; the bytes are read as UTF-8
// (anything that is not UTF-8 becomes U+FFFD). Raises the decoder's errors.
std::string JSHTTPDecode(std::string_view AString);

// Removes the text between tags of an XML text: after self-closing tags,
// closing tags and the declaration up to the next tag, before the first tag
// and after the last. Text right after an opening tag stays.
std::string GetXmlCleaned(std::string_view AXml);

// The first match of `regex` in `str`, or empty when there is none. Raises
// ERegExpr for an expression that does not compile.
std::string FindStringByRegex(std::string_view str, std::string_view regex);

}  // namespace kov::core
