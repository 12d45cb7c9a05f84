#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/command_stream.h"
#include "protocol/compressor.h"
#include "protocol/protocol_errors.h"
#include "support/run_command.h"

using namespace kov::protocol;
using kov::test_support::RunCommand;

namespace {

// Compression is allowed per thread; each test sets what it needs and the
// fixture puts it back.
class Compression : public ::testing::Test {
 protected:
  void SetUp() override { SetCompressionAllowed(true); }
  void TearDown() override { SetCompressionAllowed(false); }

  static std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>("schedule "[i % 9]);
    return v;
  }
  static std::vector<uint8_t> Noise(size_t n) {
    std::mt19937 gen(1234);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
  }
  static int32_t IntAt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static std::string TempFile(const std::string& tag) {
    return (std::filesystem::temp_directory_path() /
            ("kov_wire_" + tag + "_" + std::to_string(::getpid())))
        .string();
  }
};

}  // namespace

TEST_F(Compression, ThresholdDecidesAndTheThreadSwitchOverridesAll) {
  struct Case {
    size_t size;
    bool allowed;
    int32_t mechanism;
  };
  for (const Case c : {Case{9999, true, 0}, Case{10000, true, 2}, Case{10000, false, 0}}) {
    SetCompressionAllowed(c.allowed);
    TCommandStream s;
    const auto body = Text(c.size);
    s.Write(body.data(), static_cast<int64_t>(body.size()));
    s.Compress(false);
    EXPECT_EQ(s.CompressionMechanism(), c.mechanism) << c.size << " " << c.allowed;
    EXPECT_EQ(s.Size() < static_cast<int64_t>(c.size), c.mechanism == 2);
  }
}

TEST_F(Compression, IncompressibleBodyStaysPlainUnlessForced) {
  const auto body = Noise(10000);
  for (bool always : {false, true}) {
    TCommandStream s;
    s.Write(body.data(), 10000);
    s.Compress(always);
    EXPECT_EQ(s.CompressionMechanism(), always ? 2 : 0);
    EXPECT_EQ(s.Size() > 10000, always);
  }
}

TEST_F(Compression, BlockHasBothLengthsThenAZlibStreamThatPythonReads) {
  const auto body = Text(10000);
  TCommandStream s;
  s.Write(body.data(), 10000);
  ASSERT_TRUE(s.Compress(false));
  const uint8_t* block = s.Body();
  EXPECT_EQ(IntAt(block), s.Size());  // the block length counts its own 8-byte prefix
  EXPECT_EQ(IntAt(block + 4), 10000);
  EXPECT_EQ(block[8], 0x78);  // zlib header (RFC 1950)

  const std::string zipped = TempFile("zipped"), plain = TempFile("plain");
  std::ofstream(zipped, std::ios::binary)
      .write(reinterpret_cast<const char*>(block + 8), s.Size() - 8);
  std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), 10000);
  const std::string verdict = RunCommand(
      "/usr/bin/python3 -c \"import sys,zlib; z=open(sys.argv[1],'rb').read(); "
      "p=open(sys.argv[2],'rb').read(); print('same' if zlib.decompress(z)==p else 'differ')\" " +
      zipped + " " + plain);
  std::filesystem::remove(zipped);
  std::filesystem::remove(plain);
  EXPECT_EQ(verdict, "same\n");

  s.Decompress();
  EXPECT_EQ(s.CompressionMechanism(), 0);
  EXPECT_EQ(std::vector<uint8_t>(s.Body(), s.Body() + s.Size()), body);
}

TEST_F(Compression, BodyZippedByPythonInflates) {
  const std::string file = TempFile("pyzip");
  RunCommand(
      "/usr/bin/python3 -c \"import sys,zlib; open(sys.argv[1],'wb').write("
      "zlib.compress(b'booking '*2000, 9))\" " +
      file);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> zipped((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(file);
  ASSERT_FALSE(zipped.empty());
  // Into a stream that held a larger message before, and into a fresh one:
  // the header's fields stay, the body is the whole text and the buffer
  // ends at the message's exact size.
  for (const size_t before : {size_t{0}, size_t{300000}}) {
    SCOPED_TRACE(before);
    TCommandStream s;
    const std::vector<uint8_t> earlier(before, 'x');
    s.Write(earlier.data(), static_cast<int64_t>(before));
    s.Clear();
    s.SetCommandType(ctReturnedResult);
    s.SetObjectAddress(77);
    s.SetCommandID(5);
    const int32_t blockLength = static_cast<int32_t>(zipped.size() + 8), raw = 16000;
    s.Write(&blockLength, 4);
    s.Write(&raw, 4);
    s.Write(zipped.data(), static_cast<int64_t>(zipped.size()));
    s.SetCompressionMechanism(2);
    ASSERT_TRUE(s.Decompress());
    std::string text(reinterpret_cast<const char*>(s.Body()), static_cast<size_t>(s.Size()));
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "booking ";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(s.CompressionMechanism(), 0);
    EXPECT_EQ(s.CommandType(), ctReturnedResult);
    EXPECT_EQ(s.ObjectAddress(), 77);
    EXPECT_EQ(s.CommandID(), 5);
    EXPECT_EQ(s.Length(), 16000 + CommandHeaderSize);
    EXPECT_EQ(s.AllocatedSize(), s.MessageSize());
  }
}

TEST_F(Compression, InflateIsBoundedByTheDeclaredLengthAndTheMaximum) {
  const TCompressor* zip = GetCompressorFromID(2);
  ASSERT_NE(zip, nullptr);
  const auto body = std::vector<uint8_t>(100000, 0);  // a small bomb
  const auto good = zip->Compress(body.data(), body.size(), 1, 129);
  auto withRaw = [&](int32_t raw) {
    auto b = good;
    std::memcpy(b.data() + 4, &raw, 4);
    return b;
  };
  auto withBlockLength = [&](int32_t n) {
    auto b = good;
    std::memcpy(b.data(), &n, 4);
    return b;
  };
  auto truncated = good;
  truncated.resize(good.size() - 5);
  const int32_t truncatedLength = static_cast<int32_t>(truncated.size());
  std::memcpy(truncated.data(), &truncatedLength, 4);
  auto trailing = good;
  trailing.push_back(0);
  const int32_t trailingLength = static_cast<int32_t>(trailing.size());
  std::memcpy(trailing.data(), &trailingLength, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    size_t max;
  };
  const std::vector<Case> bad = {
      {"declared too small", withRaw(99999), 1 << 20},
      {"declared too large", withRaw(100001), 1 << 20},
      {"declared negative", withRaw(-1), 1 << 20},
      {"above the maximum", good, 50000},
      {"block length differs", withBlockLength(12), 1 << 20},
      {"truncated", truncated, 1 << 20},
      {"trailing bytes", trailing, 1 << 20},
      {"shorter than the prefix", std::vector<uint8_t>(good.begin(), good.begin() + 6), 1 << 20},
  };
  EXPECT_EQ(zip->DeCompress(good.data(), good.size(), 129, 1 << 20), body);
  // Room asked for ahead of the body reads as zeros; the limit counts the
  // body alone.
  std::vector<uint8_t> roomy(16, 0);
  roomy.insert(roomy.end(), body.begin(), body.end());
  EXPECT_EQ(zip->DeCompress(good.data(), good.size(), 129, 100000, 16), roomy);
  for (const Case& c : bad)
    EXPECT_THROW(zip->DeCompress(c.block.data(), c.block.size(), 129, c.max), EMessageFormatError)
        << c.name;
  // Before version 46 nothing declares the size; the maximum alone bounds it.
  const auto old = zip->Compress(body.data(), body.size(), 1, 45);
  EXPECT_EQ(zip->DeCompress(old.data(), old.size(), 45, 100000), body);
  EXPECT_THROW(zip->DeCompress(old.data(), old.size(), 45, 99999), EMessageFormatError);
}

TEST_F(Compression, UnknownMechanismLeavesTheBodyAsItArrived) {
  TCommandStream s;
  const auto body = Text(50);
  s.Write(body.data(), 50);
  for (int32_t mechanism : {7, 256, -1}) {
    s.SetCompressionMechanism(mechanism);
    EXPECT_FALSE(s.Decompress());
    EXPECT_EQ(s.Size(), 50);
  }
  EXPECT_THROW(AddToCompressorArray(std::make_unique<TZip2009Compressor>()), kov::Exception);
}

namespace {

// What zlib itself makes of a body at its default level, from a stream of
// its own: the block the wire carries must hold exactly these bytes.
std::vector<uint8_t> ZlibDefault(const std::vector<uint8_t>& body) {
  uLongf n = compressBound(static_cast<uLong>(body.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, body.data(), static_cast<uLong>(body.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(n);
  return out;
}

// Rows of differing sizes and content, as replies of several queries.
std::vector<uint8_t> Rows(size_t rows, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string text;
  for (size_t i = 0; i < rows; ++i)
    text += "row " + std::to_string(i) + " booking " + std::to_string(gen() % 5000) + ";";
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Deflate streams are kept and reused between messages and threads: a block
// must still be what a new stream makes, after a body given up on as
// incompressible too, whatever the thread.
TEST_F(Compression, BlocksAreWhatANewZlibStreamMakesWhateverCameBefore) {
  struct Case {
    std::vector<uint8_t> body;
    bool compressed;
  };
  const std::vector<Case> cases = {
      {Rows(800, 1), true}, {Noise(60000), false}, {Rows(9000, 2), true},
      {Text(10000), true},  {Noise(10000), false}, {Rows(700, 3), true},
  };
  const auto check = [&cases](int round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[(i + static_cast<size_t>(round)) % cases.size()];
      TCommandStream s;
      s.Write(c.body.data(), static_cast<int64_t>(c.body.size()));
      ASSERT_EQ(s.CompressBody(false), c.compressed) << round << " " << i;
      if (!c.compressed) {
        // Given up on: the body stays as it was.
        EXPECT_EQ(s.CompressionMechanism(), 0);
        ASSERT_EQ(s.Size(), static_cast<int64_t>(c.body.size()));
        EXPECT_EQ(std::memcmp(s.Body(), c.body.data(), c.body.size()), 0);
        continue;
      }
      const std::vector<uint8_t> zipped = ZlibDefault(c.body);
      ASSERT_EQ(s.Size(), static_cast<int64_t>(zipped.size() + 8));
      EXPECT_EQ(IntAt(s.Body()), s.Size());
      EXPECT_EQ(IntAt(s.Body() + 4), static_cast<int32_t>(c.body.size()));
      EXPECT_EQ(std::vector<uint8_t>(s.Body() + 8, s.Body() + s.Size()), zipped)
          << round << " " << i;
      ASSERT_TRUE(s.Decompress());
      EXPECT_EQ(std::vector<uint8_t>(s.Body(), s.Body() + s.Size()), c.body);
    }
  };
  check(0);
  std::vector<std::thread> threads;
  for (int t = 1; t <= 8; ++t) threads.emplace_back([&check, t] { check(t); });
  for (auto& t : threads) t.join();
}

// A forced block is kept even when longer than the body, and the body
// travels whole through it.
TEST_F(Compression, AForcedBlockOfNoiseIsWholeAndInflatesBack) {
  const std::vector<uint8_t> noise = Noise(70000);
  TCommandStream s;
  s.Write(noise.data(), static_cast<int64_t>(noise.size()));
  ASSERT_TRUE(s.CompressBody(true));
  EXPECT_GT(s.Size(), static_cast<int64_t>(noise.size()));
  EXPECT_EQ(std::vector<uint8_t>(s.Body() + 8, s.Body() + s.Size()), ZlibDefault(noise));
  ASSERT_TRUE(s.Decompress());
  EXPECT_EQ(s.Length(), static_cast<int32_t>(noise.size()) + CommandHeaderSize);
  EXPECT_EQ(std::vector<uint8_t>(s.Body(), s.Body() + s.Size()), noise);
  // The inflated message goes on as any other: read from its start,
  // written to at its end, and cleared.
  EXPECT_EQ(s.Position(), 0);
  s.Seek(0, kov::core::TSeekOrigin::soEnd);
  const int32_t more = 77;
  s.Write(&more, 4);
  EXPECT_EQ(s.Size(), static_cast<int64_t>(noise.size()) + 4);
  EXPECT_EQ(s.Length(), s.MessageSize());
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}
