#include "protocol/compressor.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>

#include "protocol/protocol_errors.h"

namespace kov::protocol {

namespace {

using CompressorTable = std::array<std::unique_ptr<TCompressor>, 256>;

CompressorTable& Compressors() {
  static CompressorTable registry = [] {
    CompressorTable r;
    r[2] = std::make_unique<TZip2009Compressor>();
    return r;
  }();
  return registry;
}

void PutInt(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t GetInt(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

[[noreturn]] void Corrupt(const std::string& why) {
  throw EMessageFormatError("Compressed message body is corrupt: " + why);
}

// Inflates a whole zlib stream into at most `limit` bytes; with `exact` the
// result must be exactly `limit` bytes. The buffer keeps one spare byte above
// the limit, so an overlong stream shows itself without writing past it.
// It grows with what the stream yields, never at once to a size the sender
// only declared.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t size, size_t limit, bool exact) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Corrupt("zlib cannot start");
  std::vector<uint8_t> out(std::min(limit + 1, size * 4 + 64));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (z.total_out == out.size()) {
      if (out.size() > limit) {
        inflateEnd(&z);
        Corrupt("inflates beyond its limit");
      }
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
      inflateEnd(&z);
      Corrupt(rc == Z_BUF_ERROR ? "truncated" : "bad zlib data");
    }
  }
  const size_t produced = z.total_out;
  const bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (produced > limit || (exact && produced != limit))
    Corrupt("inflated size differs from the declared size");
  if (trailing) Corrupt("bytes after the zlib stream");
  out.resize(produced);
  return out;
}

}  // namespace

bool TCompressor::HandlesCompressionBreakup(int32_t) const { return false; }

bool TZip2009Compressor::HandlesCompressionBreakup(int32_t structureVersion) const {
  return structureVersion >= CompressionBreakupSV;
}

std::vector<uint8_t> TZip2009Compressor::Compress(const uint8_t* data, size_t size, int32_t,
                                                  int32_t structureVersion) const {
  const size_t prefix = structureVersion >= CompressionBreakupSV ? 8 : 4;
  uLongf zipped = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> block(prefix + zipped);
  if (compress2(block.data() + prefix, &zipped, data, static_cast<uLong>(size),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EMessageFormatError("Compression failed");
  block.resize(prefix + zipped);
  if (prefix == 8) {
    PutInt(block.data(), static_cast<int32_t>(block.size()));
    PutInt(block.data() + 4, static_cast<int32_t>(size));
  } else {
    PutInt(block.data(), 0);
  }
  return block;
}

std::vector<uint8_t> TZip2009Compressor::DeCompress(const uint8_t* data, size_t size,
                                                    int32_t structureVersion,
                                                    size_t maxSize) const {
  if (structureVersion < CompressionBreakupSV) {
    if (size < 4) Corrupt("block shorter than its prefix");
    return Inflate(data + 4, size - 4, maxSize, false);
  }
  if (size < 8) Corrupt("block shorter than its prefix");
  const int32_t blockLength = GetInt(data);
  const int32_t rawLength = GetInt(data + 4);
  if (blockLength != static_cast<int64_t>(size)) Corrupt("block length does not match the body");
  if (rawLength < 0 || static_cast<size_t>(rawLength) > maxSize)
    Corrupt("declared size " + std::to_string(rawLength) + " is out of range");
  return Inflate(data + 8, size - 8, static_cast<size_t>(rawLength), true);
}

const TCompressor* GetCompressorFromID(int32_t method) {
  if (method < 0 || method > 255) return nullptr;
  return Compressors()[static_cast<size_t>(method)].get();
}

void AddToCompressorArray(std::unique_ptr<TCompressor> compressor) {
  const int32_t n = compressor->CompressionNumber();
  if (n < 0 || n > 255) throw Exception("Compression number out of range");
  auto& slot = Compressors()[static_cast<size_t>(n)];
  if (slot) throw Exception("Duplicate Compression Indexs");
  slot = std::move(compressor);
}

}  // namespace kov::protocol
