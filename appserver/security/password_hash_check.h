#pragma once

// The check of a new password that arrives as a hash: the only form in
// which clients may send one. The client applies the password policy; of
// the password a hash stands for, the server can tell only whether it is
// empty.

#include <cstddef>
#include <string>

namespace kov::appserver {

// A SHA-256 digest in hex has 32 bytes.
inline constexpr size_t kPasswordDigestBytes = 32;

// Why the new password hashed with the nonce (its salt to be) cannot be
// stored; empty when it can.
std::string PasswordHashRefusal(const std::string& nonce, const std::string& algorithm,
                                const std::string& hash);

}  // namespace kov::appserver
