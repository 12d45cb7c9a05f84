/*
 * Drives a query through opening, executing, closing and its return to a cache, against a fake
 * database that only records what reaches it. A test sets the SQL text, parameters or settings,
 * calls the query, and then compares the recorded entries by kind, text and order. Queries
 * obtained from one fake database share its log and its cache, so counts taken after a second
 * query include what the first one left. The later tests hand ownership back to the cache,
 * directly or through a guard object.
 */
#include "sql/query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include "core/stream/stream.h"
#include "fake_database.h"
#include "settings_guard.h"

namespace kov::sql {
namespace {

using testing::FakeDatabase;
using testing::FakeQuery;
using testing::ScopedDataLayerSettings;
using Lines = std::vector<std::string>;

class QueryTest : public ::testing::Test {
 protected:
  FakeDatabase db;
  // Initialised from db, so it has to stay declared after it; destruction in reverse order also
  // ends the query before its database.
  std::unique_ptr<Tq3Query> query = db.GetQuery();

  void SetText(const std::string& text) { query->SQL().SetText(text); }
  // The cast is unchecked and holds only because FakeDatabase hands out FakeQuery objects.
  FakeQuery& Fake() { return static_cast<FakeQuery&>(*query); }
};

TEST_F(QueryTest, ABatchRunsBeforeOpeningAndKeepsTheCloseStatements) {
  SetText(">>BEFOREOPEN;A;B;>>OPEN;C;>>AFTERCLOSE;D;E;");
  query->Open();
  // The statements arrive without their semicolons.
  EXPECT_EQ(db.Statements("exec"), (Lines{"A", "B"}));
  EXPECT_EQ(db.Statements("open"), (Lines{"C"}));
  // Opening only stores the close statements, as one uncut line; they are cut and run in Close,
  // which then empties the list.
  EXPECT_EQ(query->CloseSQL().Text(), "D;E;\r\n");

  query->Close();
  EXPECT_EQ(db.Statements("exec"), (Lines{"A", "B", "D", "E"}));
  // The six entries are exec A, exec B, open C, close, exec D, exec E, which puts the close at
  // index 3.
  ASSERT_EQ(db.log.size(), 6u);
  EXPECT_EQ(db.log[3].kind, "close") << "the result closes before the close statements run";
  EXPECT_EQ(query->CloseSQL().Count(), 0);
}

TEST_F(QueryTest, ATextWithoutSemicolonIsOpenedWhole) {
  SetText("SELECT *\nFROM RES");
  query->Open();
  // The text list ends each line with \r\n, so the bare \n of the input changes and a last line
  // end is added. Statements cut at a semicolon carry no such ending.
  EXPECT_EQ(db.Statements("open"), (Lines{"SELECT *\r\nFROM RES\r\n"}));
  EXPECT_TRUE(db.Statements("last").empty()) << "rows are fetched on demand by default";
}

TEST_F(QueryTest, ForceRetrieveAllFetchesEveryRowOfAWholeText) {
  TDataLayerSettings settings;
  settings.ForceRetrieveAll = true;
  // A failing ASSERT returns from the test body at once; the guard's destructor still restores the
  // settings, so later tests are not affected.
  ScopedDataLayerSettings force(settings);
  SetText("SELECT 1");
  query->Open();
  // After the open, moving to the last row forces the whole fetch, and the goto then restores row
  // 0.
  ASSERT_EQ(db.log.size(), 3u);
  EXPECT_EQ(db.log[1].kind, "last");
  EXPECT_EQ(db.log[2].kind, "goto");
  EXPECT_EQ(db.log[2].sql, "0") << "back to the row it was on";
}

TEST_F(QueryTest, RetrievingAllOfAnEmptyResultFetchesNothing) {
  // Set before Open, because with ForceRetrieveAll on the opening itself already tries to fetch
  // the rows.
  static_cast<testing::FakeDataSet&>(query->DS()).empty = true;
  TDataLayerSettings settings;
  settings.ForceRetrieveAll = true;
  ScopedDataLayerSettings force(settings);
  SetText("SELECT 1 WHERE 1=0");
  query->Open();
  query->RetrieveAll();
  // The single entry covers both attempts, the forced one inside Open and the explicit
  // RetrieveAll.
  ASSERT_EQ(db.log.size(), 1u) << "no row to come back to";
  EXPECT_EQ(db.log[0].kind, "open");
}

TEST_F(QueryTest, CuttingRespectsQuotesAndExactMarkers) {
  // Cut at the semicolons outside quotes, this gives five pieces: the first marker, INSERT 'a;b',
  // >> OPEN, the exact >>OPEN marker, and SELECT ';'.
  SetText(">>BEFOREOPEN;INSERT 'a;b';>> OPEN;>>OPEN;SELECT ';';");
  query->Open();
  EXPECT_EQ(db.Statements("exec"), (Lines{"INSERT 'a;b'", ">> OPEN"}))
      << "a marker with a blank in it is a statement";
  EXPECT_EQ(db.Statements("open"), (Lines{"SELECT ';'"}));
}

TEST_F(QueryTest, APlainStatementEndingInSemicolonOpensAndNothingRunsAtClose) {
  SetText("SELECT 1;");
  query->Open();
  // One semicolon is enough to have the text cut, so it opens without the line end a whole text
  // would carry.
  EXPECT_EQ(db.Statements("open"), (Lines{"SELECT 1"}));
  query->Close();
  EXPECT_TRUE(db.Statements("exec").empty());
}

TEST_F(QueryTest, WithoutBeforeOpenMarkerTheFirstStatementOpens) {
  SetText("A;B;>>OPEN;C;");
  query->Open();
  EXPECT_EQ(db.Statements("open"), (Lines{"A"}));
  EXPECT_TRUE(db.Statements("exec").empty());
  query->Close();
  // Once A has opened, the rest goes to the close statements, and >>OPEN gets no special treatment
  // there: it runs as a statement between B and C.
  EXPECT_EQ(db.Statements("exec"), (Lines{"B", ">>OPEN", "C"}));
}

TEST_F(QueryTest, AMainQueryWithoutItsSemicolonOpensWithoutTheMarkers) {
  SetText(">>BEFOREOPEN;A;>>OPEN;SELECT 1");
  query->Open();
  EXPECT_EQ(db.Statements("exec"), (Lines{"A"}));
  // The last piece lacks its semicolon, so it is opened as the remaining text, line end included.
  EXPECT_EQ(db.Statements("open"), (Lines{"SELECT 1\r\n"}));

  // Nothing follows the >>OPEN marker here, so there is no main query and Open throws. The count
  // of one open is the first query's, since both write to the same log.
  auto empty = db.GetQuery();
  empty->SQL().SetText(">>BEFOREOPEN;A;>>OPEN;");
  EXPECT_THROW(empty->Open(), Exception);
  EXPECT_EQ(db.Statements("open").size(), 1u);
}

TEST_F(QueryTest, EveryStatementGetsTheParameters) {
  query->Params().CreateParam(core::ftInteger, "ID", core::ptInput).SetAsInteger(5);
  SetText(">>BEFOREOPEN;UPDATE X SET A = :ID;>>OPEN;SELECT :ID;");
  query->Open();
  // One exec entry and one open entry, and each must carry ID = 5.
  ASSERT_EQ(db.log.size(), 2u);
  for (const auto& e : db.log) {
    ASSERT_EQ(e.params.Count(), 1) << e.kind;
    EXPECT_EQ(e.params[0].Value().AsInteger(), 5) << e.kind;
  }
}

TEST_F(QueryTest, ExecSqlPassesTheParametersAndClearsItsMode) {
  SetText("UPDATE X SET A = :V\nWHERE 1 = 1");
  query->Params().CreateParam(core::ftString, "V", core::ptInput).SetAsString("new");
  EXPECT_EQ(query->ExecSQL(), 1);
  ASSERT_EQ(db.log.size(), 1u);
  // Executed text keeps the bare \n and gains no final line end, unlike a text that is opened
  // whole.
  EXPECT_EQ(db.log[0].sql, "UPDATE X SET A = :V\nWHERE 1 = 1");
  ASSERT_EQ(db.log[0].params.Count(), 1);
  EXPECT_EQ(db.log[0].params[0].Value().AsString(), "new");
  EXPECT_FALSE(query->ExecMode());

  SetText("FAIL");
  EXPECT_THROW(query->ExecSQL(), Exception);
  EXPECT_FALSE(query->ExecMode()) << "also after a failure";
}

TEST_F(QueryTest, AFailingBeforeOpenStatementStopsTheOpen) {
  SetText(">>BEFOREOPEN;A;FAIL;B;>>OPEN;C;");
  EXPECT_THROW(query->Open(), Exception);
  // The fake logs a statement before failing on it, so FAIL appears while B and the main query C
  // do not.
  EXPECT_EQ(db.Statements("exec"), (Lines{"A", "FAIL"}));
  EXPECT_TRUE(db.Statements("open").empty());
}

TEST_F(QueryTest, AFailingCloseStatementLeavesTheRestUnrun) {
  SetText("C;>>AFTERCLOSE;D;FAIL;E;");
  query->Open();
  EXPECT_THROW(query->Close(), Exception);
  EXPECT_EQ(db.Statements("exec"), (Lines{"D", "FAIL"}));
  // The list is emptied even though E never ran, so no close statement is left over for a later
  // Close.
  EXPECT_EQ(query->CloseSQL().Count(), 0);
}

TEST_F(QueryTest, CloseEmptiesTheParametersUnlessPrepared) {
  query->Params().CreateParam(core::ftInteger, "A", core::ptInput);
  Fake().prepared = true;
  query->Open();
  EXPECT_EQ(db.Statements("open"), (Lines{""})) << "a prepared query only opens";
  query->Close();
  EXPECT_EQ(query->ParamCount(), 1);
  Fake().prepared = false;
  // The query is already closed by now; a repeated Close still empties the parameters once the
  // query is not prepared.
  query->Close();
  EXPECT_EQ(query->ParamCount(), 0);
}

TEST_F(QueryTest, ParameterHelpers) {
  EXPECT_EQ(query->formatParam("ID"), ":ID");
  EXPECT_EQ(query->ParameterQuotedStr("it's"), "'it''s'");
  query->AddParameter("NAME", core::ftString, 30);
  query->AddParameter("N", core::ftInteger, 30);
  // AddParameter does two things: it creates the parameter and appends its placeholder to the text
  // as a line of its own.
  EXPECT_EQ(query->SQL().Text(), ":NAME\r\n:N\r\n");
  EXPECT_EQ(query->ParamByName("name").Size(), 30);
  EXPECT_EQ(query->ParamByName("N").Size(), 0) << "only string parameters take a size";
  // This variant returns the placeholder for the caller to place and leaves the text alone, yet it
  // still creates a parameter.
  EXPECT_EQ(query->AddParameterGetSQLToAdd("NAME", core::ftString, 0), ":NAME");
  EXPECT_EQ(query->ParamCount(), 3) << "no check for an existing name";
  EXPECT_THROW(query->ParamByName("missing"), core::EDatabaseError);
}

// A parameter of the object matches a held one ignoring case, and each of
// the others is made once.
TEST_F(QueryTest, ObjectParametersMatchHeldOnesIgnoringCase) {
  testing::FakeSQL object;
  object.AddParameter("Alpha", core::Variant(1), core::ftInteger);
  object.AddParameter("BETA", core::Variant(2), core::ftInteger);
  object.AddParameter("Gamma", core::Variant(3), core::ftInteger);
  query->Params().CreateParam(core::ftString, "beta", core::ptInput);
  query->GenerateSQLFromSqlObject(object);
  ASSERT_EQ(query->ParamCount(), 3);
  // The held parameter keeps its own spelling and its first position; only the value comes from
  // BETA. Alpha and Gamma are new, which makes three.
  EXPECT_EQ(query->Params()[0].Name(), "beta");
  EXPECT_EQ(query->Params()[0].Value().AsInteger(), 2);
  EXPECT_EQ(query->ParamByName("ALPHA").Value().AsInteger(), 1);
  EXPECT_EQ(query->ParamByName("gamma").Value().AsInteger(), 3);
}

TEST_F(QueryTest, TheSqlObjectBecomesTheTextAndTheParameters) {
  testing::FakeSQL object;
  object.AddParameter("ID", core::Variant(9), core::ftInteger);
  object.datesToReserve = {45000, 45001.5};
  query->Params().CreateParam(core::ftString, "ID", core::ptInput);
  query->SQL().Add("old text");

  query->GenerateSQLFromSqlObject(object);
  EXPECT_EQ(query->SQL().Text(), "SELECT rendered\r\n");
  // The held ID is reused rather than doubled, and each reserved date adds one parameter: 1 + 2 =
  // 3.
  ASSERT_EQ(query->ParamCount(), 3);
  EXPECT_EQ(query->ParamByName("ID").DataType(), core::ftInteger) << "type copied over";
  EXPECT_EQ(query->ParamByName("ID").Value().AsInteger(), 9);
  for (int i = 0; i < 2; ++i) {
    const core::TParam& d = query->ParamByName("fnpDate" + std::to_string(i));
    EXPECT_EQ(d.DataType(), core::ftDate);
    // The time of day survives the date type: fnpDate1 still holds 45001.5.
    EXPECT_EQ(d.Value().AsDate(), object.datesToReserve[i]);
  }
}

TEST_F(QueryTest, RunFromFileAddsTheExtraCondition) {
  // The process ID keeps test processes running at the same time from sharing one file.
  const std::string path = ::testing::TempDir() + "query_run_" + std::to_string(::getpid());
  Tq3SQL stored;
  stored.SetCondition("A = 1");
  stored.AddParameter("P", core::Variant(3), core::ftInteger);
  stored.WriteToFile(path);
  query->RunFromFile(path, "B = 2");
  std::remove(path.c_str());
  EXPECT_EQ(db.Statements("open"), (Lines{"SELECT rendered\r\n"}));
  EXPECT_EQ(query->ParamByName("P").Value().AsInteger(), 3);
  // The file was removed above, so this second run must fail on opening it.
  EXPECT_THROW(query->RunFromFile(path, ""), core::EFOpenError);
}

TEST(QueryCache, AKeptQueryIsCleanedForItsNextUser) {
  FakeDatabase db;
  auto query = db.GetQuery();
  // Stays usable after the move below because the cache then owns the same object.
  auto* fake = static_cast<FakeQuery*>(query.get());
  fake->prepared = true;
  fake->failUnPrepare = true;
  fake->uniDirectional = true;
  query->SQL().Add("SELECT 1");
  query->Params().CreateParam(core::ftInteger, "A", core::ptInput);
  Tq3Query::FreeToCache(std::move(query));

  ASSERT_EQ(db.cache.size(), 1u);
  EXPECT_FALSE(fake->prepared) << "un-prepared, its error ignored";
  EXPECT_FALSE(fake->uniDirectional);
  EXPECT_EQ(fake->SQL().Count(), 0);
  EXPECT_EQ(fake->ParamCount(), 0);
  EXPECT_EQ(db.Statements("close").size(), 1u);

  // Giving back a null pointer must be harmless.
  Tq3Query::FreeToCache(nullptr);
}

TEST(QueryCache, AFullCacheFreesTheQuery) {
  FakeDatabase db;
  db.cacheCapacity = 0;
  // The counter is shared by all queries, so the test compares with its value at the start instead
  // of assuming zero.
  const int32_t alive = Tq3Query::QueryCounter();
  auto query = db.GetQuery();
  EXPECT_EQ(Tq3Query::QueryCounter(), alive + 1);
  Tq3Query::FreeToCache(std::move(query));
  EXPECT_TRUE(db.cache.empty());
  EXPECT_EQ(Tq3Query::QueryCounter(), alive);
}

TEST(QueryCache, TheReturnGuardGivesTheQueryBackOnEveryPath) {
  FakeDatabase db;
  auto* const expected = [&] {
    std::unique_ptr<Tq3Query> query = db.GetQuery();
    Tq3Query* const raw = query.get();
    try {
      // The guard refers to the query variable itself. Unwinding destroys the guard before the
      // catch block runs, so the variable is already null afterwards.
      const TQueryReturn release{query};
      throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(query, nullptr);
    return raw;
  }();
  ASSERT_EQ(db.cache.size(), 1u);
  EXPECT_EQ(db.cache.back().get(), expected);

  // A query already given back is left alone.
  std::unique_ptr<Tq3Query> again = db.GetQuery();
  {
    // At the end of the scope the guard finds the variable emptied by the explicit return and does
    // nothing.
    const TQueryReturn release{again};
    Tq3Query::FreeToCache(std::move(again));
  }
  // The first query is still in the cache, as the fake's GetQuery made a new one: 1 + 1 = 2.
  EXPECT_EQ(db.cache.size(), 2u) << "given back once, by the explicit return";
}

}  // namespace
}  // namespace kov::sql
