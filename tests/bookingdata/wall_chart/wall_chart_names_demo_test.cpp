// The wall chart's name rows through the stand-in server over the
// demonstration database, in process and over TCP, as jsmith and as
// Administrator: the names of a page of ids in the caller's order (or by
// name), their extra columns (calculated, linked, unknown ones as N/A, a
// name that is no column name left out), the grouped names with their group
// values, and the master tables the planner may edit. sqlite3 is the
// oracle of the rows, xmllint of the XML.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bookingdata/wall_chart/wall_chart_names.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "planner_reads_fixture.h"
#include "sql/query.h"

namespace kov::bookingdata::testing {
namespace {

// Each "name" as "id|val|extra1|..." in document order.
std::vector<std::string> NameRows(const gateway::RNode& names) {
  std::vector<std::string> rows;
  for (const gateway::RNode& name : names.Children) {
    std::string row;
    for (const gateway::RNode& child : name.Children) {
      if (!row.empty()) row += "|";
      if (child.NodeName == "gfields") {
        std::string g;
        for (const gateway::RNode& gfield : child.Children)
          g.append("[")
              .append(core::VarToStr(gfield.Children[0].value))
              .append(":")
              .append(core::VarToStr(gfield.Children[1].value))
              .append("]");
        row += g;
      } else {
        row += child.NodeName + "=" + core::VarToStr(child.value);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string NamesXml(const gateway::RNode& node) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  xml->AddNode(node);
  return xml->GetData(true);
}

class WallChartNamesTest : public PlannerReadsTest {};

TEST_P(WallChartNamesTest, NamesComeInTheCallersOrderOrByName) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const std::vector<std::string> byIds =
        OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR FROM RES WHERE RES_ID IN (7, "
                   "3, 5) ORDER BY CASE RES_ID WHEN 7 THEN 0 WHEN 3 THEN 1 ELSE 2 END");
    const gateway::RNode names = GetWallChartNamesAsXmlNode(gw, {7, 3, 5}, "RES", "", "", false);
    EXPECT_EQ(NameRows(names), byIds);
    EXPECT_TRUE(XmlLintParses(NamesXml(names)));
    EXPECT_EQ(NameRows(GetWallChartNamesAsXmlNode(gw, {7, 3, 5}, "RES", "", "", true)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR FROM RES WHERE RES_ID "
                         "IN (7, 3, 5) ORDER BY RES_DESCR"));
    EXPECT_EQ(NameRows(GetWallChartNamesAsXmlNode(gw, {7, 3, 5}, "RES", "RES.RES_OFFICE = 'London'",
                                                  "", false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR FROM RES WHERE RES_ID "
                         "IN (7, 5) ORDER BY CASE RES_ID WHEN 7 THEN 0 ELSE 1 END"));
    EXPECT_TRUE(GetWallChartNamesAsXmlNode(gw, {}, "RES", "", "", false).Children.empty());
  });
}

// Every name carries each extra column; a field the table lacks reads N/A
// and a name that could not stand as a column alias is left out.
TEST_P(WallChartNamesTest, ExtraColumnsAreCalculatedLinkedPlainOrNA) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const std::string fields =
        "<flds><f>RES_OFFICE</f><f>CurrGrade</f><f>RES_GRD_ID</f><f>NO_SUCH</f>"
        "<f>x' AS y FROM USR --</f></flds>";
    EXPECT_EQ(NameRows(GetWallChartNamesAsXmlNode(gw, {8, 2}, "RES", "", fields, false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR || '|RES_OFFICE=' || "
                         "RES_OFFICE || '|CurrGrade=' || GRD_DESCR || '|GRD_DESCR=' || GRD_DESCR "
                         "|| '|NO_SUCH=N/A' FROM RES JOIN GRD ON GRD_ID = RES_GRD_ID WHERE RES_ID "
                         "IN (8, 2) ORDER BY RES_ID DESC"));
    // A list that does not parse gives the names alone.
    EXPECT_EQ(NameRows(GetWallChartNamesAsXmlNode(gw, {2}, "RES", "", "<flds><f>RES_OFFICE", false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR FROM RES WHERE RES_ID = 2"));
  });
}

// A field the user may not read (jsmith has no read right on RES_EMAIL)
// reads N/A wherever the names show it: as an extra column, as a group
// column and as the description a group entry stands for; Administrator
// reads the addresses.
TEST_P(WallChartNamesTest, FieldsTheUserMayNotReadAreNA) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    const std::string email = admin ? "RES_EMAIL" : "'N/A'";
    EXPECT_EQ(NameRows(GetWallChartNamesAsXmlNode(gw, {2, 1}, "RES", "",
                                                  "<flds><f>RES_EMAIL</f></flds>", false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR || '|RES_EMAIL=' || " +
                         email + " FROM RES WHERE RES_ID IN (2, 1) ORDER BY RES_ID DESC"));
    core::TStringList extra;
    extra.Add("RES_EMAIL");
    EXPECT_EQ(NameRows(GetWallChartGroupNamesAsXml(gw, {1, 2}, 46357, 46388, "RES", "", &extra,
                                                   {}, true)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR || '|RES_EMAIL=' || " +
                         email + " FROM RES WHERE RES_ID IN (1, 2) ORDER BY RES_DESCR"));
    // RES_EMAIL groups the names and, as the last leading entry of RES,
    // describes them.
    const gateway::TFieldTableArray groups = {{"RES_OFFICE", "RES"}, {"RES_EMAIL", "RES"}};
    EXPECT_EQ(NameRows(GetWallChartGroupNamesAsXml(gw, {1, 2}, 46357, 46388, "RES", "", nullptr,
                                                   groups, false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || " + email +
                         " || '|[-1:' || RES_OFFICE || '][-1:' || " + email +
                         " || ']' FROM RES WHERE RES_ID IN (1, 2) ORDER BY RES_ID"));
  });
}

// A database takes a bounded number of arguments to one function: a page
// of more ids than one order expression holds keeps the caller's order.
TEST_P(WallChartNamesTest, ALargePageKeepsTheCallersOrder) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    std::vector<int32_t> ids;
    for (int32_t id = 9000; id < 9122; ++id) ids.push_back(id);
    for (int32_t id = 8; id >= 1; --id) ids.push_back(id);
    std::vector<std::string> order;
    for (const gateway::RNode& name : GetWallChartNamesAsXmlNode(gw, ids, "RES", "", "", false).Children)
      order.push_back(core::VarToStr(name.Children[0].value));
    EXPECT_EQ(order, OracleRows("SELECT RES_ID FROM RES WHERE RES_ID <= 8 ORDER BY RES_ID DESC"));
  });
}

// A page of 300 names in a scrambled order, some ids listed twice: the
// names come in the order of each id's first place, whichever branch of
// the order expression's search an id falls in.
TEST_P(WallChartNamesTest, AScrambledPageOfManyNamesKeepsTheCallersOrder) {
  Sqlite3Write(
      "WITH RECURSIVE n(i) AS (SELECT 3000 UNION ALL SELECT i + 1 FROM n WHERE i < 3299) "
      "INSERT INTO RES (RES_ID, RES_DESCR, RES_ACTIVE_BIT) SELECT i, 'Page resource ' || i, 1 "
      "FROM n");
  std::vector<int32_t> ids;
  for (int32_t k = 0; k < 300; ++k) ids.push_back(3000 + (k * 7919) % 300);
  for (int32_t k = 0; k < 40; ++k) ids.push_back(3000 + (k * 13) % 300);
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    std::vector<std::string> order;
    for (const gateway::RNode& name : GetWallChartNamesAsXmlNode(gw, ids, "RES", "", "", false).Children)
      order.push_back(core::VarToStr(name.Children[0].value));
    ASSERT_EQ(order.size(), 300u);
    for (size_t k = 0; k < order.size(); ++k) ASSERT_EQ(order[k], std::to_string(ids[k])) << k;
  });
}

TEST_P(WallChartNamesTest, OnlyTablesTheSchemaKnowsAreEditableMasters) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    core::TStringList tables;
    for (const char* code : {"RES", "NOSUCH", "JOB"}) tables.Add(code);
    std::vector<std::string> rows;
    for (const gateway::RNode& tbl : GetTblNamesAsXmlNode(gw, tables).Children)
      rows.push_back(core::VarToStr(tbl.Children[0].value) + "|" +
                     core::VarToStr(tbl.Children[1].value));
    EXPECT_EQ(rows, OracleRows("SELECT TBL_CODE || '|' || TBL_DESCR FROM TBL WHERE TBL_CODE IN "
                               "('RES', 'JOB') ORDER BY TBL_CODE DESC"));
  });
}

// Group fields RES_OFFICE and RES_GRD_ID of the names table and one of
// JOB: the grade (the last leading entry of RES) describes each name, the
// office is a sorted group column, the job's field is not read, and its
// group value repeats the one before it.
TEST_P(WallChartNamesTest, GroupedNamesCarryTheirGroupValues) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const gateway::TFieldTableArray groups = {
        {"RES_OFFICE", "RES"}, {"RES_GRD_ID", "RES"}, {"JOB_DESCR", "JOB"}};
    const gateway::RNode names =
        GetWallChartGroupNamesAsXml(gw, {1, 2, 3, 4, 5}, 46357, 46388, "RES", "", nullptr, groups,
                                    true);
    EXPECT_EQ(NameRows(names),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || GRD_DESCR || '|[-1:' || RES_OFFICE "
                         "|| '][' || GRD_ID || ':' || GRD_DESCR || '][' || GRD_ID || ':' || "
                         "GRD_DESCR || ']' FROM RES JOIN GRD ON GRD_ID = RES_GRD_ID WHERE RES_ID "
                         "<= 5 ORDER BY RES_OFFICE, RES_DESCR"));
    EXPECT_TRUE(XmlLintParses(NamesXml(names)));
    // Without group fields the further columns follow the name, each as
    // the number formats write it (the order column is a float).
    core::TStringList extra;
    extra.Add("RES_OFFICE");
    EXPECT_EQ(NameRows(GetWallChartGroupNamesAsXml(gw, {4, 2}, 46357, 46388, "RES", "", &extra, {},
                                                   false)),
              OracleRows("SELECT 'id=' || RES_ID || '|val=' || RES_DESCR || '|SortField=' || "
                         "printf('%.2f', CASE RES_ID WHEN 4 THEN 0 ELSE 1 END) || '|RES_OFFICE=' || RES_OFFICE "
                         "FROM RES WHERE RES_ID IN (4, 2) ORDER BY RES_ID DESC"));
  });
}

TEST_P(WallChartNamesTest, TheGroupQueryIsOpenInTheCallersOrder) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    std::unique_ptr<sql::Tq3Query> query =
        GetWallChartGroupNamesQuery(gw, {6, 1, 8}, 46357, 46388, "RES", "", nullptr, {}, false);
    sql::TQueryReturn giveBack(query);
    std::vector<std::string> ids;
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("RES_ID").AsString());
    EXPECT_EQ(ids, (std::vector<std::string>{"6", "1", "8"}));
    EXPECT_THROW(GetWallChartGroupNamesQuery(gw, {1}, 46357, 46388, "RES R, USR", "", nullptr, {},
                                             false),
                 Exception);
  });
}

}  // namespace

KOV_BOOKINGDATA_TRANSPORTS(WallChartNamesTest);

}  // namespace kov::bookingdata::testing
