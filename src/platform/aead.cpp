/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP calls. Both directions take
 * one path: Start sets the key, nonce and associated data, Update moves the payload, and the final
 * call completes the tag or checks it. Each call owns its context, which is also freed when an
 * exception leaves.
 */
#include "platform/aead.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kov::platform {

namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

CipherPtr Start(bool encrypt, const uint8_t* key, const uint8_t* nonce,
                const std::vector<uint8_t>& associated) {
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // An update with a null output feeds the associated data into the tag only, and GCM needs that
  // before any payload. The length is passed as an int, so a larger one is refused rather than
  // narrowed.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce, encrypt ? 1 : 0) != 1 ||
      associated.size() > INT_MAX ||
      (!associated.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &n, associated.data(),
                                               static_cast<int>(associated.size())) != 1))
    throw EEncryptionException("The cache cipher cannot start");
  return ctx;
}

// Runs the cipher over size bytes in pieces an int can count.
bool Update(EVP_CIPHER_CTX* ctx, uint8_t* out, const uint8_t* in, size_t size) {
  while (size > 0) {
    // At most 1 GiB per call: 2.5 GiB goes in three pieces.
    const int piece = static_cast<int>(std::min<size_t>(size, 1 << 30));
    int n = 0;
    if (EVP_CipherUpdate(ctx, out, &n, in, piece) != 1) return false;
    out += n;
    in += piece;
    size -= static_cast<size_t>(piece);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> AeadSeal(const uint8_t* key, const std::vector<uint8_t>& associated,
                              const uint8_t* plain, size_t size) {
  // For 100 plain bytes this is 128: the nonce at 0, the ciphertext at 12 and the tag at 112.
  std::vector<uint8_t> sealed(kAeadNonceSize + size + kAeadTagSize);
  // A nonce must not repeat under one key, or GCM loses its protection.
  if (RAND_bytes(sealed.data(), static_cast<int>(kAeadNonceSize)) != 1)
    throw EEncryptionException("No random source for the cache cipher");
  CipherPtr ctx = Start(true, key, sealed.data(), associated);
  uint8_t* out = sealed.data() + kAeadNonceSize;
  int n = 0;
  // The tag exists only after the final call, which writes no bytes in GCM.
  if (!Update(ctx.get(), out, plain, size) || EVP_CipherFinal_ex(ctx.get(), out + size, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          out + size) != 1)
    throw EEncryptionException("Unable To Encrypt");
  return sealed;
}

std::vector<uint8_t> AeadOpen(const uint8_t* key, const std::vector<uint8_t>& associated,
                              const uint8_t* sealed, size_t size) {
  // Keeps the unsigned subtraction below from wrapping; exactly 28 bytes is a sealed empty text.
  if (size < kAeadNonceSize + kAeadTagSize) throw EEncryptionException("Unable To Decrypt");
  const size_t length = size - kAeadNonceSize - kAeadTagSize;
  CipherPtr ctx = Start(false, key, sealed, associated);
  std::vector<uint8_t> plain(length);
  const uint8_t* cipher = sealed + kAeadNonceSize;
  std::vector<uint8_t> tag(cipher + length, cipher + length + kAeadTagSize);
  int n = 0;
  // The final call compares the tag, so the decrypted bytes count for nothing until it succeeds; a
  // throw discards them.
  if (!Update(ctx.get(), plain.data(), cipher, length) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize),
                          tag.data()) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), plain.data() + length, &n) != 1)
    throw EEncryptionException("Unable To Decrypt");
  return plain;
}

}  // namespace kov::platform
