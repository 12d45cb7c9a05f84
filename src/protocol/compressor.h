#pragma once

// Compressors of message bodies (and of record-cache files), registered by
// method number. Method 2 is zlib.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kov::protocol {

class TMessageBuffer;

// From this structure version on a zlib block starts with its own length and
// the uncompressed length; before it, with a 4-byte prefix nobody reads.
inline constexpr int32_t CompressionBreakupSV = 46;

// Takes a compressed block; the bytes are valid only during the call.
using CompressedBlockSink = std::function<void(const uint8_t* block, size_t size)>;

// A block compression the wire may use, named by its compression number.
// Thread-safe: every member is const; what an implementation keeps between
// calls does not change its output.
class TCompressor {
 public:
  virtual ~TCompressor() = default;
  // Buffer size needed to compress n bytes.
  virtual int64_t MaxBufSizeForCompress(int64_t n) const { return n * 2; }
  // Largest input that surely compresses into a buffer of n bytes.
  virtual int64_t MaxSizeToSafelyCompressIntoBuffer(int64_t n) const { return n / 2; }
  virtual bool HandlesCompressionBreakup(int32_t structureVersion) const;
  // The compressed block for the data (parameter: compressor-specific).
  virtual std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int32_t parameter,
                                        int32_t structureVersion) const = 0;
  // The block Compress makes, handed to `take` unless it would be longer
  // than `limit` bytes: then answers false without calling it (and may stop
  // compressing early). Base: Compress, then the check.
  virtual bool CompressTo(const uint8_t* data, size_t size, int32_t parameter,
                          int32_t structureVersion, size_t limit,
                          const CompressedBlockSink& take) const;
  // The data of a block after `headroom` bytes left for the caller (unset);
  // raises EMessageFormatError when the block is corrupt or would inflate
  // beyond maxSize bytes.
  virtual std::vector<uint8_t> DeCompress(const uint8_t* data, size_t size,
                                          int32_t structureVersion, size_t maxSize,
                                          size_t headroom = 0) const = 0;
  // The same into out, which ends exactly headroom bytes longer than the
  // data: a message inflates into its own buffer, with no copy made. Base:
  // DeCompress, copied.
  virtual void DeCompressTo(const uint8_t* data, size_t size, int32_t structureVersion,
                            size_t maxSize, size_t headroom, TMessageBuffer& out) const;
  virtual int32_t CompressionNumber() const = 0;
};

// zlib (RFC 1950) at the library's default level. From version 46 the block
// is: int32 block length (prefix included), int32 raw length, zlib stream;
// before, a 4-byte prefix and the zlib stream.
// Thread-safe: deflate streams are reset and reused across calls (a stream
// set up anew for each message costs a quarter megabyte of allocations), a
// few kept for reuse, each used by one call at a time; the output is the
// same as from a new stream.
class TZip2009Compressor : public TCompressor {
 public:
  int64_t MaxBufSizeForCompress(int64_t n) const override { return n * 11 / 10 + 21; }
  int64_t MaxSizeToSafelyCompressIntoBuffer(int64_t n) const override {
    return (n * 10 - 210) / 11;
  }
  bool HandlesCompressionBreakup(int32_t structureVersion) const override;
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int32_t parameter,
                                int32_t structureVersion) const override;
  bool CompressTo(const uint8_t* data, size_t size, int32_t parameter, int32_t structureVersion,
                  size_t limit, const CompressedBlockSink& take) const override;
  std::vector<uint8_t> DeCompress(const uint8_t* data, size_t size, int32_t structureVersion,
                                  size_t maxSize, size_t headroom = 0) const override;
  void DeCompressTo(const uint8_t* data, size_t size, int32_t structureVersion, size_t maxSize,
                    size_t headroom, TMessageBuffer& out) const override;
  int32_t CompressionNumber() const override { return 2; }
};

// The compressor registered under the method, or none (also for numbers
// outside 0..255).
const TCompressor* GetCompressorFromID(int32_t method);
// Registers a compressor under its number; raises "Duplicate Compression
// Indexs" when the number is taken. Start-up only: the registry is read
// without a lock afterwards.
void AddToCompressorArray(std::unique_ptr<TCompressor> compressor);

}  // namespace kov::protocol
