#pragma once

// The gzip compression of replies, when the settings switch it on and the
// browser accepts it.

#include <cstdint>
#include <string_view>

namespace kov::platform {
struct HttpRequestData;
struct HttpResponseData;
}  // namespace kov::platform

namespace kov::server {

class TCompressedFileCache;

// Bodies smaller than this are sent as they are: gzip's frame would make
// them larger or save nothing worth the work.
inline constexpr size_t kCompressMinBytes = 256;
// Files larger than this are sent as they are, from the disk, rather than
// read whole into memory to be compressed.
inline constexpr uint64_t kCompressMaxFileBytes = 8u << 20;

// Whether an Accept-Encoding value admits gzip (named, or "*", with a
// weight above 0).
bool AcceptsGzip(std::string_view acceptEncoding);

// Whether a content type is text that compresses (text/*, JSON, XML,
// JavaScript, SVG); images, archives and documents already are compressed.
bool CompressibleType(std::string_view contentType);

// Whether a file of that name is one the compression would read.
bool CompressibleFile(std::string_view fileName);

// Compresses the reply's body (its text, or its file up to
// kCompressMaxFileBytes, a temporary one then removed) with gzip at `level`
// when the request accepts gzip and the reply is a compressible type of at
// least kCompressMinBytes that has no coding yet; adds "Vary:
// Accept-Encoding" to every reply of a compressible type, compressed or not,
// so that caches keep the two forms apart. A strong entity tag becomes weak,
// since the bytes sent differ from the file's. A 1xx, 204 or 304 reply is
// left alone. With `cache`, a file that stays (not a temporary one) and
// carries an entity tag is compressed once per tag and level: later replies
// take its gzipped form from the cache (a file changed less than
// TCompressedFileCache::kSettleSeconds ago is compressed each time).
void CompressReply(const platform::HttpRequestData& request, platform::HttpResponseData& reply,
                   int level, TCompressedFileCache* cache = nullptr);

}  // namespace kov::server
