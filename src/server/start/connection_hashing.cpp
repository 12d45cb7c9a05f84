/*
 * Registers the security code's hashing, nonce and policy functions with the client connection
 * layer as callbacks; nothing is hashed or checked at the time of the install.
 */
#include "server/start/connection_hashing.h"

#include "appclient/connection/password_hashing.h"
#include "security/password_hash.h"
#include "security/password_policy.h"

namespace kov::server {

void InstallConnectionPasswordHashing() {
  appclient::SetConnectionPasswordHashing(appclient::TConnectionPasswordHashing{
      [](const std::string& algorithm, const std::string& text, const std::string& nonce) {
        // The round count is fixed at 1 here.
        return security::HashPW(algorithm, text, nonce, 1);
      },
      [] { return security::GenerateNonce(); }});
}

void InstallConnectionPasswordPolicy() {
  appclient::SetConnectionPasswordPolicy(&security::PasswordMeetsPolicy);
}

}  // namespace kov::server
