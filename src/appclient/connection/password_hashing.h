#pragma once

// The password hashing a connection needs at logon and for password
// changes. The hash functions live in the security subsystem, above this
// one, which installs them here at start-up (InstallConnectionPasswordHashing
// in security/connection_hashing.h).
//
// Requires: installed at start-up only; reading is then thread-safe.

#include <cstdint>
#include <functional>
#include <string>

namespace kov::appclient {

struct TConnectionPasswordHashing {
  // The text followed by the nonce, hashed once by the named algorithm; an
  // unknown name raises.
  std::function<std::string(const std::string& algorithm, const std::string& text,
                            const std::string& nonce)>
      HashPW;
  // A fresh nonce from the preferred generator.
  std::function<std::string()> GenerateNonce;
};

void SetConnectionPasswordHashing(TConnectionPasswordHashing hashing);
// The installed functions; raises when none were installed.
const TConnectionPasswordHashing& ConnectionPasswordHashing();

// The clear-text "algorithm" would send the password itself; a connection
// never offers or accepts it.
bool IsPlainTextHashAlgorithm(const std::string& algorithm);

}  // namespace kov::appclient
