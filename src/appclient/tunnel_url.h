#pragma once

// The URL of an HTTP tunnel: "[http://|https://]host[:port][/path]". No
// scheme means HTTPS. The tunnel's object on the web server is the path
// followed by "comm3".

#include <cstdint>
#include <string>

namespace kov::appclient {

// Not thread-safe: one thread at a time. A value.
struct TunnelUrl {
  bool secure = true;
  std::string host;  // as written: a name, an IPv4 address or "[IPv6]"
  std::string path;  // without a leading "/"; empty for the server's root
  int32_t port = 443;

  // The URL the HTTP client posts to.
  std::string RequestUrl() const;
};

// Trims blanks from both ends of the URL (the text is kept so) and splits
// it. A port after the host replaces 443 or 80; one that is not a number
// from 1 to 65535 raises.
TunnelUrl ParseTunnelUrl(std::string& url);

}  // namespace kov::appclient
