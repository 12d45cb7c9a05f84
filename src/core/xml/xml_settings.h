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
  // Writes one error line to the server log; must not raise. Empty: no log.
  Callback<void(const std::string& text)> LogError;
};

void SetXmlHelperSettings(TXmlHelperSettings settings);
std::string XmlHelperEncoding();
// Passes the line to the installed sink; errors of the sink are swallowed.
void XmlHelperLogError(const std::string& text);

}  // namespace kov::core
