// The favourites, resource summaries, preferences and the string holder:
// the stream form against bytes written out by hand (the forecast and
// summaries favourites stream the list's values only), a short stream that
// fails and changes nothing, hostile texts that come back whole, the XML
// form of the published properties read back into objects the factory
// makes by class name, and the factory's descriptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "core/stream/stream.h"
#include "gateway/models/favourites.h"
#include "platform/xml_document.h"
#include "streamed_bytes.h"
#include "support/hex.h"

namespace kov::gateway {
namespace {

using streamed_bytes::StreamedBytes;
using test_support::ToHex;

// Gives each value of the stream form something other than a fresh object's, so a value left out
// or written out of order changes the bytes. The three classes are filled through the same member
// names. kFavBytes is this data written out by hand: a change here needs the same change there.
template <class T>
void Fill(T& AFav) {
  AFav.SetSavedID(9);
  // A negative owner shows the signed 32-bit form, low byte first: -2 becomes feffffff.
  AFav.FResId = -2;
  // Texts are a count of UTF-16 units and then the units: 2 is 02000000, and "ab" follows as
  // 61006200.
  AFav.FName = "ab";
  AFav.FSegment = 3;
  AFav.FFavType = 4;
  AFav.FGlobal = true;
  AFav.FUserName = "\xc3\xa9";
}

// saved id, owner, "ab", segment, kind, shared, "é" (one UTF-16 unit).
const char* const kFavBytes =
    "09000000" "feffffff" "02000000" "61006200" "03000000" "04000000" "01" "01000000" "e900";

TEST(FavouriteStreamForms, HandWrittenBytes) {
  TMyFavList list;
  Fill(list);
  EXPECT_EQ(ToHex(StreamedBytes(list)), kFavBytes);
  TForecastFav forecast;
  Fill(forecast);
  // Neither of these two values is part of the stream, so setting them must leave the bytes as
  // they were.
  forecast.FNameID = 77;
  forecast.FChangedDate = 45000.5;
  EXPECT_EQ(ToHex(StreamedBytes(forecast)), kFavBytes);
  TResSummaries summaries;
  Fill(summaries);
  // The list holds an entry here, so equal bytes show that entries are left out, not merely that
  // there were none.
  summaries.AddResSummary(1, "x", "y");
  EXPECT_EQ(ToHex(StreamedBytes(summaries)), kFavBytes);
}

TEST(FavouriteStreamForms, ShortStreamsFailAndChangeNothing) {
  TMyFavList full;
  Fill(full);
  const std::vector<uint8_t> bytes = StreamedBytes(full);
  // Tries each proper prefix of the 31 bytes, from 0 to 30. At 30 only the second byte of the last
  // character is missing, so the name has long been read and must still not show in the target.
  for (size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    core::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(length));
    // Writing leaves the position at the end; without the rewind each read would fail for want of
    // bytes, whatever the length.
    s.SetPosition(0);
    TMyFavList target;
    target.FName = "kept";
    EXPECT_ANY_THROW(target.ReadFromStream(s));
    EXPECT_EQ(target.FName, "kept");
    // The saved id comes first in the stream, so from length 4 on a reader that assigned as it
    // went would leave 9 here.
    EXPECT_EQ(target.SavedID(), 0);
  }
}

TEST(FavouriteStreamForms, HostileTextsComeBackWhole) {
  // The text with a zero byte needs its length given, or the string would end after "a". 70000
  // characters are more than a 16-bit count can hold, and the last text has a character that takes
  // two UTF-16 units.
  for (const std::string& text : {std::string("O'Neil \"x\" % _ <b>&amp;", 22), std::string("a\0b", 3),
                                  std::string(70000, 'z'), std::string("\xe2\x80\xa8 \xf0\x9f\x98\x80")}) {
    TForecastFav fav;
    fav.FName = text;
    fav.FUserName = text;
    core::TMemoryStream s;
    fav.WriteToStream(s);
    s.SetPosition(0);
    TForecastFav back;
    back.ReadFromStream(s);
    EXPECT_EQ(back.FName, text);
    EXPECT_EQ(back.FUserName, text);
    // The reader must stop exactly at the end, or whatever follows in a shared stream would be
    // read from the wrong place.
    EXPECT_EQ(s.Position(), s.Size());
  }
}

TEST(ResSummaries, AddsOnceRemovesAndSortsByName) {
  TResSummaries list;
  list.AddResSummary(3, "bob", "n1");
  // Resource 3 is already listed, so this adds nothing and the first name stays: three entries,
  // with "bob" among them.
  list.AddResSummary(3, "bob again", "n2");
  list.AddResSummary(1, "Alice", "");
  list.AddResSummary(2, "carol", "");
  ASSERT_EQ(list.FResSummaryList.size(), 3u);
  EXPECT_TRUE(list.IsResAdded(1));
  EXPECT_FALSE(list.IsResAdded(4));
  list.SortResListByResName();
  std::vector<std::string> names;
  for (const auto& s : list.FResSummaryList) names.push_back(s->FResName);
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "bob", "carol"}));
  list.RemoveResSummary(1);
  // Resource 7 was never added; removing it leaves the two entries that remain after Alice.
  list.RemoveResSummary(7);
  ASSERT_EQ(list.FResSummaryList.size(), 2u);
  EXPECT_EQ(list.FResSummaryList[1]->FResName, "carol");
  list.ClearResSummaries();
  EXPECT_TRUE(list.FResSummaryList.empty());
}

TEST(FavouriteClasses, PublishedPropertiesRoundTripThroughTheXmlForm) {
  // Comes before the reading, which makes the nested summaries by class name. Each test that needs
  // the classes registers them itself so that it can run alone, so the call must bear repeating in
  // one process.
  RegisterFavouriteClasses();
  TResSummaries list;
  Fill(list);
  list.AddResSummary(5, "R <&>", "notes \"q\"");
  list.AddResSummary(6, "S", "");
  platform::XmlDocument document;
  platform::XmlNode root = document.Node().AppendElement("root");
  list.WriteToXml(root);
  TResSummaries back;
  back.ReadFromXml(root);
  EXPECT_EQ(back.FName, "ab");
  EXPECT_EQ(back.FUserName, "\xc3\xa9");
  EXPECT_TRUE(back.FGlobal);
  ASSERT_EQ(back.FResSummaryList.size(), 2u);
  EXPECT_EQ(back.FResSummaryList[0]->FResName, "R <&>");
  EXPECT_EQ(back.FResSummaryList[0]->FNotes, "notes \"q\"");
  EXPECT_EQ(back.FResSummaryList[1]->FResID, 6);

  TSingleStringStreamable single;
  EXPECT_EQ(single.GetValue(), "");
  // With no holder made yet, the value still reads as an empty text.
  EXPECT_EQ(single.ValueObject(), nullptr);
  single.SetValue("v'1");
  platform::XmlDocument doc2;
  platform::XmlNode root2 = doc2.Node().AppendElement("root");
  single.WriteToXml(root2);
  // The forms fill the nested holder the object has; it is made by the
  // first SetValue, so a fresh object reads nothing into it.
  TSingleStringStreamable fresh;
  fresh.ReadFromXml(root2);
  EXPECT_EQ(fresh.GetValue(), "");
  TSingleStringStreamable single2;
  // Even an empty text makes the holder, which gives the reading below something to fill.
  single2.SetValue("");
  single2.ReadFromXml(root2);
  EXPECT_EQ(single2.GetValue(), "v'1");

  TPrefObj pref;
  // A fresh preference has -1 as its saved id, where a fresh TMyFavList has 0.
  EXPECT_EQ(pref.SavedID(), -1);
  TIndustryPref industry;
  EXPECT_EQ(industry.ClassName(), "TIndustryPref");
  EXPECT_NE(industry.PublishedProperties().Find("LabelValue"), nullptr);
}

TEST(FavouriteClasses, TheFactoryMakesThemByDescription) {
  RegisterFavouriteClasses();
  core::TFactory& factory = core::StreamableFactory();
  struct Case {
    const char* description;
    // Chooses between two separate look-ups: true takes the text as a singular description, false
    // as the plain one. TSearchFav is tried both ways, as "SearchFav" and as "SearchFavourite".
    bool singular;
    const char* className;
  };
  for (const Case& c : {Case{"Resource Summary Data", false, "TResSummary"},
                        Case{"ForecastFav", false, "TForecastFav"}, Case{"resSummaries", true, "TResSummaries"},
                        Case{"SingleStringStreamable", false, "TSingleStringStreamable"},
                        Case{"TStringStringValue", true, "TStringStringValue"},
                        Case{"Search Resource Selection", false, "TSearchResData"},
                        Case{"Search Skill Selection", true, "TSearchSkillData"},
                        Case{"SearchFav", false, "TSearchFav"}, Case{"SearchFavourite", true, "TSearchFav"},
                        Case{"SearchZQXSklData", false, "TSearchZQXSklData"},
                        Case{"Search ZQX Skill Data", true, "TSearchZQXSklData"}}) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<core::TStreamableObject> made = c.singular
                                                        ? factory.CreateObjectFromSingularDescription(c.description)
                                                        : factory.CreateObjectFromDescription(c.description);
    // Stops the test on a null result, since the next line dereferences it; the remaining cases
    // are then not tried.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), c.className);
  }
}

}  // namespace
}  // namespace kov::gateway
