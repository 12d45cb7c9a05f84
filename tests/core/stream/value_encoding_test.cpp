/*
 * Pins down the binary form of strings, numbers, variants, tags, blobs and property-value arrays
 * byte by byte. Most tests write a value and compare it with hand-written hex, then read the same
 * hex back, so writer and reader are checked apart from each other. The form depends on the
 * structure version, which a stream either carries itself or takes from the process; the helpers
 * set it on the stream. Damaged input forms the other half: cut streams, false counts and unknown
 * codes have to raise a definite error. The last tests cover the rules for accepting a structure
 * version and change the process-wide one for a while.
 */
#include "core/stream/value_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include <sstream>
#include <vector>

#include "core/stream/file_blob.h"
#include "core/stream/stream_version.h"
#include "core/stream/tag_array.h"
#include "platform/utf16.h"
#include "support/error_of.h"
#include "support/hex.h"
#include "support/temp_folder.h"

namespace kov::core {
namespace {

using test_support::Hex;

// The plain string form of ASCII text, written out by hand.
std::string PlainHex(const std::string& ascii) {
  // Writes the count in its two low bytes, which is enough for texts below 65536 characters, and
  // each character as one unit with a zero high byte, which holds for ASCII alone. "abc" gives 03
  // 00 00 00 61 00 62 00 63 00.
  char head[32];
  std::snprintf(head, sizeof head, "%02X %02X 00 00", static_cast<unsigned>(ascii.size() & 0xFF),
                static_cast<unsigned>(ascii.size() >> 8));
  std::string hex = head;
  for (unsigned char c : ascii) {
    char unit[8];
    std::snprintf(unit, sizeof unit, " %02X 00", c);
    hex += unit;
  }
  return hex;
}

// The version is set on the stream, so the expected bytes do not change with the process-wide
// version.
std::vector<uint8_t> Written(const Variant& v, int32_t version = 129) {
  TMemoryStream s;
  s.SetStructureVersion(version);
  writeVariantToStream(v, s);
  return s.Bytes();
}

Variant ReadBack(const std::vector<uint8_t>& bytes, int32_t version = 129) {
  TMemoryStream s(bytes);
  s.SetStructureVersion(version);
  Variant v = ReadVariantFromStream(s);
  // A reader that stops early could still answer the right value, but it would leave the next
  // value in a longer stream misaligned.
  EXPECT_EQ(s.Position(), s.Size()) << "the reader must consume the whole value";
  return v;
}

using test_support::ErrorOf;

// ---------------------------------------------------------------- strings

TEST(StringForms, GoldenBytesBothWays) {
  struct Case {
    std::string text;
    const char* hex;
  };
  // The count is in UTF-16 units, neither bytes nor characters: U+1F600 is one character and four
  // UTF-8 bytes, but counts as 2.
  const Case cases[] = {
      {"", "00 00 00 00"},
      {"abc", "03 00 00 00 61 00 62 00 63 00"},
      {"\xC3\xA9", "01 00 00 00 E9 00"},                // e acute: one unit
      {"\xF0\x9F\x98\x80", "02 00 00 00 3D D8 00 DE"},  // U+1F600: a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TMemoryStream out;
    writeStringToStream(c.text, out);
    EXPECT_EQ(out.Bytes(), Hex(c.hex));
    TMemoryStream wide;
    writeWideStringToStream(c.text, wide);
    EXPECT_EQ(wide.Bytes(), Hex(c.hex));
    TMemoryStream in(Hex(c.hex));
    EXPECT_EQ(ReadStringFromStream(in), c.text);
    TMemoryStream inWide(Hex(c.hex));
    EXPECT_EQ(ReadWideStringFromStream(inWide), c.text);
  }
}

TEST(StringForms, NarrowFormKeepsBytes) {
  TMemoryStream out;
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  // The narrow form counts bytes and stores them unconverted.
  writeAnsiStringToStream(std::string("a\0\xFF", 3), out);
  EXPECT_EQ(out.Bytes(), Hex("03 00 00 00 61 00 FF"));
  out.SetPosition(0);
  EXPECT_EQ(ReadAnsiStringFromStream(out), std::string("a\0\xFF", 3));
}

TEST(StringForms, CountsAndShortStreams) {
  // A count of zero or less reads as the empty string and nothing more.
  for (const char* hex : {"00 00 00 00", "FF FF FF FF"}) {
    TMemoryStream s(Hex(hex));
    EXPECT_EQ(InternalReadStringFromStream(s), "");
    EXPECT_EQ(s.Position(), 4);
  }
  // A stream that ends where the count would start: the empty string.
  TMemoryStream atEnd;
  EXPECT_EQ(ReadStringFromStream(atEnd), "");
  EXPECT_EQ(ReadAnsiStringFromStream(atEnd), "");
  // A count cut short, or a count larger than what follows, is an error
  // rather than a made-up string.
  const char* broken[] = {"03 00", "03 00 00 00 61 00", "FF FF FF 7F 61 00"};
  for (const char* hex : broken) {
    SCOPED_TRACE(hex);
    TMemoryStream s(Hex(hex));
    EXPECT_THROW(InternalReadStringFromStream(s), EReadError);
    TMemoryStream w(Hex(hex));
    EXPECT_THROW(ReadWideStringFromStream(w), EReadError);
    TMemoryStream a(Hex(hex));
    EXPECT_THROW(ReadAnsiStringFromStream(a), EReadError);
  }
}

// One count rule for the four string forms.
// The stream ends where the count begins: the empty string; a count cut
// inside its four bytes: a read error; inside a variant both are errors.
TEST(StringForms, OneCountRuleForAllFourForms) {
  const struct {
    const char* hex;
    bool empty;  // false: EReadError
  } cases[] = {{"", true}, {"01", false}, {"01 00", false}, {"01 00 00", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    // A new stream is made for each form, because a read moves the position and would spoil the
    // input for the next one.
    const auto check = [&](const char* form, const std::function<std::string(TStream&)>& read) {
      SCOPED_TRACE(form);
      TMemoryStream s(Hex(c.hex));
      if (c.empty) {
        EXPECT_EQ(read(s), "");
      } else {
        EXPECT_THROW(read(s), EReadError);
      }
    };
    check("plain", [](TStream& s) { return InternalReadStringFromStream(s); });
    check("wide", [](TStream& s) { return ReadWideStringFromStream(s); });
    check("narrow", [](TStream& s) { return ReadAnsiStringFromStream(s); });
    check("code page", [](TStream& s) { return ReadCPStringFromStream(1252, s); });
    // These headers announce an OLE string (type 8) and a Unicode string (type 0x100). Once a
    // header has promised a string, a missing count is no longer an empty text but a cut value.
    for (const char* type : {"00 08 00 00 00 ", "00 00 01 00 00 "}) {
      SCOPED_TRACE(type);
      TMemoryStream v(Hex(std::string(type) + c.hex));
      EXPECT_THROW(ReadVariantFromStream(v), EReadError);
    }
  }
}

// A stream that encodes strings its own way.
class UpperStringStream : public TMemoryStream, public IStringStreamerStream {
 public:
  // Answering the stream itself makes the string functions hand their texts to WriteString and
  // ReadString below.
  IStringStreamerStream* StringStreamer() override { return this; }
  void WriteString(const std::string& value) override {
    // The narrow form is used because it writes its bytes directly; the general string function
    // would call back into this method without end. The "U:" makes the stream's own encoding
    // visible in the bytes, and ReadString drops these two characters again.
    writeAnsiStringToStream("U:" + value, *this);
  }
  std::string ReadString() override { return ReadAnsiStringFromStream(*this).substr(2); }
};

TEST(StringForms, StreamCanTakeOverStrings) {
  UpperStringStream s;
  writeVariantToStream(Variant("ab"), s);
  // The variant header stays as it is, kind 00 and type 0x100; only the text after it is the
  // stream's own, four narrow bytes "U:ab".
  EXPECT_EQ(s.Bytes(), Hex("00 00 01 00 00 04 00 00 00 55 3A 61 62"));
  s.SetPosition(0);
  EXPECT_EQ(ReadVariantFromStream(s).AsString(), "ab");
  // The wide form of OLE strings is not a string form: the stream has no say.
  TMemoryStream plain;
  writeVariantToStream(Variant::OleStr("ab"), plain);
  UpperStringStream s2;
  writeVariantToStream(Variant::OleStr("ab"), s2);
  EXPECT_EQ(s2.Bytes(), plain.Bytes());
}

// The string form on a stream without an encoding of its own reads what the
// plain form reads, shape by shape, and fails with the same error; streams
// that encode strings their own way say so.
TEST(StringForms, StringFormReadsEveryShapeOfThePlainForm) {
  // With the accented letter added below, this makes 70001 units, so the count needs more than two
  // bytes and the text is not pure ASCII to its end.
  const std::string longText(70000, 'x');
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;  // when error is empty
    std::string error;
  } cases[] = {
      {"empty", Hex("00 00 00 00"), "", ""},
      {"negative count", Hex("FF FF FF FF"), "", ""},
      {"long", [&] {
         // The bytes come from the internal writer, which gives the plain form, so both readers
         // start from the same input.
         TMemoryStream w;
         InternalwriteStringToStream(longText + "\xC3\xA9", w);
         return w.Bytes();
       }(),
       longText + "\xC3\xA9", ""},
      {"outside the BMP", Hex("03 00 00 00 3D D8 00 DE 61 00"), "\xF0\x9F\x98\x80" "a", ""},
      {"count cut short", Hex("02 00 00"), "", "Stream read error"},
      {"units cut short", Hex("02 00 00 00 61 00 62"), "",
       "Stream read error: a length of 4 bytes exceeds the rest of the stream"},
      {"count beyond the stream", Hex("FF FF FF 7F 61 00"), "",
       "Stream read error: a length of 4294967294 bytes exceeds the rest of the stream"},
  };
  // Both readers must agree on the text or on the exact message. The messages name bytes, not
  // units: a count of 2 is reported as 4 bytes, and 0x7FFFFFFF as 4294967294, which no longer fits
  // a signed 32-bit number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream viaForm(c.bytes), viaPlain(c.bytes);
    std::string read, plain;
    const std::string expected = c.error.empty() ? test_support::kNoError : c.error;
    EXPECT_EQ(ErrorOf<EReadError>([&] { read = ReadStringFromStream(viaForm); }), expected);
    EXPECT_EQ(ErrorOf<EReadError>([&] { plain = InternalReadStringFromStream(viaPlain); }),
              expected);
    if (c.error.empty()) {
      EXPECT_EQ(read, c.text);
      EXPECT_EQ(plain, c.text);
      EXPECT_EQ(viaForm.Position(), viaForm.Size());
    }
  }
}

// A memory stream's units are decoded in place; a class derived from it is
// read unit by unit. Both give what the units convert to, lone surrogates
// and all, and leave the position after the string.
TEST(StringForms, UnitsReadInPlaceDecodeAsUnitByUnit) {
  // Adds nothing to the memory stream; its different run-time type is all that is needed to take
  // the other reading path.
  class UnitByUnitStream : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
  };
  const std::u16string cases[] = {
      u"plain ascii",
      u"caf\u00E9 au lait",
      u"\u00E9 first",
      u"\u20AC\u4E2D\u6587",
      u"pair \xD83D\xDE00 end",
      std::u16string{u'a', char16_t(0xD800)},          // a high surrogate last
      std::u16string{char16_t(0xDC00), u'b'},          // a low surrogate alone
      std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
      std::u16string{u'x', char16_t(0x7F), char16_t(0x80), char16_t(0x7FF), char16_t(0x800),
                     char16_t(0xFFFF)},
  };
  for (const std::u16string& units : cases) {
    std::vector<uint8_t> bytes = Hex("00 00 00 00");
    // Fills just the lowest byte of the count, so a case must stay below 256 units.
    bytes[0] = static_cast<uint8_t>(units.size());
    for (char16_t u : units) {
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back(0x5A);  // a byte after the string stays unread
    // The expected text comes from the general conversion, so lone surrogates need not be spelled
    // out by hand: both paths have to treat them as FromUtf16 does.
    const std::string expected = FromUtf16(units);
    SCOPED_TRACE(expected);
    TMemoryStream inPlace(bytes);
    UnitByUnitStream unitByUnit(bytes);
    EXPECT_EQ(InternalReadStringFromStream(inPlace), expected);
    EXPECT_EQ(InternalReadStringFromStream(unitByUnit), expected);
    // One less than the size, because the trailing 0x5A belongs to whatever comes next.
    EXPECT_EQ(inPlace.Position(), static_cast<int64_t>(bytes.size()) - 1);
    EXPECT_EQ(unitByUnit.Position(), inPlace.Position());
  }
}

// A file stream reads the plain form, and a class derived from the memory
// stream is asked for its own encoding, whatever it was derived from.
TEST(StringForms, EveryStreamClassIsAskedForItsOwnEncoding) {
  test_support::TempFolder folder("string_forms");
  const std::string path = folder / "strings.bin";
  {
    // The block closes the file before it is opened for reading.
    TFileStream out(path, fmCreate);
    writeStringToStream("\xF0\x9F\x98\x80", out);
  }
  TFileStream in(path, fmOpenRead);
  EXPECT_EQ(ReadStringFromStream(in), "\xF0\x9F\x98\x80");
  EXPECT_EQ(in.Position(), 8);  // count, then a surrogate pair

  class PlainDerived : public TMemoryStream {};
  // Deriving from the memory stream does not by itself change the form; that takes a stream which
  // answers a string streamer, as the next one does.
  PlainDerived plain;
  writeStringToStream("ab", plain);
  EXPECT_EQ(plain.Bytes(), Hex("02 00 00 00 61 00 62 00"));
  UpperStringStream upper;
  writeStringToStream("ab", upper);
  upper.SetPosition(0);
  EXPECT_EQ(ReadStringFromStream(upper), "ab");
  EXPECT_EQ(upper.Bytes(), Hex("04 00 00 00 55 3A 61 62"));
}

// ---------------------------------------------------------------- primitives

TEST(Primitives, LittleEndianAndShortReads) {
  TMemoryStream s;
  writeIntToStream(-2, s);
  writewordToStream(0x1234, s);
  writeByteToStream(0xAB, s);
  writeBoolToStream(true, s);
  writeDoubleToStream(2.5, s);
  writeSingleToStream(1.5f, s);
  writeCurrencyToStream(Currency::FromScaled(15000), s);
  writeDateToStream(45292.5, s);
  // The values have fixed widths and no separators: 4, 2, 1, 1, 8, 4, 8 and 8 bytes, low byte
  // first, 36 in all. A currency is stored as a 64-bit count of ten-thousandths, so 1.5 is 15000,
  // or 98 3A.
  EXPECT_EQ(s.Bytes(), Hex("FE FF FF FF 34 12 AB 01 00 00 00 00 00 00 04 40 00 00 C0 3F "
                           "98 3A 00 00 00 00 00 00 00 00 00 00 90 1D E6 40"));
  s.SetPosition(0);
  EXPECT_EQ(ReadIntFromStream(s), -2);
  EXPECT_EQ(ReadwordFromStream(s), 0x1234);
  EXPECT_EQ(ReadByteFromStream(s), 0xAB);
  EXPECT_TRUE(ReadBoolFromStream(s));
  EXPECT_EQ(ReadDoubleFromStream(s), 2.5);
  EXPECT_EQ(ReadSingleFromStream(s), 1.5f);
  EXPECT_EQ(ReadCurrencyFromStream(s).scaled, 15000);
  EXPECT_EQ(ReadDateFromStream(s), 45292.5);
  // The eight reads above have used up the stream, so one byte more has to raise.
  EXPECT_THROW(ReadByteFromStream(s), EReadError);

  // Integers put straight into a buffer are the bytes the stream gets.
  std::vector<uint8_t> put(8);
  // PutIntBytes answers the address behind the four bytes it wrote, so calls can be nested: the
  // inner one writes -2 first and the outer one continues at offset 4.
  EXPECT_EQ(PutIntBytes(0x12345678, PutIntBytes(-2, put.data())), put.data() + 8);
  EXPECT_EQ(put, Hex("FE FF FF FF 78 56 34 12"));
  EXPECT_EQ(IntFromBytes(put.data()), -2);
  EXPECT_EQ(IntFromBytes(put.data() + 4), 0x12345678);
  // Evaluated while compiling, so IntFromBytes has to stay usable in constant expressions. The
  // bytes have just the top bit set, which must end up as the sign.
  static_assert(IntFromBytes(std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x80}.data()) == INT32_MIN);

  TMemoryStream three(Hex("01 02 03"));
  EXPECT_THROW(ReadIntFromStream(three), EReadError);
  TMemoryStream seven(Hex("07"));
  EXPECT_TRUE(ReadBoolFromStream(seven));  // any non-zero byte is true
}

// ---------------------------------------------------------------- variants

TEST(VariantForm, GoldenBytesOfPlainValues) {
  // The type read back has its own field because the form does not preserve every type.
  struct Case {
    const char* name;
    Variant value;
    const char* hex;
    TVarType readType;
    const char* readText;
  };
  // A value starts with the kind byte 00 and four bytes of type. The integer types share a
  // four-byte payload and read back as varInteger, a single comes back as a double, an empty value
  // as null, and a narrow string as a Unicode string. A caller must not rely on the original type
  // after a round trip.
  const Case cases[] = {
      {"empty", Variant(), "00 00 00 00 00", varNull, ""},
      {"null", Variant::Null(), "00 01 00 00 00", varNull, ""},
      {"int64 5", Variant(int64_t{5}), "00 14 00 00 00 05 00 00 00", varInteger, "5"},
      {"int32 -1", Variant(int32_t{-1}), "00 03 00 00 00 FF FF FF FF", varInteger, "-1"},
      {"int16", Variant::Smallint(-2), "00 02 00 00 00 FE FF FF FF", varInteger, "-2"},
      {"byte", Variant::Byte(200), "00 11 00 00 00 C8 00 00 00", varInteger, "200"},
      {"single 1.5", Variant::Single(1.5f), "00 04 00 00 00 00 00 C0 3F", varDouble, "1.5"},
      {"double 2.5", Variant(2.5), "00 05 00 00 00 00 00 00 00 00 00 04 40", varDouble, "2.5"},
      {"currency 1.5", Variant(Currency::FromScaled(15000)),
       "00 06 00 00 00 98 3A 00 00 00 00 00 00", varCurrency, "1.5"},
      {"date", Variant::Date(45292.5), "00 07 00 00 00 00 00 00 00 90 1D E6 40", varDate,
       "2024-01-01 12:00:00"},
      {"ole string", Variant::OleStr("ab"), "00 08 00 00 00 02 00 00 00 61 00 62 00", varOleStr,
       "ab"},
      {"true", Variant(true), "00 0B 00 00 00 01", varBoolean, "True"},
      {"false", Variant(false), "00 0B 00 00 00 00", varBoolean, "False"},
      {"unicode string", Variant("a"), "00 00 01 00 00 01 00 00 00 61 00", varUString, "a"},
      {"narrow string", Variant::NarrowStr("a"), "00 00 01 00 00 01 00 00 00 61 00", varUString,
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(c.value), Hex(c.hex));
    const Variant back = ReadBack(Hex(c.hex));
    // Comparing the names instead of the codes lets a failure say which types differ.
    EXPECT_EQ(VarTypeName(back.VarType()), VarTypeName(c.readType));
    EXPECT_EQ(VarToStr(back), c.readText);
  }
}

TEST(VariantForm, BelowVersion49ThereIsNoKindByte) {
  // Without the kind byte the value begins with its type. Writer and reader must agree on the
  // version: with a kind byte expected, the leading 03 would be taken for a tag.
  EXPECT_EQ(Written(Variant(int32_t{5}), 48), Hex("03 00 00 00 05 00 00 00"));
  EXPECT_EQ(ReadBack(Hex("03 00 00 00 05 00 00 00"), 48).AsInteger(), 5);
}

// A run of every kind, longer than the writer puts together at once, with
// values of fixed size on both sides of the others.
std::vector<Variant> MixedRun() {
  // Twelve values of fixed size come first, then the text, the OLE string, the tag and the array,
  // then twenty more of fixed size and a closing text, 37 in all.
  Variant tag = TagVarCreate();
  AddTagToVal(tag, 7, "ab", 5, 3);
  Variant array = Variant::Array(varInteger, {{0, 1}});
  array.MutableArrayData().Put({0}, Variant(4));
  array.MutableArrayData().Put({1}, Variant(5));
  std::vector<Variant> run = {Variant(),       Variant::Null(),   Variant(int64_t{5}),
                              Variant(-1),     Variant::Smallint(-2), Variant::Byte(200),
                              Variant::Single(1.5f), Variant(2.5), Variant(Currency::FromScaled(15000)),
                              Variant::Date(45292.5), Variant(true), Variant(false),
                              Variant("text"), Variant::OleStr("ab"), tag, array};
  // Every third value is a double and the rest are integers, 0.0, 1, 2, 0.75, 4 and so on, so
  // payloads of eight and four bytes alternate within the stretch.
  for (int32_t i = 0; i < 20; ++i) run.push_back(i % 3 == 0 ? Variant(i * 0.25) : Variant(i));
  run.push_back(Variant("last"));
  return run;
}

TEST(VariantRuns, TheSameBytesAndValuesAsOneByOne) {
  const std::vector<Variant> run = MixedRun();
  // Version 48 has no kind byte and writes both the array and the tag as replacement texts.
  // Version 51 has the kind byte and real arrays, but still a text for the tag; 129 writes
  // everything in its own form.
  for (const int32_t version : {48, 51, 129}) {
    SCOPED_TRACE(version);
    TMemoryStream single;
    single.SetStructureVersion(version);
    for (const Variant& v : run) writeVariantToStream(v, single);
    TMemoryStream together;
    together.SetStructureVersion(version);
    writeVariantsToStream(run.data(), run.size(), together);
    // The reading part below works on these bytes for both streams, so it makes sense only once
    // they are known to match.
    ASSERT_EQ(together.Bytes(), single.Bytes());

    // Read back in runs of every length, with a value after them that
    // the run must leave in the stream.
    writeIntToStream(77, single);
    // The runs start at 0, 7, 14 and so on up to 35: five runs of seven values and a last one of
    // two.
    for (size_t first = 0; first < run.size(); first += 7) {
      const size_t count = std::min<size_t>(7, run.size() - first);
      TMemoryStream one(single.Bytes());
      one.SetStructureVersion(version);
      TMemoryStream many(single.Bytes());
      many.SetStructureVersion(version);
      // Both streams skip the values before the run one by one, so they start it at the same byte.
      for (size_t i = 0; i < first; ++i) {
        ReadVariantFromStream(one);
        ReadVariantFromStream(many);
      }
      std::vector<Variant> read(count);
      ReadVariantsFromStream(many, read.data(), count);
      for (size_t i = 0; i < count; ++i) {
        const Variant expected = ReadVariantFromStream(one);
        EXPECT_EQ(read[i].VarType(), expected.VarType()) << first + i;
        // Custom kinds compare by their data's identity: by their bytes.
        EXPECT_EQ(Written(read[i], version), Written(expected, version)) << first + i;
      }
      // Equal positions show that a run takes no byte beyond its last value, even where it could
      // have read ahead.
      EXPECT_EQ(many.Position(), one.Position());
    }
  }
}

TEST(VariantRuns, FailuresAsOneByOne) {
  // A value the writer refuses leaves those before it written.
  const std::vector<Variant> run = {Variant(1), Variant(2.5), Variant(int64_t{1} << 32),
                                    Variant(3)};
  TMemoryStream written;
  EXPECT_THROW(writeVariantsToStream(run.data(), run.size(), written), EVariantOverflowError);
  TMemoryStream expected;
  writeVariantToStream(run[0], expected);
  writeVariantToStream(run[1], expected);
  EXPECT_EQ(written.Bytes(), expected.Bytes());

  // A stream cut anywhere raises the reader's error for the value cut;
  // an unknown kind or type raises as alone.
  TMemoryStream full;
  const std::vector<Variant> whole = {Variant(1), Variant::Date(2.0), Variant(true)};
  writeVariantsToStream(whole.data(), whole.size(), full);
  const std::vector<uint8_t> bytes = full.Bytes();
  // The values take 9, 13 and 6 bytes, so the cuts run from 0 to 27 and fall on the borders
  // between values as well as inside headers and payloads.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    std::vector<Variant> read(whole.size());
    EXPECT_THROW(ReadVariantsFromStream(s, read.data(), read.size()), EReadError);
  }
  // A good integer 1 is followed by the unknown kind 07 in the first case and by the unknown type
  // 0x63 in the second.
  for (const char* hex : {"00 03 00 00 00 01 00 00 00 07", "00 03 00 00 00 01 00 00 00 00 63 00 00 00"}) {
    SCOPED_TRACE(hex);
    TMemoryStream alone(Hex(hex));
    ReadVariantFromStream(alone);
    // The single reader supplies the expected message, so the two ways of reading are held to the
    // same error without its text being repeated here.
    const std::string error = ErrorOf([&] { ReadVariantFromStream(alone); });
    TMemoryStream s(Hex(hex));
    std::vector<Variant> read(2);
    EXPECT_EQ(ErrorOf([&] { ReadVariantsFromStream(s, read.data(), read.size()); }), error);
    // Values read before the failure have already been stored in the caller's array.
    EXPECT_EQ(read[0].AsInteger(), 1);
  }
}

TEST(VariantForm, ArraysInRowMajorOrder) {
  Variant v = Variant::Array(varInteger, {{1, 2}, {0, 2}});
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 0; j <= 2; ++j) v.MutableArrayData().Put({i, j}, Variant(10 * i + j));
  // After the kind 02 come the number of dimensions, two bytes of element type, and the lower and
  // upper bound of each dimension: 1 to 2, then 0 to 2. The elements follow without a count, as it
  // results from the bounds: 2 * 3 = 6.
  std::string hex = "02 02 00 00 00 03 00 01 00 00 00 02 00 00 00 00 00 00 00 02 00 00 00";
  // The last index runs fastest, so row 1 comes first with 10, 11, 12 and then row 2 with 20, 21,
  // 22. Each element is a complete variant with its own header.
  for (const char* e : {"0A", "0B", "0C", "14", "15", "16"})
    hex += std::string(" 00 03 00 00 00 ") + e + " 00 00 00";
  EXPECT_EQ(Written(v), Hex(hex));
  const Variant back = ReadBack(Hex(hex));
  ASSERT_TRUE(back.IsArray());
  EXPECT_TRUE(back.SameAs(v));
  // Shows that the lower bound of 1 was restored: row 2 is the second row, and its first element
  // is the fourth in the stream.
  EXPECT_EQ(back.ArrayData().Get({2, 0}).AsInteger(), 20);
}

TEST(VariantForm, ArrayElementsAreConvertedToTheElementType) {
  // An array of doubles whose one element arrives as a 32-bit integer.
  const auto bytes = Hex("02 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 03 00 00 00 07 00 00 00");
  const Variant back = ReadBack(bytes);
  EXPECT_EQ(back.ArrayData().At(0).VarType(), varDouble);
  // Variant arrays may nest.
  Variant outer = Variant::Array(varVariant, {{0, 1}});
  // An element may itself be an array because the outer element type is varVariant.
  outer.MutableArrayData().SetAt(0, Variant::Array(varOleStr, {{0, 0}}));
  outer.MutableArrayData().SetAt(1, Variant("x"));
  EXPECT_TRUE(ReadBack(Written(outer)).SameAs(outer));
}

TEST(VariantForm, ArraysBeforeVersion51) {
  const Variant v = Variant::Array(varInteger, {{0, 0}});
  // Older versions have no form for arrays, so a text is written in place of the value. The stream
  // stays readable, but what comes back is a string and the elements are lost.
  EXPECT_EQ(Written(v, 50), Hex("00 00 01 00 00 " + PlainHex("Variant Array not supported")));
  EXPECT_EQ(Written(v, 48), Hex("00 01 00 00 " + PlainHex("Variant Array not supported")));
}

TEST(VariantForm, UnsupportedTypesFailAfterTheHeader) {
  for (TVarType t : {varShortInt, varWord, varLongWord}) {
    SCOPED_TRACE(t);
    const Variant v = VarAsType(Variant(int32_t{1}), t);
    TMemoryStream s;
    EXPECT_EQ(ErrorOf([&] { writeVariantToStream(v, s); }),
              "Attempt to stream unknown variant type");
    // These types are noticed only when the payload is due, after the kind byte and the four type
    // bytes have gone out. A caller that catches the error is left with a half-written value in
    // the stream.
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Bytes()[1], t);
  }
  TMemoryStream s;
  EXPECT_THROW(writeVariantToStream(Variant::UInt64(1), s), EStreamEncodingError);
}

TEST(VariantForm, RefusesWhatItCannotWriteFaithfully) {
  // A 64-bit value beyond the 32-bit payload is refused, not cut.
  TMemoryStream big;
  EXPECT_THROW(writeVariantToStream(Variant(int64_t{1} << 32), big), EVariantOverflowError);
  // Unlike the unknown types above, the range is tested before the header is written, so the
  // stream stays untouched.
  EXPECT_EQ(big.Size(), 0);
  // An array with an empty dimension has no first element to write.
  TMemoryStream empty;
  EXPECT_EQ(ErrorOf([&] {
              // The bounds 0 to -1 give a dimension of no elements.
              writeVariantToStream(Variant::Array(varVariant, {{0, -1}}), empty);
            }),
            "Cannot stream a variant array with an empty dimension");
  EXPECT_EQ(empty.Size(), 0);
}

TEST(VariantForm, ReaderErrors) {
  struct Case {
    const char* name;
    std::string hex;
    const char* message;  // nullptr: any read error
  };
  // The bounds have to be checked before anything is allocated. The huge product has two
  // dimensions from -2^31 to 2^31 - 1, each with 2^32 elements; together that is 2^64, which wraps
  // to 0 in 64 bits and would look harmless. The array larger than the stream claims 2^31 elements
  // with no byte behind its header.
  const Case cases[] = {
      {"type 258 is never written", "00 02 01 00 00",
       "Attempt to read unknown variant type from Stream "},
      {"type 16", "00 10 00 00 00 01", "Attempt to read unknown variant type from Stream "},
      {"kind 4", "04", "unknown Variant streaming type"},
      {"blob cut after its marker", "01 01", "Stream read error"},
      {"short payload", "00 03 00 00 00 01 00", "Stream read error"},
      {"short double", "00 05 00 00 00 01 02 03", "Stream read error"},
      {"string payload missing", "00 00 01 00 00", "Stream read error"},
      {"ole string payload missing", "00 08 00 00 00 01", "Stream read error"},
      {"missing kind", "", "Stream read error"},
      {"array without dimensions", "02 00 00 00 00 03 00", nullptr},
      {"array of 65 dimensions", "02 41 00 00 00 0C 00", nullptr},
      {"array of nulls", "02 01 00 00 00 01 00 00 00 00 00 00 00 00 00", nullptr},
      {"array with an empty dimension", "02 01 00 00 00 0C 00 05 00 00 00 04 00 00 00", nullptr},
      {"array larger than the stream", "02 01 00 00 00 0C 00 00 00 00 00 FF FF FF 7F", nullptr},
      {"huge product of dimensions",
       "02 02 00 00 00 0C 00 00 00 00 80 FF FF FF 7F 00 00 00 80 FF FF FF 7F", nullptr},
      {"array missing elements",
       "02 01 00 00 00 03 00 00 00 00 00 01 00 00 00 00 03 00 00 00 01 00 00 00", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s(Hex(c.hex));
    const std::string error = ErrorOf([&] { ReadVariantFromStream(s); });
    // Just the beginning of the message is compared, so details after it may vary. A case without
    // a message accepts any error and fails only when nothing was raised.
    if (c.message)
      EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message);
    else
      EXPECT_NE(error, "no error");
  }
}

TEST(VariantForm, DeeplyNestedArraysAreRefused) {
  // Each level: an array of one variant holding the next level.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 1000; ++i) {
    // One dimension with the bounds 0 to 0 and the element type 0x0C, a variant: fifteen bytes per
    // level.
    const auto level = Hex("02 01 00 00 00 0C 00 00 00 00 00 00 00 00 00");
    bytes.insert(bytes.end(), level.begin(), level.end());
  }
  // The innermost value is a valid integer, so the input is complete and nothing but its depth can
  // be the reason for the error. Without a limit, a reader that calls itself for each level could
  // exhaust the stack.
  const auto leaf = Hex("00 03 00 00 00 01 00 00 00");
  bytes.insert(bytes.end(), leaf.begin(), leaf.end());
  TMemoryStream s(bytes);
  EXPECT_THROW(ReadVariantFromStream(s), EStreamEncodingError);
}

// ---------------------------------------------------------------- custom kinds

TEST(VariantForm, TagGoldenBytesFollowTheVersion) {
  Variant tag = TagVarCreate();
  const std::string notSupported = "00 00 01 00 00 " + PlainHex("TAG not supported");
  // Tags have a form of their own from version 128 on; before that a text takes their place, with
  // the kind byte at 125 and 127 and without it at 48.
  EXPECT_EQ(Written(tag, 125), Hex(notSupported));
  EXPECT_EQ(Written(tag, 127), Hex(notSupported));
  // An empty tag is its kind, 03, and a zero flag saying that no elements follow.
  EXPECT_EQ(Written(tag, 128), Hex("03 00"));
  EXPECT_EQ(Written(tag, 129), Hex("03 00"));
  EXPECT_EQ(Written(tag, 48), Hex("00 01 00 00 " + PlainHex("TAG not supported")));

  AddTagToVal(tag, 7, "ab", 5, 3);
  // The flag is 01 and the count 1, followed by the element in the order of its fields: 7, the
  // text "ab", 5 and 3.
  const std::string one =
      "03 01 01 00 00 00 "
      "07 00 00 00 02 00 00 00 61 00 62 00 05 00 00 00 03 00 00 00";
  EXPECT_EQ(Written(tag, 129), Hex(one));
  EXPECT_EQ(Written(tag, 127), Hex(notSupported));

  const Variant back = ReadBack(Hex(one));
  ASSERT_TRUE(isTagVariant(back));
  // The cast is not checked, so the test for a tag variant has to come first and end the test if
  // it fails.
  const auto data = std::static_pointer_cast<TTagArrayData>(back.CustomData());
  ASSERT_EQ(data->TagArray().size(), 1u);
  EXPECT_EQ(data->TagArray()[0], (RTagElement{7, "ab", 5, 3}));
  // The reader accepts kind 3 at any version with a kind byte.
  EXPECT_TRUE(isTagVariant(ReadBack(Hex("03 00"), 125)));
  EXPECT_EQ(VarToStr(ReadBack(Hex("03 00"), 125)), "[NONE]");
}

TEST(VariantForm, BlobGoldenBytesBothWays) {
  // A blob without data is the kind 01 and a zero flag, whether it was made by the helper or as a
  // bare custom variant.
  EXPECT_EQ(Written(VarBlobCreate(nullptr)), Hex("01 00"));
  EXPECT_EQ(Written(Variant::Custom(FileBlobTypeVT(), nullptr)), Hex("01 00"));
  EXPECT_EQ(Written(VarBlobCreate(nullptr), 48),
            Hex("00 01 00 00 " + PlainHex("Blob not supported")));

  // Data present but not filled still writes its (empty) bytes.
  Variant unfilled = VarBlobCreateWithRetrievalString(nullptr, "k", "a.txt");
  // Clearing the null mark does not fill the blob: the data flag is now 01, but the flag behind
  // the file name stays 00 and the content length is 0.
  std::static_pointer_cast<TBlobFileData>(unfilled.CustomData())->SetNull(false);
  EXPECT_EQ(Written(unfilled),
            Hex("01 01 " + PlainHex("a.txt") + " 00 00 00 00 00 " + PlainHex("k")));

  // In order: kind and data flag, file name, filled flag 01, a content length of 2 with the bytes
  // "xy", and the retrieval string "k".
  const std::string full = "01 01 " + PlainHex("a.txt") + " 01 02 00 00 00 78 79 " + PlainHex("k");
  const Variant back = ReadBack(Hex(full));
  ASSERT_TRUE(isBlobVariant(back));
  const auto data = std::static_pointer_cast<TBlobFileData>(back.CustomData());
  EXPECT_FALSE(data->Null());
  EXPECT_TRUE(data->Filled());
  EXPECT_EQ(data->FileName(), "a.txt");
  EXPECT_EQ(data->DataAsString(), "xy");
  EXPECT_EQ(data->RetrievalString(), "k");
  // The provider is not part of the bytes, so a blob from a stream comes back without one.
  EXPECT_EQ(data->DataProvider(), nullptr);
  EXPECT_TRUE(data->Changed()) << "the backup stays empty, so filled content counts as changed";
  // Writing the value again must give the same bytes, so nothing stored in the form was lost in
  // reading.
  EXPECT_EQ(Written(back), Hex(full));

  const Variant null = ReadBack(Hex("01 00"));
  ASSERT_TRUE(isBlobVariant(null));
  EXPECT_TRUE(std::static_pointer_cast<TBlobFileData>(null.CustomData())->Null());
}

TEST(VariantForm, PayloadWritersRefuseOtherTypes) {
  TMemoryStream s;
  EXPECT_EQ(ErrorOf([&] { WriteBlobVarToStream(Variant(1), s); }),
            "WriteBlobVarToStream must be passed a blob variant");
  EXPECT_EQ(ErrorOf([&] { WriteTagVarToStream(VarBlobCreate(nullptr), s); }),
            "WriteTagVarToStream must be passed a Tag variant");
  // The type is tested before any output, so a refused call leaves the stream as it was.
  EXPECT_EQ(s.Size(), 0);
}

TEST(VariantForm, CutPayloadsRaise) {
  // In turn: a tag count of 0x7FFFFFFF, one of -1, two tags of which only the first number is
  // present, a blob name cut short, a content length of 16 with a single byte behind it, and a
  // lone kind byte.
  for (const char* hex : {"03 01 FF FF FF 7F", "03 01 FF FF FF FF", "03 01 02 00 00 00 01 00 00 00",
                          "01 01 02 00 00 00 61", "01 01 00 00 00 00 01 10 00 00 00 78", "03"}) {
    SCOPED_TRACE(hex);
    TMemoryStream s(Hex(hex));
    s.SetStructureVersion(129);
    EXPECT_THROW(ReadVariantFromStream(s), EStreamError);
  }
}

// ---------------------------------------------------------------- code-page form

TEST(CodePageForm, GoldenBytesBothWays) {
  // The text read back has its own field, since a character missing from the code page does not
  // survive.
  struct Case {
    uint32_t cp;
    std::string text;
    const char* hex;
    std::string back;
  };
  const Case cases[] = {
      {1252, "", "00 00 00 00", ""},
      {1252, "caf\xC3\xA9", "04 00 00 00 63 61 66 E9", "caf\xC3\xA9"},
      {1252, "\xE2\x82\xAC", "01 00 00 00 80", "\xE2\x82\xAC"},  // the euro sign
      {1252, "\xD0\x96", "01 00 00 00 3F", "?"},                 // not in 1252
      {65001, "\xC3\xA9", "02 00 00 00 C3 A9", "\xC3\xA9"},
  };
  // The count is that of the encoded bytes, not of characters: the accented e is one byte in 1252
  // and two in 65001. The code page is not stored, so the reader must be given the one the writer
  // used. A character that 1252 lacks becomes a question mark for good.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TMemoryStream out;
    writeCPStringToStream(c.cp, c.text, out);
    EXPECT_EQ(out.Bytes(), Hex(c.hex));
    TMemoryStream in(Hex(c.hex));
    EXPECT_EQ(ReadCPStringFromStream(c.cp, in), c.back);
    EXPECT_EQ(in.Position(), in.Size());
  }
  // A missing, negative or zero count gives the empty string, while a count of 5 with one byte
  // behind it raises below.
  for (const char* hex : {"", "FF FF FF FF", "00 00 00 00"}) {
    TMemoryStream in(Hex(hex));
    EXPECT_EQ(ReadCPStringFromStream(1252, in), "");
  }
  TMemoryStream cut(Hex("05 00 00 00 61"));
  EXPECT_THROW(ReadCPStringFromStream(1252, cut), EReadError);
}

// ---------------------------------------------------------------- property-value arrays

TEST(PropertyValueArray, GoldenBytesBothWays) {
  APropertyValueArray pva(2);
  pva[0].PropertyName = "a";
  pva[0].ValueStrmType = TVST::vstObject;
  pva[0].PropertyVal = Variant(int32_t{7});
  pva[1].PropertyName = "bc";
  pva[1].PropertyVal = Variant();
  // The number of entries comes first; each entry is then its name, its value kind and its value.
  // The second entry was left at the default kind, which is vstVariant.
  const auto golden =
      Hex("02 00 00 00 "
          "01 00 00 00 61 00 01 00 03 00 00 00 07 00 00 00 "
          "02 00 00 00 62 00 63 00 00 00 00 00 00 00");
  // The stream has no version of its own, so these bytes follow the process-wide version and need
  // it to be at its usual value.
  TMemoryStream out;
  writePVAToStream(pva, out);
  EXPECT_EQ(out.Bytes(), golden);

  TMemoryStream in(golden);
  const APropertyValueArray back = readPVAFromStream(in);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].PropertyName, "a");
  EXPECT_EQ(back[0].ValueStrmType, TVST::vstObject);
  EXPECT_EQ(back[0].PropertyVal.AsInteger(), 7);
  EXPECT_EQ(back[1].PropertyName, "bc");
  EXPECT_EQ(back[1].ValueStrmType, TVST::vstVariant);
  EXPECT_TRUE(back[1].PropertyVal.IsNull());  // an empty value comes back null
  EXPECT_EQ(in.Position(), in.Size());

  TMemoryStream none(Hex("00 00 00 00"));
  EXPECT_TRUE(readPVAFromStream(none).empty());
}

TEST(PropertyValueArray, FailuresArePassedOn) {
  // The first entry's value has an unknown type code. Its failure is passed
  // on as it is: reading the entry again from the middle of it would only
  // produce garbage or a different error.
  const auto bytes =
      Hex("02 00 00 00 "
          "01 00 00 00 61 00 00 00 10 00 00 00 01 "
          "01 00 00 00 62 00 00 00 03 00 00 00 07 00 00 00");
  // The second entry is intact, so a reader that went on after the failure would find something to
  // read and could hide the first error.
  TMemoryStream s(bytes);
  EXPECT_EQ(ErrorOf([&] { readPVAFromStream(s); }),
            "Attempt to read unknown variant type from Stream ");

  // A negative count, a count far beyond the stream, five entries with bytes for hardly one, and a
  // count cut after two bytes.
  for (const char* hex : {"FF FF FF FF", "FF FF FF 7F", "05 00 00 00 00 00 00 00 00 00", "01 00"}) {
    SCOPED_TRACE(hex);
    TMemoryStream bad(Hex(hex));
    EXPECT_NE(ErrorOf([&] { readPVAFromStream(bad); }), "no error");
  }
}

// ---------------------------------------------------------------- structure version

TEST(StructureVersion, InitialMembers) {
  const TStructureSet set = InitialRecogniseStructureSet();
  std::string members;
  for (int v = 0; v < 256; ++v)
    if (set.test(v)) members += std::to_string(v) + " ";
  // The gaps matter as much as the members: 0, 1, 29, 31, 32, 73, 104 to 119 and everything from
  // 130 up are missing.
  std::string expected;
  for (int v = 2; v <= 28; ++v) expected += std::to_string(v) + " ";
  expected += "30 ";
  for (int v = 33; v <= 72; ++v) expected += std::to_string(v) + " ";
  for (int v = 74; v <= 103; ++v) expected += std::to_string(v) + " ";
  for (int v = 120; v <= 129; ++v) expected += std::to_string(v) + " ";
  EXPECT_EQ(members, expected);
}

TEST(StructureVersion, UseVersionRules) {
  const std::string notRecognised =
      "Attempt to set Streamversion to a version that is not recognised - THIS IS A BAD THING";
  const std::string tooOld =
      "Attempt to set Unicode Application Streamversion to a version that is Prior to unicode "
      "support";
  // Being recognised is tested first: 119 is not in the set and gets that message, while 100 and 2
  // are in the set but too old for Unicode. 385 is 129 + 256 and must not pass as 129 through
  // being cut to one byte.
  const std::pair<int32_t, std::string> cases[] = {
      {130, notRecognised}, {110, notRecognised}, {29, notRecognised},  {0, notRecognised},
      {-1, notRecognised},  {256, notRecognised}, {385, notRecognised}, {100, tooOld},
      {2, tooOld},          {119, notRecognised},
  };
  for (const auto& [version, message] : cases) {
    SCOPED_TRACE(version);
    // The capture copies the value under a name of its own, because C++17 does not let a lambda
    // capture a structured binding directly.
    EXPECT_EQ(ErrorOf([version = version] { ResolveStructureVersionSettings(version, 0); }),
              message);
  }
  for (int32_t v = 120; v <= 129; ++v) EXPECT_EQ(ResolveStructureVersionSettings(v, 0).version, v);
}

TEST(StructureVersion, RejectVersionsPrior) {
  const auto settings = ResolveStructureVersionSettings(129, 125);
  EXPECT_EQ(settings.rejectPrior, 125);
  // The limit itself stays: with 125, versions 124 and below go, and 125 to 129 remain.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(settings.recognised.test(v), v >= 125 && v <= 129) << v;
  // The smallest member is 2, so limits of 1 or below remove nothing.
  EXPECT_EQ(ResolveStructureVersionSettings(129, 1).recognised, InitialRecogniseStructureSet());
  EXPECT_EQ(ResolveStructureVersionSettings(129, -5).recognised, InitialRecogniseStructureSet());
  // The configured version is tested before the removal.
  EXPECT_FALSE(ResolveStructureVersionSettings(122, 200).recognised.test(122));
}

TEST(StructureVersion, StartUpAppliesOrLeavesTheStateAlone) {
  // The test expects the process to start at 129 and relies on earlier tests having left it there.
  EXPECT_EQ(StreamStructureVersion(), 129);
  EXPECT_THROW(SetUpStreamStructureVersion(130, 0), EStructureVersionError);
  // The refused version 130 must leave the old one in force.
  EXPECT_EQ(StreamStructureVersion(), 129);
  SetUpStreamStructureVersion(125, 0);
  EXPECT_EQ(StreamStructureVersion(), 125);
  EXPECT_TRUE(IsRecognisedStructureVersion(125));
  // 300 lies beyond the 256 places of the set and has to answer false instead of raising.
  EXPECT_FALSE(IsRecognisedStructureVersion(300));
  // A stream follows the process-wide version unless it has its own.
  TMemoryStream follows, own;
  own.SetStructureVersion(128);
  // The stream looks the process-wide version up when asked and keeps no copy from its creation,
  // so it changes from 125 to 129 further down.
  EXPECT_EQ(StructureVersionOf(follows), 125);
  EXPECT_EQ(StructureVersionOf(own), 128);
  // Puts the usual version back as well; tests that run later in the same process and use streams
  // without a version would otherwise write other bytes.
  SetUpStreamStructureVersion(129, 0);
  EXPECT_EQ(StructureVersionOf(follows), 129);
  EXPECT_EQ(StructureVersionOf(own), 128);
  // Drops the stream's own version, after which it follows the process like any other.
  own.UseProcessStructureVersion();
  EXPECT_EQ(StructureVersionOf(own), 129);
}

}  // namespace
}  // namespace kov::core
