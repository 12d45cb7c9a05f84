#pragma once

// Authenticated encryption with AES-256-GCM: a sealed text is a fresh
// random 12-byte nonce, the ciphertext (as long as the plaintext) and a
// 16-byte tag over the ciphertext and the associated data. Opening checks
// the tag first: a changed byte anywhere, or other associated data, is
// refused, never answered as garbage.
//
// Thread-safe: no state.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/encryption_error.h"

namespace kov::platform {

inline constexpr size_t kAeadKeySize = 32;
inline constexpr size_t kAeadNonceSize = 12;
inline constexpr size_t kAeadTagSize = 16;

// Raise EEncryptionException when the cipher cannot run.
std::vector<uint8_t> AeadSeal(const uint8_t* key, const std::vector<uint8_t>& associated,
                              const uint8_t* plain, size_t size);
// Raises EEncryptionException ("Unable To Decrypt") for a sealed text that
// is too short, or whose tag does not match.
std::vector<uint8_t> AeadOpen(const uint8_t* key, const std::vector<uint8_t>& associated,
                              const uint8_t* sealed, size_t size);

}  // namespace kov::platform
