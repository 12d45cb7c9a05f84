// libFuzzer target for the head of an encrypted cache file (".TEC",
// appclient/connection/sealed_cache_file.h): the input is a file. Its head
// (token length and token) must be read or refused with kov::Exception,
// and the sealed text after it opened or refused under a fixed key: a
// changed file never opens. The input is then sealed as a record cache's
// plaintext under that key, and that file must open to the input again.
// Built by scripts/build-fuzz.sh; the seeds are replayed by the test run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "appclient/connection/sealed_cache_file.h"
#include "core/stream/value_encoding.h"
#include "platform/aead.h"
#include "platform/exception.h"
#include "protocol/cache_keys.h"

namespace sealed_cache_head_fuzz {

const kov::protocol::CacheKey& FixedKey() {
  static const kov::protocol::CacheKey key = [] {
    kov::protocol::CacheKey k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 7 + 1);
    return k;
  }();
  return key;
}

}  // namespace sealed_cache_head_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kov::appclient;
  const std::vector<uint8_t> file(data, data + size);
  const TCacheFileBinding binding{TCacheFileKind::Records, "ACT"};
  try {
    const TSealedFileHead head = ReadSealedFileHead(file);
    if (head.sealedAt > file.size() ||
        head.token.size() > static_cast<size_t>(kov::protocol::kMaxKeyInfoSize))
      std::abort();
    (void)OpenSealedText(sealed_cache_head_fuzz::FixedKey(), head, binding, file);
  } catch (const kov::Exception&) {
  }
  // A file sealed here opens to what was sealed.
  const kov::protocol::AlookupKeyInfo token(data, data + std::min<size_t>(size, 16));
  std::vector<uint8_t> associated(token);
  associated.push_back(static_cast<uint8_t>(binding.kind));
  associated.insert(associated.end(), binding.name.begin(), binding.name.end());
  const std::vector<uint8_t> sealed =
      kov::platform::AeadSeal(sealed_cache_head_fuzz::FixedKey().data(), associated, data, size);
  std::vector<uint8_t> whole(4 + token.size());
  kov::core::PutIntBytes(static_cast<int32_t>(token.size()), whole.data());
  std::copy(token.begin(), token.end(), whole.begin() + 4);
  whole.insert(whole.end(), sealed.begin(), sealed.end());
  const TSealedFileHead head = ReadSealedFileHead(whole);
  if (OpenSealedText(sealed_cache_head_fuzz::FixedKey(), head, binding, whole) != file)
    std::abort();
  return 0;
}
