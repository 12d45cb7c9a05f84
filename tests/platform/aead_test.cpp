/*
 * Checks that AeadOpen gives back what AeadSeal took in, and refuses input that differs in any
 * part. The sealed bytes are laid out as nonce, ciphertext and tag, and both calls must be given
 * the same key and the same additional data.
 */
#include "platform/aead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kov::platform {
namespace {

const std::vector<uint8_t> kKey(32, 0x5A);
const std::vector<uint8_t> kToken = {1, 2, 3, 4};

TEST(Aead, RoundTripsAndEverySealIsFresh) {
  // The empty text matters: its sealed form is just nonce and tag, and must still open.
  for (const std::string& text : {std::string(), std::string("rows"), std::string(100000, 'x')}) {
    const std::vector<uint8_t> plain(text.begin(), text.end());
    const std::vector<uint8_t> a = AeadSeal(kKey.data(), kToken, plain.data(), plain.size());
    const std::vector<uint8_t> b = AeadSeal(kKey.data(), kToken, plain.data(), plain.size());
    EXPECT_EQ(a.size(), kAeadNonceSize + plain.size() + kAeadTagSize);
    EXPECT_NE(a, b);  // a fresh nonce each time
    EXPECT_EQ(AeadOpen(kKey.data(), kToken, a.data(), a.size()), plain);
  }
}

TEST(Aead, AnyChangedByteOtherDataOrKeyIsRefused) {
  const std::string text = "the rows of a cache file";
  const std::vector<uint8_t> sealed =
      AeadSeal(kKey.data(), kToken, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // In the nonce, the ciphertext and the tag.
  for (size_t at : {size_t{0}, kAeadNonceSize, kAeadNonceSize + 5, sealed.size() - 1}) {
    // Each round starts from a fresh copy, so exactly one bit is wrong at a time.
    std::vector<uint8_t> changed = sealed;
    changed[at] ^= 0x01;
    EXPECT_THROW(AeadOpen(kKey.data(), kToken, changed.data(), changed.size()),
                 EEncryptionException)
        << at;
  }
  EXPECT_THROW(AeadOpen(kKey.data(), {1, 2, 3, 5}, sealed.data(), sealed.size()),
               EEncryptionException);
  const std::vector<uint8_t> otherKey(32, 0x5B);
  EXPECT_THROW(AeadOpen(otherKey.data(), kToken, sealed.data(), sealed.size()),
               EEncryptionException);
  // One byte too short to hold a nonce and a tag, even with no ciphertext between them.
  EXPECT_THROW(AeadOpen(kKey.data(), kToken, sealed.data(), kAeadNonceSize + kAeadTagSize - 1),
               EEncryptionException);
}

}  // namespace
}  // namespace kov::platform
