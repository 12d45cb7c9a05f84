// The gateway's look-ups of single values over the stand-in server and a
// demonstration database of the test's own, in process and over TCP, as
// jsmith and as Administrator: ids by description and resource names by
// log-on name (texts as bound parameters, quotes and all), field widths,
// descriptions and names, the user's own resource columns with their
// column rights, and the describing column of a master table. sqlite3 is
// the oracle of what the database holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/gateway_constants.h"
#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {
namespace lookups_demo_test {

using namespace gateway_demo_fixture;

class LookupsDemoTest : public GatewayDemoFixture {
 protected:
  LookupsDemoTest()
      : GatewayDemoFixture(
            "lookups",
            {"UPDATE RES SET RES_DESCR = 'O''Brien, Pat' WHERE RES_ID = 7",
             // A linked multi-value column of the resources: their tags.
             "CREATE TABLE RTG (RTG_ID INTEGER PRIMARY KEY, RTG_RES_ID INTEGER, "
             "RTG_TAG_ID INTEGER, RTG_CHANGE_COUNT INTEGER DEFAULT 1)",
             "INSERT INTO TBL (TBL_CODE, TBL_DESCR) VALUES ('RTG', 'Resource Tags')",
             "INSERT INTO TLK (TLK_LINK, TLK_MASTER, TLK_MASTER_FLD, TLK_DETAIL, TLK_DETAIL_FLD, "
             "TLK_MASTER_DESCR, TLK_DETAIL_DESCR, TLK_LINK_TBL) VALUES "
             "('MV', 'RES', 'RES_ID', 'TAG', 'TAG_ID', 'Res Tags', 'Tag ID', 'RTG')",
             "INSERT INTO RTG (RTG_ID, RTG_RES_ID, RTG_TAG_ID) VALUES (1, 3, 2), (2, 3, 1), "
             "(3, 4, 1)",
             "INSERT INTO IDC (IDC_TABLE, IDC_IDCOUNT) VALUES ('RTG', 3)"}) {}
};

TEST_P(LookupsDemoTest, IdsByDescriptionAndNamesByLogOn) {
  struct IdCase {
    const char* table;
    std::string name;
    const char* oracle;  // the sqlite3 query of the id; null: -1
  } const ids[] = {
      {"RES", "Smith, John", "SELECT RES_ID FROM RES WHERE RES_DESCR = 'Smith, John'"},
      {"RES", "O'Brien, Pat", "SELECT RES_ID FROM RES WHERE RES_DESCR = 'O''Brien, Pat'"},
      {"res", "Patel, Priya", "SELECT RES_ID FROM RES WHERE RES_DESCR = 'Patel, Priya'"},
      {"USR", "John Smith", "SELECT USR_ID FROM USR WHERE USR_FULLNAME = 'John Smith'"},
      {"GRD", "Senior Consultant", "SELECT GRD_ID FROM GRD WHERE GRD_DESCR = 'Senior Consultant'"},
      {"RES", "Nobody", nullptr},
      {"RES", "x' OR '1'='1", nullptr},
      {"RES WHERE 1=1 --", "Smith, John", nullptr},
      {"ZZZ", "Smith, John", nullptr},
  };
  struct UserCase {
    std::string logon;
    const char* resource;
  } const users[] = {
      {"jsmith", "Smith, John"},
      {"Administrator", "Administrator"},
      {"Default", ""},  // a user without a resource
      {"nobody", ""},
      {"x' OR '1'='1", ""},
  };
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_EQ(gateway.GetIDSFromName("RES", "Smith, John"), -1);  // not connected
    EXPECT_EQ(gateway.GetNameFromUserName("jsmith"), "");
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    for (const IdCase& c : ids) {
      SCOPED_TRACE(std::string(c.table) + " " + c.name);
      EXPECT_EQ(gateway.GetIDSFromName(c.table, c.name),
                c.oracle != nullptr ? std::stoi(Sqlite3(c.oracle)) : -1);
    }
    for (const UserCase& c : users) {
      EXPECT_EQ(gateway.GetNameFromUserName(c.logon), c.resource) << c.logon;
    }
    EXPECT_EQ(gateway.GetNameFromUserName("jsmith"),
              Sqlite3("SELECT RES_DESCR FROM RES JOIN USR ON USR_RES_ID = RES_ID "
                      "WHERE USR_LOGON = 'jsmith'"));
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

TEST_P(LookupsDemoTest, AnotherSessionsRenameIsFoundAtOnce) {
  TGetDbData admin;
  Connect(admin, true);
  TGetDbData smith;
  Connect(smith, false);
  {
    auto current = smith.MakeCurrent();
    EXPECT_EQ(smith.GetIDSFromName("RES", "Okafor, Chidi"), 5);
  }
  {
    auto current = admin.MakeCurrent();
    admin.UpdateTableDataFromXml(
        "RES", 5, "<x><f><name>RES_DESCR</name><value><val>Okafor, C.</val></value></f></x>");
  }
  ASSERT_EQ(Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 5"), "Okafor, C.");
  auto current = smith.MakeCurrent();
  EXPECT_EQ(smith.GetIDSFromName("RES", "Okafor, C."), 5);
  EXPECT_EQ(smith.GetIDSFromName("RES", "Okafor, Chidi"), -1);
}

// The user's own resource name, asked for again after a rename by the user
// and then by another session, is the stored one each time.
TEST_P(LookupsDemoTest, TheOwnResourcesNameFollowsEachRename) {
  TGetDbData admin;
  Connect(admin, true);
  TGetDbData smith;
  Connect(smith, false);
  auto rename = [](TGetDbData& gateway, const std::string& name) {
    auto current = gateway.MakeCurrent();
    gateway.UpdateTableDataFromXml(
        "RES", 2, "<x><f><name>RES_DESCR</name><value><val>" + name + "</val></value></f></x>");
  };
  auto ownName = [&smith] {
    auto current = smith.MakeCurrent();
    return smith.GetResName(smith.GetResID()) + "|" + smith.GetResourceText(2, "RES_DESCR");
  };
  ASSERT_EQ(ownName(), "Smith, John|Smith, John");
  rename(smith, "Smith, J.");
  EXPECT_EQ(ownName(), "Smith, J.|Smith, J.");
  rename(admin, "Smith, Johnny");
  EXPECT_EQ(ownName(), Sqlite3("SELECT RES_DESCR || '|' || RES_DESCR FROM RES WHERE RES_ID = 2"));
  EXPECT_EQ(ownName(), "Smith, Johnny|Smith, Johnny");
}

TEST_P(LookupsDemoTest, FieldWidthsDescriptionsAndNames) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  // The stored sizes are the database's: RES_DESCR VARCHAR(100), RES_OFFICE VARCHAR(50).
  const std::string ddl = Sqlite3("SELECT sql FROM sqlite_master WHERE name = 'RES'");
  ASSERT_NE(ddl.find("RES_DESCR VARCHAR(100)"), std::string::npos);
  ASSERT_NE(ddl.find("RES_OFFICE VARCHAR(50)"), std::string::npos);
  struct WidthCase {
    const char* table;
    const char* field;
    int32_t stored;  // GetFieldWidth
  } const widths[] = {
      {"RES", "RES_DESCR", 100}, {"RES", "RES_OFFICE", 50}, {"RES", "IsSelectable", 0},
      {"RES", "NO_SUCH", 0},     {"ZZZ", "RES_DESCR", 0},
  };
  for (const WidthCase& c : widths) {
    EXPECT_EQ(gateway.GetFieldWidth(c.table, c.field), c.stored) << c.field;
    if (c.stored > 0) {
      EXPECT_EQ(gateway.GetFieldOrFunctionFieldWidth(c.table, c.field), c.stored);
    }
  }
  EXPECT_EQ(gateway.GetFieldOrFunctionFieldWidth("RES", "NO_SUCH"), 0);

  // RES_DESCR is called "Name" in the field attributes.
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM FLD WHERE FLD_TBL = 'RES' AND FLD_NAME = 'RES_DESCR' "
                    "AND FLD_ATTRIBUTE = 'ALI' AND FLD_VALUE = 'Name'"),
            "1");
  std::string descr = "kept";
  EXPECT_TRUE(gateway.GetFieldDescrFromName("RES", "RES_DESCR", descr));
  EXPECT_EQ(descr, "Name");
  descr = "kept";
  EXPECT_FALSE(gateway.GetFuncFieldDescrFromName("RES", "NO_SUCH", descr));
  EXPECT_FALSE(gateway.GetFieldDescrFromName("ZZZ", "RES_DESCR", descr));
  EXPECT_EQ(descr, "kept");
  std::string name = "kept";
  EXPECT_TRUE(gateway.GetFuncFieldNameFromDescr("RES", "Name", name));
  EXPECT_EQ(name, "RES_DESCR");
  name = "kept";
  EXPECT_FALSE(gateway.GetFuncFieldNameFromDescr("RES", "No such description", name));
  EXPECT_EQ(name, "kept");

  // Only a linked multi-value column counts: not a history one.
  std::string history;
  for (schema::TFieldInfo* field : gateway.GetTableInfo("RES")->getOrderedFieldList().Items())
    if (field != nullptr && field->IsHistoryField()) history = field->FieldName();
  ASSERT_FALSE(history.empty());
  EXPECT_FALSE(gateway.IsMultiValueField("RES", history));
  EXPECT_FALSE(gateway.IsMultiValueField("RES", "RES_DESCR"));
  std::string linked;
  for (schema::TFieldInfo* field : gateway.GetTableInfo("NTB")->getOrderedFieldList().Items())
    if (field != nullptr && field->MultiValueType() == schema::mv_Linked) linked = field->FieldName();
  ASSERT_FALSE(linked.empty());
  EXPECT_TRUE(gateway.IsMultiValueField("NTB", linked));
  // The node of a column that is not linked multi-value is an empty history.
  for (const std::string& field : {history, std::string("RES_DESCR"), std::string("NO_SUCH")}) {
    auto xml = GetStructuredOutputterForFormat("xml");
    xml->AddNode(gateway.GetMultiValueFieldValueAsXmlNode(1, field));
    const std::string text = xml->GetData(false);
    EXPECT_TRUE(XmlLintParses(text)) << text;
    EXPECT_EQ(Python3("import sys, xml.dom.minidom as m\n"
                      "d = m.parseString(sys.stdin.read()).documentElement\n"
                      "print(d.tagName, len(d.childNodes))\n",
                      text),
              "history 0\n")
        << text;
  }
}

TEST_P(LookupsDemoTest, TheUsersOwnResourceColumns) {
  struct Case {
    bool admin;
    int32_t resID;
    const char* field;
    bool byDescription;
    std::string value;  // GetMyField; "=sql" takes the oracle below
    const char* oracle;
  } const cases[] = {
      {false, -1, "RES_DESCR", false, "Smith, John", nullptr},
      {true, -1, "RES_DESCR", false, "Administrator", nullptr},
      {false, -1, "Name", true, "Smith, John", nullptr},
      {false, 3, "RES_OFFICE", false, "=sql", "SELECT RES_OFFICE FROM RES WHERE RES_ID = 3"},
      // RES_EMAIL is closed to jsmith.
      {false, 3, "RES_EMAIL", false, "", nullptr},
      {true, 3, "RES_EMAIL", false, "=sql", "SELECT RES_EMAIL FROM RES WHERE RES_ID = 3"},
      {false, -1, "IsSelectable", false, "Y", nullptr},
      // A link column: the linked id first.
      {true, 1, "RES_GRD_ID", false, "=sql", "SELECT RES_GRD_ID FROM RES WHERE RES_ID = 1"},
      {false, -1, "NO_SUCH", false, "", nullptr},
      {false, -1, "RES_DESCR FROM RES --", false, "", nullptr},
      {false, 999, "RES_DESCR", false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.admin ? " as Administrator" : " as jsmith"));
    TGetDbData gateway;
    EXPECT_EQ(gateway.GetMyFieldAsQuery(c.resID, c.field, c.byDescription), nullptr);
    Connect(gateway, c.admin);
    auto current = gateway.MakeCurrent();
    EXPECT_EQ(gateway.GetMyField(c.resID, c.field, c.byDescription),
              c.value == "=sql" ? Sqlite3(c.oracle) : c.value);
  }

  struct WithIdCase {
    int32_t resID;
    const char* field;
    const char* id;    // the sqlite3 query of the id; null: -1
    const char* text;  // the sqlite3 query of the text
  } const withIds[] = {
      {2, "RES_DESCR", "SELECT 2", "SELECT RES_DESCR FROM RES WHERE RES_ID = 2"},
      {3, "RES_OFFICE", nullptr, "SELECT RES_OFFICE FROM RES WHERE RES_ID = 3"},
      // Linked to USR: the user's log-on name through the alias USR1.
      {1, "RES_USR_ID", "SELECT RES_USR_ID FROM RES WHERE RES_ID = 1",
       "SELECT USR_LOGON FROM USR JOIN RES ON RES_USR_ID = USR_ID WHERE RES_ID = 1"},
      {1, "RES_GRD_ID", "SELECT RES_GRD_ID FROM RES WHERE RES_ID = 1",
       "SELECT GRD_DESCR FROM GRD JOIN RES ON RES_GRD_ID = GRD_ID WHERE RES_ID = 1"},
      {1, "NO_SUCH", nullptr, "SELECT ''"},
  };
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  for (const WithIdCase& c : withIds) {
    SCOPED_TRACE(c.field);
    int32_t id = 77;
    std::string text = "stale";
    gateway.GetMyFieldWithID(c.resID, c.field, id, text);
    EXPECT_EQ(id, c.id != nullptr ? std::stoi(Sqlite3(c.id)) : -1);
    EXPECT_EQ(text, Sqlite3(c.text));
  }
  EXPECT_EQ(Sqlite3("SELECT USR_LOGON FROM USR WHERE USR_ID = 2"), "Administrator");
}

TEST_P(LookupsDemoTest, LinkedMultiValuesOfAResource) {
  // The tags of each resource as "id name" lines, in the order the node has them.
  const std::string script =
      "import sys, xml.dom.minidom as m\n"
      "d = m.parseString(sys.stdin.read()).documentElement\n"
      "assert d.tagName == 'history'\n"
      "t = lambda h, n: h.getElementsByTagName(n)[0].firstChild.data\n"
      "for h in d.getElementsByTagName('hist'):\n"
      "    print(t(h, 'id'), t(h, 'name'))\n";
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    ASSERT_TRUE(gateway.IsMultiValueField("RES", "Res Tags"));
    for (const int32_t res : {3, 4, 5}) {
      auto xml = GetStructuredOutputterForFormat("xml");
      xml->AddNode(gateway.GetMultiValueFieldValueAsXmlNode(res, "Res Tags"));
      const std::string text = xml->GetData(false);
      ASSERT_TRUE(XmlLintParses(text)) << text;
      std::vector<std::string> lines;
      std::istringstream out(Python3(script, text));
      for (std::string line; std::getline(out, line);) lines.push_back(line);
      std::sort(lines.begin(), lines.end());
      std::istringstream expected(Sqlite3(
          "SELECT TAG_ID || ' ' || TAG_DESCR FROM RTG JOIN TAG ON TAG_ID = RTG_TAG_ID "
          "WHERE RTG_RES_ID = " + std::to_string(res) + " ORDER BY 1"));
      std::vector<std::string> oracle;
      for (std::string line; std::getline(expected, line);) oracle.push_back(line);
      EXPECT_EQ(lines, oracle) << text;
      EXPECT_EQ(oracle.empty(), res == 5);
    }
  }
}

TEST_P(LookupsDemoTest, MasterTableDescriptionColumns) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  // SBK has no description column.
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM pragma_table_info('SBK') WHERE name = 'SBK_DESCR'"), "0");
  const std::pair<const char*, const char*> cases[] = {
      {"USR", "USR_FULLNAME"}, {"GRD", "GRD_DESCR"}, {"RES", "RES_DESCR"}, {"SBK", "SBK_ID"},
      {"res", "RES_DESCR"}};
  for (const auto& [table, column] : cases)
    EXPECT_EQ(gateway.GetMasterTblFieldName(table), column) << table;
  // The answer becomes a column name in SQL: a text that names no table gives none.
  for (const char* hostile : {"RES;", "NOPE", "RES WHERE 1=1 --", ""})
    EXPECT_THROW(gateway.GetMasterTblFieldName(hostile), std::exception) << hostile;
}

// A skill's file value: the bytes as stored for a resource the user may
// see, empty for a value set that holds none or a null value, and refused
// for another's resource when the user's rights reach only his own.
class BlobAttributeDemoTest : public GatewayDemoFixture {
 protected:
  BlobAttributeDemoTest()
      : GatewayDemoFixture("blob_attribute",
                           {"INSERT INTO AVB (AVB_ID, AVB_TBL_ID, AVB_ATB_ID, AVB_ATR_ID, "
                            "AVB_ACF_ID, AVB_FILENAME, AVB_VALUE) VALUES "
                            "(3, 3, 1, 10, 3, 'Empty.txt', NULL)"}) {}
};

TEST_P(BlobAttributeDemoTest, TheFileValueAsStoredWhereTheUserMaySeeIt) {
  const std::string smiths = Sqlite3("SELECT CAST(AVB_VALUE AS TEXT) FROM AVB WHERE AVB_ID = 1");
  ASSERT_NE(smiths.find("Level 2 <passed> & filed"), std::string::npos);
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    EXPECT_EQ(gateway.GetBlobAttributeAsString(2, 1, 10, 3), smiths);
    if (admin) {
      EXPECT_EQ(gateway.GetBlobAttributeAsString(1, 1, 11, 3), std::string("PK\x03\x04", 4));
      EXPECT_EQ(gateway.GetBlobAttributeAsString(3, 1, 10, 3), "");  // a null value
      EXPECT_EQ(gateway.GetBlobAttributeAsString(4, 1, 10, 3), "");  // no value
      return;
    }
    try {
      gateway.GetBlobAttributeAsString(1, 1, 11, 3);
      ADD_FAILURE() << "jsmith read another resource's file";
    } catch (const kov::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("No right to the skills of resource 1"),
                std::string::npos)
          << e.what();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, BlobAttributeDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

INSTANTIATE_TEST_SUITE_P(Transports, LookupsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace lookups_demo_test
}  // namespace kov::gateway
