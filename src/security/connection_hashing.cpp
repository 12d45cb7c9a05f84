/*
 * Start-up wiring that gives the client connection layer its callbacks from this subsystem:
 * hashing with nonce generation, and the password policy check.
 */
#include "security/connection_hashing.h"

#include "appclient/connection/password_hashing.h"
#include "security/password_hash.h"
#include "security/password_policy.h"

namespace kov::security {

void InstallConnectionPasswordHashing() {
  appclient::SetConnectionPasswordHashing(appclient::TConnectionPasswordHashing{
      [](const std::string& algorithm, const std::string& text, const std::string& nonce) {
        // A repeat count of 1 hashes text + nonce once.
        return HashPW(algorithm, text, nonce, 1);
      },
      [] { return GenerateNonce(); }});
}

void InstallConnectionPasswordPolicy() {
  appclient::SetConnectionPasswordPolicy(&PasswordMeetsPolicy);
}

}  // namespace kov::security
