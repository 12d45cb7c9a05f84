// The gateway's drop-down lists over the stand-in server and a
// demonstration database of the test's own, in process and over TCP, as
// jsmith and as Administrator: one column's values (grouped: distinct,
// sorted, without blanks), records as description and id, the jobs a
// resource is booked on (the row rules hold), and the simple type-ahead of
// one column (typed text matched literally, names checked against the
// schema, unreadable columns refused). sqlite3 is the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace dropdowns_demo_test {

using namespace gateway_demo_fixture;

// The lines of sqlite3's answer (one value per line).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text's bytes in hexadecimal, for an SQL blob literal.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// sqlite3's "id|descr" lines as a description list.
TDescrList DescrLines(const std::string& text) {
  TDescrList list;
  for (const std::string& line : Lines(text)) {
    const size_t bar = line.find('|');
    list.push_back({line.substr(bar + 1), std::stoi(line.substr(0, bar))});
  }
  return list;
}

class DropDownsDemoTest : public GatewayDemoFixture {
 protected:
  DropDownsDemoTest()
      : GatewayDemoFixture("dropdowns",
                           {"UPDATE RES SET RES_INDUSTRY = 'Retail' WHERE RES_ID IN (1, 3, 8)",
                            "UPDATE RES SET RES_INDUSTRY = 'retail' WHERE RES_ID = 2",
                            "UPDATE RES SET RES_INDUSTRY = '   ' WHERE RES_ID = 4",
                            "UPDATE RES SET RES_INDUSTRY = NULL WHERE RES_ID = 5",
                            "UPDATE RES SET RES_INDUSTRY = 'O''Neil' WHERE RES_ID = 6",
                            "UPDATE RES SET RES_INDUSTRY = 'Finance' WHERE RES_ID = 7",
                            "UPDATE RES SET RES_DESCR = 'O''Brien, Pat' WHERE RES_ID = 7"}) {}

  // The values of the query form's rows, "value|id" without grouping.
  static std::vector<std::string> Values(std::unique_ptr<sql::Tq3Query> query) {
    EXPECT_NE(query, nullptr);
    if (!query) return {};
    sql::TQueryReturn giveBack(query);
    std::vector<std::string> columns;
    std::vector<std::string> values;
    for (const Row& row : ReadRows(*query, &columns)) {
      std::string value = row.at(columns[0]);
      if (columns.size() > 1) value += "|" + row.at(columns[1]);
      values.push_back(value);
    }
    return values;
  }
};

TEST_P(DropDownsDemoTest, OneColumnLists) {
  // Grouped: distinct and sorted, without blanks; "retail" is not "Retail".
  const std::vector<std::string> industries = Lines(
      Sqlite3("SELECT DISTINCT RES_INDUSTRY FROM RES WHERE TRIM(RES_INDUSTRY) <> '' ORDER BY 1"));
  ASSERT_EQ(industries, (std::vector<std::string>{"Finance", "O'Neil", "Retail", "retail"}));
  struct Case {
    std::string term;
    std::vector<std::string> grouped;
  } const cases[] = {
      {"", industries},
      {"ETA", {"Retail", "retail"}},
      {"o'n", {"O'Neil"}},
      {"x' OR '1'='1", {}},
  };
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_TRUE(gateway.GetIndustryList(true).empty());  // not connected
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    EXPECT_EQ(gateway.GetIndustryList(true), industries);
    for (const Case& c : cases)
      EXPECT_EQ(gateway.GetOneFieldWithSel("RES", "RES_INDUSTRY", c.term, true, "Industry"),
                c.grouped)
          << c.term;
    // Not grouped: every row, blanks and repeats too; the term plays no part.
    std::vector<std::string> all = gateway.GetOneFieldWithSel("RES", "RES_INDUSTRY", "ETA", false, "");
    std::vector<std::string> expected =
        Lines(Sqlite3("SELECT IFNULL(RES_INDUSTRY, '') FROM RES"));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    // Every RES_GROUP is blank.
    ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE TRIM(IFNULL(RES_GROUP, '')) <> ''"), "0");
    EXPECT_TRUE(gateway.GetGroupNameList().empty());
    EXPECT_EQ(gateway.GetOfficeList(true),
              Lines(Sqlite3("SELECT DISTINCT RES_OFFICE FROM RES ORDER BY 1")));
    EXPECT_EQ(gateway.GetJobIndustryList(true),
              Lines(Sqlite3("SELECT DISTINCT JOB_INDUSTRY FROM JOB ORDER BY 1")));
    std::vector<std::string> grades = gateway.GetGradeList();
    std::sort(grades.begin(), grades.end());
    EXPECT_EQ(grades, Lines(Sqlite3("SELECT GRD_DESCR FROM GRD ORDER BY 1")));
    // RES_EMAIL is closed to jsmith: his list is empty, as for an unknown
    // column or a name that is no column.
    EXPECT_EQ(gateway.GetOneField("RES", "RES_EMAIL", true, "").size(), admin ? 8u : 0u);
    EXPECT_TRUE(gateway.GetOneField("RES", "NO_SUCH", true, "").empty());
    EXPECT_TRUE(gateway.GetOneField("RES", "RES_DESCR FROM RES --", false, "").empty());
    EXPECT_TRUE(gateway.GetOneField("ZZZ", "RES_DESCR", false, "").empty());
    // An alias that could end the generator's quoted alias is not used.
    EXPECT_EQ(gateway.GetOneField("RES", "RES_OFFICE", true, "a\" FROM RES --"),
              gateway.GetOfficeList(true));
    TOneFieldList fields{"stale"};
    EXPECT_TRUE(gateway.GetFieldList("RES", "RES_INDUSTRY", fields));
    EXPECT_EQ(fields, industries);
    fields = {"stale"};
    EXPECT_EQ(gateway.GetFieldList("RES", "RES_EMAIL", fields), admin);
    EXPECT_FALSE(gateway.GetFieldList("RES", "NO_SUCH", fields));
    EXPECT_FALSE(gateway.GetFieldList("ZZZ", "RES_DESCR", fields));
  }
}

TEST_P(DropDownsDemoTest, AnotherSessionsChangeIsListedAtOnce) {
  TGetDbData admin;
  Connect(admin, true);
  TGetDbData smith;
  Connect(smith, false);
  {
    auto current = smith.MakeCurrent();
    EXPECT_EQ(smith.GetOfficeList(true),
              (std::vector<std::string>{"Berlin", "London", "Madrid", "Manchester", "Paris"}));
  }
  {
    auto current = admin.MakeCurrent();
    admin.UpdateTableDataFromXml(
        "RES", 3, "<x><f><name>RES_OFFICE</name><value><val>Leeds</val></value></f></x>");
  }
  auto current = smith.MakeCurrent();
  EXPECT_EQ(smith.GetOfficeList(true),
            Lines(Sqlite3("SELECT DISTINCT RES_OFFICE FROM RES ORDER BY 1")));
  EXPECT_EQ(smith.GetOfficeList(true)[1], "Leeds");
}

TEST_P(DropDownsDemoTest, DescriptionLists) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_FALSE(gateway.GetResList().has_value());  // not connected: none
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    struct Case {
      std::optional<TDescrList> list;
      const char* oracle;
    } const cases[] = {
        {gateway.GetResList(), "SELECT RES_ID, RES_DESCR FROM RES ORDER BY RES_DESCR"},
        {gateway.GetTravelPrefList(), "SELECT PFT_ID, PFT_DESCR FROM PFT ORDER BY PFT_DISTANCE"},
        {gateway.GetBTYList(), "SELECT BTY_ID, BTY_DESCR FROM BTY ORDER BY BTY_DESCR"},
        {gateway.GetComponentList(), "SELECT CMP_ID, CMP_DESCR FROM CMP ORDER BY CMP_DESCR"},
        {gateway.GetJobList("JOB_INDUSTRY = 'Finance'"),
         "SELECT JOB_ID, JOB_DESCR FROM JOB WHERE JOB_INDUSTRY = 'Finance' ORDER BY JOB_DESCR"},
        {gateway.GetDescrFieldList("GRD", "", "GRD_ID"),
         "SELECT GRD_ID, GRD_DESCR FROM GRD ORDER BY GRD_ID"},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(c.list.has_value()) << c.oracle;
      EXPECT_EQ(*c.list, DescrLines(Sqlite3(c.oracle))) << c.oracle;
    }
    EXPECT_THROW(gateway.GetDescrFieldList("ZZZ", "", ""), Exception);
    EXPECT_THROW(gateway.GetDescrFieldList("RES", "", "RES_DESCR DESC, 1"), Exception);
    // A sort by a column the user may not read would tell its order.
    if (!admin) {
      EXPECT_THROW(gateway.GetDescrFieldList("RES", "", "RES_EMAIL"), Exception);
    }
  }
}

TEST_P(DropDownsDemoTest, BookedJobsFollowTheRowRules) {
  const TDescrList own = DescrLines(
      Sqlite3("SELECT DISTINCT JOB_ID, JOB_DESCR FROM JOB JOIN BKG ON BKG_JOB_ID = JOB_ID "
              "WHERE BKG_RES_ID = 2 ORDER BY JOB_DESCR"));
  const TDescrList other = DescrLines(
      Sqlite3("SELECT DISTINCT JOB_ID, JOB_DESCR FROM JOB JOIN BKG ON BKG_JOB_ID = JOB_ID "
              "WHERE BKG_RES_ID = 3 ORDER BY JOB_DESCR"));
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(other.empty());
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_TRUE(gateway.GetMyJobsList(2).empty());
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    EXPECT_EQ(gateway.GetMyJobsList(2), own);
    // Another resource's bookings are not jsmith's to read.
    EXPECT_EQ(gateway.GetMyJobsList(3), admin ? other : TDescrList{});
  }
}

TEST_P(DropDownsDemoTest, TheSimpleTypeAhead) {
  struct Case {
    const char* table;
    const char* field;
    const char* selection;
    std::string search;
    int32_t maxRows;
    bool group;
    const char* oracle;  // sqlite3: the expected "value" or "value|id" lines
  } const cases[] = {
      {"RES", "RES_DESCR", "", "sm", 10, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES WHERE UPPER(RES_DESCR) LIKE 'SM%'"},
      // Without a column: the description and the id.
      {"RES", "", "", "o'", 10, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES WHERE RES_DESCR LIKE 'O''%' ORDER BY 1"},
      {"RES", "RES_INDUSTRY", "", "R", 10, true,
       "SELECT DISTINCT RES_INDUSTRY FROM RES WHERE UPPER(RES_INDUSTRY) LIKE 'R%' ORDER BY 1"},
      {"RES", "RES_OFFICE", "RES_ACTIVE_BIT = 1", "L", 10, true,
       "SELECT DISTINCT RES_OFFICE FROM RES WHERE RES_OFFICE LIKE 'L%' ORDER BY 1"},
      // The typed text is matched literally.
      {"RES", "RES_DESCR", "", "x' OR '1'='1", 10, false, "SELECT 1 WHERE 0"},
      // A letter beyond ASCII finds the name as typed, in either case of
      // the letters the database upper-cases.
      {"RES", "RES_DESCR", "", "Mü", 10, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES WHERE RES_DESCR LIKE 'Mü%'"},
      {"RES", "RES_DESCR", "", "mül", 10, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES WHERE RES_DESCR LIKE 'mül%'"},
      // A selection of several terms holds as a whole beside the match.
      {"RES", "RES_DESCR", "RES_OFFICE = 'London' OR RES_OFFICE = 'Paris'", "sm", 10, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES WHERE (RES_OFFICE = 'London' OR "
       "RES_OFFICE = 'Paris') AND UPPER(RES_DESCR) LIKE 'SM%'"},
      // -1: every value, neither capped nor matched.
      {"RES", "RES_DESCR", "", "zzz", -1, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES ORDER BY RES_DESCR, RES_ID"},
      {"RES", "RES_DESCR", "", "", 2, false,
       "SELECT RES_DESCR || '|' || RES_ID FROM RES ORDER BY RES_DESCR, RES_ID LIMIT 2"},
  };
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_EQ(gateway.GetFieldList("RES", "RES_DESCR", "", "", 10, false), nullptr);
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " " + c.search);
      EXPECT_EQ(Values(gateway.GetFieldList(c.table, c.field, c.selection, c.search, c.maxRows,
                                            c.group)),
                Lines(Sqlite3(c.oracle)));
    }
    // Names are the schema's; jsmith may not list RES_EMAIL.
    EXPECT_THROW(gateway.GetFieldList("RES", "RES_DESCR FROM RES --", "", "", 10, true), Exception);
    EXPECT_THROW(gateway.GetFieldList("RES; DROP TABLE RES", "", "", "", 10, true), Exception);
    if (admin) {
      EXPECT_EQ(Values(gateway.GetFieldList("RES", "RES_EMAIL", "", "", 100, true)).size(), 8u);
    } else {
      EXPECT_THROW(gateway.GetFieldList("RES", "RES_EMAIL", "", "", 100, true), Exception);
    }
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

// Texts that look like SQL, the SQL generator's macros or parameters are
// found as they are written by every entry that takes a typed text: the id
// by description, the grouped one-column list and the simple type-ahead.
TEST_P(DropDownsDemoTest, TypedTextsAreMatchedAsWritten) {
  const std::string texts[] = {"A_LOGON()B", "C_SQLSTR(x)D", "E_PRM(1, i)F", "G'H",
                               "I, s) J",    "K:paramL",     "M\\N",       "O--P",
                               "Q/*R*/",     "S\nT",        "W?X",          "Y #PARAM1 Z",
                               "d)e",        "f\"g",        "h;i",          "Ünïcødé"};
  TGetDbData admin;
  Connect(admin, true);
  TGetDbData smith;
  Connect(smith, false);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    {
      auto current = admin.MakeCurrent();
      std::string xml;
      for (const char c : text) xml += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
      admin.UpdateTableDataFromXml(
          "RES", 6, "<x><f><name>RES_DESCR</name><value><val>" + xml + "</val></value></f></x>");
    }
    // The database holds the text byte for byte.
    ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = 6 AND RES_DESCR = CAST(X'" +
                      Hex(text) + "' AS TEXT)"),
              "1");
    auto current = smith.MakeCurrent();
    EXPECT_EQ(smith.GetIDSFromName("RES", text), 6);
    EXPECT_EQ(smith.GetOneFieldWithSel("RES", "RES_DESCR", text, true, ""),
              std::vector<std::string>{text});
    EXPECT_EQ(Values(smith.GetFieldList("RES", "RES_DESCR", "", text, 10, false)),
              std::vector<std::string>{text + "|6"});
  }
}

TEST(DropDownsTextTest, ConditionsJoinedAsWritten) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } cases[] = {
      {"  ", " RES_ID = 1 ", "RES_ID = 1"},
      {"A = 1", "B = 2", "(A = 1) AND (B = 2)"},
      {" A = 1 ", "", "A = 1"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TGetDbData::AppendWhereCaluses(c.first, c.second), c.joined) << c.first;
}

INSTANTIATE_TEST_SUITE_P(Transports, DropDownsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace dropdowns_demo_test
}  // namespace kov::gateway
