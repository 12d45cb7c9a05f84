// ASCII text to and from UTF-16 units in blocks: each block size and tail,
// with the first unit outside ASCII at every position, against the plain
// conversions of utf16.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/ascii_units.h"
#include "platform/utf16.h"

namespace kov {
namespace {

std::vector<uint8_t> LittleEndianUnits(const std::u16string& units) {
  std::vector<uint8_t> bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Units that stop a run of ASCII: the first above it, one whose low byte
// alone would pass for ASCII, the largest.
constexpr char16_t kStoppers[] = {0x80, 0xFF, 0x100, 0x141, 0x7F00, 0xFFFF};

TEST(AsciiUnits, NarrowingStopsAtTheFirstUnitOutsideAsciiWhateverItsPlace) {
  for (size_t count = 0; count <= 40; ++count) {
    std::u16string units;
    for (size_t i = 0; i < count; ++i) units.push_back(static_cast<char16_t>(u'!' + i % 90));
    std::string out(count, '\0');
    ASSERT_EQ(NarrowAsciiUnits(LittleEndianUnits(units).data(), count, out.data()), count);
    EXPECT_EQ(out, FromUtf16(units)) << count;
    for (size_t at = 0; at < count; ++at) {
      for (const char16_t stopper : kStoppers) {
        std::u16string stopped = units;
        stopped[at] = stopper;
        std::string part(count, '\0');
        ASSERT_EQ(NarrowAsciiUnits(LittleEndianUnits(stopped).data(), count, part.data()), at)
            << count << " units, stopper " << static_cast<int>(stopper) << " at " << at;
        EXPECT_EQ(part.substr(0, at), out.substr(0, at));
      }
    }
  }
}

TEST(AsciiUnits, WideningGivesTheUnitsAndTellsAnyByteOutsideAscii) {
  for (size_t count = 0; count <= 40; ++count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('!' + i % 90));
    std::vector<uint8_t> out(2 * count, 0xAA);
    ASSERT_TRUE(WidenAsciiText(text.data(), count, out.data())) << count;
    EXPECT_EQ(out, LittleEndianUnits(ToUtf16(text))) << count;
    for (size_t at = 0; at < count; ++at) {
      for (const char high : {'\x80', '\xC3', '\xFF'}) {
        std::string marked = text;
        marked[at] = high;
        EXPECT_FALSE(WidenAsciiText(marked.data(), count, out.data()))
            << count << " bytes, " << static_cast<int>(static_cast<uint8_t>(high)) << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace kov
