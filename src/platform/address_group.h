#pragma once

#include <string>

namespace kov::platform {

// What a peer's address counts as where failures are counted per address:
// an IPv6 address (not one mapped from IPv4) as its /64 network
// ("2001:db8:1:2::/64"), which one host commonly holds whole; an
// IPv4-mapped one as the IPv4 address; anything else as it is.
std::string AddressGroup(const std::string& address);

}  // namespace kov::platform
