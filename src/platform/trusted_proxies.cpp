/*
 * Turns a configured list of addresses and networks into 16-byte prefixes and uses them to decide
 * which address a request came from. ParseAddress brings both families into one IPv6-shaped form,
 * with IPv4 under ::ffff:0:0/96, so the single prefix comparison in InNetwork serves both. Parse
 * builds the list, and Contains, Covers and ClientAddress only read it. ClientAddress walks the
 * forwarded hops from the nearest outwards and lets Contains decide where to stop.
 */
#include "platform/trusted_proxies.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "platform/exception.h"

namespace kov::platform {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An address as 16 bytes (IPv4 mapped into IPv6) and whether it was IPv4.
struct Parsed {
  in6_addr v6{};
  bool v4 = false;
};

std::optional<Parsed> ParseAddress(std::string_view text) {
  // inet_pton reads a NUL-terminated text; an address is never longer.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string z(text);
  Parsed p;
  in_addr v4{};
  if (inet_pton(AF_INET, z.c_str(), &v4) == 1) {
    p.v4 = true;
    p.v6.s6_addr[10] = 0xff;
    p.v6.s6_addr[11] = 0xff;
    std::memcpy(&p.v6.s6_addr[12], &v4, 4);
    return p;
  }
  if (inet_pton(AF_INET6, z.c_str(), &p.v6) != 1) return std::nullopt;
  p.v4 = IN6_IS_ADDR_V4MAPPED(&p.v6);
  return p;
}

std::string TextOf(const Parsed& p) {
  char text[INET6_ADDRSTRLEN] = {};
  if (p.v4)
    inet_ntop(AF_INET, &p.v6.s6_addr[12], text, sizeof text);
  else
    inet_ntop(AF_INET6, &p.v6, text, sizeof text);
  return text;
}

bool InNetwork(const uint8_t* address, const uint8_t* network, int prefixBits) {
  const int whole = prefixBits / 8;
  if (std::memcmp(address, network, static_cast<size_t>(whole)) != 0) return false;
  const int rest = prefixBits % 8;
  // Leaving here also keeps a 128-bit prefix from reading address[16], one past the end.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address[whole] & mask) == (network[whole] & mask);
}

}  // namespace

TrustedProxies TrustedProxies::Parse(std::string_view list) {
  TrustedProxies result;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view entry = TrimBlanks(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    const size_t slash = entry.find('/');
    const std::optional<Parsed> address = ParseAddress(entry.substr(0, slash));
    int bits = -1;
    if (address) {
      const int most = address->v4 ? 32 : 128;
      bits = most;
      if (slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // The number must fill the rest of the entry, so "/8x", "/" and "/33" on an IPv4 address
        // are all refused.
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
            bits < 0 || bits > most)
          bits = -1;
      }
      if (bits >= 0 && address->v4) bits += 96;
    }
    if (bits < 0)
      throw Exception("Not an address or network: " + std::string(entry));
    Network network{};
    std::memcpy(network.bytes, address->v6.s6_addr, 16);
    network.prefixBits = bits;
    result.networks_.push_back(network);
  }
  return result;
}

bool TrustedProxies::Contains(std::string_view address) const {
  const std::optional<Parsed> parsed = ParseAddress(address);
  if (!parsed) return false;
  for (const Network& n : networks_)
    if (InNetwork(parsed->v6.s6_addr, n.bytes, n.prefixBits)) return true;
  return false;
}

bool TrustedProxies::Covers(const TrustedProxies& other) const {
  for (const Network& o : other.networks_) {
    bool inside = false;
    for (const Network& n : networks_)
      inside = inside || (n.prefixBits <= o.prefixBits && InNetwork(o.bytes, n.bytes, n.prefixBits));
    if (!inside) return false;
  }
  return true;
}

std::string TrustedProxies::ClientAddress(const std::string& peer,
                                          const std::vector<std::string>& forwardedFor) const {
  if (networks_.empty() || !Contains(peer)) return peer;
  std::vector<std::string_view> hops;
  for (const std::string& line : forwardedFor) {
    std::string_view rest = line;
    while (true) {
      const size_t comma = rest.find(',');
      // An empty part between commas is kept as a hop, so it ends the walk below as a malformed
      // entry instead of being skipped.
      hops.push_back(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::string client = peer;
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const std::optional<Parsed> parsed = ParseAddress(*hop);
    if (!parsed) break;
    client = TextOf(*parsed);
    if (!Contains(client)) break;
  }
  return client;
}

}  // namespace kov::platform
