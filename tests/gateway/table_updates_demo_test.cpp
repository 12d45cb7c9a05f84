// The gateway's record editor and deletions over the stand-in server and a
// demonstration database of the test's own, in process and over TCP, as
// jsmith (who changes only his own resource and bookings and may not write
// RES_EMAIL) and as Administrator; sqlite3 is the oracle of what was written.

#include <gtest/gtest.h>

#include <string>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace table_updates_demo_test {

using namespace gateway_demo_fixture;

// One column element of the update XML.
std::string Column(const std::string& name, const std::string& value) {
  return "<f><name>" + name + "</name><value>" + value + "</value></f>";
}
std::string Val(const std::string& text) { return "<val>" + text + "</val>"; }

class TableUpdatesDemoTest : public GatewayDemoFixture {
 protected:
  TableUpdatesDemoTest() : GatewayDemoFixture("table_updates") {}
};

TEST_P(TableUpdatesDemoTest, TheEditorWritesOnlyWhatTheUserMayWrite) {
  struct Case {
    bool admin;
    int32_t id;
    std::string xml;
    bool raises;
    const char* descr;       // RES_DESCR afterwards
    const char* email;       // RES_EMAIL afterwards
    const char* editHours;   // RES_BKG_EDIT_HOURS afterwards
  } const cases[] = {
      // Administrator: ordinary columns, an unknown one ignored, an empty
      // integer becomes null.
      {true, 3,
       "<x>" + Column("RES_DESCR", Val("Patel, P.")) + Column("NO_SUCH", Val("1")) +
           Column("RES_EMAIL", Val("pp@example.com")) + Column("RES_BKG_EDIT_HOURS", Val("")) +
           "</x>",
       false, "Patel, P.", "pp@example.com", ""},
      // An integer that is no number: nothing is written.
      {true, 3, "<x>" + Column("RES_DESCR", Val("Changed")) +
                    Column("RES_BKG_EDIT_HOURS", Val("abc")) + "</x>",
       true, "Patel, P.", "pp@example.com", ""},
      // jsmith's own resource: RES_EMAIL is closed to him and not taken.
      {false, 2, "<x>" + Column("RES_DESCR", Val("Smith, J.")) +
                     Column("RES_EMAIL", Val("evil@example.com")) + "</x>",
       false, nullptr, nullptr, nullptr},
      // Another resource is not jsmith's to change.
      {false, 3, "<x>" + Column("RES_DESCR", Val("Hijacked")) + "</x>", true, "Patel, P.",
       "pp@example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TGetDbData gateway;
    Connect(gateway, c.admin);
    auto current = gateway.MakeCurrent();
    const std::string emailBefore =
        Sqlite3("SELECT IFNULL(RES_EMAIL, '') FROM RES WHERE RES_ID = " + std::to_string(c.id));
    if (c.raises) {
      EXPECT_ANY_THROW(gateway.UpdateTableDataFromXml("RES", c.id, c.xml));
    } else {
      EXPECT_EQ(gateway.UpdateTableDataFromXml("RES", c.id, c.xml), c.id);
    }
    const std::string where = " FROM RES WHERE RES_ID = " + std::to_string(c.id);
    if (c.descr != nullptr) {
      EXPECT_EQ(Sqlite3("SELECT RES_DESCR" + where), c.descr);
      EXPECT_EQ(Sqlite3("SELECT IFNULL(RES_EMAIL, '')" + where), c.email);
      EXPECT_EQ(Sqlite3("SELECT IFNULL(RES_BKG_EDIT_HOURS, '')" + where), c.editHours);
    } else {
      EXPECT_EQ(Sqlite3("SELECT RES_DESCR" + where), "Smith, J.");
      EXPECT_EQ(Sqlite3("SELECT IFNULL(RES_EMAIL, '')" + where), emailBefore);
    }
  }
}

TEST_P(TableUpdatesDemoTest, ErrorsNameTheFieldAndMissingRecords) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const std::string descr = gateway.GetFieldInfo("RES", "RES_BKG_EDIT_HOURS")->GetFieldDescription();
  try {
    gateway.UpdateTableDataFromXml("RES", 4, "<x>" + Column("RES_BKG_EDIT_HOURS", Val("abc")) + "</x>");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("An error occurred with field: \"" + descr + "\". Message:  ", 0),
              0u)
        << e.what();
  }
  try {
    gateway.UpdateTableDataFromXml("RES", 999, "<x/>");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Dataset contains no data to edit");
  }
  EXPECT_THROW(gateway.UpdateTableDataFromXml("ZZZ", 1, "<x/>"), Exception);
  // Text that is no XML is an error, not an update that changed nothing.
  EXPECT_ANY_THROW(gateway.UpdateTableDataFromXml("CLT", -1, "<x><f><name>CLT_DESCR</name><value><val>A & B</val></value></f></x>"));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM CLT"), "3");
}

// RES_DESCR is VARCHAR(100): a text the column cannot hold whole is refused
// with the field's error, never stored cut short (nor cut inside a letter).
TEST_P(TableUpdatesDemoTest, ATextLongerThanItsColumnIsRefusedNotCut) {
  ASSERT_NE(Sqlite3("SELECT sql FROM sqlite_master WHERE name = 'RES'").find("RES_DESCR VARCHAR(100)"),
            std::string::npos);
  const std::string before = Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 4");
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    const std::string descr = gateway.GetFieldInfo("RES", "RES_DESCR")->GetFieldDescription();
    const int32_t id = admin ? 4 : 2;
    const std::string where = " FROM RES WHERE RES_ID = " + std::to_string(id);
    for (const std::string& text :
         {std::string(101, 'x'), std::string(99, 'x') + "\xC3\xA9", std::string(100000, 'y')}) {
      SCOPED_TRACE(text.substr(0, 8) + "... " + std::to_string(text.size()) + " bytes");
      const std::string stored = Sqlite3("SELECT RES_DESCR" + where);
      try {
        gateway.UpdateTableDataFromXml("RES", id, "<x>" + Column("RES_DESCR", Val(text)) + "</x>");
        ADD_FAILURE() << "stored as " << Sqlite3("SELECT LENGTH(RES_DESCR)" + where) << " characters";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("An error occurred with field: \"" + descr + "\".", 0), 0u)
            << e.what();
      }
      EXPECT_EQ(Sqlite3("SELECT RES_DESCR" + where), stored);
    }
    // A text the column holds whole is stored as posted.
    const std::string full(100, admin ? 'a' : 's');
    EXPECT_EQ(gateway.UpdateTableDataFromXml("RES", id, "<x>" + Column("RES_DESCR", Val(full)) + "</x>"), id);
    EXPECT_EQ(Sqlite3("SELECT RES_DESCR" + where), full);
  });
  EXPECT_EQ(before, "Müller, Anna");
}

TEST_P(TableUpdatesDemoTest, NewRecordsAndLinks) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const int32_t id = gateway.UpdateTableDataFromXml(
      "CLT", -1, "<x>" + Column("CLT_DESCR", Val("O'Neil &amp; Sons")) + Column("CLT_CODE", Val("ONS")) + "</x>");
  EXPECT_GT(id, 3);
  EXPECT_EQ(Sqlite3("SELECT CLT_DESCR || '|' || CLT_CODE FROM CLT WHERE CLT_ID = " + std::to_string(id)),
            "O'Neil & Sons|ONS");
  // A link column: an id of -1, or none, clears it.
  gateway.UpdateTableDataFromXml("JOB", 6, "<x>" + Column("JOB_CLT_ID", "<id>" + std::to_string(id) + "</id>") + "</x>");
  EXPECT_EQ(Sqlite3("SELECT JOB_CLT_ID FROM JOB WHERE JOB_ID = 6"), std::to_string(id));
  gateway.UpdateTableDataFromXml("JOB", 6, "<x>" + Column("JOB_CLT_ID", "<id>-1</id>") + "</x>");
  EXPECT_EQ(Sqlite3("SELECT IFNULL(JOB_CLT_ID, 'null') FROM JOB WHERE JOB_ID = 6"), "null");
  // jsmith may not add clients' rows of the resource table.
  TGetDbData smith;
  Connect(smith, false);
  auto smithCurrent = smith.MakeCurrent();
  EXPECT_ANY_THROW(smith.UpdateTableDataFromXml("RES", -1, "<x>" + Column("RES_DESCR", Val("New")) + "</x>"));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

TEST_P(TableUpdatesDemoTest, DeletionsGoThroughTheUsersRowRules) {
  TGetDbData smith;
  Connect(smith, false);
  auto current = smith.MakeCurrent();
  const std::string before1 = Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 1");
  ASSERT_NE(before1, "0");
  // Resource 1's bookings are not jsmith's: a raw delete would remove them.
  smith.DeleteDetailRecords(1, "BKG", "RES");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 1"), before1);
  const std::string other = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 1");
  smith.DeleteRecord(std::stoi(other), "BKG");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + other), "1");
  const std::string own = Sqlite3("SELECT MAX(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2");
  smith.DeleteRecord(std::stoi(own), "BKG");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + own), "0");
  EXPECT_THROW(smith.DeleteDetailRecords(1, "BKG", "ZZZ"), Exception);
  EXPECT_THROW(smith.DeleteDetailRecords(1, "BKG; DELETE FROM RES", "RES"), Exception);

  TGetDbData admin;
  Connect(admin, true);
  auto adminCurrent = admin.MakeCurrent();
  admin.DeleteDetailRecords(8, "BKG", "RES");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 8"), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 1"), before1);
}

INSTANTIATE_TEST_SUITE_P(Transports, TableUpdatesDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace table_updates_demo_test
}  // namespace kov::gateway
