#include "protocol/compressor.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "protocol/message_buffer.h"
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

// Inflates a whole zlib stream into at most `limit` bytes of out; with
// `exact` the result must be exactly `limit` bytes. The buffer keeps one
// spare byte above the limit, so an overlong stream shows itself without
// writing past it. It grows with what the stream yields, never at once to a
// size the sender only declared, and nothing in it is set but what the
// stream yields.
// The output starts after `headroom` bytes the caller fills; out ends
// exactly that much longer than the data.
void Inflate(const uint8_t* data, size_t size, size_t limit, bool exact, size_t headroom,
             TMessageBuffer& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Corrupt("zlib cannot start");
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  out.Reset(headroom + std::min(limit + 1, size * 4 + 64));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (headroom + z.total_out == out.size()) {
      if (out.size() - headroom > limit) Corrupt("inflates beyond its limit");
      out.Resize(headroom + std::min((out.size() - headroom) * 2, limit + 1));
    }
    z.next_out = out.data() + headroom + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - headroom - z.total_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0))
      Corrupt(rc == Z_BUF_ERROR ? "truncated" : "bad zlib data");
  }
  const size_t produced = z.total_out;
  if (produced > limit || (exact && produced != limit))
    Corrupt("inflated size differs from the declared size");
  if (z.avail_in != 0) Corrupt("bytes after the zlib stream");
  out.Resize(headroom + produced);
}

// A deflate stream at zlib's default level with the buffer its output goes
// to; both kept between uses.
struct Deflater {
  Deflater() {
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
      throw EMessageFormatError("Compression failed");
  }
  ~Deflater() { deflateEnd(&z); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream z{};
  std::vector<uint8_t> out;
};

// The deflaters not in use. At most one per core is kept: more would only
// be idle memory, since no more run at once for long.
class DeflaterPool {
 public:
  // Output buffers larger than this are not kept.
  static constexpr size_t kKeptOutput = 1 << 20;

  std::unique_ptr<Deflater> Take() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      if (!idle_.empty()) {
        std::unique_ptr<Deflater> d = std::move(idle_.back());
        idle_.pop_back();
        return d;
      }
    }
    return std::make_unique<Deflater>();
  }
  void Give(std::unique_ptr<Deflater> d) {
    // A stream that fails to reset is dropped rather than reused.
    if (deflateReset(&d->z) != Z_OK) return;
    if (d->out.capacity() > kKeptOutput) d->out = {};
    // One idle stream a core; the count is read once, since the library
    // reads it from the system's files at every call.
    static const size_t kKeptStreams = std::max(1u, std::thread::hardware_concurrency());
    const std::lock_guard<std::mutex> guard(lock_);
    if (idle_.size() < kKeptStreams) idle_.push_back(std::move(d));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Deflater>> idle_;
};

// The pool is made once and never destroyed: a thread still compressing
// while the program's statics are destroyed at exit (a connection's thread
// finishing a reply) would otherwise take from or give back to a destroyed
// pool. What it holds stays reachable, so leak checks do not report it.
DeflaterPool& Deflaters() {
  static DeflaterPool* const pool = new DeflaterPool;
  return *pool;
}

// A deflater for one compression, back to the pool when done.
class DeflaterLease {
 public:
  DeflaterLease() : d_(Deflaters().Take()) {}
  ~DeflaterLease() { Deflaters().Give(std::move(d_)); }
  DeflaterLease(const DeflaterLease&) = delete;
  DeflaterLease& operator=(const DeflaterLease&) = delete;
  Deflater& operator*() const { return *d_; }

 private:
  std::unique_ptr<Deflater> d_;
};

}  // namespace

bool TCompressor::CompressTo(const uint8_t* data, size_t size, int32_t parameter,
                             int32_t structureVersion, size_t limit,
                             const CompressedBlockSink& take) const {
  const std::vector<uint8_t> block = Compress(data, size, parameter, structureVersion);
  if (block.size() > limit) return false;
  take(block.data(), block.size());
  return true;
}

void TCompressor::DeCompressTo(const uint8_t* data, size_t size, int32_t structureVersion,
                               size_t maxSize, size_t headroom, TMessageBuffer& out) const {
  const std::vector<uint8_t> inflated = DeCompress(data, size, structureVersion, maxSize, headroom);
  out.Reset(inflated.size());
  std::memcpy(out.data() + headroom, inflated.data() + headroom, inflated.size() - headroom);
}

bool TCompressor::HandlesCompressionBreakup(int32_t) const { return false; }

bool TZip2009Compressor::HandlesCompressionBreakup(int32_t structureVersion) const {
  return structureVersion >= CompressionBreakupSV;
}

std::vector<uint8_t> TZip2009Compressor::Compress(const uint8_t* data, size_t size,
                                                  int32_t parameter,
                                                  int32_t structureVersion) const {
  std::vector<uint8_t> block;
  CompressTo(data, size, parameter, structureVersion, std::numeric_limits<size_t>::max(),
             [&block](const uint8_t* p, size_t n) { block.assign(p, p + n); });
  return block;
}

bool TZip2009Compressor::CompressTo(const uint8_t* data, size_t size, int32_t,
                                    int32_t structureVersion, size_t limit,
                                    const CompressedBlockSink& take) const {
  const size_t prefix = structureVersion >= CompressionBreakupSV ? 8 : 4;
  if (size > std::numeric_limits<uInt>::max()) throw EMessageFormatError("Compression failed");
  // Never more than the whole block can take, nor than the limit allows
  // (one byte more shows that it was passed).
  const size_t bound = prefix + compressBound(static_cast<uLong>(size));
  const size_t most = limit >= bound ? bound : std::max(limit, prefix) + 1;
  const DeflaterLease lease;
  Deflater& d = *lease;
  z_stream& z = d.z;
  // Rows shrink to a fraction: start at a quarter and grow as it fills.
  if (d.out.size() < std::min(most, prefix + size / 4 + 64))
    d.out.resize(std::min(most, prefix + size / 4 + 64));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    const size_t produced = prefix + z.total_out;
    if (produced > limit) return false;
    if (produced >= d.out.size()) {
      // The buffer may be larger than this message's bound, kept from an
      // earlier one; full at zlib's bound means a fault.
      const size_t grown = std::min(most, std::max(d.out.size() * 2, produced + 1));
      if (grown <= d.out.size()) throw EMessageFormatError("Compression failed");
      d.out.resize(grown);
    }
    z.next_out = d.out.data() + produced;
    z.avail_out = static_cast<uInt>(
        std::min<size_t>(d.out.size() - produced, std::numeric_limits<uInt>::max()));
    const int rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EMessageFormatError("Compression failed");
  }
  const size_t blockSize = prefix + z.total_out;
  if (blockSize > limit) return false;
  if (prefix == 8) {
    PutInt(d.out.data(), static_cast<int32_t>(blockSize));
    PutInt(d.out.data() + 4, static_cast<int32_t>(size));
  } else {
    PutInt(d.out.data(), 0);
  }
  take(d.out.data(), blockSize);
  return true;
}

std::vector<uint8_t> TZip2009Compressor::DeCompress(const uint8_t* data, size_t size,
                                                    int32_t structureVersion, size_t maxSize,
                                                    size_t headroom) const {
  TMessageBuffer out;
  DeCompressTo(data, size, structureVersion, maxSize, headroom, out);
  // The room for the header is left unset by the inflate; here it reads as
  // zeros, as it always has.
  std::vector<uint8_t> inflated(headroom, 0);
  inflated.insert(inflated.end(), out.data() + headroom, out.data() + out.size());
  return inflated;
}

void TZip2009Compressor::DeCompressTo(const uint8_t* data, size_t size, int32_t structureVersion,
                                      size_t maxSize, size_t headroom, TMessageBuffer& out) const {
  if (structureVersion < CompressionBreakupSV) {
    if (size < 4) Corrupt("block shorter than its prefix");
    return Inflate(data + 4, size - 4, maxSize, false, headroom, out);
  }
  if (size < 8) Corrupt("block shorter than its prefix");
  const int32_t blockLength = GetInt(data);
  const int32_t rawLength = GetInt(data + 4);
  if (blockLength != static_cast<int64_t>(size)) Corrupt("block length does not match the body");
  if (rawLength < 0 || static_cast<size_t>(rawLength) > maxSize)
    Corrupt("declared size " + std::to_string(rawLength) + " is out of range");
  Inflate(data + 8, size - 8, static_cast<size_t>(rawLength), true, headroom, out);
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
