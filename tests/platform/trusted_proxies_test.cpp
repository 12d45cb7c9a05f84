// Which address a request's browser has when proxies in front of the portal
// forward it in X-Forwarded-For.
#include "platform/trusted_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"

namespace kov::platform {
namespace {

TEST(TrustedProxies, ListsOfAddressesAndNetworks) {
  const TrustedProxies proxies = TrustedProxies::Parse(" 10.0.0.0/8, 192.168.1.7 ,, fd00::/8,::1 ");
  struct Case {
    const char* address;
    bool trusted;
  };
  const Case cases[] = {
      {"10.0.0.1", true},         {"10.255.255.255", true}, {"11.0.0.1", false},
      {"192.168.1.7", true},      {"192.168.1.8", false},   {"fd12::1", true},
      {"fe80::1", false},         {"::1", true},            {"::ffff:10.1.2.3", true},
      {"::ffff:11.1.2.3", false}, {"", false},              {"10.0.0.1:80", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(proxies.Contains(c.address), c.trusted) << c.address;
  // Prefixes that do not end on a byte, and the whole space.
  EXPECT_TRUE(TrustedProxies::Parse("172.16.0.0/12").Contains("172.31.255.1"));
  EXPECT_FALSE(TrustedProxies::Parse("172.16.0.0/12").Contains("172.32.0.1"));
  EXPECT_TRUE(TrustedProxies::Parse("0.0.0.0/0").Contains("203.0.113.9"));
  EXPECT_TRUE(TrustedProxies::Parse("").Empty());
}

TEST(TrustedProxies, AnEntryThatIsNoAddressOrNetworkIsRefused) {
  for (const char* list : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8x", "::1/129", "proxy.example",
                           "10.0.0.1,10.0.0.256", "10.0.0.0/-1"}) {
    try {
      TrustedProxies::Parse(list);
      ADD_FAILURE() << list;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Not an address or network: "), std::string::npos) << e.what();
    }
  }
}

TEST(TrustedProxies, TheBrowserIsTheRightMostUntrustedHop) {
  const TrustedProxies proxies = TrustedProxies::Parse("10.0.0.0/8");
  struct Case {
    const char* peer;
    std::vector<std::string> header;
    const char* client;
  };
  const Case cases[] = {
      // From an untrusted peer the header is the sender's own claim.
      {"203.0.113.5", {"198.51.100.1"}, "203.0.113.5"},
      {"203.0.113.5", {}, "203.0.113.5"},
      // A trusted proxy's header names the browser.
      {"10.0.0.2", {"198.51.100.1"}, "198.51.100.1"},
      {"10.0.0.2", {}, "10.0.0.2"},
      // Whatever the browser put in front is passed over: the right-most
      // address that no trusted proxy added is the browser.
      {"10.0.0.2", {"1.1.1.1, 198.51.100.1"}, "198.51.100.1"},
      {"10.0.0.2", {"1.1.1.1, 198.51.100.1, 10.9.9.9"}, "198.51.100.1"},
      {"10.0.0.2", {"1.1.1.1", "198.51.100.1,10.9.9.9"}, "198.51.100.1"},
      // Only trusted hops: the left-most of them.
      {"10.0.0.2", {"10.1.1.1, 10.9.9.9"}, "10.1.1.1"},
      // A malformed hop ends the walk at the trusted hop after it.
      {"10.0.0.2", {"garbage"}, "10.0.0.2"},
      {"10.0.0.2", {"198.51.100.1, garbage"}, "10.0.0.2"},
      {"10.0.0.2", {"198.51.100.1:4431"}, "10.0.0.2"},
      {"10.0.0.2", {"garbage, 10.9.9.9"}, "10.9.9.9"},
      {"10.0.0.2", {""}, "10.0.0.2"},
      {"10.0.0.2", {"198.51.100.1, "}, "10.0.0.2"},
      // The plain text form of the address, IPv4-mapped ones as IPv4.
      {"10.0.0.2", {"::ffff:198.51.100.1"}, "198.51.100.1"},
      {"10.0.0.2", {"2001:DB8:0:0::1"}, "2001:db8::1"},
      {"::ffff:10.0.0.2", {"198.51.100.1"}, "198.51.100.1"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& line : c.header) shown += "[" + line + "]";
    EXPECT_EQ(proxies.ClientAddress(c.peer, c.header), c.client) << c.peer << " " << shown;
  }
  // With no proxies configured the header is never read.
  EXPECT_EQ(TrustedProxies().ClientAddress("10.0.0.2", {"198.51.100.1"}), "10.0.0.2");
}

// Whether every single-sign-on proxy is also a trusted proxy.
TEST(TrustedProxies, CoversTheListsInsideItsNetworks) {
  const struct {
    const char* trusted;
    const char* other;
    bool covers;
  } cases[] = {
      {"10.0.0.9", "10.0.0.9", true},
      {"10.0.0.0/8", "10.1.2.3, 10.2.0.0/16", true},
      {"::ffff:10.0.0.9", "10.0.0.9", true},
      {"10.0.0.0/16", "10.0.0.0/8", false},
      {"10.0.0.9", "10.0.0.9, 10.0.0.10", false},
      {"", "10.0.0.9", false},
      {"10.0.0.9", "", true},
      {"fd00::/8", "fd12::1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trusted) + " / " + c.other);
    EXPECT_EQ(TrustedProxies::Parse(c.trusted).Covers(TrustedProxies::Parse(c.other)), c.covers);
  }
}

}  // namespace
}  // namespace kov::platform
