#include "appclient/connection/sealed_cache_file.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "appclient/communicator.h"
#include "appclient/connection/dist_key_provider.h"
#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "platform/aead.h"
#include "protocol/cache_keys.h"
#include "protocol/protocol_errors.h"
#include "schema/records/cache/cache_file.h"

namespace kov::appclient {

namespace {

std::vector<uint8_t> AssociatedData(const protocol::AlookupKeyInfo& token,
                                    const TCacheFileBinding& binding) {
  std::vector<uint8_t> associated(token);
  associated.push_back(static_cast<uint8_t>(binding.kind));
  associated.insert(associated.end(), binding.name.begin(), binding.name.end());
  return associated;
}

// The token length at the head of a sealed file, -1 when the file is too
// short to hold one.
int32_t TokenLength(const uint8_t* head, size_t size) {
  if (size < 4) return -1;
  return core::IntFromBytes(head);
}

}  // namespace

std::optional<protocol::AlookupKeyInfo> SealedFileToken(const std::string& path) {
  // Read as the file itself is read: a link or pipe in its place, or a file
  // open to others, carries no token, and nothing waits on it.
  const std::optional<std::vector<uint8_t>> head =
      schema::PrivateCacheFileHead(path, 4 + static_cast<size_t>(protocol::kMaxKeyInfoSize));
  if (!head) return std::nullopt;
  const int32_t n = TokenLength(head->data(), head->size());
  if (n <= 0 || n > protocol::kMaxKeyInfoSize || static_cast<size_t>(n) > head->size() - 4)
    return std::nullopt;
  return protocol::AlookupKeyInfo(head->begin() + 4, head->begin() + 4 + n);
}

std::set<std::string> TokensSealingFolder(const std::string& folder) {
  std::set<std::string> tokens;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".TEC") continue;
    if (const auto token = SealedFileToken(it->path().string()))
      tokens.insert(protocol::luKeyToString(*token));
  }
  return tokens;
}

std::vector<uint8_t> EncryptCacheFile(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                                      const std::vector<uint8_t>& plain) {
  protocol::CacheKey key;
  const protocol::AlookupKeyInfo token = provider.generatenewkeyandprovideluKeyInfo(key);
  const std::vector<uint8_t> sealed =
      platform::AeadSeal(key.data(), AssociatedData(token, binding), plain.data(), plain.size());
  // Sized once and filled by copy: GCC 12 at -O3 misreads a 4-byte vector
  // grown by insert as a copy past its end (-Warray-bounds).
  std::vector<uint8_t> file(4 + token.size() + sealed.size());
  core::PutIntBytes(static_cast<int32_t>(token.size()), file.data());
  const auto sealed_start = std::copy(token.begin(), token.end(), file.begin() + 4);
  std::copy(sealed.begin(), sealed.end(), sealed_start);
  return file;
}

TSealedFileHead ReadSealedFileHead(const std::vector<uint8_t>& file) {
  const int32_t n = TokenLength(file.data(), file.size());
  if (n < 0 || n > protocol::kMaxKeyInfoSize || static_cast<size_t>(n) > file.size() - 4)
    throw ESealedCacheRefused("The encrypted cache file's token length " + std::to_string(n) +
                               " does not fit the file");
  return {protocol::AlookupKeyInfo(file.begin() + 4, file.begin() + 4 + n),
          4 + static_cast<size_t>(n)};
}

std::vector<uint8_t> OpenSealedText(const protocol::CacheKey& key, const TSealedFileHead& head,
                                    const TCacheFileBinding& binding,
                                    const std::vector<uint8_t>& file) {
  try {
    return platform::AeadOpen(key.data(), AssociatedData(head.token, binding),
                              file.data() + head.sealedAt, file.size() - head.sealedAt);
  } catch (const EEncryptionException& e) {
    throw ESealedCacheRefused(e.what());
  }
}

std::vector<uint8_t> DecryptCacheFile(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                                      const std::vector<uint8_t>& file) {
  const TSealedFileHead head = ReadSealedFileHead(file);
  protocol::CacheKey key{};
  try {
    key = provider.getKeyfromlookupKeyInfo(head.token);
  } catch (const protocol::EServerException& e) {
    if (e.ExceptionClassName() != protocol::kUnknownCacheKeyClass) throw;
    throw ESealedCacheRefused(e.ExceptionMessage());
  }
  return OpenSealedText(key, head, binding, file);
}

void WriteSealedCache(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                      const TSealedCachePaths& paths, const std::vector<uint8_t>& plain) {
  std::error_code ec;
  const bool hadSealed = std::filesystem::exists(paths.sealed, ec);
  const std::optional<protocol::AlookupKeyInfo> over =
      hadSealed ? SealedFileToken(paths.sealed) : std::nullopt;
  schema::WriteCacheFiles(paths.writing, paths.sealed, paths.previous,
                          EncryptCacheFile(provider, binding, plain));
  // Only a file actually written over stops needing its key.
  if (over) provider.Superseded(*over);
  std::filesystem::remove(paths.clear, ec);
  if (!hadSealed) std::filesystem::remove(paths.previous, ec);
}

bool ReadSealedCache(const std::function<TDistKeyProvider&()>& provider,
                     const TCacheFileBinding& binding, const std::string& path,
                     std::vector<uint8_t>& plain) {
  std::error_code ec;
  // Read without following a link or blocking, and only as this user's
  // private regular file: a pipe or link put in its place holds nothing up
  // and is passed over.
  const std::optional<std::vector<uint8_t>> sealed =
      schema::PrivateCacheFileBytes(path, std::numeric_limits<int64_t>::max());
  if (!sealed) return false;
  try {
    plain = DecryptCacheFile(provider(), binding, *sealed);
    return true;
  } catch (const ESealedCacheRefused& e) {
    std::filesystem::remove(path, ec);
    // A sealed file that does not open was changed, cut or put in another
    // file's place: the operators hear of it in the program's own log. The
    // message names the file and the check that failed, never a key.
    ConnectionWarning("The encrypted cache file " + path + " was refused and removed: " +
                      e.what() + "; its contents are fetched from the server");
    throw;
  }
}

}  // namespace kov::appclient
