/*
 * Replaces a reply's body or file with its gzipped form when type, request and size allow it.
 * CompressReply runs the cheap header tests first, then tries the cache, and only on a miss reads
 * and compresses. Until the gzipped bytes are in hand, only the Vary header has been touched, so
 * each early return leaves a reply that can go out uncompressed.
 */
#include "server/web/reply_compression.h"

#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "core/text/ascii_case.h"
#include "platform/http/http_message.h"
#include "platform/http/static_files.h"
#include "server/web/compressed_file_cache.h"

namespace kov::server {

namespace {

// The weight of one Accept-Encoding item ("gzip;q=0.5"); 1 without one, 0
// for one that is no number. Read without the process's locale, whose
// decimal separator may be a comma (the portal takes the user's locale).
double Weight(std::string_view item) {
  for (size_t semicolon = item.find(';'); semicolon != std::string_view::npos;) {
    const size_t next = item.find(';', semicolon + 1);
    const std::string_view parameter = platform::HttpTrim(
        item.substr(semicolon + 1, next == std::string_view::npos ? std::string_view::npos
                                                                  : next - semicolon - 1));
    // Moved on before the checks, since the loop header has no step of its own and the "continue"
    // below would otherwise repeat the same parameter for ever.
    semicolon = next;
    if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
      continue;
    const std::string_view value = parameter.substr(2);
    double weight = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), weight);
    // The number must fill the whole value: "0.5" gives 0.5, while "0.5x" gives 0 and so refuses
    // the coding.
    return error == std::errc() && end == value.data() + value.size() ? weight : 0.0;
  }
  return 1.0;
}

std::optional<std::string> Gzip(const std::string& data, int level) {
  z_stream stream{};
  // 15 window bits plus 16: the gzip frame rather than zlib's.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // Room for the worst case, which lets a single deflate call with Z_FINISH do all the work.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Anything but the end of the stream means the output is incomplete and must not be sent.
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  struct stat info {};
  // The size is checked before the file is opened, so a large one is never read into memory.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kCompressMaxFileBytes)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  std::optional<double> gzip, any;
  size_t at = 0;
  // The "<=" lets an empty header or a trailing comma yield one empty item, which names no coding.
  while (at <= acceptEncoding.size()) {
    const size_t comma = acceptEncoding.find(',', at);
    const std::string_view item = acceptEncoding.substr(
        at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    const std::string_view coding = platform::HttpTrim(item.substr(0, item.find(';')));
    if (platform::HttpNamesEqual(coding, "gzip") || platform::HttpNamesEqual(coding, "x-gzip"))
      gzip = Weight(item);
    else if (coding == "*")
      any = Weight(item);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  // A named gzip outranks the wildcard: "gzip;q=0, *" refuses it, although "*" alone would admit
  // it.
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

bool CompressibleType(std::string_view contentType) {
  // Parameters are cut off and case is levelled: "text/html; charset=utf-8" is tested as
  // "TEXT/HTML".
  const std::string type =
      core::UpperAscii(platform::HttpTrim(contentType.substr(0, contentType.find(';'))));
  if (type.rfind("TEXT/", 0) == 0) return true;
  for (std::string_view known : {"APPLICATION/JSON", "APPLICATION/JAVASCRIPT", "APPLICATION/XML",
                                 "APPLICATION/XHTML+XML", "IMAGE/SVG+XML"})
    if (type == known) return true;
  return type.ends_with("+JSON") || type.ends_with("+XML");
}

bool CompressibleFile(std::string_view fileName) {
  return CompressibleType(platform::ContentTypeForFile(fileName));
}

void CompressReply(const platform::HttpRequestData& request, platform::HttpResponseData& reply,
                   int level, TCompressedFileCache* cache) {
  if (reply.status < 200 || reply.status == 204 || reply.status == 304) return;
  if (!CompressibleType(reply.Header("Content-Type"))) return;
  // Set before the request's own wishes are looked at, because the uncompressed form needs it as
  // much as the gzipped one.
  reply.AddHeader("Vary", "Accept-Encoding");
  if (!reply.Header("Content-Encoding").empty() || !AcceptsGzip(request.Header("Accept-Encoding")))
    return;
  // A file that stays, named by its tag, is compressed once per tag (once
  // its last change has settled).
  const std::string etag = reply.Header("ETag");
  // An empty key stands for "do not use the cache" in the steps below. Temporary files get none,
  // and neither do replies without a file or a tag.
  const std::string key = cache && !reply.filePath.empty() && !reply.deleteFileAfterSend &&
                                  !etag.empty()
                              ? TCompressedFileCache::Key(reply.filePath, etag, level)
                              : std::string();
  std::optional<std::string> packed;
  if (!key.empty()) packed = cache->Find(key);
  // A cached form needs no size checks: it was kept only after passing them.
  if (!packed) {
    // Decided before the read, so that the bytes read are at least as new
    // as the tag they are kept under.
    const bool keep = !key.empty() && TCompressedFileCache::Settled(reply.filePath, etag);
    std::optional<std::string> body;
    if (reply.filePath.empty())
      body = reply.body;
    else
      body = ReadSmallFile(reply.filePath);
    // No body means the file was too large, not a regular file or not readable; the reply keeps
    // its path and is left as it was.
    if (!body || body->size() < kCompressMinBytes) return;
    packed = Gzip(*body, level);
    // Gzip that saves nothing is dropped in favour of the plain form.
    if (!packed || packed->size() >= body->size()) return;
    if (keep) cache->Put(key, *packed);
  }
  if (!reply.filePath.empty()) {
    // Once the path is cleared the reply no longer names the file, so a temporary one has to be
    // removed here.
    if (reply.deleteFileAfterSend) ::unlink(reply.filePath.c_str());
    reply.filePath.clear();
    reply.deleteFileAfterSend = false;
  }
  reply.body = std::move(*packed);
  reply.SetHeader("Content-Encoding", "gzip");
  // Uses the tag read at the start; one that is already weak is not marked twice. Opaque in the
  // conditional GET strips the mark again when the browser sends the tag back.
  if (!etag.empty() && etag.rfind("W/", 0) != 0) reply.SetHeader("ETag", "W/" + etag);
}

}  // namespace kov::server
