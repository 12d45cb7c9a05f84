// An aggregate that several calculated fields' sub-queries compute over the
// same rows is computed once; every shape whose meaning the rewrite cannot
// show unchanged is left as it is; and SQLite answers the rewritten
// statements exactly what it answers the originals (value and type of
// every column) over many edited rows on the demonstration database.

#include "appserver/servants/shared_subqueries.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appserver/sqlite/oracle_functions.h"
#include "support/temp_folder.h"

namespace kov::appserver::shared_subqueries_test {
namespace {

// The row as the evaluation renders it for the booking table's fields: the
// driving values bound, the status read from the stored booking.
const std::string kRow =
    "(SELECT :CF_VALUE0 AS BKG_END, :CF_ROW_ID AS BKG_ID, :CF_VALUE1 AS BKG_LOADING, "
    ":CF_VALUE2 AS BKG_RATE1, :CF_VALUE3 AS BKG_RATE2, :CF_VALUE4 AS BKG_RES_CRD_ID, "
    ":CF_VALUE5 AS BKG_RES_ID, :CF_VALUE6 AS BKG_START, STORED.BKG_STATUS AS BKG_STATUS, "
    ":CF_VALUE7 AS BKG_TIME FROM (SELECT 1 AS ONE_ROW) ONE_ROW LEFT JOIN BKG STORED ON "
    "STORED.BKG_ID = :CF_ROW_ID) EDITED_ROW";

// The diary minutes of the booking's resource over its days, and the rate
// of its charge card at its start.
const std::string kMinutes =
    " From DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID where RSD_RES_ID = EDITED_ROW.BKG_RES_ID AND "
    "RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE) AND DGD_DATE >= "
    "TRUNC(EDITED_ROW.BKG_START) AND DGD_DATE < EDITED_ROW.BKG_END";
const std::string kRate =
    " From CRT where CRT_CRD_ID1 = EDITED_ROW.BKG_RES_CRD_ID AND CRT_START <= "
    "EDITED_ROW.BKG_START ORDER BY CRT_START DESC LIMIT 1";

std::string Statement(const std::vector<std::string>& fields) {
  std::string select;
  for (size_t i = 0; i < fields.size(); ++i)
    select += (i ? ",  " : "") + fields[i] + " as \"R" + std::to_string(i) + "\"";
  return "Select  " + select + "  from " + kRow;
}

// The booking fields as the server renders them, their comments included.
const std::string kTrueTime =
    "/*  BKGTrueTime  */ nvl((Select  CAST(ROUND(EDITED_ROW.BKG_LOADING * SUM(DGD_WORK_MINUTES) "
    "/ 100.0) AS INTEGER)" + kMinutes + "),EDITED_ROW.BKG_TIME)";
const std::string kTrueLoading =
    "/*  BKGTrueLoading  */ nvl((Select  ROUND(100.0 * EDITED_ROW.BKG_TIME / "
    "NULLIF(SUM(DGD_WORK_MINUTES), 0), 2)" + kMinutes + "),EDITED_ROW.BKG_LOADING)";
const std::string kCopyFields = Statement(
    {kTrueTime, kTrueLoading, "(Select  CRT_RATE1" + kRate + ")", "(Select  CRT_RATE2" + kRate + ")",
     "(Select  CRT_CUR_CODE2" + kRate + ")", "(Select  CRT_CUR_CODE1" + kRate + ")",
     "(EDITED_ROW.BKG_TIME / 60.0 * EDITED_ROW.BKG_RATE1)"});

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SharedSubqueriesTest, TheDiaryMinutesAreSummedOnceAndTheRatesLeftAlone) {
  const std::string rewritten = WithSharedAggregates(kCopyFields, "EDITED_ROW");
  EXPECT_EQ(Occurrences(rewritten, "From DGD"), 1u) << rewritten;
  EXPECT_EQ(Occurrences(rewritten, "AS CF_SHARED_0"), 1u) << rewritten;
  EXPECT_EQ(Occurrences(rewritten, "CF_SHARED_1"), 0u) << rewritten;
  EXPECT_EQ(Occurrences(rewritten, "(SELECT +EDITED_ROW.CF_SHARED_0)"), 2u) << rewritten;
  // The rates' sub-queries pick a row by a sort that can tie: each stays.
  EXPECT_EQ(Occurrences(rewritten, "From CRT"), 4u) << rewritten;
  EXPECT_EQ(Occurrences(rewritten, "BKGTrueLoading"), 1u) << rewritten;
  // Rewriting again changes nothing more.
  EXPECT_EQ(WithSharedAggregates(rewritten, "EDITED_ROW"), rewritten);
}

// Two fields over the same tail, each a shape whose meaning the rewrite
// cannot show unchanged (or nothing to share).
TEST(SharedSubqueriesTest, ShapesItCannotShowUnchangedAreLeftAlone) {
  const auto twice = [](const std::string& first, const std::string& second,
                        const std::string& tail = kMinutes) {
    return Statement({"(Select " + first + tail + ")", "(Select " + second + tail + ")"});
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a sort and limit", twice("CRT_RATE1", "CRT_RATE2", kRate)},
      {"grouped", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                        kMinutes + " GROUP BY DGD_DATE")},
      {"a having", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                         kMinutes + " HAVING COUNT(*) > 0")},
      {"limited", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                        kMinutes + " LIMIT 0")},
      {"distinct", twice("DISTINCT SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1")},
      {"a distinct aggregate", twice("SUM(DISTINCT DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES)")},
      {"a column of the tail beside the aggregate",
       twice("SUM(DGD_WORK_MINUTES) + DGD_DATE", "SUM(DGD_WORK_MINUTES) + 1")},
      {"a qualified column of the tail", twice("SUM(DGD_WORK_MINUTES) + DGD.DGD_DATE",
                                                "SUM(DGD_WORK_MINUTES) + 1")},
      {"an unknown function", twice("MYFN(SUM(DGD_WORK_MINUTES))", "SUM(DGD_WORK_MINUTES) + 1")},
      {"min and max", twice("MAX(DGD_WORK_MINUTES)", "MAX(DGD_WORK_MINUTES) + 1")},
      {"two columns", twice("SUM(DGD_WORK_MINUTES), 1", "SUM(DGD_WORK_MINUTES) + 1")},
      {"an alias", twice("SUM(DGD_WORK_MINUTES) AS M", "SUM(DGD_WORK_MINUTES) + 1")},
      {"a window", twice("SUM(DGD_WORK_MINUTES) OVER ()", "SUM(DGD_WORK_MINUTES) + 1")},
      {"a filter", twice("SUM(DGD_WORK_MINUTES) FILTER (WHERE DGD_DATE > 0)",
                         "SUM(DGD_WORK_MINUTES) + 1")},
      {"a nested sub-query", twice("SUM(DGD_WORK_MINUTES) + (SELECT 1)",
                                   "SUM(DGD_WORK_MINUTES) + 1")},
      {"a quoted name", twice("SUM(\"DGD_WORK_MINUTES\")", "SUM(DGD_WORK_MINUTES) + 1")},
      {"an anonymous parameter", twice("SUM(DGD_WORK_MINUTES) + ?", "SUM(DGD_WORK_MINUTES) + 1")},
      {"as many aggregates as fields", twice("SUM(DGD_WORK_MINUTES)", "COUNT(*)")},
      {"the row's alias unqualified", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                                            kMinutes + " AND EDITED_ROW IS NOT NULL")},
      {"a field that may not evaluate it",
       Statement({"CASE WHEN EDITED_ROW.BKG_TIME > 0 THEN (Select SUM(DGD_WORK_MINUTES)" +
                      kMinutes + ") END",
                  "(Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + ")"})},
      // A field's operators that stop before evaluating every operand.
      {"an IIF behind a hex literal ending in E",
       Statement({"0xE-IIF(0, (Select SUM(DGD_WORK_MINUTES)" + kMinutes + "), 5)",
                  "0xE-IIF(0, (Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + "), 6)"})},
      {"an IN list", Statement({"0 IN (0, (Select SUM(DGD_WORK_MINUTES)" + kMinutes + "))",
                                "(Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + ")"})},
      {"a NOT IN list", Statement({"0 NOT IN (0, (Select SUM(DGD_WORK_MINUTES)" + kMinutes + "))",
                                   "(Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + ")"})},
      {"a BETWEEN", Statement({"1 BETWEEN 2 AND (Select SUM(DGD_WORK_MINUTES)" + kMinutes + ")",
                               "(Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + ")"})},
      {"a LIKE with an escape",
       Statement({"'a' LIKE 'b' ESCAPE (Select SUM(DGD_WORK_MINUTES)" + kMinutes + ")",
                  "(Select SUM(DGD_WORK_MINUTES) + 1" + kMinutes + ")"})},
      // Functions whose one evaluation would stand for several.
      {"random in the call", twice("SUM(random())", "SUM(random()) + 0")},
      {"randomblob in the call",
       twice("SUM(length(randomblob(4)))", "SUM(length(randomblob(4))) + 1")},
      {"changes in the tail", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                                    kMinutes + " AND changes() = 0")},
      {"the clock in the tail", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                                      kMinutes + " AND DGD_DATE < julianday('now')")},
      {"sysdate in the tail",
       twice("COUNT(*)", "COUNT(*) + 1", kMinutes + " AND DGD_DATE < SYSDATE()")},
      {"an unknown function in the tail",
       twice("COUNT(*)", "COUNT(*) + 1", kMinutes + " AND MYFN(1)")},
      // Numbers SQLite does not read as one token.
      {"a name straight after a number", twice("SUM(DGD_WORK_MINUTES)", "SUM(DGD_WORK_MINUTES) + 1",
                                               kMinutes + " AND DGD_DATE > 1e5x")},
      {"one field", Statement({kTrueTime})},
      {"other tails", Statement({kTrueTime, "(Select SUM(DGD_WORK_MINUTES) From DGD)"})},
      {"a row of another form", "Select " + kTrueTime + ", " + kTrueLoading + " from " + kRow +
                                    " WHERE 1 = 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithSharedAggregates(c.text, "EDITED_ROW"), c.text) << c.name;
}

// SQLite's answer to a statement for one edited row: each column's type
// and value, a real by its bits.
struct TCell {
  int type;
  int64_t integer;
  uint64_t bits;
  std::string text;
  bool operator==(const TCell&) const = default;
};

void PrintTo(const TCell& c, std::ostream* out) {
  *out << "type " << c.type << " " << c.integer << " " << c.bits << " '" << c.text << "'";
}

class SharedSubqueriesOracleTest : public ::testing::Test {
 protected:
  SharedSubqueriesOracleTest() {
    demo_test::CopyOfDemoDatabase(path_, kDemoSeedDay);
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    RegisterOracleFunctions(db_);
  }
  ~SharedSubqueriesOracleTest() override { sqlite3_close(db_); }

  sqlite3_stmt* Prepare(const std::string& text) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_) << "\n" << text;
    return statement;
  }

  // Random edited rows: new and stored bookings, resources with and
  // without diaries, cards with and without rates, spans of no day, part of
  // a day, one day and many, values of each type and none.
  void BindRandomRow(std::mt19937& random, sqlite3_stmt* a, sqlite3_stmt* b) {
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const int ids[] = {-1, 1, 7, 30, 61, 999};
    const double start = 46300 + static_cast<double>(pick(90)) +
                         std::vector<double>{0, 0.375, 0.5, 0.99}[pick(4)];
    const double spans[] = {0, 0.2, 0.9, 1, 1.5, 3, 7, 31, 200, -1};
    const double end = start + spans[pick(std::size(spans))];
    for (sqlite3_stmt* s : {a, b}) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    const auto bind = [&](const char* name, auto how) {
      for (sqlite3_stmt* s : {a, b}) {
        const int at = sqlite3_bind_parameter_index(s, name);
        if (at > 0) how(s, at);
      }
    };
    const int id = ids[pick(std::size(ids))];
    bind(":CF_ROW_ID", [&](sqlite3_stmt* s, int at) { sqlite3_bind_int(s, at, id); });
    const size_t startKind = pick(10);
    bind(":CF_VALUE6", [&](sqlite3_stmt* s, int at) {
      if (startKind == 0) sqlite3_bind_null(s, at);
      else sqlite3_bind_double(s, at, start);
    });
    bind(":CF_VALUE0", [&](sqlite3_stmt* s, int at) {
      if (startKind == 1) sqlite3_bind_null(s, at);
      else sqlite3_bind_double(s, at, end);
    });
    const int resources[] = {1, 2, 3, 4, 5, 6, 7, 8, 99};
    const size_t res = pick(std::size(resources) + 1);
    bind(":CF_VALUE5", [&](sqlite3_stmt* s, int at) {
      if (res == std::size(resources)) sqlite3_bind_null(s, at);
      else sqlite3_bind_int(s, at, resources[res]);
    });
    const size_t card = pick(5);
    bind(":CF_VALUE4", [&](sqlite3_stmt* s, int at) {
      if (card == 4) sqlite3_bind_null(s, at);
      else sqlite3_bind_int(s, at, std::vector<int>{1, 2, 3, 99}[card]);
    });
    // Numbers bound as integers, as reals, as text or as nothing.
    for (const char* name : {":CF_VALUE1", ":CF_VALUE2", ":CF_VALUE3", ":CF_VALUE7"}) {
      const size_t kind = pick(5);
      const double value = std::vector<double>{0, 50, 100, 121.5, 480, -30}[pick(6)];
      bind(name, [&](sqlite3_stmt* s, int at) {
        if (kind == 0) sqlite3_bind_null(s, at);
        else if (kind == 1) sqlite3_bind_int(s, at, static_cast<int>(value));
        else if (kind == 2) sqlite3_bind_text(s, at, "12", -1, SQLITE_TRANSIENT);
        else sqlite3_bind_double(s, at, value);
      });
    }
  }

  static std::vector<TCell> Answer(sqlite3_stmt* s) {
    std::vector<TCell> cells;
    int rows = 0;
    for (int rc = sqlite3_step(s); rc == SQLITE_ROW; rc = sqlite3_step(s), ++rows) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        TCell cell{sqlite3_column_type(s, c), sqlite3_column_int64(s, c), 0, {}};
        const double real = sqlite3_column_double(s, c);
        std::memcpy(&cell.bits, &real, sizeof cell.bits);
        if (const unsigned char* text = sqlite3_column_text(s, c))
          cell.text = reinterpret_cast<const char*>(text);
        cells.push_back(cell);
      }
    }
    EXPECT_EQ(rows, 1);
    return cells;
  }

  test_support::TempFolder folder_{"shared_subqueries"};
  std::string path_ = folder_ / "demo.db";
  sqlite3* db_ = nullptr;
};

TEST_F(SharedSubqueriesOracleTest, RewrittenStatementsAnswerWhatTheOriginalsAnswer) {
  const std::string minutes = "SUM(DGD_WORK_MINUTES)";
  const std::vector<std::string> statements = {
      kCopyFields,
      Statement({kTrueTime, kTrueLoading}),
      // Aggregates of no rows (COUNT and TOTAL answer 0, SUM and AVG
      // null), the row's columns inside and beside the aggregate, two
      // aggregates shared by three fields.
      Statement({"(Select COUNT(*) * EDITED_ROW.BKG_LOADING" + kMinutes + ")",
                 "(Select TOTAL(DGD_WORK_MINUTES * EDITED_ROW.BKG_LOADING) - COUNT(*)" + kMinutes +
                     ")",
                 "(Select COUNT(*)" + kMinutes + ")", "(Select AVG(DGD_WORK_MINUTES)" + kMinutes + ")",
                 "nvl((Select " + minutes + " / NULLIF(COUNT(*), 0)" + kMinutes + "), -1)"}),
      Statement({"(Select CASE WHEN " + minutes + " IS NULL THEN EDITED_ROW.BKG_STATUS ELSE " +
                     minutes + " || 'm' END" + kMinutes + ")",
                 "(Select " + minutes + " > EDITED_ROW.BKG_TIME" + kMinutes + ")",
                 "(Select CAST(" + minutes + " AS TEXT)" + kMinutes + ")",
                 "(Select " + minutes + kMinutes + ") = EDITED_ROW.BKG_TIME"}),
      // Numbers next to the row's columns and the sub-queries: a hex
      // literal ending in E, then a sign, then a name; exponents with and
      // without a sign; a sub-query after a hex literal. IS evaluates both
      // of its operands.
      Statement(
          {"(Select " + minutes + kMinutes + " AND DGD_WORK_MINUTES > 0xE-EDITED_ROW.BKG_TIME)",
           "(Select " + minutes + " + 1" + kMinutes +
               " AND DGD_WORK_MINUTES > 0xE-EDITED_ROW.BKG_TIME)"}),
      Statement({"(Select " + minutes + " * 1.5e-1-EDITED_ROW.BKG_TIME" + kMinutes +
                     " AND DGD_WORK_MINUTES > .5E+2-EDITED_ROW.BKG_LOADING)",
                 "(Select " + minutes + " * 0x1F+2e1" + kMinutes +
                     " AND DGD_WORK_MINUTES > .5E+2-EDITED_ROW.BKG_LOADING)"}),
      Statement({"0xE-(Select " + minutes + kMinutes + ")",
                 "EDITED_ROW.BKG_TIME IS (Select " + minutes + " + 1" + kMinutes + ")",
                 "(Select " + minutes + kMinutes + ") IS NOT NULL"}),
  };
  std::mt19937 random(20261220);
  for (const std::string& original : statements) {
    const std::string rewritten = WithSharedAggregates(original, "EDITED_ROW");
    ASSERT_NE(rewritten, original);
    sqlite3_stmt* a = Prepare(original);
    sqlite3_stmt* b = Prepare(rewritten);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    for (int i = 0; i < 600; ++i) {
      BindRandomRow(random, a, b);
      ASSERT_EQ(Answer(b), Answer(a)) << "row " << i << "\n" << rewritten;
    }
    sqlite3_finalize(a);
    sqlite3_finalize(b);
  }
}

// A hex literal ending in E is followed by "-" and a name: the name is a
// token of its own, the row's alias in it renamed.
TEST_F(SharedSubqueriesOracleTest, ReviewHexLiteralHidesTheRowAlias) {
  const std::string tail = kMinutes + " AND DGD_WORK_MINUTES > 0xE-EDITED_ROW.BKG_TIME";
  const std::string original = Statement({"(Select SUM(DGD_WORK_MINUTES)" + tail + ")",
                                          "(Select SUM(DGD_WORK_MINUTES) + 1" + tail + ")"});
  const std::string rewritten = WithSharedAggregates(original, "EDITED_ROW");
  sqlite3_stmt* a = Prepare(original);
  sqlite3_stmt* b = Prepare(rewritten);  // expected: prepares, as the original does
  EXPECT_TRUE(a != nullptr && b != nullptr) << rewritten;
  sqlite3_finalize(a);
  sqlite3_finalize(b);
}

TEST_F(SharedSubqueriesOracleTest, ReviewHexLiteralHidesIif) {
  const std::string tail = " From DGD";
  const std::string big = "SUM(9223372036854775807)";
  const std::string original = Statement({"0xE-IIF(0, (Select " + big + tail + "), 5)",
                                          "0xE-IIF(0, (Select " + big + " + 1" + tail + "), 6)"});
  const std::string rewritten = WithSharedAggregates(original, "EDITED_ROW");
  EXPECT_EQ(rewritten, original) << "an IIF around the sub-query was rewritten";
  sqlite3_stmt* a = Prepare(original);
  sqlite3_stmt* b = Prepare(rewritten);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  sqlite3_bind_int(a, sqlite3_bind_parameter_index(a, ":CF_ROW_ID"), 1);
  sqlite3_bind_int(b, sqlite3_bind_parameter_index(b, ":CF_ROW_ID"), 1);
  EXPECT_EQ(sqlite3_step(a), SQLITE_ROW) << sqlite3_errmsg(db_);
  EXPECT_EQ(sqlite3_step(b), SQLITE_ROW) << sqlite3_errmsg(db_);
  sqlite3_finalize(a);
  sqlite3_finalize(b);
}

TEST(SharedSubqueriesTest, ReviewInListAndRandom) {
  const std::string big = "SUM(9223372036854775807)";
  const std::string inList = Statement(
      {"0 IN (0, (Select " + big + " From DGD))", "0 IN (0, (Select " + big + " + 1 From DGD))"});
  EXPECT_EQ(WithSharedAggregates(inList, "EDITED_ROW"), inList)
      << "an IN list may leave it unevaluated";
  const std::string random =
      Statement({"(Select SUM(random()) From DGD)", "(Select SUM(random()) + 0 From DGD)"});
  EXPECT_EQ(WithSharedAggregates(random, "EDITED_ROW"), random) << "two draws became one";
}
}  // namespace
}  // namespace kov::appserver::shared_subqueries_test
