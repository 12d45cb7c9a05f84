// Compression of a reply body of rows as a TCP reply is compressed, against
// the way it was done before in the same run: a new zlib stream and a new
// block for every message, then the block copied over the body. The bytes
// are the same both ways. zlib's level 1 is measured beside them (its bytes
// differ, so it is not what the wire carries). Each iteration writes the
// body into the stream first, as a reply is built, in every case.
// Arguments: rows in the body (about 100 bytes each).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/command_stream.h"
#include "protocol/compressor.h"

namespace {

using kov::protocol::TCommandStream;

// Rows as a row stream carries them: IDs and change counts, a text that
// differs per row, a date and a few small integers.
std::vector<uint8_t> RowsBody(int rows) {
  std::vector<uint8_t> body;
  const auto put = [&body](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    body.insert(body.end(), b, b + n);
  };
  for (int i = 1; i <= rows; ++i) {
    const int32_t ints[] = {i, i % 9999 + 1, 7000 + i % 37, 12 + i % 5};
    put(ints, sizeof ints);
    const std::string text =
        "Booking number " + std::to_string(i) + " for resource " + std::to_string(7000 + i % 37);
    const int32_t length = static_cast<int32_t>(text.size());
    put(&length, 4);
    for (char c : text) {
      const uint16_t unit = static_cast<uint8_t>(c);
      put(&unit, 2);
    }
    const double when = 45000.0 + i / 96.0;
    put(&when, sizeof when);
  }
  return body;
}

void FillStream(TCommandStream& s, const std::vector<uint8_t>& body) {
  s.Clear();
  s.Write(body.data(), static_cast<int64_t>(body.size()));
}

// The earlier way: compress2 into a block of its own, then over the body.
void CompressTheEarlierWay(TCommandStream& s, int level) {
  const auto size = static_cast<uLong>(s.Size());
  uLongf zipped = compressBound(size);
  std::vector<uint8_t> block(8 + zipped);
  compress2(block.data() + 8, &zipped, s.Body(), size, level);
  block.resize(8 + zipped);
  const auto blockSize = static_cast<int32_t>(block.size());
  const auto raw = static_cast<int32_t>(size);
  std::memcpy(block.data(), &blockSize, 4);
  std::memcpy(block.data() + 4, &raw, 4);
  s.SetPosition(0);
  s.Write(block.data(), static_cast<int64_t>(block.size()));
  s.SetCompressionMechanism(2);
}

void SetBytes(benchmark::State& state, const std::vector<uint8_t>& body) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

enum class How { kEarlierWay, kNow, kLevel1EarlierWay };

void Compress(benchmark::State& state, How how) {
  const auto body = RowsBody(static_cast<int>(state.range(0)));
  TCommandStream s("bench", kov::protocol::DefaultCommandStreamSize);
  for (auto _ : state) {
    FillStream(s, body);
    if (how == How::kNow) {
      if (!s.CompressBody(false)) state.SkipWithError("not compressed");
    } else {
      CompressTheEarlierWay(s, how == How::kLevel1EarlierWay ? 1 : Z_DEFAULT_COMPRESSION);
    }
    benchmark::DoNotOptimize(s.Body());
  }
  SetBytes(state, body);
}

void BM_CompressEarlierWay(benchmark::State& state) { Compress(state, How::kEarlierWay); }
void BM_CompressReusedStream(benchmark::State& state) { Compress(state, How::kNow); }
void BM_CompressLevel1EarlierWay(benchmark::State& state) {
  Compress(state, How::kLevel1EarlierWay);
}

// Inflating the reply: the earlier way inflated into a buffer of its own
// and copied it over the body; now the body becomes the buffer.
void Decompress(benchmark::State& state, bool earlierWay) {
  const auto body = RowsBody(static_cast<int>(state.range(0)));
  TCommandStream packed("bench", kov::protocol::DefaultCommandStreamSize);
  FillStream(packed, body);
  packed.CompressBody(false);
  const std::vector<uint8_t> block(packed.Body(), packed.Body() + packed.Size());
  const kov::protocol::TCompressor* zip = kov::protocol::GetCompressorFromID(2);
  TCommandStream s("bench", kov::protocol::DefaultCommandStreamSize);
  for (auto _ : state) {
    FillStream(s, block);
    if (earlierWay) {
      const std::vector<uint8_t> raw =
          zip->DeCompress(s.Body(), static_cast<size_t>(s.Size()), 129, 1 << 30);
      s.SetPosition(0);
      s.Write(raw.data(), static_cast<int64_t>(raw.size()));
    } else {
      s.SetCompressionMechanism(2);
      if (!s.Decompress()) state.SkipWithError("not inflated");
    }
    benchmark::DoNotOptimize(s.Body());
  }
  SetBytes(state, body);
}

void BM_DecompressEarlierWay(benchmark::State& state) { Decompress(state, true); }
void BM_DecompressInPlace(benchmark::State& state) { Decompress(state, false); }

}  // namespace

BENCHMARK(BM_CompressEarlierWay)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressReusedStream)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressLevel1EarlierWay)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressEarlierWay)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressInPlace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
