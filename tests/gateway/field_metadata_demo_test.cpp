// The gateway's SQL assembly and field metadata over the stand-in server and
// a demonstration database of the test's own, in process and over TCP, as
// jsmith (row and column rules) and as Administrator; sqlite3 is the oracle
// of what the rows hold, xmllint of the XML.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appclient/driver/dist_query.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "gateway/field_metadata.h"
#include "gateway_demo_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace field_metadata_demo_test {

using namespace gateway_demo_fixture;

// The text between <tag> and </tag> of the first such element; "?" when none.
std::string ElementText(const std::string& xml, const std::string& tag, size_t from = 0) {
  // Matches the bare tag only: an element with attributes or in the self-closing form counts as
  // missing. An empty element gives "", so a test expecting "" still fails with "?" when the
  // element is absent.
  const size_t open = xml.find("<" + tag + ">", from);
  if (open == std::string::npos) return "?";
  // Skips the tag and its two angle brackets: for "name" the text starts 6 characters after the
  // "<".
  const size_t start = open + tag.size() + 2;
  return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// The name passed to the fixture labels the temporary folder and is also the key of the shared
// servers: a suite with another name clears them and starts its own.
class FieldMetadataDemoTest : public GatewayDemoFixture {
 protected:
  FieldMetadataDemoTest() : GatewayDemoFixture("field_metadata") {}
};

// Builds one SQL object from three link columns of BKG, checks its structure by counts, then runs
// it and compares the rows with sqlite3. Both users get the same structure; the difference must
// show in the rows alone.
TEST_P(FieldMetadataDemoTest, LinkColumnsBringTheirDescriptionOnceAndRowRulesHold) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    // Declared after the gateway so that it is destroyed first, while the session it made current
    // still exists.
    auto current = gateway.MakeCurrent();
    database::TQ3Database& db = *gateway.Database();
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    AddFieldIfNotAdded(*object, "BKG", "BKG_ID");
    schema::TFieldInfo* res = gateway.GetFieldInfo("BKG", "BKG_RES_ID");
    schema::TFieldInfo* linked = gateway.GetFieldInfo("BKG", "BKG_BKG_ID");
    schema::TFieldInfo* changer = gateway.GetFieldInfo("BKG", "BKG_CHANGE_USR_ID");
    ASSERT_TRUE(res && linked && changer);
    // The second pass must add nothing; the counts below would otherwise come out higher.
    for (int i = 0; i < 2; ++i) AddFieldToSql(*object, res, "BKG", db, true, false, "");
    AddFieldToSql(*object, linked, "BKG", db, true, false, "");
    AddFieldToSql(*object, changer, "BKG", db, true, false, "");
    // The master table and its description once; the id once.
    EXPECT_EQ(object->TableCount(), 4);
    // One join for each link column, to RES, to BKG itself and to USR; with BKG as the base table
    // that makes the four tables.
    EXPECT_EQ(object->JoinCount(), 3);
    EXPECT_TRUE(IsTableAliasAdded(*object, "RES_BKG_RES_ID"));
    EXPECT_TRUE(IsTableAdded(*object, "RES"));
    // The alias joins the table name to the link column. IsTableAdded answers for real table
    // names, so the same text that is found as an alias is not found as a table.
    EXPECT_FALSE(IsTableAdded(*object, "RES_BKG_RES_ID"));
    // BKG_ID, then a description and an id for each of the three link columns: 7 fields.
    EXPECT_EQ(object->FieldCount(), 1 + 2 + 2 + 2);
    const std::vector<Row> rows = RunObject(gateway, *object);
    // The oracle: the same join, narrowed to jsmith's own bookings for him.
    const std::string expected = Sqlite3(
        "SELECT COUNT(*) FROM BKG" + std::string(admin ? "" : " WHERE BKG_RES_ID = 2"));
    // Equal counts show that the joins neither drop bookings whose links are empty nor repeat a
    // booking.
    EXPECT_EQ(std::to_string(rows.size()), expected);
    for (const Row& row : rows) {
      const std::string id = row.at("BKG_ID");
      EXPECT_EQ(row.at("RES_DESCR_BKG_RES_ID"),
                Sqlite3("SELECT RES_DESCR FROM BKG JOIN RES ON RES_ID = BKG_RES_ID WHERE BKG_ID = " + id));
      EXPECT_EQ(row.at("BKG_RES_ID"), Sqlite3("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + id));
      // BKG has no description column: the id comes under both names.
      EXPECT_EQ(row.at("BKG_DESCR_BKG_BKG_ID"), row.at("BKG_BKG_ID"));
      // A booking without a changer must stay in the result with an empty name. LEFT JOIN and
      // IFNULL make the oracle give "" there, which is also how ReadRows shows a null.
      EXPECT_EQ(row.at("USR_FULLNAME_BKG_CHANGE_USR_ID"),
                Sqlite3("SELECT IFNULL(USR_FULLNAME, '') FROM BKG LEFT JOIN USR ON USR_ID = "
                        "BKG_CHANGE_USR_ID WHERE BKG_ID = " + id));
    }
    // The count alone could match with the wrong rows, so the owner of each row is checked as
    // well.
    if (!admin) {
      for (const Row& row : rows) EXPECT_EQ(row.at("BKG_RES_ID"), "2");
    }
  }
}

TEST_P(FieldMetadataDemoTest, AliasesAndReplacedIdsFollowTheLinkKind) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  struct Case {
    const char* table;
    const char* field;
    bool replace;
    const char* tableAlias;
    const char* fieldAlias;
  } const cases[] = {
      {"BKG", "BKG_RES_ID", false, "RES_BKG_RES_ID", "RES_DESCR_BKG_RES_ID"},
      {"BKG", "BKG_RES_ID", true, "RES_BKG_RES_ID", "BKG_RES_ID"},
      {"BKG", "BKG_CHANGE_USR_ID", false, "USR_BKG_CHANGE_USR_ID",
       "USR_FULLNAME_BKG_CHANGE_USR_ID"},
      {"BKG", "BKG_NOTES", false, nullptr, "BKG_NOTES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    schema::TFieldInfo* field = gateway.GetFieldInfo(c.table, c.field);
    ASSERT_NE(field, nullptr);
    // BKG_NOTES links to no table, so it has no table alias to compare and its field alias is
    // simply its own name.
    if (c.tableAlias != nullptr) {
      EXPECT_EQ(GetLinkedTableAlias(*field), c.tableAlias);
    }
    EXPECT_EQ(GetLinkedFieldAlias(*field, c.replace), c.fieldAlias);
    // The gateway's name is always the one without replacement. For the second case it is
    // RES_DESCR_BKG_RES_ID, although the alias checked just above is BKG_RES_ID.
    EXPECT_EQ(gateway.GetLinkedFieldDSName(c.table, c.field),
              GetLinkedFieldAlias(*field, false));
  }
  // A field that is not found comes back under the name it was asked for.
  EXPECT_EQ(gateway.GetLinkedFieldDSName("BKG", "NO_SUCH"), "NO_SUCH");
  EXPECT_EQ(GetDescrPostFix("USR"), "_FULLNAME");
  // The table name is matched with its case: "usr" is not recognised as USR and falls back to the
  // general postfix.
  EXPECT_EQ(GetDescrPostFix("usr"), "_DESCR");

  // With the id replaced by the description, the id comes back under the
  // postfix; the description under the column's own name.
  database::TQ3Database& db = *gateway.Database();
  std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  AddFieldIfNotAdded(*object, "BKG", "BKG_ID");
  // The second true asks for the replacement. The id's column name is then the field name plus the
  // postfix, BKG_JOB_ID + _ID2 = BKG_JOB_ID_ID2.
  AddFieldToSql(*object, gateway.GetFieldInfo("BKG", "BKG_JOB_ID"), "BKG", db, true, true, "_ID2");
  object->SetCondition("BKG.BKG_ID = 1");
  const std::vector<Row> rows = RunObject(gateway, *object);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("BKG_JOB_ID"),
            Sqlite3("SELECT JOB_DESCR FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE BKG_ID = 1"));
  EXPECT_EQ(rows[0].at("BKG_JOB_ID_ID2"), Sqlite3("SELECT BKG_JOB_ID FROM BKG WHERE BKG_ID = 1"));
}

TEST_P(FieldMetadataDemoTest, YesNoColumnsAlwaysExist) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  database::TQ3Database& db = *gateway.Database();
  std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
  object->AddSQLTable("JOB", "JOB");
  AddFieldIfNotAdded(*object, "JOB", "JOB_ID");
  AddNYFieldToSQL(db, *object, "JOB", "IsAdminJob", "IsAdminJob");
  // The last argument names the result column and the one before it the flag. An unknown flag must
  // still yield the column, filled with "N", so that readers of the row find it.
  AddNYFieldToSQL(db, *object, "JOB", "NoSuchFlag", "IsLockedTmplJob");
  const std::vector<Row> rows = RunObject(gateway, *object);
  // Whatever the flags need joined, each job must still appear once.
  ASSERT_EQ(std::to_string(rows.size()), Sqlite3("SELECT COUNT(*) FROM JOB"));
  for (const Row& row : rows) {
    EXPECT_EQ(row.at("IsLockedTmplJob"), "N");
    // A job is "Y" when its client's code is INT. Jobs without a client are kept by the LEFT JOIN
    // and fall to the ELSE branch, "N".
    EXPECT_EQ(row.at("IsAdminJob"),
              Sqlite3("SELECT CASE WHEN CLT_CODE = 'INT' THEN 'Y' ELSE 'N' END FROM JOB LEFT "
                      "JOIN CLT ON CLT_ID = JOB_CLT_ID WHERE JOB_ID = " + row.at("JOB_ID")));
  }
}

TEST_P(FieldMetadataDemoTest, FieldXmlCarriesTheUsersRights) {
  struct Case {
    bool admin;
    const char* table;
    const char* field;
    const char* security;
    const char* type;
    const char* calc;
    const char* isdetail;
    const char* master;
  } const cases[] = {
      {true, "RES", "RES_DESCR", "read,insert,update,delete", "ftString", "0", "0", ""},
      // Row rules limit which resources jsmith changes; the column is open.
      {false, "RES", "RES_DESCR", "read,insert,update,delete", "ftString", "0", "0", ""},
      {false, "RES", "RES_EMAIL", "", "ftString", "0", "0", ""},
      {true, "RES", "RES_ACTIVE_BIT", "read,insert,update,delete", "ftBoolean", "0", "0", ""},
      {true, "BKG", "BKG_RES_ID", "read,insert,update,delete", "ftNumber", "0", "1", "RES"},
      {true, "BKG", "BKG_START", "read,insert,update,delete", "ftDate", "0", "0", ""},
      {true, "RES", "IsSelectable", "read", "ftString", "1", "0", ""},
  };
  // The user changes from case to case, so each case connects a gateway of its own; the rights in
  // the XML belong to the session that asks.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.admin ? "Administrator " : "jsmith ") + c.field);
    TGetDbData gateway;
    Connect(gateway, c.admin);
    auto current = gateway.MakeCurrent();
    const std::string xml = gateway.GetFieldInfoAsXml(c.table, c.field);
    EXPECT_TRUE(XmlLintParses(xml)) << xml;
    EXPECT_EQ(ElementText(xml, "name"), c.field);
    // For jsmith's RES_EMAIL the element must be present and empty: no rights at all, yet the
    // field is still described.
    EXPECT_EQ(ElementText(xml, "fieldSecurity"), c.security);
    EXPECT_EQ(ElementText(xml, "type"), c.type);
    EXPECT_EQ(ElementText(xml, "calc"), c.calc);
    EXPECT_EQ(ElementText(xml, "isdetail"), c.isdetail);
    EXPECT_EQ(ElementText(xml, "masterTable"), c.master);
    // Holds for a calculated field that is no boolean (IsSelectable) and for a boolean that is not
    // calculated (RES_ACTIVE_BIT): neither property is enough by itself.
    EXPECT_EQ(ElementText(xml, "calcAndBool"), "0");
  }
}

TEST_P(FieldMetadataDemoTest, TableFieldListsHideWhatTheUserMayNotRead) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    const std::string xml = gateway.GetFieldInfosAsXml("RES", "", false, false, false);
    ASSERT_TRUE(XmlLintParses(xml)) << xml;
    // The oracle of the order and the filter: python's XML parser.
    const std::string script =
        "import sys,xml.etree.ElementTree as E\n"
        "r=E.parse(sys.stdin).getroot()\n"
        "d=[f.findtext('descr') for f in r]\n"
        "n=[f.findtext('name') for f in r]\n"
        "print(int(d==sorted(d,key=str.upper)), int('RES_EMAIL' in n), int('RES_DESCR' in n),"
        " int(all(f.findtext('calc')=='0' and f.findtext('htbl')=='' for f in r)))\n";
    // Four figures come back: sorted by description, RES_EMAIL listed, RES_DESCR listed, no
    // calculated or history column. The third also guards the others, since an empty list would
    // count as sorted and filtered. Python's error output is captured too, so a script that fails
    // shows up in the comparison.
    const std::string out = Python3(script, xml);
    // Sorted, RES_DESCR there, RES_EMAIL only for Administrator, and no
    // calculated (no flag given matches none) nor history columns.
    EXPECT_EQ(out, std::string(admin ? "1 1 1 1\n" : "1 0 1 1\n"));
  }
}

TEST_P(FieldMetadataDemoTest, GroupInfoSkipsRowsThatNameNoColumn) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // The request names tables and fields by their descriptions, not their column names, so the test
  // takes these from the gateway rather than writing them out.
  const std::string resDescr = gateway.GetTableInfo("RES")->TableDescription();
  const std::string fieldDescr =
      gateway.GetFieldInfo("RES", "RES_DESCR")->GetFieldDescription();
  auto row = [](const std::string& t, const std::string& f) {
    return "<row><a><table>" + t + "</table></a><b><field>" + f + "</field></b></row>";
  };
  // One row that resolves, one whose field is unknown and one whose table is unknown; just the
  // first may produce a node.
  const std::string in = "<xml>" + row(resDescr, fieldDescr) + row(resDescr, "No such field") +
                         row("No such table", fieldDescr) + "</xml>";
  auto xml = GetStructuredOutputterForFormat("xml");
  xml->AddNode(gateway.GetGroupInfoAsXmlNode(in));
  const std::string out = xml->GetData(false);
  // One field node: the unknown field no longer repeats the row before.
  EXPECT_EQ(out.find("<field>", out.find("</field>")), std::string::npos) << out;
  // Needed beside the check above, which would also pass on output with no field node at all; here
  // that gives "?".
  EXPECT_EQ(ElementText(out, "name"), "RES_DESCR");
  // A request whose root is not <xml> yields a node without a name, even though the row inside it
  // is valid.
  EXPECT_EQ(gateway.GetGroupInfoAsXmlNode("<other>" + row(resDescr, fieldDescr) + "</other>")
                .NodeName,
            "");
}

TEST_P(FieldMetadataDemoTest, GoldenTexts) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  const std::string decl = getxmlInitialString();
  // An unknown field and an unknown table give the same text, and a list for an unknown table is
  // an empty element even with all three flags set.
  const std::pair<std::string, std::string> cases[] = {
      {gateway.GetFieldInfoAsXml("RES", "NO_SUCH_FIELD"), decl + "<nofield></nofield>"},
      {gateway.GetFieldInfoAsXml("ZZZ", "RES_DESCR"), decl + "<nofield></nofield>"},
      {gateway.GetFieldInfosAsXml("ZZZ", "", true, true, true), decl + "<fields></fields>"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST_P(FieldMetadataDemoTest, ClosingWhileCurrentLeavesTheThreadNoFreedSession) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  ASSERT_EQ(database::CurrentSession(), gateway.Database());
  // Closes the session while the scope above still holds it as current, the reverse of the usual
  // order.
  gateway.CloseConnection();
  // The caller's scope still lives; the thread must not name the freed session.
  EXPECT_EQ(database::CurrentSession(), nullptr);
  // -1 stands for no resource: the user's id has to go together with the session.
  EXPECT_EQ(database::CurrentResID(), -1);
  // Ending the scope after the close must not bring the old session back as the thread's current
  // one.
  current.reset();
  EXPECT_EQ(database::CurrentSession(), nullptr);
}

// Runs each test above once per transport; the fixture picks the server by this parameter.
INSTANTIATE_TEST_SUITE_P(Transports, FieldMetadataDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace field_metadata_demo_test
}  // namespace kov::gateway
