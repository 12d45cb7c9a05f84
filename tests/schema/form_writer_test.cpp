// A form writer that gathers values before writing them must give the
// stream the very bytes, in the very order, that writing each value at once
// gives, and keep each stream's own string encoding.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "schema/stream_form.h"

namespace kov::schema {
namespace {

// A stream that keeps what it is given and how: every write's size, and
// the strings handed to it as strings when it has an encoding of its own.
class RecordingStream : public core::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (failAfter >= 0 && static_cast<int64_t>(bytes.size()) + count > failAfter) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), in, in + count);
    writes.push_back(count);
    return count;
  }
  int64_t Seek(int64_t offset, core::TSeekOrigin) override { return offset; }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }

  std::vector<uint8_t> bytes;
  std::vector<int64_t> writes;
  // A write that would take the stream past this many bytes fails.
  int64_t failAfter = -1;
};

class EncodingStream final : public RecordingStream, public core::IStringStreamerStream {
 public:
  IStringStreamerStream* StringStreamer() override { return this; }
  void WriteString(const std::string& value) override { strings.push_back(value); }
  std::string ReadString() override { return {}; }
  std::vector<std::string> strings;
};

// Every kind of value and of string, enough of them to fill the gathered
// bytes several times over, with strings on both sides of what one piece
// holds.
struct Sample {
  std::vector<std::string> texts{
      "",
      "TBL_NAME",
      std::string("nul\0inside", 10),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",  // two- to four-byte forms
      "bad \xFF\xC3 tail",                          // invalid UTF-8
      std::string(2046, 'a'),
      std::string(2047, 'b'),
      std::string(5000, 'c'),
      std::string(1500, 'd') + "\xC3\xA9",
      std::string(3000, 'e') + "\xE2\x82\xAC"};

  template <class Writer>
  void WriteTo(Writer& w) const {
    for (int round = 0; round < 40; ++round) {
      w.Byte(static_cast<uint8_t>(round));
      w.Bool(round % 2 == 0);
      w.Word(static_cast<uint16_t>(0xA55A + round));
      w.Int(-123456 - round);
      w.Double(3.25 * round);
      w.Security(core::TSecurity::All());
      for (const std::string& text : texts) w.Str(text);
      core::TStringList list;
      list.Add("x");
      list.Add(texts[3]);
      w.Strings(list);
    }
  }
};

std::vector<uint8_t> Written(FormWriter::Mode mode, int32_t version) {
  core::TMemoryStream stream;
  stream.SetStructureVersion(version);
  {
    FormWriter w(stream, mode);
    Sample().WriteTo(w);
    w.Flush();
  }
  return stream.Bytes();
}

TEST(FormWriter, GatheredBytesAreThoseWrittenValueByValue) {
  for (int32_t version : {72, 129}) {
    const std::vector<uint8_t> direct = Written(FormWriter::Mode::Direct, version);
    const std::vector<uint8_t> gathered = Written(FormWriter::Mode::Gathered, version);
    ASSERT_GT(direct.size(), 100000u);
    EXPECT_EQ(gathered, direct) << "version " << version;
  }
  // Spot checks against the plain encoding itself: a count of UTF-16 units,
  // U+FFFD for each invalid byte, a surrogate pair for the four-byte form.
  core::TMemoryStream one;
  FormWriter w(one, FormWriter::Mode::Gathered);
  w.Str("\xF0\x9D\x84\x9E");
  w.Str("\xFF");
  w.Flush();
  EXPECT_EQ(one.Bytes(), (std::vector<uint8_t>{2, 0, 0, 0, 0x34, 0xD8, 0x1E, 0xDD,  //
                                               1, 0, 0, 0, 0xFD, 0xFF}));
}

// Texts of every length around the blocks ASCII is encoded and decoded in,
// all ASCII or with one character outside it at each place: the gathered
// bytes are those written value by value, and a form reader reads each
// text back as it was.
TEST(FormWriter, TextsOfEveryLengthAndAnyCharacterPlaceRoundTrip) {
  std::vector<std::string> texts;
  for (size_t length = 0; length <= 40; ++length) {
    std::string ascii;
    for (size_t i = 0; i < length; ++i) ascii.push_back(static_cast<char>('A' + i % 26));
    texts.push_back(ascii);
    for (size_t at = 0; at < length; ++at) {
      for (const char* other : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"})
        texts.push_back(ascii.substr(0, at) + other + ascii.substr(at + 1));
    }
  }
  core::TMemoryStream direct;
  core::TMemoryStream gathered;
  {
    FormWriter d(direct, FormWriter::Mode::Direct);
    FormWriter g(gathered, FormWriter::Mode::Gathered);
    for (const std::string& text : texts) {
      d.Str(text);
      g.Str(text);
    }
    g.Flush();
  }
  ASSERT_EQ(gathered.Bytes(), direct.Bytes());
  gathered.SetPosition(0);
  FormReader r(gathered);
  for (const std::string& text : texts) EXPECT_EQ(r.Str(), text);
  EXPECT_EQ(gathered.Remaining(), 0);
}

TEST(FormWriter, GatheredValuesGoInFewWritesAndBeforeWhatTheStreamIsGivenDirectly) {
  RecordingStream stream;
  FormWriter w(stream, FormWriter::Mode::Gathered);
  w.Int(7);
  w.Str("ab");
  EXPECT_TRUE(stream.bytes.empty());
  w.Stream().WriteBuffer("Z", 1);  // a caller's own bytes follow the values
  w.Byte(9);
  w.Flush();
  EXPECT_EQ(stream.bytes, (std::vector<uint8_t>{7, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 'Z', 9}));
  EXPECT_EQ(stream.writes, (std::vector<int64_t>{12, 1, 1}));

  RecordingStream many;
  FormWriter m(many, FormWriter::Mode::Gathered);
  Sample().WriteTo(m);
  m.Flush();
  EXPECT_LT(many.writes.size(), many.bytes.size() / 1000);
}

TEST(FormWriter, AStreamWithItsOwnStringEncodingIsWrittenValueByValue) {
  EncodingStream stream;
  {
    FormWriter w(stream, FormWriter::Mode::Gathered);
    w.Int(1);
    w.Str("name");
    w.Byte(2);
  }
  EXPECT_EQ(stream.strings, (std::vector<std::string>{"name"}));
  EXPECT_EQ(stream.bytes, (std::vector<uint8_t>{1, 0, 0, 0, 2}));
  EXPECT_EQ(stream.writes, (std::vector<int64_t>{4, 1}));
}

struct ThrowingForm {
  void WriteForm(FormWriter& w) {
    w.Int(5);
    w.Str("k");
    throw std::runtime_error("form failed");
  }
};

struct PlainForm {
  void WriteForm(FormWriter& w) {
    w.Int(5);
    w.Str("k");
  }
};

TEST(FormWriter, FailuresReachTheCallerAsWhenWrittenValueByValue) {
  // A form that fails part way leaves the values before the failure in the
  // stream.
  RecordingStream stream;
  ThrowingForm failing;
  EXPECT_THROW(WriteFormTo(failing, stream), std::runtime_error);
  EXPECT_EQ(stream.bytes, (std::vector<uint8_t>{5, 0, 0, 0, 1, 0, 0, 0, 'k', 0}));

  // A stream that takes no more is a write error, from the writer's own
  // call, not lost in its destructor.
  RecordingStream full;
  full.failAfter = 6;
  PlainForm form;
  EXPECT_THROW(WriteFormTo(form, full), core::EWriteError);
}

}  // namespace
}  // namespace kov::schema
