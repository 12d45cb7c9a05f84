// The type-ahead look-up and the hover tips over the stand-in server and a
// demonstration database of the test's own, in process and over TCP, as
// jsmith and as Administrator: the rows the typed letters match (a
// case-insensitive prefix, quotes taken literally), blank rows and counts,
// names of the request checked against the schema, and the hover tip's
// readable fields. sqlite3, xmllint and python3's json are the oracles.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/field_type.h"
#include "core/xml/xml_settings.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/inc_request.h"
#include "gateway/kvp_types.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "server/settings/server_globals.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace typeahead_demo_test {

using namespace gateway_demo_fixture;

// The request XML of the columns (table, field, typed text).
std::string Query(const std::vector<std::vector<std::string>>& columns) {
  std::string xml = "<query>";
  for (const auto& c : columns)
    xml += "<col><table>" + c[0] + "</table><field>" + c[1] + "</field><value>" + c[2] +
           "</value></col>";
  return xml + "</query>";
}

// The "col" texts of every row, one line per row with "|" between columns,
// read by python3 from the XML answer; blank rows end in "|*".
std::string RowsOf(const std::string& xml) {
  return Python3(
      "import html, sys, xml.etree.ElementTree as E\n"
      "t = sys.stdin.read()\n"
      "r = E.fromstring(t[t.index('<result'):])\n"
      "for row in r.findall('row'):\n"
      "  cols = [html.unescape(c.text or '') for c in row.findall('col')]\n"
      "  print('|'.join(cols) + ('|*' if row.find('isblank') is not None else ''))\n"
      "n = r.find('numberofrows')\n"
      "if n is not None: print('count=' + n.text)\n",
      xml);
}

// A python3 script printing the "val" texts of a hover tip, one a line.
constexpr const char* kTipValues =
    "import html, sys, xml.etree.ElementTree as E\n"
    "t = sys.stdin.read()\n"
    "r = E.fromstring(t[t.index('<result'):])\n"
    "for x in r.findall('res'): print(html.unescape(x.find('val').text or ''))\n";

class TypeAheadDemoTest : public GatewayDemoFixture {
 protected:
  TypeAheadDemoTest()
      : GatewayDemoFixture("typeahead",
                           {"UPDATE RES SET RES_DESCR = 'O''Brien, Chidi' WHERE RES_ID = 5",
                            "UPDATE RES SET RES_OFFICE = NULL WHERE RES_ID = 7",
                            "UPDATE RES SET RES_OFFICE = 'lodz' WHERE RES_ID = 8",
                            "UPDATE RES SET RES_ACTIVE_BIT = 0 WHERE RES_ID = 6",
                            // jsmith's own bookings are all on one job.
                            "UPDATE BKG SET BKG_JOB_ID = 1 WHERE BKG_RES_ID = 2"}) {}

  std::string Look(TGetDbData& gateway, const std::string& xml, bool blanks = false,
                   bool count = false, const std::string& format = "xml") {
    return gateway.GetIncData(xml, "", "", 0, 0, false, false, false, "", "", "", false, "", "",
                              {}, true, blanks, format, count);
  }
};

TEST_P(TypeAheadDemoTest, TypedLettersMatchAPrefixInAnyLetterCase) {
  struct Case {
    std::vector<std::vector<std::string>> columns;
    std::string oracle;
  } cases[] = {
      // A lone column that is no description: its distinct values, "no id" first.
      {{{"RES", "RES_OFFICE", "lo"}},
       "SELECT DISTINCT '-1|' || RES_OFFICE FROM RES WHERE UPPER(RES_OFFICE) LIKE 'LO%' "
       "ORDER BY RES_OFFICE"},
      {{{"RES", "RES_OFFICE", ""}},
       "SELECT DISTINCT '-1|' || RES_OFFICE FROM RES WHERE RES_OFFICE IS NOT NULL ORDER BY "
       "RES_OFFICE"},
      // The description first: id, description and the further columns.
      {{{"RES", "RES_DESCR", "o'b"}, {"RES", "RES_OFFICE", ""}},
       "SELECT RES_ID || '|' || RES_DESCR || '|' || IFNULL(RES_OFFICE, '') FROM RES "
       "WHERE RES_DESCR LIKE 'O''B%' ORDER BY RES_DESCR"},
      {{{"RES", "RES_DESCR", "T"}, {"RES", "RES_OFFICE", "Lo"}},
       "SELECT RES_ID || '|' || RES_DESCR || '|' || RES_OFFICE FROM RES "
       "WHERE RES_DESCR LIKE 'T%' AND RES_OFFICE LIKE 'Lo%' ORDER BY RES_DESCR"},
      // Letters that only occur further on match nothing.
      {{{"RES", "RES_DESCR", "ohn"}}, "SELECT 1 WHERE 0"},
  };
  AsEachUser([&](TGetDbData& gateway, bool) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.oracle);
      const std::string xml = Look(gateway, Query(c.columns));
      EXPECT_TRUE(XmlLintParses(xml)) << xml;
      std::string expected = Sqlite3(c.oracle);
      if (!expected.empty()) expected += "\n";
      EXPECT_EQ(RowsOf(xml), expected) << xml;
    }
  });
}

TEST_P(TypeAheadDemoTest, BlankRowsComeFirstAndTheCountFollowsTheRows) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::string offices = Sqlite3(
      "SELECT DISTINCT '-1|' || RES_OFFICE FROM RES WHERE RES_OFFICE IS NOT NULL ORDER BY "
      "RES_OFFICE");
  const std::string distinct =
      Sqlite3("SELECT COUNT(DISTINCT RES_OFFICE) FROM RES WHERE RES_OFFICE IS NOT NULL");
  EXPECT_EQ(RowsOf(Look(gateway, Query({{"RES", "RES_OFFICE", ""}}), true, true)),
            "-1||*\n" + offices + "\ncount=" + std::to_string(std::stoi(distinct) + 1) + "\n");
  // No blank value among the matches: no blank row, and the count alone.
  EXPECT_EQ(RowsOf(Look(gateway, Query({{"RES", "RES_OFFICE", "Par"}}), true, true)),
            "-1|Paris\ncount=1\n");
  // The same tree as JSON.
  const std::string json = Look(gateway, Query({{"RES", "RES_OFFICE", "Par"}}), true, true, "json");
  EXPECT_EQ(Python3("import sys, json\njson.loads(sys.stdin.read()); print('ok')\n", json), "ok\n")
      << json;
}

TEST_P(TypeAheadDemoTest, NamesOfTheRequestAreCheckedAgainstTheSchema) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  for (const auto& column : std::vector<std::vector<std::string>>{
           {"RES", "RES_OFFICE) FROM USR --", ""},
           {"RES r", "RES_DESCR", ""},
           {"USR", "USR_PASSWORD", ""},
           {"RES", "Q3Calcfn_IsSelectable('x'))--", ""},
           {"RES", "xQ3Calcfn_RES_DESCR", ""},
           // Closed to jsmith's role group.
           {"RES", "RES_EMAIL", ""},
       }) {
    SCOPED_TRACE(column[0] + "." + column[1]);
    EXPECT_THROW(Look(gateway, Query({column})), kov::Exception);
  }
  // An output format no writer has is refused by name.
  try {
    Look(gateway, Query({{"RES", "RES_DESCR", ""}}), false, false, "csv");
    ADD_FAILURE() << "an unknown format was answered";
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "The output format \"csv\" is not known");
  }
  // A request that is no query answers nothing.
  EXPECT_EQ(Look(gateway, "<param><col/></param>"), "");
  EXPECT_EQ(Look(gateway, "not xml"), "");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

TEST_P(TypeAheadDemoTest, HoverTipShowsTheReadableFieldsInRequestOrder) {
  const std::string request =
      "<param><isskl>false</isskl><tbl><fieldname>RES_OFFICE</fieldname></tbl>"
      "<tbl><fieldname>RES_EMAIL</fieldname></tbl><tbl><fieldname>NO_SUCH</fieldname></tbl>"
      "<tbl><fieldname>RES_GRD_ID</fieldname></tbl><tbl><fieldname>RES_DESCR</fieldname></tbl>"
      "</param>";
  const std::string script = kTipValues;
  const std::string descr = Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 5");
  const std::string grade =
      Sqlite3("SELECT GRD_DESCR FROM RES JOIN GRD ON GRD_ID = RES_GRD_ID WHERE RES_ID = 5");
  const std::string email = Sqlite3("SELECT IFNULL(RES_EMAIL, '') FROM RES WHERE RES_ID = 5");
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    const std::string xml = gateway.GetHoverTip(5, "RES", request);
    EXPECT_TRUE(XmlLintParses(xml)) << xml;
    EXPECT_EQ(Python3(script, xml), "London\n" + (admin ? email + "\n" : std::string()) + grade +
                                        "\n" + descr + "\n")
        << xml;
    // No "isskl", another root, no record: an empty result.
    for (const std::string& empty :
         {gateway.GetHoverTip(5, "RES", "<param><tbl><fieldname>RES_DESCR</fieldname></tbl></param>"),
          gateway.GetHoverTip(5, "RES", "<other><isskl/></other>"),
          gateway.GetHoverTip(99, "RES", request)})
      EXPECT_EQ(Python3(script, empty), "") << empty;
  }
}

// The answers whose text is fixed, byte for byte.
TEST_P(TypeAheadDemoTest, FixedAnswersAreGolden) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::string empty = "<?xml version=\"1.0\" ?><result></result>";
  const std::string london =
      "<?xml version=\"1.0\" ?><result><row><col>-1</col><col>London</col></row></result>";
  struct Case {
    std::string answer;
    std::string golden;
  } cases[] = {
      {gateway.GetHoverTip(5, "RES", "<param/>"), empty},
      {TGetDbData::GetFixedIncData(nullptr, "RES", "RES_OFFICE", "", 20, nullptr), empty},
      {TGetDbData::GetFixedIncData(&gateway, "RES", "NO_SUCH", "", 20, nullptr), empty},
      // The office's one default value, matched as a prefix in any letter case.
      {TGetDbData::GetFixedIncData(&gateway, "RES", "RES_OFFICE", "lO", 20, nullptr), london},
      {TGetDbData::GetFixedIncData(&gateway, "RES", "RES_OFFICE", "ondon", 20, nullptr), empty},
      {TGetDbData::GetFixedIncData(&gateway, "RES", "RES_OFFICE", "lo", 0, nullptr), empty},
      // A fixed list answers its XML form whatever format was asked.
      {gateway.GetIncData(Query({{"RES", "RES_OFFICE", "Lon"}}), "", "", 0, 0, false, false, true,
                          "", "", "", false, "", "", {}, true, false, "json", false),
       london},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.golden);
}

// The skills tip reads the resource's current values, or its wanted ones,
// from the sets the settings name; with the levels' mode on, a level
// number is shown as the level's text.
TEST_P(TypeAheadDemoTest, SkillsTipShowsTheResourcesValues) {
  test_support::TempFolder program("typeahead_program");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  globals.FSklUpdateCol = 1;
  globals.FSklWantedCol = 2;
  const std::string rating = Sqlite3(
      "SELECT AVT_VALUE FROM AVT WHERE AVT_TBL_ID = 3 AND AVT_ATB_ID = 1 AND AVT_ATR_ID = 4 "
      "AND AVT_ACF_ID = 1");
  ASSERT_EQ(rating, "4");
  const std::string script =
      "import html, sys, xml.etree.ElementTree as E\n"
      "t = sys.stdin.read()\n"
      "r = E.fromstring(t[t.index('<result'):])\n"
      "for x in r.findall('res'):\n"
      "  print((x.find('descr').text or '') + '=' + html.unescape(x.find('val').text or ''))\n";
  struct Case {
    bool levels;
    std::string request;
    std::string rows;
  } cases[] = {
      {false,
       "<param><isskl>true</isskl><skl><attrid>4</attrid><fieldid>1</fieldid></skl>"
       "<skl><attrid>4</attrid><fieldid>1</fieldid><iswanted>true</iswanted></skl></param>",
       // The reader's text form: the nearest level and the value.
       "SQL=Expert (4)\nSQL=\n"},
      {true, "<param><isskl>true</isskl><skl><fieldid>4</fieldid></skl></param>", "SQL=Expert\n"},
      // Ids that are not whole integers count as 0, which names no
      // attribute; a skill of an attribute the catalogue does not hold is
      // left out.
      {false,
       "<param><isskl>true</isskl><skl><attrid>4x</attrid><fieldid>1</fieldid></skl>"
       "<skl><attrid>4.5</attrid><fieldid>1</fieldid></skl><skl><attrid>99999</attrid></skl>"
       "<skl><attrid> 4 </attrid><fieldid>1</fieldid></skl></param>",
       "SQL=Expert (4)\n"},
      {true, "<param><isskl>true</isskl><skl><fieldid>4y</fieldid></skl></param>", ""},
  };
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    globals.FZQXMode = c.levels;
    const std::string xml = gateway.GetHoverTip(3, "RES", c.request);
    EXPECT_EQ(Python3(script, xml), c.rows) << xml;
  }
}

// The look-up's options: only selectable records, the calling code's
// condition, the page's sort entries before the description, the table's
// selection list.
TEST_P(TypeAheadDemoTest, OptionsNarrowAndOrderTheRows) {
  struct Case {
    bool selectable;
    bool fill;
    std::string condition;
    std::vector<RSortField> sort;
    std::string oracle;
  } cases[] = {
      {true, false, "", {},
       "SELECT RES_ID || '|' || RES_DESCR FROM RES WHERE RES_ACTIVE_BIT = 1 ORDER BY RES_DESCR"},
      {false, false, "RES.RES_OFFICE = 'London'", {},
       "SELECT RES_ID || '|' || RES_DESCR FROM RES WHERE RES_OFFICE = 'London' ORDER BY RES_DESCR"},
      // Entries that name no stored field of the table are left out.
      {false, false, "", {{"RES_OFFICE", "", core::q3oAsc}, {"(SELECT 1)", "x", core::q3oAsc}},
       "SELECT RES_ID || '|' || RES_DESCR FROM RES ORDER BY RES_OFFICE, RES_DESCR"},
      {false, true, "", {},
       "SELECT RES_ID || '|' || RES_DESCR || '|' || IFNULL(RES_OFFICE, '') FROM RES ORDER BY RES_DESCR"},
  };
  AsEachUser([&](TGetDbData& gateway, bool) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.oracle);
      const std::string xml = gateway.GetIncData(
          Query({{"RES", "RES_DESCR", ""}}), "", c.condition, 0, 0, c.fill, c.selectable, false,
          "", "", "", false, "", "", c.sort, false, false, "xml", false);
      EXPECT_EQ(RowsOf(xml), Sqlite3(c.oracle) + "\n") << xml;
    }
  });
}

// A later column of a table the look-up does not read is refused: reading
// it beside the first column's table would pair every row of one with
// every row of the other.
TEST_P(TypeAheadDemoTest, ALaterColumnOfAnotherTableIsRefused) {
  AsEachUser([&](TGetDbData& gateway, bool) {
    for (const std::vector<std::vector<std::string>>& columns :
         std::vector<std::vector<std::vector<std::string>>>{
             {{"RES", "RES_DESCR", "T"}, {"GRD", "GRD_DESCR", ""}},
             {{"RES", "RES_DESCR", ""}, {"BKG", "BKG_JOB_ID", ""}},
             {{"RES", "RES_OFFICE", ""}, {"JOB", "JOB_DESCR", "W"}},
             {{"RES", "RES_DESCR", ""}, {"USR", "USR_FULLNAME", "J"}},
         }) {
      SCOPED_TRACE(Query(columns));
      EXPECT_THROW(Look(gateway, Query(columns), true, true), kov::Exception);
    }
    // Columns of the table it reads still answer their rows, once each.
    EXPECT_EQ(RowsOf(Look(gateway, Query({{"RES", "RES_DESCR", "T"}, {"RES", "RES_GRD_ID", ""}}))),
              Sqlite3("SELECT RES_ID || '|' || RES_DESCR || '|' || GRD_DESCR FROM RES JOIN GRD ON "
                      "GRD_ID = RES_GRD_ID WHERE RES_DESCR LIKE 'T%' ORDER BY RES_DESCR") +
                  "\n");
    // The description after another column of its table: the table read
    // once, and the earlier column's typed letters still narrow the rows.
    EXPECT_EQ(
        RowsOf(Look(gateway, Query({{"RES", "RES_OFFICE", "l"}, {"RES", "RES_DESCR", ""}}), true,
                    true)),
        Sqlite3("SELECT RES_OFFICE || '|' || RES_ID || '|' || RES_DESCR FROM RES WHERE RES_OFFICE "
                "LIKE 'l%' ORDER BY RES_DESCR") +
            "\ncount=" +
            Sqlite3("SELECT COUNT(DISTINCT RES_OFFICE) FROM RES WHERE RES_OFFICE LIKE 'l%'") + "\n");
  });
}

// A user who reads only some rows of the table is answered the values of
// those rows, and counted only those.
TEST_P(TypeAheadDemoTest, AUserWhoSeesSomeRowsIsAnsweredOnlyTheirValues) {
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    for (const std::string& typed : {std::string(), std::string("w"), std::string("T")}) {
      SCOPED_TRACE(typed);
      const std::string where = "WHERE UPPER(JOB_DESCR) LIKE UPPER('" + typed + "%')" +
                                (admin ? "" : " AND BKG_RES_ID = 2");
      std::string expected = Sqlite3(
          "SELECT DISTINCT JOB_ID || '|' || JOB_DESCR FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID " +
          where + " ORDER BY JOB_DESCR");
      if (!expected.empty()) expected += "\n";
      expected += "count=" + Sqlite3("SELECT COUNT(DISTINCT BKG_JOB_ID) FROM BKG JOIN JOB ON JOB_ID "
                                     "= BKG_JOB_ID " + where) + "\n";
      EXPECT_EQ(RowsOf(Look(gateway, Query({{"BKG", "BKG_JOB_ID", typed}}), false, true)), expected);
    }
  });
}

// Row rights are worked out at every read, the kept parse of a text
// notwithstanding: a booking moved onto jsmith's resource between two reads
// of one text gives jsmith its job at the second read, and moved away again
// takes it back at the third.
TEST_P(TypeAheadDemoTest, ARowRightChangedBetweenTwoIdenticalReadsCountsAtTheNext) {
  const std::string xml = Query({{"BKG", "BKG_JOB_ID", ""}});
  auto jsmithSees = [&] {
    return Sqlite3("SELECT DISTINCT JOB_ID || '|' || JOB_DESCR FROM BKG JOIN JOB ON JOB_ID = "
                   "BKG_JOB_ID WHERE BKG_RES_ID = 2 ORDER BY JOB_DESCR") + "\n";
  };
  const std::string booking = Sqlite3(
      "SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2 AND BKG_JOB_ID NOT IN "
      "(SELECT BKG_JOB_ID FROM BKG WHERE BKG_RES_ID = 2)");
  ASSERT_FALSE(booking.empty());
  const std::string owner = Sqlite3("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + booking);
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::string before = RowsOf(Look(gateway, xml));
  EXPECT_EQ(before, jsmithSees());
  Sqlite3Write("UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_ID = " + booking);
  const std::string granted = RowsOf(Look(gateway, xml));
  EXPECT_EQ(granted, jsmithSees());
  EXPECT_NE(granted, before);
  Sqlite3Write("UPDATE BKG SET BKG_RES_ID = " + owner + " WHERE BKG_ID = " + booking);
  EXPECT_EQ(RowsOf(Look(gateway, xml)), before);
}

// The server keeps the statement it rendered for a passed query with the
// session that passed it: jsmith and Administrator asking the same text in
// turn, each twice, are each answered their own rows, and after jsmith's
// row rule changes a new logon of jsmith is answered by the new rule,
// while Administrator's kept statement and the session that was open
// across the change read on as before.
TEST_P(TypeAheadDemoTest, AKeptStatementServesOnlyTheSessionAndSchemaItWasMadeFor) {
  const std::string xml = Query({{"BKG", "BKG_JOB_ID", ""}});
  auto jobsOf = [&](const std::string& where) {
    return Sqlite3("SELECT DISTINCT JOB_ID || '|' || JOB_DESCR FROM BKG JOIN JOB ON JOB_ID = "
                   "BKG_JOB_ID " + where + " ORDER BY JOB_DESCR") + "\n";
  };
  const std::string all = jobsOf("");
  const std::string own = jobsOf("WHERE BKG_RES_ID = 2");
  const std::string first = jobsOf("WHERE BKG_RES_ID = 1");
  ASSERT_NE(own, all);
  ASSERT_NE(own, first);
  TGetDbData admin;
  Connect(admin, true);
  TGetDbData jsmith;
  Connect(jsmith, false);
  auto ask = [&](TGetDbData& gateway) {
    auto current = gateway.MakeCurrent();
    return RowsOf(Look(gateway, xml));
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ask(admin), all);
    EXPECT_EQ(ask(jsmith), own);
  }
  Sqlite3Write("UPDATE TAC SET TAC_FLD_VAL = '1' WHERE TAC_ROL_ID = 3 AND TAC_TBL = 'BKG'");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TGetDbData later;
    Connect(later, false);
    EXPECT_EQ(ask(later), first);
    EXPECT_EQ(ask(later), first);
    EXPECT_EQ(ask(admin), all);
    EXPECT_EQ(ask(jsmith), own);
  }
}

// The hover tip of a row the user may not read is empty; of its own rows
// it shows the values.
TEST_P(TypeAheadDemoTest, HoverTipOfARowTheUserMayNotReadIsEmpty) {
  const std::string request =
      "<param><isskl/><tbl><fieldname>BKG_RES_ID</fieldname></tbl>"
      "<tbl><fieldname>BKG_JOB_ID</fieldname></tbl></param>";
  const std::string script = kTipValues;
  const std::string own = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2");
  const std::string other = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2");
  auto shown = [&](const std::string& id) {
    return Sqlite3("SELECT RES_DESCR || char(10) || JOB_DESCR FROM BKG JOIN RES ON RES_ID = "
                   "BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE BKG_ID = " + id) + "\n";
  };
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    EXPECT_EQ(Python3(script, gateway.GetHoverTip(std::stoi(own), "BKG", request)), shown(own));
    EXPECT_EQ(Python3(script, gateway.GetHoverTip(std::stoi(other), "BKG", request)),
              admin ? shown(other) : std::string());
  });
}

// A gateway keeps the parsed forms of its last request texts: more texts
// than it keeps, each asked twice in turn, are each answered their own rows.
TEST_P(TypeAheadDemoTest, EachOfManyRepeatedTextsIsAnsweredItsOwnRows) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const char* typed : {"", "a", "b", "c", "d", "j", "m", "o", "p", "s", "t", "w"}) {
    std::string expected =
        Sqlite3(std::string("SELECT RES_ID || '|' || RES_DESCR FROM RES WHERE RES_DESCR LIKE '") +
                typed + "%' ORDER BY RES_DESCR LIMIT 20");
    if (!expected.empty()) expected += "\n";
    texts.emplace_back(Query({{"RES", "RES_DESCR", typed}}), expected);
  }
  ASSERT_GT(texts.size(), TIncRequestCache::kMaxEntries);
  AsEachUser([&](TGetDbData& gateway, bool) {
    for (int round = 0; round < 2; ++round)
      for (const auto& [xml, expected] : texts) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(RowsOf(Look(gateway, xml)), expected);
      }
  });
}

// A kept text is still checked against the request limits in force: the
// same text asked again after the limit fell below its size is refused, and
// answered again once the limit is back.
TEST_P(TypeAheadDemoTest, AKeptTextIsRefusedWhenTheRequestLimitFallsBelowIt) {
  struct SmallRequestLimit {
    explicit SmallRequestLimit(size_t bytes) {
      core::TXmlHelperSettings settings;
      settings.MaxRequestXmlBytes = bytes;
      core::SetXmlHelperSettings(std::move(settings));
    }
    ~SmallRequestLimit() { core::SetXmlHelperSettings(core::TXmlHelperSettings()); }
  };
  const std::string xml = Query({{"RES", "RES_DESCR", "M"}});
  const std::string expected =
      Sqlite3("SELECT RES_ID || '|' || RES_DESCR FROM RES WHERE RES_DESCR LIKE 'M%' "
              "ORDER BY RES_DESCR") + "\n";
  ASSERT_NE(expected, "\n");
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(RowsOf(Look(gateway, xml)), expected);
    SmallRequestLimit limit(xml.size() - 1);
    std::string answer;
    try {
      answer = Look(gateway, xml);
    } catch (const std::exception&) {
      answer = "refused";
    }
    EXPECT_EQ(answer.find("<row>"), std::string::npos) << answer;
  }
}

// The reply as the look-up wrote it when each value was a node of the tree
// (that writer kept here as the oracle): the resources a look-up of these
// fields of RES answers, read by a query of the test's own through the
// record cache, each value in the formatter's editing form (texts and
// integers read through the value's copy), a stored link whose master's
// description is not read as that description, an empty ID as 0.
std::string NodeTreeReply(TGetDbData& gateway, const std::vector<std::string>& fields,
                          const std::string& format) {
  database::TQ3Database& db = *gateway.Database();
  std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID", "RES_ID");
  for (const std::string& field : fields) object->AddSQLField("RES", field, field);
  object->SetCondition("LENGTH(TRIM(RES.RES_DESCR)) <> 0 AND RES.RES_DESCR IS NOT NULL");
  object->AddSQLSortField("RES", "RES_DESCR");
  std::unique_ptr<sql::Tq3Query> query = db.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = TGetDbData::QueryDataset(*query);
  schema::TTableInfo* res = gateway.GetTableInfo("RES");
  std::unique_ptr<IStructuredOutputter> out = GetStructuredOutputterForFormat(format);
  RNode result = out->GetCollectionNode("result", {});
  for (; !ds.Eof(); ds.Next()) {
    RNode& row = out->AddCollectionNode(result, "row");
    for (int32_t c = 0; c < ds.FieldCount(); ++c) {
      schema::TField& value = ds.Fields(c);
      schema::TFieldInfo* info = res->GetFieldOrFunctionField(value.FieldName(), false);
      std::string text;
      if (info->IsDetailField() &&
          ds.FindField(gateway.GetMasterTblFieldName(info->MasterTable())) == nullptr) {
        const int32_t id = value.IsNull() ? 0 : value.AsInteger();
        if (id != 0) text = gateway.GetNameFromID(info->MasterTable(), id);
        if (id != 0 && text.empty()) text = value.AsString();
      } else if (value.DataType() == core::ftString || value.DataType() == core::ftInteger) {
        // The editing form of a text or an integer is its text: read here
        // through the value's copy, not where it lies in the row.
        text = value.IsNull() ? std::string() : value.AsVariant().AsString();
      } else {
        text = TGetDbData::DefaultFormatter().FormatField(value, info, true, gateway.FDateFormat);
      }
      if (c == 0 && text.empty()) text = "0";
      out->AddValueNode(row, "col", std::move(text), "String");
    }
  }
  out->AddNode(std::move(result));
  return out->GetData(true);
}

// The rows, written straight as the reply's text from where the values lie,
// are the reply the node tree wrote, byte for byte, in XML and JSON: texts
// beyond ASCII, empty, null and needing XML and JSON escapes, integers at
// their limits and null, a date and a stored link.
TEST_P(TypeAheadDemoTest, RowsAreTheRepliesTheNodeTreeWrote) {
  for (const char* change : {
           "UPDATE RES SET RES_DESCR = '\xC5\x81\xC3\xB3" "d\xC5\xBA <b>&amp;</b> \"Q\"', "
           "RES_OFFICE = '', RES_BKG_EDIT_HOURS = -2147483648, RES_ACTIVE_BIT = 2147483647 "
           "WHERE RES_ID = 1",
           "UPDATE RES SET RES_DESCR = 'back\\slash' || char(9) || 'tab' || char(1), "
           "RES_USRLOGON = NULL, RES_BKG_EDIT_HOURS = NULL, RES_UPDATED_ON = 46000.5 "
           "WHERE RES_ID = 2",
           "UPDATE RES SET RES_DESCR = '<script>window.alert(1)</script>', "
           "RES_OFFICE = '\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80', RES_ACTIVE_BIT = NULL, "
           "RES_GRD_ID = NULL WHERE RES_ID = 3",
           "UPDATE RES SET RES_OFFICE = 'a much longer office text, past any short string''s "
           "room: & < > \" '' \\ done', RES_UPDATED_ON = NULL WHERE RES_ID = 4",
       })
    Sqlite3Write(change);
  const std::vector<std::string> fields = {"RES_DESCR",      "RES_OFFICE",         "RES_USRLOGON",
                                           "RES_ACTIVE_BIT", "RES_BKG_EDIT_HOURS", "RES_UPDATED_ON",
                                           "RES_GRD_ID"};
  std::vector<std::vector<std::string>> columns;
  for (const std::string& field : fields) columns.push_back({"RES", field, ""});
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    for (const std::string format : {"xml", "json"}) {
      SCOPED_TRACE(format);
      const std::string answer = Look(gateway, Query(columns), false, false, format);
      EXPECT_EQ(answer, NodeTreeReply(gateway, fields, format));
      if (!admin) continue;
      // Every resource: not an empty reply on both sides.
      const std::string tag = format == "xml" ? "<row>" : "{\"row\":";
      size_t rows = 0;
      for (size_t at = answer.find(tag); at != std::string::npos; at = answer.find(tag, at + 1))
        ++rows;
      EXPECT_EQ(std::to_string(rows),
                Sqlite3("SELECT COUNT(*) FROM RES WHERE LENGTH(TRIM(RES_DESCR)) <> 0"));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, TypeAheadDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace typeahead_demo_test
}  // namespace kov::gateway
