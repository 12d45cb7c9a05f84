#pragma once

// Whether the Kerberos library keeps a replay cache for the tokens this
// process accepts. Without one, a logon token seen on the wire logs on
// again on a new connection.

#include <string>

namespace kov::platform::gss {

// Why accepted tokens are not checked for replay (the environment turns
// the cache off: KRB5RCACHETYPE "none", or KRB5RCACHENAME of type
// "none"); empty when they are.
std::string ReplayCacheOffReason();

}  // namespace kov::platform::gss
