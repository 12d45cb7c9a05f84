/*
 * Screens a new password's hash before it is stored, testing algorithm, form and emptiness in that
 * order and returning the first objection.
 */
#include "appserver/security/password_hash_check.h"

#include "appserver/security/password_store.h"
#include "core/text/ascii_case.h"
#include "security/password_hash.h"

namespace kov::appserver {

std::string PasswordHashRefusal(const std::string& nonce, const std::string& algorithm,
                                const std::string& hash) {
  if (!core::SameText(algorithm, kPasswordHashAlgorithm))
    return "Passwords are accepted only hashed with " + std::string(kPasswordHashAlgorithm);
  if (nonce.empty() || !IsHexDigest(hash, kPasswordDigestBytes))
    return "The password hash is not valid";
  // The nonce takes the salt's place, so hashing "" with it yields the one digest an empty
  // password can have.
  if (SameDigest(security::HashPW(kPasswordHashAlgorithm, "", nonce, 1), hash))
    return "The password may not be empty";
  return std::string();
}

}  // namespace kov::appserver
