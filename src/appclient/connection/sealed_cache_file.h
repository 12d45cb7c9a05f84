#pragma once

// Cache files sealed under the connection's key (".TEC"), for the record
// caches and the schema cache alike.
//
// A sealed file is int32 N, the N-byte lookup token, then the plaintext
// sealed with AES-256-GCM (12-byte nonce, ciphertext, 16-byte tag). The
// associated data binds the file to what it holds: the token, one byte for
// the kind of cache, then the cache's name (the table code, or
// "TblStructure") in UTF-8. A file changed anywhere, or one cache's file put
// in the place of another's, is refused.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/encryption_error.h"
#include "protocol/cache_keys.h"

namespace kov::appclient {

// The sealed file itself is refused: its layout, its authentication tag, or
// a token the server keeps no key under. Such a file can never be opened.
class ESealedCacheRefused : public EEncryptionException {
 public:
  KOV_ERROR_NAME("ESealedCacheRefused")
  using EEncryptionException::EEncryptionException;
};

class TDistKeyProvider;

enum class TCacheFileKind : uint8_t { Records = 1, Schema = 2 };

// What a sealed file holds: the associated data's kind and name.
struct TCacheFileBinding {
  TCacheFileKind kind;
  std::string name;
};

// The sealed file of a cache's plaintext, under the provider's key.
std::vector<uint8_t> EncryptCacheFile(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                                      const std::vector<uint8_t>& plain);
// The head of a sealed file: its token and where the sealed text (nonce,
// ciphertext and tag) begins.
struct TSealedFileHead {
  protocol::AlookupKeyInfo token;
  size_t sealedAt = 0;
};
// Raises ESealedCacheRefused "The encrypted cache file's token length n
// does not fit the file" for a file too short to hold the length, or a
// length that is negative, over protocol::kMaxKeyInfoSize or past the end.
TSealedFileHead ReadSealedFileHead(const std::vector<uint8_t>& file);
// The plaintext of the sealed text after `head`, under the key its token
// names; ESealedCacheRefused when the tag does not hold (a changed file, or
// one bound to another cache).
std::vector<uint8_t> OpenSealedText(const protocol::CacheKey& key, const TSealedFileHead& head,
                                    const TCacheFileBinding& binding,
                                    const std::vector<uint8_t>& file);

// The plaintext of a sealed file. A token length that is negative or longer
// than the file, a file changed anywhere or bound to another cache, or a
// token the server keeps no key under raises ESealedCacheRefused; a failure
// to fetch the key (the link, the server) is raised as it is.
std::vector<uint8_t> DecryptCacheFile(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                                      const std::vector<uint8_t>& file);

// The files one sealed cache moves through: written to `writing`, which
// then replaces `sealed`, the sealed file before it kept as `previous`;
// `clear` is the cache's file of the unsealed form.
struct TSealedCachePaths {
  std::string writing;
  std::string sealed;
  std::string previous;
  std::string clear;
};

// The token at the head of a sealed file (read without its key), or none
// when there is no file or its head does not hold one.
std::optional<protocol::AlookupKeyInfo> SealedFileToken(const std::string& path);
// The tokens (text form) at the head of the folder's sealed files.
std::set<std::string> TokensSealingFolder(const std::string& folder);

// Writes the sealed file through the one writer of cache files. The token
// of the sealed file it writes over is handed to the provider as superseded
// (another connection of the user wrote it, maybe unread). The cache's
// content must not stay beside it in clear: the clear file goes, and so does
// a previous file that is not the sealed one just moved there.
void WriteSealedCache(TDistKeyProvider& provider, const TCacheFileBinding& binding,
                      const TSealedCachePaths& paths, const std::vector<uint8_t>& plain);

// The plaintext of the sealed file at path, or nothing when there is none
// or it is not this user's private regular file (a link, a pipe, a file
// open to others: read without following or blocking, then passed over).
// A refused file (changed, bound to another cache, its key gone) is of no
// further use: it is deleted and the failure raised. Any other failure
// (the key could not be fetched) leaves the file for a later run. Either
// way the caller logs it and fetches the content from the server. The
// provider is asked for only when the file exists.
bool ReadSealedCache(const std::function<TDistKeyProvider&()>& provider,
                     const TCacheFileBinding& binding, const std::string& path,
                     std::vector<uint8_t>& plain);

}  // namespace kov::appclient
