// The time-series and id pre-processors rewrite queries against the schema
// of a session on the stand-in server; the rewritten queries run end to end
// and answer what the sqlite3 CLI counts on the same file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/preprocess/json_preprocessors.h"
#include "structsql_demo_fixture.h"
#include "structsql_output_support.h"

namespace kov::structsql {
namespace {

using core::Json;

// Wednesday 18 November 2026, noon: the week series starts on Monday the 16th.
const core::TDateTime kNow = core::EncodeDate(2026, 11, 18) + 0.5;
// The weeks' first and last days (a period ends on its last day).
const std::vector<std::string> kWeekStarts{"2026-11-16", "2026-11-23", "2026-11-30"};
// Kept index by index with kWeekStarts: PeriodField and the SQL below pair the two, so a week
// added to one list must be added to the other.
const std::vector<std::string> kWeekEnds{"2026-11-22", "2026-11-29", "2026-12-06"};

// Serves as the expected id stem as well: a period field made for a filter term without an id is
// named from the field, as in ResourceBookingCount_TS_1.
constexpr const char* kCount = "ResourceBookingCount";

// Gives no start, so the periods are counted from kNow. The default of 3 matches the length of the
// week lists above.
Json Weeks(int repetitions = 3) {
  return Json::parse(R"({"timeSeries": {"type": "Week", "offsetType": "Week", "repetitions": )" +
                     std::to_string(repetitions) + "}}");
}

// A null filter leaves the "filter" key out altogether, which is not the same query as one that
// carries "filter": null.
Json SeriesQuery(const Json& fields, const Json& filter = nullptr) {
  Json query{{"select", {{"table", "RES"}, {"fields", fields}}}, {"dateOptions", Weeks()}};
  if (!filter.is_null()) query["filter"] = filter;
  return query;
}

// The option says how the term spreads over the periods: "first" and "last" pick one, while "and"
// and "or" make a term for each and join them that way.
Json CountTerm(const std::string& option, const std::string& op = ">", int value = 0) {
  return Json{{"table", "RES"}, {"field", kCount}, {"operator", op}, {"value", value},
              {"timeSeriesOption", option}};
}

// The period field the pre-processor writes for week k (0-based).
Json PeriodField(const std::string& id, size_t k) {
  // The index starts at 0 but the suffix at 1. PeriodField("n", 0) has the id n_TS_1, the alias
  // ResourceBookingCount_TS_1 and the dates 2026-11-16 to 2026-11-22. Only the id follows the
  // request's own id; the alias follows the field name. k must stay below 3.
  return Json{{"field", kCount},
              {"id", id + "_TS_" + std::to_string(k + 1)},
              {"alias", std::string(kCount) + "_TS_" + std::to_string(k + 1)},
              {"startDate", kWeekStarts[k] + "T00:00:00Z"},
              {"endDate", kWeekEnds[k] + "T00:00:00Z"}};
}

// Builds the term expected after rewriting: the option has been used up and the id points at one
// period's field. It works on a copy, so the caller's term stays as it was.
Json WithId(Json node, const std::string& id) {
  node.erase("timeSeriesOption");
  node["id"] = id;
  return node;
}

class PreprocessorDemoTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // Preprocess changes the query in place, so this takes a copy and returns it, leaving the test's
  // original for comparison. The fixed kNow keeps the expected weeks independent of the day the
  // test runs.
  Json Rewritten(Json query) {
    TTimeSeriesPreprocessor(session_.get(), EngineLimits(), kNow).Preprocess(query);
    return query;
  }
};

TEST_P(PreprocessorDemoTest, ATimeSeriesFieldBecomesOneColumnPerPeriod) {
  LogOn();
  // The last field is marked as a time series but does not depend on dates. It has to come through
  // untouched, flag included.
  Json query = Rewritten(SeriesQuery(Json::array({"RES_ID", Json{{"field", kCount}, {"id", "n"}, {"isTimeSeries", true}},
                                            Json{{"field", "RES_DESCR"}, {"isTimeSeries", true}}})));
  // The options are used up by the rewriting; from here on the dates live in the period fields.
  EXPECT_FALSE(query.contains("dateOptions"));
  // The array comparison also fixes the order: the three periods stand where the one field stood,
  // between its neighbours.
  EXPECT_EQ(query["select"]["fields"],
            Json::array({"RES_ID", PeriodField("n", 0), PeriodField("n", 1), PeriodField("n", 2),
                         Json{{"field", "RES_DESCR"}, {"isTimeSeries", true}}}));

  // Each column counts the live bookings overlapping its week.
  const Json rows = testing::RunToOutput(*session_, query, dfDataSet)->GetOutputAsInterface();
  std::string answered;
  for (const Json& row : rows) {
    const Json& res = row["RES"];
    answered += std::to_string(res["RES_ID"].get<int>());
    for (int k = 1; k <= 3; ++k) {
      // The answer names a column by its alias, not its id, so the "n" given in the request does
      // not appear here.
      answered += "|" + std::to_string(res["JSONALIAS_ResourceBookingCount_TS_" + std::to_string(k)].get<int>());
    }
    answered += "\n";
  }
  std::string counts;
  for (int k = 0; k < 3; ++k) {
    // Two spans overlap when each starts before the other ends. Subtracting 2415018.5 turns a
    // Julian day into the stored day count: 2026-11-16 is 2461360.5, which gives 46342. The end is
    // midnight at the start of the last day, so a booking that begins later on that Sunday does
    // not count for the week.
    counts += ", (SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = RES_ID AND BKG_STATUS = 'P' AND "
              "BKG_START < julianday('" + kWeekEnds[k] + "') - 2415018.5 AND BKG_END > julianday('" +
              kWeekStarts[k] + "') - 2415018.5)";
  }
  // The request has no sort of its own, so this comparison also relies on the rows coming back in
  // the order of RES_ID.
  EXPECT_EQ(answered, Sqlite3("SELECT RES_ID" + counts + " FROM RES ORDER BY RES_ID;") + "\n");
}

TEST_P(PreprocessorDemoTest, FiltersExpandOverThePeriods) {
  LogOn();
  // With this field in the select list, the filter can refer to its periods by the id n and no
  // further fields need to be added.
  const Json selected = Json{{"field", kCount}, {"id", "n"}, {"isTimeSeries", true}};
  const Json plain = CountTerm("first", "=", 1);
  Json plainAsIs = plain;
  plainAsIs.erase("timeSeriesOption");
  // Carries an option although RES_DESCR does not vary by period. The term must lose the option
  // and otherwise stay one plain condition.
  const Json onDescr{{"table", "RES"}, {"field", "RES_DESCR"}, {"operator", "="}, {"value", "x"},
                     {"timeSeriesOption", "and"}};
  Json descrAsIs = onDescr;
  descrAsIs.erase("timeSeriesOption");
  // A filter can add fields. A term on a count that is not selected brings in just the periods it
  // needs: "first" adds week 1, and "first" together with "last" adds weeks 1 and 3 but not 2.
  struct Case {
    const char* what;
    Json fields;
    Json filter;
    Json expectedFilter;
    Json expectedFields;
  } cases[] = {
      {"first of an unselected field", Json::array({"RES_ID"}), plain,
       WithId(plain, "ResourceBookingCount_TS_1"), Json::array({"RES_ID", PeriodField(kCount, 0)})},
      {"and over every period", Json::array({"RES_ID"}), CountTerm("and"),
       Json{{"and", Json::array({WithId(CountTerm("and"), "ResourceBookingCount_TS_1"),
                                 WithId(CountTerm("and"), "ResourceBookingCount_TS_2"),
                                 WithId(CountTerm("and"), "ResourceBookingCount_TS_3")})}},
       Json::array({"RES_ID", PeriodField(kCount, 0), PeriodField(kCount, 1), PeriodField(kCount, 2)})},
      {"first and last", Json::array({"RES_ID"}), Json{{"or", Json::array({CountTerm("first"), CountTerm("last")})}},
       Json{{"or", Json::array({WithId(CountTerm("first"), "ResourceBookingCount_TS_1"),
                                WithId(CountTerm("last"), "ResourceBookingCount_TS_3")})}},
       Json::array({"RES_ID", PeriodField(kCount, 0), PeriodField(kCount, 2)})},
      {"or over a selected field", Json::array({"RES_ID", selected}),
       Json{{"not", [] { Json t = CountTerm("or"); t["id"] = "n"; return t; }()}},
       Json{{"not", {{"or", Json::array({WithId(CountTerm("or"), "n_TS_1"), WithId(CountTerm("or"), "n_TS_2"),
                                         WithId(CountTerm("or"), "n_TS_3")})}}}},
       Json::array({"RES_ID", PeriodField("n", 0), PeriodField("n", 1), PeriodField("n", 2)})},
      {"a field that is not date-sensitive", Json::array({"RES_ID"}), onDescr, descrAsIs,
       Json::array({"RES_ID"})},
  };
  for (const Case& c : cases) {
    const Json query = Rewritten(SeriesQuery(c.fields, c.filter));
    // Filter and fields are checked together because each rewritten term refers to a period by id,
    // and that id has to exist among the fields.
    EXPECT_EQ(query["filter"], c.expectedFilter) << c.what << "\n" << query["filter"].dump();
    EXPECT_EQ(query["select"]["fields"], c.expectedFields) << c.what;
  }

  // The "and" filter answers the resources booked in each of the weeks.
  const Json rows =
      testing::RunToOutput(*session_, Rewritten(SeriesQuery(Json::array({"RES_ID"}), CountTerm("and"))), dfDataSet)
          ->GetOutputAsInterface();
  std::string ids;
  for (const Json& row : rows) ids += std::to_string(row["RES"]["RES_ID"].get<int>()) + "\n";
  std::string where;
  // A count above 0 in every week means at least one overlapping booking in each, so the check is
  // three EXISTS conditions joined by AND.
  for (int k = 0; k < 3; ++k) {
    where += std::string(k ? " AND " : "") +
             "EXISTS (SELECT 1 FROM BKG WHERE BKG_RES_ID = RES_ID AND BKG_STATUS = 'P' AND "
             "BKG_START < julianday('" + kWeekEnds[k] + "') - 2415018.5 AND BKG_END > julianday('" +
             kWeekStarts[k] + "') - 2415018.5)";
  }
  EXPECT_EQ(ids, Sqlite3("SELECT RES_ID FROM RES WHERE " + where + " ORDER BY RES_ID;") + "\n");
}

TEST_P(PreprocessorDemoTest, RefusedTimeSeriesSayWhy) {
  LogOn();
  Json longRun = SeriesQuery(Json::array({"RES_ID"}));
  // 600 repetitions alone stay within the bound of 1000 periods. With the duration of 2 set below,
  // the series spans 1200 and is refused.
  longRun["dateOptions"]["timeSeries"]["repetitions"] = 600;
  longRun["dateOptions"]["timeSeries"]["periodRelativeDuration"] = 2;
  Json farStart = SeriesQuery(Json::array({"RES_ID"}));
  // The smallest 64-bit number, which cannot be negated or lowered without overflow. It must end
  // in the ordinary refusal, like any start too far away.
  farStart["dateOptions"]["timeSeries"]["start"] = INT64_MIN;
  Json noType = SeriesQuery(Json::array({"RES_ID"}));
  noType["dateOptions"]["timeSeries"].erase("type");
  Json badKind = SeriesQuery(Json::array({"RES_ID"}));
  // The message repeats the given text unchanged, quote included, as the expected value shows.
  badKind["dateOptions"]["timeSeries"]["type"] = "Fortnight'; DROP";
  // The first term names neither table nor field, which is why its message has gaps where the
  // names would be. The second refers to the id "other", which no selected field carries.
  struct Case {
    Json query;
    std::string name;
    std::string message;
  } cases[] = {
      {SeriesQuery(Json::array({"RES_ID"}), Json{{"id", "x"}, {"operator", "="}, {"value", 1}}),
       "InvalidSQLQueryFieldNotFoundInDBException", "Field:  for table:  not found in DB schema"},
      {SeriesQuery(Json::array({"RES_ID"}), [] { Json t = CountTerm("and"); t["id"] = "other"; return t; }()),
       "InvalidSQLQueryAliasException", "other"},
      {longRun, "InvalidSQLQueryLimitException", "The time series runs or starts more than 1000 periods away"},
      {farStart, "InvalidSQLQueryLimitException", "The time series runs or starts more than 1000 periods away"},
      {noType, "InvalidSQLQueryWrongFormat", "The time series has no \"type\""},
      {badKind, "InvalidSQLQueryWrongFormat", "The time series' \"type\" Fortnight'; DROP is no period kind"},
  };
  for (const Case& c : cases) {
    try {
      Rewritten(c.query);
      // Without this, a query that was wrongly accepted would leave the loop body without any
      // check having run.
      ADD_FAILURE() << c.query.dump();
    } catch (const InvalidSQLQueryException& e) {
      EXPECT_STREQ(e.Name(), c.name.c_str()) << c.query.dump();
      EXPECT_EQ(e.Message(), c.message) << c.query.dump();
    }
  }
  // Without a time series only the date options go.
  Json other = SeriesQuery(Json::array({"RES_ID"}));
  // Date options that hold no time series are still removed, while the rest of the query stays
  // equal to what was given.
  other["dateOptions"] = Json{{"something", 1}};
  Json expected = other;
  expected.erase("dateOptions");
  EXPECT_EQ(Rewritten(other), expected);
}

TEST_P(PreprocessorDemoTest, TheIdFilterNarrowsToTheGivenRecords) {
  LogOn();
  const Json base = Json::parse(
      R"({"select": {"table": "RES", "fields": ["RES_DESCR"]},
          "filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 7},
          "sort": [{"table": "RES", "field": "RES_DESCR"}]})");
  // Id 9 is on the list but fails the query's own RES_ID < 7, so only 2 and 4 can remain: the ids
  // narrow the filter and do not replace it. An empty list means no records, not all of them,
  // hence the condition 0.
  struct Case {
    std::vector<int32_t> ids;
    std::string where;
  } cases[] = {{{2, 4, 9}, "RES_ID IN (2, 4, 9) AND RES_ID < 7"}, {{}, "0"}};
  for (const Case& c : cases) {
    Json query = base;
    TIdPreprocessor(session_.get(), c.ids).Preprocess(query);
    // The request's own filter is kept whole as the first part of the new "and".
    EXPECT_EQ(query["filter"]["and"][0], base["filter"]);
    const Json rows = testing::RunToOutput(*session_, query, dfDataSet)->GetOutputAsInterface();
    std::string names;
    for (const Json& row : rows) {
      EXPECT_EQ(row["RES"].size(), 1u) << "the id field stays hidden";
      names += row["RES"]["RES_DESCR"].get<std::string>() + "\n";
    }
    const std::string expected = Sqlite3("SELECT RES_DESCR FROM RES WHERE " + c.where + " ORDER BY RES_DESCR;");
    // Sqlite3 drops the last newline, so it is added back, except when no row was found and both
    // sides are empty.
    EXPECT_EQ(names, expected.empty() ? "" : expected + "\n");
  }
  // The table has to be known to the schema before an id condition can be written for it.
  Json unknown = Json::parse(R"({"select": {"table": "ZZZ"}})");
  try {
    TIdPreprocessor(session_.get(), 1).Preprocess(unknown);
    ADD_FAILURE();
  } catch (const InvalidSQLQueryTableNotFoundInDBException& e) {
    EXPECT_EQ(e.Message(), "Table: ZZZ not found in database");
  }
}

// The periods multiply fields, filter terms and listed values: a query whose
// expansion the reader would refuse is refused before it is built.
TEST_P(PreprocessorDemoTest, TheExpansionIsBoundedBeforeItIsBuilt) {
  LogOn();
  // Each period repeats the whole list: 20 values over 600 periods make 12000, above the 10000
  // allowed. The 600 periods and 600 terms stay within their own bounds, so the refusal is about
  // the values.
  Json many = CountTerm("and", "in");
  many["value"] = Json::array();
  for (int i = 0; i < 20; ++i) many["value"].push_back(i);
  Json macros = CountTerm("first");
  macros["macros"] = Json::array();
  // One more than the 16 a condition may have. The option "first" makes a single term, so the
  // periods play no part in this refusal.
  for (int i = 0; i < 17; ++i) macros["macros"].push_back("upper");
  // A series of 1000 periods is itself still allowed. In the first case two such fields would
  // become 2000, which is over the bound of 1000 fields.
  struct Case {
    const char* what;
    int periods;
    Json fields;
    Json filter;
    std::string message;
  } cases[] = {
      {"fields", 1000,
       Json::array({Json{{"field", kCount}, {"id", "a"}, {"isTimeSeries", true}},
                    Json{{"field", kCount}, {"id", "b"}, {"isTimeSeries", true}}}),
       nullptr, "The query has more than 1000 fields"},
      {"filter terms", 1000, Json::array({"RES_ID"}), Json{{"or", Json::array({CountTerm("or")})}},
       "The query's filter has more than 1000 terms"},
      {"listed values", 600, Json::array({"RES_ID"}), many,
       "The query's filter lists more than 10000 values"},
      {"macros", 2, Json::array({"RES_ID"}), macros, "A filter condition has more than 16 macros"},
  };
  for (const Case& c : cases) {
    Json query = SeriesQuery(c.fields, c.filter);
    query["dateOptions"] = Weeks(c.periods);
    try {
      Rewritten(query);
      ADD_FAILURE() << c.what;
    } catch (const InvalidSQLQueryLimitException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

// A request field with the id the id filter is written on would take the
// filter over (here to booking ids), answering resources outside the ids.
TEST_P(PreprocessorDemoTest, TheIdFilterCannotBeRedirected) {
  LogOn();
  // The reserved id is tried on the root table and on a joined one, because an id is looked up
  // over the whole query and not per table.
  const char* queries[] = {
      R"({"select": {"table": "RES", "fields": ["RES_DESCR", {"field": "RES_DESCR",
          "id": "query_root_id_field"}]}})",
      R"({"select": {"table": "RES", "fields": ["RES_DESCR"], "tables": [{"table": "BKG",
          "joinField": "RES_ID", "joinField2": "BKG_RES_ID",
          "fields": [{"field": "BKG_ID", "id": "query_root_id_field"}]}]}})",
  };
  for (const char* text : queries) {
    Json query = Json::parse(text);
    try {
      TIdPreprocessor(session_.get(), std::vector<int32_t>{2}).Preprocess(query);
      // Running the query stays inside the try, so the test accepts the refusal from either step
      // and, if neither refuses, can show which rows came out.
      const Json rows = testing::RunToOutput(*session_, query, dfDataSet)->GetOutputAsInterface();
      ADD_FAILURE() << text << " answered " << rows.dump();
    } catch (const InvalidSQLQueryAliasException& e) {
      EXPECT_EQ(e.Message(), "The field id query_root_id_field is reserved") << text;
    }
  }
}

// Supplies the transport parameter, so each test above runs once in process and once over TCP.
INSTANTIATE_TEST_SUITE_P(Transports, PreprocessorDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
