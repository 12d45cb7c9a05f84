// How the HTTP tunnel's URL names the web server and the tunnel's path.

#include <gtest/gtest.h>

#include <string>

#include "appclient/tunnel_url.h"
#include "platform/exception.h"

namespace kov::appclient {
namespace {

// Runs ParseTunnelUrl over a table of accepted URLs, each row holding the input and the parts and
// request URL expected back, then over inputs that must throw. The parameterized test runs once
// per row; the plain test covers what happens to the caller's string and the refusals.
struct UrlCase {
  const char* url;
  bool secure;
  // An IPv6 host keeps its brackets, so the colons inside "[::1]" are not taken for the start of a
  // port.
  const char* host;
  // Has no leading slash. The slash after the host matters: "web.example/" gives "comm3", but
  // "web.example" gives an empty path.
  const char* path;
  // Without a port in the URL this follows the scheme: 80 for http, 443 for https or no scheme.
  int32_t port;
  const char* request;
};

class TunnelUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(TunnelUrlTest, SplitsIntoSchemeHostPortAndPath) {
  const UrlCase& c = GetParam();
  // The parser trims its argument in place, so it needs a modifiable string.
  std::string url = c.url;
  const TunnelUrl parsed = ParseTunnelUrl(url);
  EXPECT_EQ(parsed.secure, c.secure);
  EXPECT_EQ(parsed.host, c.host);
  EXPECT_EQ(parsed.path, c.path);
  EXPECT_EQ(parsed.port, c.port);
  EXPECT_EQ(parsed.RequestUrl(), c.request);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, TunnelUrlTest,
    ::testing::Values(
        UrlCase{"HTTPS://web.example/app", true, "web.example", "app/comm3", 443,
                "https://web.example:443/app/comm3"},
        UrlCase{"http://web.example/app/", false, "web.example", "app/comm3", 80,
                "http://web.example:80/app/comm3"},
        UrlCase{"web.example/app", true, "web.example", "app/comm3", 443,
                "https://web.example:443/app/comm3"},
        UrlCase{"web.example", true, "web.example", "", 443, "https://web.example:443/"},
        UrlCase{"web.example/", true, "web.example", "comm3", 443,
                "https://web.example:443/comm3"},
        UrlCase{"  hTtP://web.example/a/b  ", false, "web.example", "a/b/comm3", 80,
                "http://web.example:80/a/b/comm3"},
        UrlCase{"http://127.0.0.1:8080/", false, "127.0.0.1", "comm3", 8080,
                "http://127.0.0.1:8080/comm3"},
        UrlCase{"https://[::1]:8443/t", true, "[::1]", "t/comm3", 8443,
                "https://[::1]:8443/t/comm3"},
        UrlCase{"https://[::1]/t", true, "[::1]", "t/comm3", 443, "https://[::1]:443/t/comm3"}));

TEST(TunnelUrl, TheTrimmedUrlIsKeptAndBadPortsOrNoHostAreRefused) {
  std::string url = "  http://web.example/app \t";
  ParseTunnelUrl(url);
  EXPECT_EQ(url, "http://web.example/app");
  // Port 0 and 65536 lie just outside the range 1 to 65535.
  for (const char* bad : {"http://web.example:0/", "http://web.example:65536/",
                          "http://web.example:80x/", "http://web.example:/", "https:///app", ""}) {
    std::string text = bad;
    EXPECT_THROW(ParseTunnelUrl(text), Exception) << bad;
  }
}

}  // namespace
}  // namespace kov::appclient
