// The gateway's record reads and the record editor over the stand-in server
// and a demonstration database of the test's own (in process and over TCP)
// where jsmith may read RES_OFFICE but not change it, two sessions write
// one record, and hostile table and column names reach every entry that
// takes a name. sqlite3 is the oracle of what the database holds.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace record_rights_demo_test {

using namespace gateway_demo_fixture;

std::string Column(const std::string& name, const std::string& val) {
  return "<f><name>" + name + "</name><value><val>" + val + "</val></value></f>";
}

class RecordRightsDemoTest : public GatewayDemoFixture {
 protected:
  // Staff (jsmith's role group) may read RES_OFFICE but not write it, and
  // may not read JOB_DESCR.
  RecordRightsDemoTest()
      : GatewayDemoFixture(
            "record_rights",
            {"INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL, FAC_ISMANDATORY) "
             "VALUES (4, 'RES', 'RES_OFFICE', 1, 0), (4, 'JOB', 'JOB_DESCR', 0, 0)",
             "UPDATE RES SET RES_OFFICE = 'Leeds', RES_GROUP = 'G0' WHERE RES_ID IN (2, 3)"}) {}

  static std::vector<Row> Take(std::unique_ptr<sql::Tq3Query> query) {
    sql::TQueryReturn giveBack(query);
    return ReadRows(*query);
  }
};

TEST_P(RecordRightsDemoTest, AColumnReadableButNotWritableIsReadAndNeverWritten) {
  TGetDbData smith;
  Connect(smith, false);
  auto current = smith.MakeCurrent();
  std::vector<Row> rows = Take(smith.GetTableData(2, "RES", true, {}, false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("RES_OFFICE"), "Leeds");
  EXPECT_EQ(smith.getRecordFieldValue(2, "RES", "RES_OFFICE", false), "Leeds");
  // RES_OFFICE is left as it was; RES_GROUP, which jsmith may write, is taken.
  EXPECT_EQ(smith.UpdateTableDataFromXml(
                "RES", 2, "<x>" + Column("RES_OFFICE", "Paris") + Column("res_group", "G1") + "</x>"),
            2);
  EXPECT_EQ(Sqlite3("SELECT RES_OFFICE || '|' || RES_GROUP FROM RES WHERE RES_ID = 2"),
            "Leeds|G1");
  // Resources jsmith reads (its own one it may also change) are not its to
  // delete: the refusal is an error, and the rows stay.
  for (const int32_t id : {2, 3}) {
    SCOPED_TRACE(id);
    EXPECT_ANY_THROW(smith.DeleteRecord(id, "RES"));
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID IN (2, 3)"), "2");
  // The role links of a role group: jsmith reads them but may not delete them.
  const std::string links = Sqlite3("SELECT COUNT(*) FROM RGL WHERE RGL_RGP_ID = 1");
  ASSERT_NE(links, "0");
  EXPECT_ANY_THROW(smith.DeleteDetailRecords(1, "RGL", "RGP"));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RGL WHERE RGL_RGP_ID = 1"), links);
}

TEST_P(RecordRightsDemoTest, ALinksDescriptionIsReadOnlyWhereTheUserMayReadIt) {
  const std::string own = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2");
  const std::string job = Sqlite3("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = " + own);
  const std::string descr = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = " + job);
  ASSERT_FALSE(descr.empty());
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    std::vector<Row> rows = Take(gateway.GetTableData(std::stoi(own), "BKG", true, {}, false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("BKG_JOB_ID"), job);
    const auto link = rows[0].find("JOB_DESCR_BKG_JOB_ID");
    EXPECT_EQ(link != rows[0].end() && link->second == descr, admin);
    EXPECT_EQ(gateway.getRecordFieldValue(std::stoi(own), "BKG", "BKG_JOB_ID", true) == descr, admin);
  }
}

TEST_P(RecordRightsDemoTest, ADateThatIsNoDateIsAnErrorAndTheStoredDateStays) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const std::string before = Sqlite3("SELECT BKG_UPDATED_ON FROM BKG WHERE BKG_ID = 1");
  ASSERT_FALSE(before.empty());
  for (const char* text : {"1/13/2025", "31/2/2025", "12-12-2025", "5/1/x"}) {
    SCOPED_TRACE(text);
    try {
      gateway.UpdateTableDataFromXml("BKG", 1, "<x>" + Column("BKG_UPDATED_ON", text) + "</x>");
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("An error occurred with field: \"", 0), 0u) << e.what();
    }
    EXPECT_EQ(Sqlite3("SELECT BKG_UPDATED_ON FROM BKG WHERE BKG_ID = 1"), before);
  }
  // A day/month/year text is that day.
  gateway.UpdateTableDataFromXml("BKG", 1, "<x>" + Column("BKG_UPDATED_ON", " 5/1/2025 ") + "</x>");
  EXPECT_EQ(Sqlite3("SELECT date(BKG_UPDATED_ON + 2415018.5) FROM BKG WHERE BKG_ID = 1"), "2025-01-05");
}

TEST_P(RecordRightsDemoTest, AStaleSessionsEditKeepsTheOtherSessionsChange) {
  TGetDbData first;
  TGetDbData second;
  Connect(first, true);
  Connect(second, true);
  {
    // The first session reads the record (its dialog) and writes once.
    auto current = first.MakeCurrent();
    ASSERT_EQ(Take(first.GetTableData(3, "RES", true, {}, false)).size(), 1u);
    first.UpdateTableDataFromXml("RES", 3, "<x>" + Column("RES_GROUP", "G1") + "</x>");
  }
  {
    auto current = second.MakeCurrent();
    second.UpdateTableDataFromXml("RES", 3, "<x>" + Column("RES_DESCR", "Second's name") + "</x>");
  }
  {
    // The first session's next edit of another column writes only that column.
    auto current = first.MakeCurrent();
    first.UpdateTableDataFromXml("RES", 3, "<x>" + Column("RES_GROUP", "G2") + "</x>");
    std::vector<Row> rows = Take(first.GetTableData(3, "RES", true, {}, false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("RES_DESCR"), "Second's name");
  }
  EXPECT_EQ(Sqlite3("SELECT RES_DESCR || '|' || RES_GROUP || '|' || RES_OFFICE FROM RES WHERE "
                    "RES_ID = 3"),
            "Second's name|G2|Leeds");
}

TEST_P(RecordRightsDemoTest, HostileNamesAreRefusedByEveryEntry) {
  const std::vector<std::string> names = {
      "RES_DESCR'",     "RES_DESCR; DELETE FROM RES", "RES_DESCR --", "RES_DESCR/*",
      "(RES_DESCR)",    "RES_DÉSCR",                  "RES.RES_DESCR", "DGAvail(1)",
      "DGAvail(1); DELETE FROM RES", "RES_DESCR\n"};
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::vector<std::string> none;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Refused with an error.
    const std::vector<std::function<void()>> refusing = {
        [&] { Take(gateway.GetTableDataRows("RES", true, none, "", name, false)); },
        [&] { gateway.IsIDUsed("RES", name, 1); },
        [&] { gateway.IsIDUsed(name, "RES_ID", 1); },
        [&] { Take(gateway.GetTableData(1, name, true, none, false)); },
        [&] { gateway.GetCalcFieldValue("RES", name, 0, 0, "", "RES.RES_ID = 2"); },
        [&] { gateway.GetCalcFieldValue(name, "DGAvail", 0, 0, "", "RES.RES_ID = 2"); },
        [&] { gateway.DeleteRecord(2, name); },
        [&] { gateway.DeleteDetailRecords(2, "BKG", name); },
        [&] { gateway.UpdateTableDataFromXml(name, 2, "<x/>"); },
    };
    for (size_t i = 0; i < refusing.size(); ++i)
      EXPECT_THROW(refusing[i](), Exception) << "entry " << i;
    // Answered as nothing.
    EXPECT_EQ(gateway.getRecordFieldValue(2, "RES", name, false), "");
    EXPECT_EQ(gateway.GetFieldValueFromMoveTo("RES", name, 2), "");
    EXPECT_EQ(gateway.GetNameFromID(name, 2), "");
    std::string field = "unchanged";
    EXPECT_FALSE(gateway.GetFieldNameFromDescr("RES", name, field));
    EXPECT_EQ(field, "unchanged");
    // Columns so named are not taken from the editor's XML.
    EXPECT_EQ(gateway.UpdateTableDataFromXml("RES", 2, "<x>" + Column(name, "x") + "</x>"), 2);
    const std::vector<std::string> list = {name};
    std::vector<Row> rows = Take(gateway.GetTableData(2, "RES", false, list, false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count(name), 0u);
    EXPECT_EQ(rows[0].count("RES_EMAIL"), 0u);
  }
  // A calculated field's parameter from outside is held to safe values.
  EXPECT_THROW(gateway.GetCalcFieldValue("RES", "DGAvail", 0, 0, "1) OR (1=1", "RES.RES_ID = 2"),
               Exception);
  // Names in another case are the schema's names.
  EXPECT_TRUE(gateway.IsIDUsed("bkg", "bkg_res_id", 2));
  std::vector<Row> rows = Take(gateway.GetTableDataRows("res", false, {"res_descr"},
                                                        "RES.RES_ID IN (2, 3)", "Res_Descr", true));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("RES_DESCR") + "\n" + rows[1].at("RES_DESCR"),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID IN (2, 3) ORDER BY RES_DESCR DESC"));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
  EXPECT_EQ(Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"), "Smith, John");
}

INSTANTIATE_TEST_SUITE_P(Transports, RecordRightsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace record_rights_demo_test
}  // namespace kov::gateway
