#pragma once

#include <string>

#include "platform/callback.h"

// What the XML helpers take from the server's settings: the encoding named in
// XML declarations and the sink of error lines. The server frame installs
// them once at start-up; until then the defaults below apply.
namespace kov::core {

struct TXmlHelperSettings {
  // Encoding for declarations; empty means declarations without one.
  std::string XMLEncoding = "ISO-8859-1";
  // Texts from outside (request XML, GetXmlDocument) longer than this many
  // bytes are refused before parsing.
  size_t MaxRequestXmlBytes = 1u << 20;
  // The same for documents the server builds or reads itself (settings and
  // definitions, GetStandardXmlDocument).
  size_t MaxSettingsXmlBytes = 16u << 20;
  // Texts with an element of more attributes than this are refused before
  // parsing (the parser's attribute handling is quadratic).
  size_t MaxXmlAttributesPerElement = 256;
  // Writes one error line to the server log; must not raise. Empty: no log.
  Callback<void(const std::string& text)> LogError;
};

void SetXmlHelperSettings(TXmlHelperSettings settings);
std::string XmlHelperEncoding();
size_t XmlHelperMaxRequestBytes();
size_t XmlHelperMaxSettingsBytes();
size_t XmlHelperMaxAttributes();
// Passes the line to the installed sink; errors of the sink are swallowed.
void XmlHelperLogError(const std::string& text);

}  // namespace kov::core
