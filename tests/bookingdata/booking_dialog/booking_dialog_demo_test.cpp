// The booking dialog's reads through the stand-in server over the
// demonstration database, in process and over TCP, as jsmith and as
// Administrator: the "bkg" document of a booking with its values, its
// editability for past bookings, the additional fields the settings name
// (links with their description, the lock flag, dates, hidden fields left
// out), and the bar lines and list-form fields of the wall chart. sqlite3
// is the oracle of the rows, xmllint of the XML, and the document's bytes
// are checked whole for one booking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/wall_chart/wall_chart_bars.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/records/booking_data.h"
#include "wall_chart/planner_reads_fixture.h"
#include "support/sqlite_local_now.h"

namespace kov::bookingdata::testing {
namespace {

class BookingDialogTest : public PlannerReadsTest {};

// A booking without component or team request reads them as 0 (their
// columns are there, empty); texts are HTML-encoded and then written as
// XML, as every text of the portal's node trees is.
TEST_P(BookingDialogTest, TheDocumentHoldsTheBookingsValuesInOrder) {
  Sqlite3Write(
      "UPDATE BKG SET BKG_TIME = 450, BKG_NOTES = 'Cut-over <night> & day' WHERE BKG_ID = 12");
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const std::string xml = GetBookingAsXml(gw, 12);
    EXPECT_TRUE(XmlLintParses(xml)) << xml;
    const std::string expected = Sqlite3(
        "SELECT '<bkg><id>12</id><resid>' || BKG_RES_ID || '</resid><resname>' || RES_DESCR || "
        "'</resname><jobid>' || BKG_JOB_ID || '</jobid><jobname>' || JOB_DESCR || "
        "'</jobname><sdate>' || CAST(strftime('%d', BKG_START + 2415018.5) AS INTEGER) || '/' || "
        "CAST(strftime('%m', BKG_START + 2415018.5) AS INTEGER) || '/' || strftime('%Y', "
        "BKG_START + 2415018.5) || '</sdate><edate>' || CAST(strftime('%d', BKG_END + "
        "2415018.5) AS INTEGER) || '/' || CAST(strftime('%m', BKG_END + 2415018.5) AS INTEGER) "
        "|| '/' || strftime('%Y', BKG_END + 2415018.5) || '</edate><stimeh>9</stimeh><stimem>0"
        "</stimem><etimeh>17</etimeh><etimem>30</etimem><jasid>-1</jasid><jasname></jasname>"
        "<cmpid>0</cmpid><cmpname></cmpname><btyid>' || BKG_BTY_ID || '</btyid><btyname>' || "
        "BTY_DESCR || '</btyname><time>7.5</time><loading>100</loading><fixedtime>false"
        "</fixedtime><nonwork>false</nonwork><notes>Cut-over &amp;lt;night&amp;gt; &amp;amp; day</notes>"
        "<clientid>' || CLT_ID || '</clientid><clientname>' || CLT_DESCR || '</clientname>"
        "<roleid>0</roleid><isadmin>' || CASE CLT_CODE WHEN 'INT' THEN 'true' ELSE 'false' END "
        "|| '</isadmin><isghost>false</isghost><isbrq>false</isbrq><bookmtime>false</bookmtime>"
        "<editable>true</editable><additionalfields></additionalfields></bkg>' FROM BKG JOIN "
        "RES ON RES_ID = BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID JOIN BTY ON BTY_ID = "
        "BKG_BTY_ID JOIN CLT ON CLT_ID = JOB_CLT_ID WHERE BKG_ID = 12");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(xml, gateway::getxmlInitialString() + expected);
  });
}

TEST_P(BookingDialogTest, ABookingTheUserCannotSeeGivesTheDeclarationAlone) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    EXPECT_EQ(GetBookingAsXml(gw, 999999), gateway::getxmlInitialString());
    EXPECT_EQ(GetBooking(gw, 999999, true), nullptr);
    // Booking 17 is Patel's: jsmith reads only his own.
    EXPECT_EQ(GetBooking(gw, 17, false) != nullptr, admin);
  });
}

// Booking 9 ended in November; jsmith may not change past bookings,
// Administrator may. A booking that ends later is editable for both.
TEST_P(BookingDialogTest, PastBookingsAreEditableOnlyWithTheRightToEditHistory) {
  Sqlite3Write("UPDATE BKG SET BKG_END = julianday(" + test_support::SqliteLocalNowArguments() +
               ") - 2415018.5 + 0.05 WHERE BKG_ID = 13");
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    EXPECT_NE(GetBookingAsXml(gw, 9).find(admin ? "<editable>true</editable>"
                                                : "<editable>false</editable>"),
              std::string::npos);
    EXPECT_NE(GetBookingAsXml(gw, 13).find("<editable>true</editable>"), std::string::npos);
  });
}

TEST_P(BookingDialogTest, AdditionalFieldsAreWrittenWithLinksLockAndDates) {
  TSettingsScope settings(
      "[BkgAdditionalFields]\nField1=BKG_LOCKED\nField2=BKG_RES_ID\nField3=BKG_NOTES\n"
      "Field4=BKG_CLIENT_UUID\nField5=BKG_UPDATED_ON\nField6=NO_SUCH\nField7=BKG_CHANGE_DATE\n");
  Sqlite3Write(
      "UPDATE BKG SET BKG_LOCKED = 'Y', BKG_NOTES = 'n', BKG_CLIENT_UUID = 'secret', "
      "BKG_CHANGE_DATE = NULL WHERE BKG_ID = 12");
  Sqlite3Write("UPDATE BKG SET BKG_LOCKED = 'N' WHERE BKG_ID = 13");
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const std::string xml = GetBookingAsXml(gw, 12);
    EXPECT_TRUE(XmlLintParses(xml)) << xml;
    const std::string fields = xml.substr(xml.find("<additionalfields>"));
    EXPECT_EQ(fields,
              Sqlite3("SELECT '<additionalfields><field><name>BKG_LOCKED</name><id>-1</id><value>1"
                      "</value></field><field><name>BKG_RES_ID</name><id>' || BKG_RES_ID || "
                      "'</id><value>' || RES_DESCR || '</value></field><field><name>BKG_NOTES"
                      "</name><id>-1</id><value>n</value></field><field><name>BKG_UPDATED_ON"
                      "</name><id>-1</id><value>' || CAST(strftime('%d', BKG_UPDATED_ON + "
                      "2415018.5) AS INTEGER) || '/' || CAST(strftime('%m', BKG_UPDATED_ON + "
                      "2415018.5) AS INTEGER) || '/' || strftime('%Y', BKG_UPDATED_ON + "
                      "2415018.5) || '</value></field><field><name>BKG_CHANGE_DATE</name><id>-1"
                      "</id><value></value></field></additionalfields></bkg>' FROM BKG JOIN RES "
                      "ON RES_ID = BKG_RES_ID WHERE BKG_ID = 12"));
    EXPECT_EQ(xml.find("secret"), std::string::npos);
    EXPECT_NE(GetBookingAsXml(gw, 13).find("<name>BKG_LOCKED</name><id>-1</id><value>0</value>"),
              std::string::npos);
  });
}

TEST(BookingDialogNames, LinkNamesAreLongNamesHoldingAnIdOutsideQuotes) {
  struct Case {
    const char* name;
    bool link;
  } cases[] = {{"BKG_RES_ID", true}, {"bkg_res_id", true}, {"RES_ID", false},
               {"BKG_NOTES", false}, {"BKG_'_ID'X", false}, {"BKG_LOCKED", false}};
  for (const Case& c : cases) EXPECT_EQ(IsLinkFieldName(c.name), c.link) << c.name;
}

// The wall chart's bars carry the settings' bar fields of the tables the
// booking links to and the extra fields the page asks for; a hidden field
// and a field the user may not read are neither selected nor shown.
TEST_P(BookingDialogTest, BarLinesAndExtraFieldsKeepToWhatTheUserMayRead) {
  TSettingsScope settings(
      "[BkgBarResource]\nField1=JOB_CODE\nTable1=JOB\nField2=RES_EMAIL\nTable2=RES\n"
      "Field3=BKG_RES_ID\nTable3=BKG\n");
  Sqlite3Write(
      "UPDATE BKG SET BKG_CLIENT_UUID = 'secret', BKG_NOTES = 'see me' WHERE BKG_RES_ID = 2");
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    RWallChartBkgsRequest r;
    r.AIds = {2};
    r.ANameTable = "RES";
    r.ASDate = std::stod(Sqlite3("SELECT CAST(BKG_START AS INTEGER) FROM BKG WHERE BKG_ID = 12"));
    r.AEDate = r.ASDate + 1;
    r.ABkgVisibility.ShowBkg = true;
    r.AExtBkgFieldsXml = "<x><f>BKG_NOTES</f><f>BKG_CLIENT_UUID</f></x>";
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, r);
    ASSERT_EQ(bkgs.Children.size(), 3u);
    std::string bar, ext;
    for (const gateway::RNode& child : bkgs.Children[0].Children) {
      if (child.NodeName == "bb") bar = core::VarToStr(child.value);
      if (child.NodeName == "extbfs")
        for (const gateway::RNode& f : child.Children)
          ext += f.NodeName + "=" + core::VarToStr(f.value) + ";";
    }
    EXPECT_EQ(bar, Sqlite3("SELECT JOB_CODE || '<BR>' || char(13, 10) || " +
                           std::string(admin ? "RES_EMAIL || '<BR>' || char(13, 10) || " : "") +
                           "RES_DESCR || '<BR>' || char(13, 10) FROM BKG JOIN JOB ON JOB_ID = "
                           "BKG_JOB_ID JOIN RES ON RES_ID = BKG_RES_ID WHERE BKG_ID = 12") +
                       "\n");
    EXPECT_EQ(ext, "BKG_NOTES=see me;");
    // An empty list of bar fields asks for none.
    r.ABkgBarFields = "<bkg_bar></bkg_bar>";
    const gateway::RNode none = GetWallChartGroupBkgsAsXml(gw, r);
    for (const gateway::RNode& child : none.Children[0].Children)
      if (child.NodeName == "bb") {
        EXPECT_EQ(core::VarToStr(child.value), "");
      }
  });
}

}  // namespace

KOV_BOOKINGDATA_TRANSPORTS(BookingDialogTest);

}  // namespace kov::bookingdata::testing
