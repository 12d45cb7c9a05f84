// The saved search and its lines as streamable objects: each class made by
// the factory from its class name reads its stream form from bytes written
// out by hand and writes the same bytes back through the base's virtual
// operations, and every truncation fails and leaves the object as it was;
// the published properties carry a search with hostile texts through the
// XML form and the object store's property-value arrays, nested lines made
// again by their class names (the skill references are not published: a
// line makes them again from its ids with SetIndSpecData); the default
// views as comma text.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "core/objects/pva_form.h"
#include "core/stream/stream.h"
#include "core/time/date_time.h"
#include "gateway/models/favourites.h"
#include "gateway/models/search_fav.h"
#include "platform/xml_document.h"
#include "streamed_bytes.h"
#include "support/hex.h"

namespace kov::gateway {
namespace {

using streamed_bytes::StreamedBytes;
using test_support::ToHex;

const std::string kDate0 = "0000000000000000";
const std::string kEmpty = "00000000";

// Saved id 5, field "F", no other line values.
const std::string kLineOfSkill = "05000000" "00" + kEmpty + kEmpty + "00000000" + kDate0 + kEmpty +
                                 "00000000" "01000000" "4600" "00000000" "00000000" + kEmpty + kDate0 +
                                 kEmpty + "00000000";

struct StreamCase {
  const char* className;
  std::string hex;
};

const std::vector<StreamCase>& StreamCases() {
  static const std::vector<StreamCase> cases = {
      {"TSearchZQXSklData",
       "01000000" "02000000" "ffffffff" "00000000" "01000000" "6100" + kEmpty + "01000000" "e900"},
      {"TSearchResData",
       "09000000" "01" + kEmpty + kEmpty + "00000000" + kDate0 + kEmpty + "04000000" +
           "09000000" "5200450053005f00440045005300430052" "00" "04000000" "ffffffff" +
           "03000000" "4f0027004e00" + kDate0 + "01000000" "4900" + "01000000"},
      // Attribute "L" (2), field 3, specialisation data (id 3, "s") and no
      // industry data: its flag is false and nothing follows it.
      {"TSearchSkillData",
       kLineOfSkill + "00000000" "01000000" "4c00" "02000000" "03000000" "00000000" + kEmpty + kEmpty +
           "00000000" + kEmpty + "00000000" + "01" + "00000000" "03000000" "00000000" "00000000"
           "01000000" "7300" + kEmpty + kEmpty + "00"},
      // Saved id 3, owner 1, "n", kind 1; job -1, no ranges; availability on
      // (2), change count 4, quick search "q"; no lines, no escalation entries.
      {"TSearchFav",
       "03000000" "01000000" "01000000" "6e00" "00000000" "01000000" "00" + kEmpty + "ffffffff" +
           kEmpty + "00000000" "00" "01" "02000000" + kEmpty + "00000000" + kEmpty + "04000000" "00" +
           "00000000" + kEmpty + kDate0 + kDate0 + "01000000" "7100" "00000000" "01" "00000000"
           "00000000" "00000000"},
  };
  return cases;
}

TEST(SearchClasses, FactoryMadeObjectsReadAndWriteTheirHandWrittenForms) {
  RegisterFavouriteClasses();
  core::TFactory& factory = core::StreamableFactory();
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<core::TStreamableObject> object = factory.CreateObjectFromClassName(c.className);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), c.className);
    const std::vector<uint8_t> bytes = test_support::Hex(c.hex);
    core::TMemoryStream in(bytes);
    object->ReadFromStream(in);
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(ToHex(StreamedBytes(*object)), c.hex);
  }
}

TEST(SearchClasses, EveryTruncationFailsAndChangesNothing) {
  RegisterFavouriteClasses();
  core::TFactory& factory = core::StreamableFactory();
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.className);
    const std::vector<uint8_t> bytes = test_support::Hex(c.hex);
    std::unique_ptr<core::TStreamableObject> kept = factory.CreateObjectFromClassName(c.className);
    kept->SetSavedID(42);
    const std::vector<uint8_t> before = StreamedBytes(*kept);
    for (size_t n = 0; n < bytes.size(); ++n) {
      core::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
      EXPECT_ANY_THROW(kept->ReadFromStream(in)) << "length " << n;
      ASSERT_EQ(StreamedBytes(*kept), before) << "length " << n;
    }
  }
}

// Texts that could end a value or start a section of the nested INI text,
// or that a narrow conversion would lose.
const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "O'Neil \"q\" % _ ; # = , <b>&amp;",
      "x\r\n[ArrayEl1]\r\nCLASS=TSearchSkillData\r\nFieldName=evil",
      std::string(5000, 'z') + "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
  };
  return texts;
}

TSearchFav HostileSearch(const std::string& AText) {
  TSearchFav fav(TREscFields{{"RES_GROUP", "grp", false, "", false, false, false, false, true},
                             {"RES_SKILL", "skl", false, "", false, false, false, false, false}});
  fav.SetSavedID(3);
  fav.FResId = 2;
  fav.FName = AText;
  fav.FFavType = 1;
  fav.FGlobal = true;
  fav.FDateRangeVal = 5;
  fav.FDateRange = AText;
  fav.FStartDate = core::EncodeDate(2024, 3, 5) + 0.5;
  fav.FEndDate = core::EncodeDate(2024, 4, 1);
  fav.FQuickSearch = AText;
  fav.FQuickSearchId = -7;
  fav.FIsQuickSearch = true;
  fav.FQuickSearchUnEscaped = true;
  fav.FDefaultViews = {"grid", "a, b", AText};
  for (const char* field : {"RES_DESCR", "RES_UPDATED_ON"}) {
    TSearchResData& line = fav.FResLineData.emplace_back();
    line.FTableName = "RES";
    line.FFieldName = field;
    line.FOperator = 4;
    line.FValue = AText;
    line.FDisplayValue = AText;
    line.FFieldAlias = "Alias";
    line.FLogical = LOGICAL_OR;
    line.FImportance = "I";
    line.FFieldType = core::ftDateTime;
    line.FDateValue = core::EncodeDate(2025, 12, 31);
  }
  TSearchSkillData& skill = fav.FSkillLineData.emplace_back();
  skill.FFieldName = "Level";
  skill.FValue = AText;
  skill.FSklAttr = AText;
  skill.FSklAttrID = 11;
  skill.FSklFieldID = 12;
  skill.FIndSklFieldID = -1;
  skill.FFieldType = core::ftInteger;
  return fav;
}

void ExpectSameSearch(const TSearchFav& back, const TSearchFav& fav) {
  EXPECT_EQ(back.SavedID(), fav.SavedID());
  EXPECT_EQ(back.FResId, fav.FResId);
  EXPECT_EQ(back.FName, fav.FName);
  EXPECT_EQ(back.FFavType, fav.FFavType);
  EXPECT_TRUE(back.FGlobal);
  EXPECT_EQ(back.FDateRangeVal, fav.FDateRangeVal);
  EXPECT_EQ(back.FDateRange, fav.FDateRange);
  EXPECT_DOUBLE_EQ(back.FStartDate, fav.FStartDate);
  EXPECT_DOUBLE_EQ(back.FEndDate, fav.FEndDate);
  EXPECT_EQ(back.FQuickSearch, fav.FQuickSearch);
  EXPECT_EQ(back.FQuickSearchId, -7);
  EXPECT_TRUE(back.FIsQuickSearch);
  EXPECT_TRUE(back.FQuickSearchUnEscaped);
  EXPECT_EQ(back.FDefaultViews, fav.FDefaultViews);
  ASSERT_EQ(back.FResLineData.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TSearchResData& a = back.FResLineData[i];
    const TSearchResData& b = fav.FResLineData[i];
    EXPECT_EQ(a.ClassName(), "TSearchResData");
    EXPECT_EQ(a.FTableName, b.FTableName);
    EXPECT_EQ(a.FFieldName, b.FFieldName);
    EXPECT_EQ(a.FOperator, b.FOperator);
    EXPECT_EQ(a.FValue, b.FValue);
    EXPECT_EQ(a.FDisplayValue, b.FDisplayValue);
    EXPECT_EQ(a.FFieldAlias, b.FFieldAlias);
    EXPECT_EQ(a.FLogical, b.FLogical);
    EXPECT_EQ(a.FImportance, b.FImportance);
    EXPECT_EQ(a.FFieldType, core::ftDateTime);
    EXPECT_DOUBLE_EQ(a.FDateValue, b.FDateValue);
  }
  ASSERT_EQ(back.FSkillLineData.size(), 1u);
  const TSearchSkillData& skill = back.FSkillLineData[0];
  EXPECT_EQ(skill.FValue, fav.FSkillLineData[0].FValue);
  EXPECT_EQ(skill.FSklAttr, fav.FSkillLineData[0].FSklAttr);
  EXPECT_EQ(skill.FSklAttrID, 11);
  EXPECT_EQ(skill.FSklFieldID, 12);
  EXPECT_EQ(skill.FIndSklFieldID, -1);
  EXPECT_EQ(skill.FFieldType, core::ftInteger);
}

TEST(SearchClasses, PublishedPropertiesCarryASearchThroughTheValueArrayAndXmlForms) {
  RegisterFavouriteClasses();
  for (const std::string& text : HostileTexts()) {
    SCOPED_TRACE(text.substr(0, 40));
    TSearchFav fav = HostileSearch(text);
    {
      SCOPED_TRACE("property-value array");
      std::unique_ptr<core::TStreamableObject> made =
          core::StreamableFactory().CreateObjectFromSingularDescription("SearchFavourite");
      auto* back = dynamic_cast<TSearchFav*>(made.get());
      ASSERT_NE(back, nullptr);
      core::UpdateObjectFromPropertyValueArray(*back, core::GetObjectPropertyValueArray(fav));
      ExpectSameSearch(*back, fav);
    }
    {
      SCOPED_TRACE("XML");
      platform::XmlDocument document;
      platform::XmlNode root = document.Node().AppendElement("root");
      fav.WriteToXml(root);
      TSearchFav back(TREscFields{{"RES_GROUP", "mine", false, "", false, false, false, false, true}});
      back.ReadFromXml(root);
      ExpectSameSearch(back, fav);
      // The escalation entries are those the search was made with.
      ASSERT_EQ(back.FEscDatas.size(), 1u);
      EXPECT_EQ(back.FEscDatas[0].FLookup, "mine");
    }
  }
}

TEST(SearchClasses, RoleCriteriaPublishNoEscalationEntries) {
  const TREscFields fields = {{"RES_GROUP", "grp", false, "", false, false, false, false, true}};
  auto escEntry = [](const core::TStreamableObject& AObject) -> std::string {
    for (const core::RPropertyValue& entry : core::GetObjectPropertyValueArray(AObject))
      if (entry.PropertyName == "EscDatas") return core::VarToStr(entry.PropertyVal);
    return "none";
  };
  TSearchFav fav(fields);
  EXPECT_NE(escEntry(fav).find("CLASS=TEscData"), std::string::npos) << escEntry(fav);
  TRoleCriteria criteria(fields);
  ASSERT_EQ(criteria.FEscDatas.size(), 1u);
  // An empty array: the entry holds no text.
  EXPECT_EQ(escEntry(criteria), "");
  EXPECT_EQ(criteria.ClassName(), "TRoleCriteria");
  EXPECT_TRUE(fav.AllowPersistDocSearch() && fav.AllowPersistQuickSearch());
  EXPECT_FALSE(criteria.AllowPersistDocSearch() || criteria.AllowPersistQuickSearch());
}

TEST(SearchClasses, DefaultViewsAsCommaText) {
  TSearchFav fav;
  EXPECT_EQ(fav.DefaultViewsString(), "");
  struct Case {
    std::vector<std::string> views;
    const char* text;
  };
  for (const Case& c : {Case{{"a"}, "a"}, Case{{"a", "b c", "d,e", "f\"g"}, "a,\"b c\",\"d,e\",\"f\"\"g\""}}) {
    fav.FDefaultViews = c.views;
    EXPECT_EQ(fav.DefaultViewsString(), c.text);
    TSearchFav back;
    back.SetDefaultViewsString(c.text);
    EXPECT_EQ(back.FDefaultViews, c.views);
  }
  fav.SetDefaultViewsString("");
  EXPECT_TRUE(fav.FDefaultViews.empty());
}

}  // namespace
}  // namespace kov::gateway
