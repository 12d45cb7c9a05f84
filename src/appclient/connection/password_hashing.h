#pragma once

// The password hashing a connection needs at logon and for password
// changes. The hash functions live in the security subsystem, above this
// one; the portal's start-up installs them here (InstallConnectionPasswordHashing
// in server/start/connection_hashing.h).
//
// Requires: installed at start-up only; reading is then thread-safe.

#include <cstdint>
#include <functional>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

// Requires: installed at start-up only; reading and calling are then
// thread-safe.
struct TConnectionPasswordHashing {
  // The text followed by the nonce, hashed once by the named algorithm; an
  // unknown name raises.
  std::function<std::string(const std::string& algorithm, const std::string& text,
                            const std::string& nonce)>
      HashPW;
  // A fresh nonce from the preferred generator.
  std::function<std::string()> GenerateNonce;
};

// Returns the functions installed before (empty when none were).
TConnectionPasswordHashing SetConnectionPasswordHashing(TConnectionPasswordHashing hashing);
// The installed functions; raises when none were installed.
const TConnectionPasswordHashing& ConnectionPasswordHashing();

// The password policy a connection applies to a new password before a
// change hashes and sends it (only the hash reaches the server, which
// therefore cannot judge the password): given the policy file as the server
// has it, the logon name and the new password, answers whether the password
// is valid and otherwise the message of the rule it breaks.
using TConnectionPasswordPolicy =
    std::function<bool(core::TCustomIniFile& policy, const std::string& logonName,
                       const std::string& password, std::string& message)>;
// Installs the check (an empty function: none) and answers the one it
// replaces, so that a test can put it back. A password change without an
// installed check is refused: the server cannot make up for it.
TConnectionPasswordPolicy SetConnectionPasswordPolicy(TConnectionPasswordPolicy policy);
// The installed check; empty when none is installed.
const TConnectionPasswordPolicy& ConnectionPasswordPolicy();

// The clear-text "algorithm" would send the password itself; a connection
// never offers or accepts it.
bool IsPlainTextHashAlgorithm(const std::string& algorithm);

}  // namespace kov::appclient
