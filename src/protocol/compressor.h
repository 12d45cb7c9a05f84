#pragma once

// Compressors of message bodies (and of record-cache files), registered by
// method number. Method 2 is zlib.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kov::protocol {

// From this structure version on a zlib block starts with its own length and
// the uncompressed length; before it, with a 4-byte prefix nobody reads.
inline constexpr int32_t CompressionBreakupSV = 46;

// A block compression the wire may use, named by its compression number.
// Thread-safe: every member is const and implementations keep no state.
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
  // The data of a block; raises EMessageFormatError when the block is corrupt
  // or would inflate beyond maxSize bytes.
  virtual std::vector<uint8_t> DeCompress(const uint8_t* data, size_t size,
                                          int32_t structureVersion, size_t maxSize) const = 0;
  virtual int32_t CompressionNumber() const = 0;
};

// zlib (RFC 1950) at the library's default level. From version 46 the block
// is: int32 block length (prefix included), int32 raw length, zlib stream;
// before, a 4-byte prefix and the zlib stream.
// Thread-safe: stateless.
class TZip2009Compressor : public TCompressor {
 public:
  int64_t MaxBufSizeForCompress(int64_t n) const override { return n * 11 / 10 + 21; }
  int64_t MaxSizeToSafelyCompressIntoBuffer(int64_t n) const override {
    return (n * 10 - 210) / 11;
  }
  bool HandlesCompressionBreakup(int32_t structureVersion) const override;
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int32_t parameter,
                                int32_t structureVersion) const override;
  std::vector<uint8_t> DeCompress(const uint8_t* data, size_t size, int32_t structureVersion,
                                  size_t maxSize) const override;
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
