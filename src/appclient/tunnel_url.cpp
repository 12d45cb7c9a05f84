/*
 * Splits the text of a tunnel URL into scheme, host, port and path, and joins the parts again for
 * the request. ParseTunnelUrl sets the scheme's default port first and then lets TakePort replace
 * it, which also cuts the port off the host.
 */
#include "appclient/tunnel_url.h"

#include <charconv>

#include "core/text/ascii_case.h"
#include "platform/exception.h"

namespace kov::appclient {

namespace {

// Splits "host:port" (or "[v6]:port") into the host and the port, when it
// names one.
void TakePort(TunnelUrl& url) {
  // A colon before the closing bracket belongs to the IPv6 address: "[::1]" names no port, while
  // "[::1]:8080" gives 8080 and leaves "[::1]" as the host.
  const size_t bracket = url.host.rfind(']');
  const size_t colon = url.host.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return;
  const std::string digits = url.host.substr(colon + 1);
  int32_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 ||
      port > 65535)
    throw Exception("Invalid port \"" + digits + "\" in the tunnel URL");
  url.port = port;
  url.host.resize(colon);
}

}  // namespace

std::string TunnelUrl::RequestUrl() const {
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + "/" +
         path;
}

TunnelUrl ParseTunnelUrl(std::string& url) {
  const size_t first = url.find_first_not_of(" \t");
  url = first == std::string::npos ? std::string()
                                   : url.substr(first, url.find_last_not_of(" \t") - first + 1);
  TunnelUrl result;
  std::string server = url;
  if (core::StartsWithNoCase(url, "HTTPS://")) {
    server = url.substr(8);
  } else if (core::StartsWithNoCase(url, "HTTP://")) {
    server = url.substr(7);
    result.secure = false;
  }
  const size_t slash = server.find('/');
  if (slash == std::string::npos) {
    result.host = server;
  } else {
    result.host = server.substr(0, slash);
    result.path = server.substr(slash + 1);
    // "gw/app" gives the path "app/comm3" and "gw/" gives "comm3"; without a slash the path stays
    // empty.
    if (!result.path.empty() && !result.path.ends_with('/')) result.path += '/';
    result.path += "comm3";
  }
  result.port = result.secure ? 443 : 80;
  TakePort(result);
  // Checked after TakePort, since ":8080" has an empty host only once the port is cut off.
  if (result.host.empty()) throw Exception("The tunnel URL \"" + url + "\" names no host");
  return result;
}

}  // namespace kov::appclient
