#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kov::platform {

// The proxies (single-sign-on front ends, load balancers) whose
// X-Forwarded-For header names the browser. Behind them every browser
// arrives from a proxy's address, so what is counted or named per browser
// must come from the header; from anyone else the header is a claim the
// sender made up and is ignored.
// Thread-safe once built (read-only).
class TrustedProxies {
 public:
  TrustedProxies() = default;
  // A comma-separated list of IPv4 or IPv6 addresses and networks
  // ("10.0.0.0/8", "fd00::/8"); blanks around entries and empty entries are
  // passed over. Raises kov::Exception naming the first entry that is not
  // an address or a network.
  static TrustedProxies Parse(std::string_view list);

  bool Empty() const { return networks_.empty(); }
  // Whether the address (an IPv4-mapped IPv6 address counts as its IPv4
  // address) lies in one of the networks; false for a malformed address.
  bool Contains(std::string_view address) const;
  // Whether every address of the other list lies in one of these networks.
  bool Covers(const TrustedProxies& other) const;
  // The browser's address: the peer itself unless the peer is trusted; then
  // the header's addresses (the values of every X-Forwarded-For line in
  // order, joined) are walked from the right past trusted proxies, and the
  // first untrusted one is the browser. A malformed entry stops the walk at
  // the trusted hop before it, as does a header that names only trusted
  // hops at its left-most one. Addresses come back in their plain text form.
  std::string ClientAddress(const std::string& peer,
                            const std::vector<std::string>& forwardedFor) const;

 private:
  struct Network {
    uint8_t bytes[16];  // IPv4 as IPv4-mapped IPv6
    int prefixBits;     // over the 128 bits
  };
  std::vector<Network> networks_;
};

}  // namespace kov::platform
