// Saved searches kept in the object store of the stand-in server on a
// demonstration database of the suite's own, in process and over TCP, as
// jsmith and as Administrator: each search's published properties are the
// rows the sqlite3 program reads from POB and POP, in their order, and a
// new session of the user finds his own search among the stored ones and
// makes it again by its class name, its lines made by theirs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/objects/streamable.h"
#include "core/time/date_time.h"
#include "database/object_store/db_obj_streamer.h"
#include "database/thread_state.h"
#include "datapath/attribute_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/models/favourites.h"
#include "gateway/models/search_fav.h"
#include "gateway_demo_fixture.h"
#include "server/settings/server_globals.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace {

using appserver::demo_test::Transport;
using gateway_demo_fixture::GatewayDemoFixture;

core::RPropertyComparison StoreCompare(const std::string& AName, core::Variant AValue) {
  core::RPropertyComparison c;
  c.PropertyName = AName;
  c.ComparisonOperator = "=";
  c.ComparisonValue = std::move(AValue);
  return c;
}

// The upper-case hex of an ASCII text's UTF-16 (little-endian) units.
std::string Utf16Hex(const std::string& AText) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : AText) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += "00";
  }
  return out;
}

class SearchFavStoreDemoTest : public GatewayDemoFixture {
 protected:
  SearchFavStoreDemoTest() : GatewayDemoFixture("searchfavstore") { RegisterFavouriteClasses(); }

  static TSearchFav StoredSearch(int32_t AOwner, const std::string& AName) {
    TSearchFav fav;
    fav.FResId = AOwner;
    fav.FName = AName;
    fav.FFavType = 1;
    fav.FUserName = "M\xc3\xbcller";
    fav.FStartDate = core::EncodeDate(2026, 3, 5);
    fav.FQuickSearch = "x') OR 1=1 --";
    fav.FDefaultViews = {"grid", "a, b"};
    TSearchResData& line = fav.FResLineData.emplace_back();
    line.FTableName = "RES";
    line.FFieldName = "RES_DESCR";
    line.FOperator = 4;
    line.FValue = "O'Neil\r\n[ArrayEl1]\r\nCLASS=TSearchFav";
    line.FFieldType = core::ftString;
    TSearchSkillData& skill = fav.FSkillLineData.emplace_back();
    skill.FSklAttr = "Safety Certificate";
    skill.FSklAttrID = 10;
    skill.FSklFieldID = 6;
    return fav;
  }

  std::string Rows(int32_t AId) {
    return Sqlite3("SELECT POP_PROP, POP_STR, POP_DATE, POP_INT FROM POP WHERE POP_POB_ID = " +
                   std::to_string(AId) + " AND POP_PROP IN ('ResId', 'Name', 'FavType', 'Global', "
                   "'QuickSearch', 'DefaultViewsString') ORDER BY POP_ID");
  }
};

TEST_P(SearchFavStoreDemoTest, EachUsersSearchComesBackFromItsRows) {
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    const int32_t owner = gateway.GetResID();
    const std::string name = std::string(admin ? "admin" : "jsmith") + " O'Neil \"list\" ; = %";
    TSearchFav fav = StoredSearch(owner, name);
    const int32_t id = gateway.Database()->GetObjStreamer().SaveObject(fav, false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(fav.SavedID(), id);

    EXPECT_EQ(Sqlite3("SELECT POB_CLASS FROM POB WHERE POB_ID = " + std::to_string(id)), "TSearchFav");
    // The published properties in their order (the search holds no
    // escalation entries: their row holds none).
    EXPECT_EQ(Sqlite3("SELECT group_concat(POP_PROP, ',') FROM (SELECT POP_PROP FROM POP "
                      "WHERE POP_POB_ID = " + std::to_string(id) + " ORDER BY POP_ID)"),
              "SavedID,Saved,StructureVersion,ResId,Name,Segment,FavType,Global,UserName,"
              "DateRangeVal,DateRange,StartDate,EndDate,QuickSearch,QuickSearchId,IsQuickSearch,"
              "QuickSearchUnEscaped,ResLines,SkillLines,EscDatas,DefaultViewsString");
    EXPECT_EQ(Rows(id), "ResId|||" + std::to_string(owner) + "\nName|" + name + "||\nFavType|||1\n"
                        "Global|False||\nQuickSearch|x') OR 1=1 --||\nDefaultViewsString|grid,\"a, b\"||");
    // The lines are the INI text of the array in the row's UTF-16 blob.
    for (const char* prop : {"ResLines", "SkillLines"}) {
      const std::string lineClass = std::string(prop) == "ResLines" ? "TSearchResData" : "TSearchSkillData";
      EXPECT_EQ(Sqlite3("SELECT POP_STR, instr(hex(POP_BLOB), '" + Utf16Hex("CLASS=" + lineClass + "\r\n") +
                        "') > 0 FROM POP WHERE POP_POB_ID = " + std::to_string(id) + " AND POP_PROP = '" +
                        prop + "'"),
                "_BLOB_VSTOBJECTARRAY|1")
          << prop;
    }

    // A new session of the user finds only his own search by its owner.
    TGetDbData reader;
    Connect(reader, admin);
    auto current = reader.MakeCurrent();
    std::vector<std::unique_ptr<core::TStreamableObject>> found =
        reader.Database()->GetObjStreamer().CreateMatchingObjects(
            "TSearchFav", {StoreCompare("ResId", core::Variant(owner)), StoreCompare("FavType", core::Variant(1))},
            -1);
    ASSERT_EQ(found.size(), 1u);
    auto* back = dynamic_cast<TSearchFav*>(found[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->SavedID(), id);
    EXPECT_EQ(back->FName, name);
    EXPECT_EQ(back->FUserName, "M\xc3\xbcller");
    EXPECT_DOUBLE_EQ(back->FStartDate, core::EncodeDate(2026, 3, 5));
    EXPECT_EQ(back->FQuickSearch, "x') OR 1=1 --");
    EXPECT_EQ(back->FDefaultViews, fav.FDefaultViews);
    ASSERT_EQ(back->FResLineData.size(), 1u);
    EXPECT_EQ(back->FResLineData[0].FValue, fav.FResLineData[0].FValue);
    EXPECT_EQ(back->FResLineData[0].FTableName, "RES");
    EXPECT_EQ(back->FResLineData[0].FFieldType, core::ftString);
    ASSERT_EQ(back->FSkillLineData.size(), 1u);
    EXPECT_EQ(back->FSkillLineData[0].FSklAttrID, 10);
    EXPECT_EQ(back->FSkillLineData[0].FSklFieldID, 6);
    EXPECT_EQ(back->FSkillLineData[0].FSklAttr, "Safety Certificate");

    // Stored again under its id, the search replaces its rows.
    back->FName = "renamed";
    EXPECT_EQ(reader.Database()->GetObjStreamer().SaveObject(*back, false), id);
    EXPECT_EQ(Sqlite3("SELECT POP_STR FROM POP WHERE POP_POB_ID = " + std::to_string(id) +
                      " AND POP_PROP = 'Name'"),
              "renamed");
  });
  // Each user's search is stored once.
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM POB WHERE POB_CLASS = 'TSearchFav'"), "2");
}

// A search the store makes again has the escalation entries of the
// server's team escalation fields, as a search the pages make has; what was
// stored of the entries (their class publishes none of their values) does
// not replace them.
TEST_P(SearchFavStoreDemoTest, AStoredSearchComesBackWithTheServersEscalationEntries) {
  test_support::TempFolder program("searchfavstore_esc");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Team]\nEscField1=RES_GRADE\nEscField2=RES_OFFICE\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_EQ(server::ServerGlobals(), &globals);
  ASSERT_EQ(globals.FTeamEscFields.size(), 2u);
  AsEachUser([&](TGetDbData& gateway, bool) {
    TSearchFav fav = StoredSearch(gateway.GetResID(), "with entries");
    fav.FEscDatas.emplace_back().FLookup = "stale";
    const int32_t id = gateway.Database()->GetObjStreamer().SaveObject(fav, false);
    EXPECT_EQ(Sqlite3("SELECT instr(hex(POP_BLOB), '" + Utf16Hex("CLASS=TEscData") +
                      "') > 0 FROM POP WHERE POP_POB_ID = " + std::to_string(id) +
                      " AND POP_PROP = 'EscDatas'"),
              "1");
    TSearchFav back;
    gateway.Database()->GetObjStreamer().LoadObject(id, back);
    EXPECT_EQ(back.FName, "with entries");
    EXPECT_TRUE(back.FEscDatas.empty()) << "a search made empty stays so";
    std::vector<std::unique_ptr<core::TStreamableObject>> found =
        gateway.Database()->GetObjStreamer().CreateMatchingObjects(
            "TSearchFav", {StoreCompare("ResId", core::Variant(gateway.GetResID()))}, -1);
    ASSERT_EQ(found.size(), 1u);
    auto* made = dynamic_cast<TSearchFav*>(found[0].get());
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->FEscDatas.size(), 2u);
    EXPECT_EQ(made->FEscDatas[0].FName, "RES_GRADE");
    EXPECT_EQ(made->FEscDatas[1].FLookup, "RES_OFFICE");
    EXPECT_EQ(made->GetEscDataByName("stale"), nullptr);
  });
}

// Two sessions storing their own versions of one search at once: the
// store replaces the whole object each time, so what is left is one of the
// versions whole (its name, quick search and lines agree, one row per
// property), never a mix of the two.
TEST_P(SearchFavStoreDemoTest, TwoSessionsStoringOneSearchAtOnceLeaveOneWholeVersion) {
  TGetDbData first;
  TGetDbData second;
  Connect(first, true);
  Connect(second, true);
  int32_t id = 0;
  {
    auto current = first.MakeCurrent();
    TSearchFav fav = StoredSearch(first.GetResID(), "start");
    id = first.Database()->GetObjStreamer().SaveObject(fav, false);
  }
  auto store = [&](TGetDbData* AGateway, const std::string& ATag, size_t ALines) {
    auto current = AGateway->MakeCurrent();
    for (int round = 0; round < 8; ++round) {
      TSearchFav fav = StoredSearch(AGateway->GetResID(), ATag);
      fav.FQuickSearch = ATag;
      fav.SetResLength(ALines);
      for (TSearchResData& line : fav.FResLineData) line.FValue = ATag;
      fav.SetSavedID(id);
      AGateway->Database()->GetObjStreamer().SaveObject(fav, false);
    }
  };
  std::thread a(store, &first, "first", 1);
  std::thread b(store, &second, "second", 3);
  a.join();
  b.join();

  const std::string where = " FROM POP WHERE POP_POB_ID = " + std::to_string(id);
  EXPECT_EQ(Sqlite3("SELECT count(*), count(DISTINCT POP_PROP)" + where), "21|21");
  const std::string name = Sqlite3("SELECT POP_STR" + where + " AND POP_PROP = 'Name'");
  ASSERT_TRUE(name == "first" || name == "second") << name;
  EXPECT_EQ(Sqlite3("SELECT POP_STR" + where + " AND POP_PROP = 'QuickSearch'"), name);
  auto current = first.MakeCurrent();
  TSearchFav back;
  first.Database()->GetObjStreamer().LoadObject(id, back);
  EXPECT_EQ(back.FName, name);
  ASSERT_EQ(back.FResLineData.size(), name == "first" ? 1u : 3u);
  for (const TSearchResData& line : back.FResLineData) EXPECT_EQ(line.FValue, name);
}

INSTANTIATE_TEST_SUITE_P(Transports, SearchFavStoreDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         appserver::datapath_test::AttributeTransportName);

}  // namespace
}  // namespace kov::gateway
