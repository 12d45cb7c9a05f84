// Record navigation through the session: a table without its own access
// gets a query of the session that moves by ID and reads the history rows
// of a multi-value field; the query lives out of the cache for as long as
// the navigation does and goes back when it goes, also after failures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/session_move_to.h"
#include "memory_driver.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_test_support.h"
#include "small_schema.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using testing::AddTable;
using testing::MemoryDriver;

// RES rows 1 and 2 with the multi-value field RES_SKILLS linking skills
// (SKL) through RSK; RES_HOBBY names a link table the database lacks, and
// RES_TEAM one whose schema has no start column.
struct MoveToFixture : ::testing::Test {
  MoveToFixture() {
    schema::TTableStructure& s = *db.structure;
    AddTable(s, "RES", "Resource", {{"RES_ID", ""}, {"RES_NAME", ""}}).SetIDFieldName("RES_ID");
    AddTable(s, "RSK", "Skill link",
             {{"RSK_ID", ""}, {"RSK_RES_ID", ""}, {"RSK_START", ""}, {"RSK_SKL_ID", ""}});
    AddTable(s, "HOB", "Hobby link",
             {{"HOB_ID", ""}, {"HOB_RES_ID", ""}, {"HOB_START", ""}, {"HOB_HBY_ID", ""}});
    AddTable(s, "TEM", "Team link", {{"TEM_ID", ""}, {"TEM_RES_ID", ""}, {"TEM_TMS_ID", ""}});
    AddTable(s, "BKG", "Booking", {{"BKG_ID", ""}}).SetIDFieldName("BKG_ID");
    AddMultiValue("RES_SKILLS", "SKL", "RSK");
    AddMultiValue("RES_HOBBY", "HBY", "HOB");
    AddMultiValue("RES_TEAM", "TMS", "TEM");
    db.store.Exec(
        "CREATE TABLE RES (RES_ID INTEGER, RES_NAME TEXT);"
        "INSERT INTO RES VALUES (1, 'Ann'), (2, 'Bob');"
        "CREATE TABLE RSK (RSK_ID INTEGER, RSK_RES_ID INTEGER, RSK_START REAL, RSK_SKL_ID INTEGER);"
        "INSERT INTO RSK VALUES (10, 1, 45000.5, 7), (11, 1, 44000.25, 8), (12, 2, 43000, 9),"
        " (13, 1, 46000, 6);"
        "CREATE TABLE TEM (TEM_ID INTEGER, TEM_RES_ID INTEGER, TEM_TMS_ID INTEGER);"
        "INSERT INTO TEM VALUES (1, 1, 3);");
    db.Open();
  }

  void AddMultiValue(const std::string& name, const std::string& mvTable,
                     const std::string& linkTable) {
    auto field = std::make_unique<schema::TTableFieldInfo>();
    field->SetFieldName(name);
    field->SetMultivalue(true);
    field->SetMultiValueTable(mvTable);
    field->SetMultiValueLinkTable(linkTable);
    db.structure->GetTableInfo("RES")->AddField(std::move(field));
  }

  std::unique_ptr<schema::TMoveToQuery> Res() {
    std::unique_ptr<schema::TMoveToQuery> q = db.GetMoveToQuery("RES");
    EXPECT_NE(dynamic_cast<TStandardMoveToQuery*>(q.get()), nullptr);
    return q;
  }

  MemoryDriver db;
};

TEST_F(MoveToFixture, MovesToTheRowOfAnIDAndFindsNoneForAMissingOne) {
  auto q = Res();
  struct Case {
    int32_t id;
    bool found;
    std::string name;
  };
  for (const Case& c :
       {Case{2, true, "Bob"}, Case{99, false, ""}, Case{1, true, "Ann"}, Case{0, false, ""}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(q->MoveTo(c.id), c.found);
    core::TDataSet& ds = q->GetDS();
    ASSERT_EQ(ds.Eof(), !c.found);
    if (!c.found) continue;
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), c.id);
    EXPECT_EQ(ds.FieldValue(1).AsString(), c.name);
    ds.Next();
    EXPECT_TRUE(ds.Eof());
  }
}

TEST_F(MoveToFixture, HistoryIsTheLinkRowsOfTheCurrentRecordByStart) {
  auto q = Res();
  ASSERT_TRUE(q->MoveTo(1));
  const core::THistoryArray history = q->GetHistoryArray("res_skills");
  const std::vector<std::pair<double, int32_t>> expected = {
      {44000.25, 8}, {45000.5, 7}, {46000, 6}};
  ASSERT_EQ(history.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(history[i].HistoryStart(), expected[i].first) << i;
    EXPECT_EQ(history[i].HistoryID(), expected[i].second) << i;
  }
  ASSERT_TRUE(q->MoveTo(2));
  const core::THistoryArray other = q->GetHistoryArray("RES_SKILLS");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].HistoryID(), 9);
  // A record that does not exist has no history.
  EXPECT_FALSE(q->MoveTo(5));
  EXPECT_TRUE(q->GetHistoryArray("RES_SKILLS").empty());
}

TEST_F(MoveToFixture, FieldsWithoutHistoryGiveAnEmptyArrayWithoutAQuery) {
  auto q = Res();
  ASSERT_TRUE(q->MoveTo(1));
  const int32_t opens = db.opens;
  for (const char* name : {"RES_UNKNOWN", "RES_NAME", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(q->GetHistoryArray(name).empty());
  }
  EXPECT_EQ(db.opens, opens);
}

TEST_F(MoveToFixture, UnknownTableCodeGivesNothing) {
  EXPECT_EQ(db.GetMoveToQuery("XYZ"), nullptr);
  EXPECT_EQ(db.GetMoveToQuery(""), nullptr);
  EXPECT_NE(db.GetMoveToQuery("res"), nullptr);
}

TEST_F(MoveToFixture, ATableWhoseRowsTheRecordLayerKeepsAnswersItself) {
  auto owned = std::make_unique<schema::test::TRowsKeptTable>();
  owned->SetTableName("KEP");
  owned->SetIDFieldName("KEP_ID");
  schema::test::AddStoredColumn(*owned, "KEP_ID", core::ftInteger, 4);
  auto& kept =
      static_cast<schema::test::TRowsKeptTable&>(db.structure->AddObject("KEP", std::move(owned)));
  kept.SetOwningStructure(db.structure.get());
  kept.rows = std::make_unique<schema::test::TFakeServerTable>(kept);
  sql::Tq3Query::FreeToCache(db.GetQuery());
  {
    std::unique_ptr<schema::TMoveToQuery> q = db.GetMoveToQuery("KEP");
    EXPECT_NE(dynamic_cast<schema::TInternalMoveToQuery*>(q.get()), nullptr);
    EXPECT_EQ(db.NoQueriesInCache(), 1);
  }
  // Without its record layer the same table gets a query of the session.
  kept.rows.reset();
  auto q = db.GetMoveToQuery(kept);
  EXPECT_NE(dynamic_cast<TStandardMoveToQuery*>(q.get()), nullptr);
  EXPECT_EQ(db.NoQueriesInCache(), 0);
}

TEST_F(MoveToFixture, TheQueryStaysOutOfTheCacheForTheNavigationsLife) {
  sql::Tq3Query::FreeToCache(db.GetQuery());
  ASSERT_EQ(db.NoQueriesInCache(), 1);
  {
    auto q = Res();
    EXPECT_EQ(db.NoQueriesInCache(), 0);
    ASSERT_TRUE(q->MoveTo(1));
    // The history query is another one, given back when done.
    EXPECT_EQ(q->GetHistoryArray("RES_SKILLS").size(), 3u);
    EXPECT_EQ(db.NoQueriesInCache(), 1);
  }
  EXPECT_EQ(db.NoQueriesInCache(), 2);
}

TEST_F(MoveToFixture, FailuresReachTheCallerAndQueriesStillGoBack) {
  {
    auto q = Res();
    ASSERT_TRUE(q->MoveTo(1));
    ASSERT_EQ(db.NoQueriesInCache(), 0);
    EXPECT_NE(ErrorOf([&] { q->GetHistoryArray("RES_HOBBY"); }).find("no such table: HOB"),
              std::string::npos);
    EXPECT_EQ(db.NoQueriesInCache(), 1);
    EXPECT_EQ(ErrorOf([&] { q->GetHistoryArray("RES_TEAM"); }), "Field 'TEM_START' not found");
    EXPECT_EQ(db.NoQueriesInCache(), 1);
  }
  EXPECT_EQ(db.NoQueriesInCache(), 2);
  {
    // The schema's BKG has no table in the database.
    auto q = db.GetMoveToQuery("BKG");
    ASSERT_NE(q, nullptr);
    EXPECT_NE(ErrorOf([&] { q->MoveTo(1); }).find("no such table: BKG"), std::string::npos);
  }
  EXPECT_EQ(db.NoQueriesInCache(), 2);
}

}  // namespace
}  // namespace kov::database
