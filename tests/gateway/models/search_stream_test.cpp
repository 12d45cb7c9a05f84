// The stream forms of saved searches, their lines and date ranges against
// bytes written out by hand, and what a truncated or damaged stream does:
// it fails the read and leaves the object exactly as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "core/time/date_time.h"
#include "gateway/models/date_range_model.h"
#include "gateway/models/search_fav.h"
#include "streamed_bytes.h"
#include "support/hex.h"

namespace kov::gateway {
namespace {

using streamed_bytes::StreamedBytes;
using test_support::ToHex;

// The variant form is the core's own (tested with it); here only its place.
std::string VariantHex(const core::Variant& AValue) {
  core::TMemoryStream s;
  core::writeVariantToStream(AValue, s);
  return ToHex(s.Bytes());
}

// Integers take four bytes, lowest byte first: 12 is 0c000000 and -1 is ffffffff. A flag takes one
// byte, and a text is its count of UTF-16 units followed by two bytes for each unit, so "n" is
// 01000000 6e00. Fields left unset appear with their defaults, so a changed default fails here
// too.
TEST(SearchStreamForms, HandWrittenBytes) {
  TSearchZQXSklData zqx;
  zqx.SetSavedID(1);
  zqx.SklID = 2;
  zqx.SklSubID = -1;
  zqx.SklSubSubID = 0;
  zqx.SklName = "a";
  // The two UTF-8 bytes become the single unit 00e9, so the count written is 1. The name between
  // SklName and this one stays empty and still takes its four-byte count.
  zqx.SklSubSubName = "\xc3\xa9";  // one UTF-16 unit

  TEscData esc;
  esc.SetSavedID(7);
  esc.FName = "n";
  esc.FIdVal = 3;
  esc.FValue = core::Variant(int32_t{5});
  esc.FStrValue = "x";
  esc.FIsCalcField = true;

  TSearchResData line;
  line.SetSavedID(9);
  line.FLocked = true;
  line.FFavItemId = 4;
  line.FFieldName = "RES_DESCR";
  line.FOperator = 4;
  line.FIDValue = -1;
  line.FValue = "O'N";
  line.FImportance = "I";
  line.FFieldType = core::ftString;
  // Not carried by the stream form.
  line.FTableName = "RES";
  line.FLogical = LOGICAL_OR;
  line.FDisplayValue = "shown";

  TMarketDateRange range;
  range.DateRangeID = 12;
  // As an eight-byte double 7.5 is 401e000000000000, written lowest byte first as
  // 0000000000001e40.
  range.Hours = 7.5;
  range.UseHours = true;
  range.Notes = "n";

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string hex;
  };
  const std::string date0 = "0000000000000000";
  const std::string empty = "00000000";
  // Neighbouring literals join before any + is applied. A row that starts by adding two literals
  // needs std::string first, as the date range row does; the others meet a std::string at their
  // first +.
  const Case cases[] = {
      {"three-level skill reference", StreamedBytes(zqx),
       "01000000" "02000000" "ffffffff" "00000000" "01000000" "6100" + empty + "01000000" "e900"},
      {"escalation entry", StreamedBytes(esc),
       "07000000" "01000000" "6e00" + empty + empty + "03000000" +
           VariantHex(core::Variant(int32_t{5})) +
           "01000000" "7800" "01"},
      {"resource line", StreamedBytes(line),
       "09000000" "01" + empty + empty + "00000000" + date0 + empty + "04000000" +
           "09000000" "5200450053005f00440045005300430052" "00" "04000000" "ffffffff" +
           "03000000" "4f0027004e00" + date0 + "01000000" "4900" + "01000000"},
      {"date range", StreamedBytes(range),
       std::string("0c000000") + "ffffffff" + "01" + "00000000" + date0 + date0 + empty +
           "00000000" + date0 + "00" + "00" + date0 + date0 + "01000000" + "6e00" + empty +
           "0000000000001e40" + "01" + "00" + "00000000" + empty + "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(c.bytes), c.hex);
  }
}

// A search with one of everything, hostile texts included.
TSearchFav FullSearch() {
  // The one field given here makes the constructor create one escalation entry, which FEscDatas[0]
  // needs at the end.
  TSearchFav fav(TREscFields{{"RES_GROUP", "grp", false, "", false, false, false, false, true}});
  fav.SetSavedID(3);
  // The length of 35 is needed because the text holds a NUL: built from the literal alone it would
  // stop there, at 30 characters. Count again when changing it.
  fav.FName = std::string("quote ' percent % under _ nul \0 end", 35);
  fav.FUserName = "M\xc3\xbcller";
  fav.FJobID = 8;
  fav.FJobName = std::string(5000, 'j');
  fav.FQuickSearch = "\xe6\x97\xa5\xe6\x9c\xac";
  fav.FStartDate = core::EncodeDate(2024, 3, 5) + 0.5;
  TMarketDateRange& range = fav.FDateRanges.emplace_back();
  range.Notes = "line\r\nbreak";
  range.Hours = 2.25;
  TSearchResData& line = fav.FResLineData.emplace_back();
  line.FFieldName = "RES_DESCR";
  line.FValue = "a'; DROP TABLE RES; --";
  TSearchSkillData& skill = fav.FSkillLineData.emplace_back();
  skill.FSklAttr = "Lang";
  skill.FSklAttrID = 2;
  skill.FIndData.emplace().SklName = "ind";
  fav.FEscDatas[0].FValue = core::Variant(std::string("v"));
  return fav;
}

// Writing the copy again and comparing bytes checks the carried fields without listing them.
// Position equal to size shows that the reader took the whole stream and stopped at its end.
TEST(SearchStreamForms, ASearchReadBackWritesTheSameBytes) {
  const TSearchFav fav = FullSearch();
  const std::vector<uint8_t> bytes = StreamedBytes(fav);
  core::TMemoryStream in(bytes);
  TSearchFav back;
  back.ReadFromStream(in);
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(StreamedBytes(back), bytes);
  EXPECT_EQ(back.FName, fav.FName);
  EXPECT_EQ(back.FJobName.size(), 5000u);
  ASSERT_EQ(back.FResLineData.size(), 1u);
  // Table and connector are not carried.
  EXPECT_EQ(back.FResLineData[0].FTableName, "");
  EXPECT_EQ(back.FResLineData[0].FLogical, 0);
  ASSERT_TRUE(back.FSkillLineData[0].FIndData.has_value());
  EXPECT_FALSE(back.FSkillLineData[0].FSpecData.has_value());
  ASSERT_EQ(back.FEscDatas.size(), 1u);
  EXPECT_EQ(back.FEscDatas[0].FValue.AsString(), "v");
}

// What the stream does not carry of an escalation entry (its skill field
// and operator flags) comes from the reading search's entry for the same
// field, wherever it stands; an entry the reading search has no field for
// gets none of another field's.
TEST(SearchStreamForms, EscalationEntriesKeepTheSettingsOfTheirOwnField) {
  const REscField group{"RES_GROUP", "grp", false, "", false, false, false, false, true};
  const REscField skill{"RES_SKILL", "skl", true, "ATTR_FIELD", false, false, false, true, false};
  const REscField office{"RES_OFFICE", "off", true, "OFFICE_ATTR", false, false, false, true, true};
  TSearchFav stored(TREscFields{group, skill, {"RES_GONE", "gone", false, "", false, false, false, false, false}});
  stored.FEscDatas[0].FStrValue = "g";
  stored.FEscDatas[1].FStrValue = "s";
  const std::vector<uint8_t> bytes = StreamedBytes(stored);
  // The settings changed since: the fields in another order, one of them gone.
  TSearchFav back(TREscFields{office, skill, group});
  core::TMemoryStream in(bytes);
  // The entries come back in stream order: grp, skl, gone. Taking settings by position would give
  // grp those of RES_OFFICE and gone those of RES_GROUP, which is why the two searches list their
  // fields differently.
  back.ReadFromStream(in);
  ASSERT_EQ(back.FEscDatas.size(), 3u);
  struct Want {
    const char* lookup;
    const char* text;
    bool isSkl;
    const char* attrField;
    bool useAnd;
  };
  const Want want[] = {{"grp", "g", false, "", true},
                       {"skl", "s", true, "ATTR_FIELD", false},
                       {"gone", "", false, "", false}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].lookup);
    const TEscData& e = back.FEscDatas[i];
    EXPECT_EQ(e.FLookup, want[i].lookup);
    EXPECT_EQ(e.FStrValue, want[i].text);
    EXPECT_EQ(e.IsSkl, want[i].isSkl);
    EXPECT_EQ(e.AttrField, want[i].attrField);
    EXPECT_EQ(e.FUseAndOperator, want[i].useAnd);
  }
}

TEST(SearchStreamForms, RoleCriteriaWriteNoEscalationEntries) {
  TRoleCriteria criteria(TREscFields{{"RES_GROUP", "grp", false, "", false, false, false, false, false}});
  // Without an entry in memory the zero count at the end of the bytes would say nothing about the
  // writer.
  ASSERT_EQ(criteria.FEscDatas.size(), 1u);
  const std::vector<uint8_t> bytes = StreamedBytes(criteria);
  // The form ends with the escalation count.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(ToHex({bytes.end() - 4, bytes.end()}), "00000000");
}

// Each shorter length is tried, from no bytes up to one byte short, so cuts fall inside counts and
// texts as well as between fields. The same object takes every failed read, and the ASSERT stops
// at the first change, since later lengths would differ as well.
TEST(SearchStreamForms, EveryTruncationFailsAndKeepsTheSearch) {
  const std::vector<uint8_t> bytes = StreamedBytes(FullSearch());
  TSearchFav kept;
  kept.FName = "kept";
  kept.FResLineData.emplace_back().FValue = "old";
  const std::vector<uint8_t> before = StreamedBytes(kept);
  for (size_t n = 0; n < bytes.size(); ++n) {
    core::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    EXPECT_ANY_THROW(kept.ReadFromStream(in)) << "length " << n;
    ASSERT_EQ(StreamedBytes(kept), before) << "length " << n;
  }
}

TEST(SearchStreamForms, ADamagedCountFails) {
  std::vector<uint8_t> bytes = StreamedBytes(TSearchFav());
  // The date-range count follows the saved id, owner, name, segment, type,
  // global flag, user name, job id and job name.
  const size_t at = 4 + 4 + 4 + 4 + 4 + 1 + 4 + 4 + 4;
  // In an empty search the names are bare four-byte counts, so the offset adds up to 33 and the
  // patch covers bytes 33 to 36. The two counts are the largest signed 32-bit value and the one
  // that reads as -1 when signed; neither can be met by so short a stream.
  for (const uint32_t count : {0x7fffffffu, 0xffffffffu}) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(count >> (8 * i));
    core::TMemoryStream in(bytes);
    TSearchFav fav;
    EXPECT_THROW(fav.ReadFromStream(in), core::EStreamEncodingError);
  }
}

TEST(MarketDateRange, ChangesAndBookingRecord) {
  TMarketDateRange fresh;
  EXPECT_TRUE(fresh.ChangesMade()) << "a new range has no resource (-1) against 0 loaded";
  struct Case {
    const char* notes;
    const char* orig;
    bool deleted;
    bool changed;
  };
  // Notes compare without outer blanks but with case, so "a " equals " a" and "A" differs from
  // "a". A deleted range counts as changed even when its notes match.
  for (const Case& c : {Case{"a ", " a", false, false}, Case{"A", "a", false, true},
                        Case{"a", "a", true, true}}) {
    TMarketDateRange r;
    r.ResID = r.OrigResID = 4;
    r.Notes = c.notes;
    r.OrigNotes = c.orig;
    r.Deleted = c.deleted;
    EXPECT_EQ(r.ChangesMade(), c.changed) << c.notes << "|" << c.orig;
  }
  TMarketDateRange r;
  r.UseHours = true;
  r.Hours = 7.5;
  r.Notes = " x\r\ny ";
  r.SetBookingData("Tester");
  // 7.5 hours times 60 gives 450 minutes.
  EXPECT_EQ(r.Booking->getBookTime(), 450);
  EXPECT_TRUE(r.Booking->FixedTime);
  // Outer blanks go, and carriage return and line feed each become a blank, which leaves two
  // between x and y. The bar text keeps the line break and puts the role in front.
  EXPECT_EQ(r.Booking->Notes, "x  y");
  ASSERT_EQ(r.Booking->BookingBar.size(), 1u);
  EXPECT_EQ(r.Booking->BookingBar[0], "(Role: Tester)x\r\ny");
  // The same range is used again, so the second call must replace the fixed time set by the first
  // and go over to a loading of 100.
  r.UseHours = false;
  r.SetBookingData("Tester");
  EXPECT_FALSE(r.Booking->FixedTime);
  EXPECT_EQ(r.Booking->Loading, 100);
}

}  // namespace
}  // namespace kov::gateway
