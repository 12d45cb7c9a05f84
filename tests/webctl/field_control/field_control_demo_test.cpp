#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/outputter/structured_outputter.h"
#include "gateway_demo_fixture.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "security/user_security.h"
#include "webctl/field_control/field_control.h"

// The field control descriptions over the demonstration schema, through a
// gateway connected to the stand-in server, as jsmith and as Administrator
// (each with the rights its session reads at log-on).
namespace kov::webctl::test {
namespace {

using appserver::demo_test::Transport;
using gateway::RNode;
using gateway::gateway_demo_fixture::GatewayDemoFixture;

// The "comp" children in order: "dep", a value as name=value, "cols" with
// its table.field columns, other collections by name with their child count.
std::string Shape(const RNode& comp) {
  std::string shape;
  for (const RNode& node : comp.Children) {
    if (!shape.empty()) shape += ";";
    shape += node.NodeName;
    if (node.valueType != "Collection") {
      shape += "=" + node.value.AsString();
    } else if (node.NodeName == "cols") {
      shape += "(";
      for (size_t i = 0; i < node.Children.size(); ++i)
        shape += (i ? "," : "") + node.Children[i].Children[0].value.AsString() + "." +
                 node.Children[i].Children[1].value.AsString();
      shape += ")";
    } else if (node.NodeName != "dep") {
      shape += "{" + std::to_string(node.Children.size()) + "}";
    }
  }
  return shape;
}

std::string Xml(const RNode& node) {
  auto out = gateway::InterfaceStructuredOutputterForFormat("xml");
  out->AddNode(node);
  return out->GetData(false);
}

const RNode* Child(const RNode& node, const std::string& name) {
  for (const RNode& child : node.Children)
    if (child.NodeName == name) return &child;
  return nullptr;
}

class FieldControlDemoTest : public GatewayDemoFixture {
 protected:
  FieldControlDemoTest() : GatewayDemoFixture("webctl_field_control") {}

  // As each user, with the rights its session hands its gateway.
  template <class Body>
  void AsEachUserWithRights(Body body) {
    AsEachUser([&](gateway::TGetDbData& db, bool admin) {
      std::unique_ptr<security::TUserSecurity> rights = db.GetUserSecurity();
      db.SetUserSecurity(rights.get());
      body(db, admin);
      db.SetUserSecurity(nullptr);
    });
  }
};

// The default node as it is for the user's rights.
std::string DefaultShape(gateway::TGetDbData& db, const std::string& text) {
  return db.UserSec()->AllowHistoryFieldDefaults() ? "default=" + text : "default{0}";
}

TEST_P(FieldControlDemoTest, EachKindOfFieldGetsItsControl) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    struct Case {
      const char* table;
      const char* field;
      bool edit, viewOnly, multiSel;
      std::string expected;
    };
    const std::string res = "type=ctMultiCol;cols(RES.RES_DESCR,RES.RES_OFFICE);usefillsql=True";
    const std::vector<Case> cases = {
        // The key is a label in edit mode, for an administrator too.
        {"RES", "RES_ID", true, false, false, "dep;type=ctLabel;" + DefaultShape(db, "")},
        {"RES", "RES_ID", false, false, false,
         "dep;type=ctMultiCol;cols(RES.RES_ID);usefillsql=False;useothervals=True;" + DefaultShape(db, "")},
        {"BKG", "BKG_START", true, false, false, "dep;type=ctDate;" + DefaultShape(db, "")},
        {"RES", "RES_ACTIVE_BIT", true, false, false, "dep;type=ctCheck;" + DefaultShape(db, "")},
        {"BKG", "BKG_LOCKED", true, false, false, "dep;type=ctCheck;" + DefaultShape(db, "")},
        // A link: the master table's drop-down; to USR its full name; to a
        // table without a description field, a plain edit box.
        {"BKG", "BKG_RES_ID", true, false, false, "dep;" + res + ";useothervals=False;" + DefaultShape(db, "")},
        {"BKG", "BKG_RES_ID", true, false, true,
         "dep;type=ctMultiEdit;table=RES;field=RES_DESCR;" + DefaultShape(db, "")},
        {"BRQ", "BRQ_USR_ID", false, false, false,
         "dep;type=ctMultiCol;cols(USR.USR_FULLNAME);usefieldsql=True;useothervals=False;" + DefaultShape(db, "")},
        {"BKG", "BKG_BKG_ID", true, false, false, "dep;type=ctEdit;" + DefaultShape(db, "")},
        // One allowed value ("P") that is not the field's default: a fixed
        // list in edit mode, an open one for a search.
        {"BKG", "BKG_STATUS", true, false, false,
         "dep;type=ctMultiCol;cols(BKG.BKG_STATUS);fixedlist=True;useothervals=True;" + DefaultShape(db, "")},
        {"BKG", "BKG_STATUS", false, false, false,
         "dep;type=ctMultiCol;cols(BKG.BKG_STATUS);usefillsql=False;useothervals=True;" + DefaultShape(db, "")},
        // View-only, an unknown field and an unknown table.
        {"BKG", "BKG_RES_ID", true, true, false, "type=ctLabel"},
        {"RES", "RES_NOPE", true, false, false, "type=ctLabel"},
        {"NOPE", "NOPE_ID", true, false, false, ""},
    };
    for (const Case& c : cases)
      EXPECT_EQ(Shape(GetControlAsRNODE(db, c.table, c.field, c.edit, c.viewOnly, c.multiSel, "")), c.expected)
          << c.table << "." << c.field << (c.edit ? " edit" : "") << (c.multiSel ? " multi" : "");
  });
}

// jsmith may not read or change RES_EMAIL (role NO CONTACT DETAILS): in an
// edit dialog it is a label for him, an input for Administrator.
TEST_P(FieldControlDemoTest, AFieldTheUserMayNotChangeIsALabelInEditMode) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool admin) {
    const RNode comp = GetControlAsRNODE(db, "RES", "RES_EMAIL", true, false, false, "");
    const RNode* type = Child(comp, "type");
    ASSERT_NE(type, nullptr) << Xml(comp);
    EXPECT_EQ(type->value.AsString() == "ctLabel", !admin) << Xml(comp);
  });
}

// The detail field and the look-up condition: the client gets the key the
// session keeps the condition under, never the SQL; the key gives it back.
TEST_P(FieldControlDemoTest, TheLookUpConditionStaysOnTheServer) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    const std::string condition = "RES.RES_ACTIVE_BIT = 1 AND RES_OFFICE <> 'x'";
    const RNode comp = GetControlAsRNODE(db, "BKG", "BKG_RES_ID", true, false, false, condition);
    const std::string xml = Xml(comp);
    EXPECT_EQ(xml.find("RES_ACTIVE_BIT"), std::string::npos) << xml;
    const RNode* key = Child(comp, "extquery");
    ASSERT_NE(key, nullptr) << xml;
    EXPECT_EQ(db.KeptCondition(key->value.AsString()), condition);
    // "dep" names the field asked about.
    const RNode* dep = Child(comp, "dep");
    ASSERT_NE(dep, nullptr);
    ASSERT_FALSE(dep->Children.empty());
    EXPECT_EQ(Xml(dep->Children[0]), "<detail-field table=\"BKG\" name=\"BKG_RES_ID\"></detail-field>");
    EXPECT_EQ(dep->Children[1].NodeName, "driving-fields");
    // A blank condition sends nothing.
    EXPECT_EQ(Child(GetControlAsRNODE(db, "BKG", "BKG_RES_ID", true, false, false, "  "), "extquery"), nullptr);
  });
}

// The resources' history fields (diary group, charge band): a dated history
// editor in edit mode, a drop-down of the history table's descriptions
// otherwise.
TEST_P(FieldControlDemoTest, HistoryFieldsAreEditedAsHistoriesAndPickedFromTheirTable) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    schema::TTableInfo* res = db.GetTableInfo("RES");
    ASSERT_NE(res, nullptr);
    int found = 0;
    for (schema::TFieldInfo* field : res->getOrderedFieldList().Items()) {
      if (field == nullptr || field->MultiValueType() != schema::mv_History) continue;
      ++found;
      const std::string table = field->GetMultiValueTable();
      SCOPED_TRACE(field->FieldName() + " over " + table);
      const RNode edit = GetControlAsRNODE(db, "RES", field->FieldName(), true, false, false, "");
      EXPECT_EQ(Shape(edit).substr(0, Shape(edit).find(";default")),
                "dep;type=ctHistEdit;table=" + table);
      const RNode pick = GetControlAsRNODE(db, "RES", field->FieldName(), false, false, false, "");
      const RNode* type = Child(pick, "type");
      ASSERT_NE(type, nullptr) << Xml(pick);
      EXPECT_EQ(type->value.AsString(), "ctMultiCol");
      EXPECT_NE(Xml(pick).find("<field>" + table + "_DESCR</field>"), std::string::npos) << Xml(pick);
    }
    EXPECT_EQ(found, 2) << "the diary group and the charge band";
  });
}

TEST_P(FieldControlDemoTest, WithoutTheHistoryDefaultsRightTheDefaultIsEmpty) {
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    // A gateway that was handed no rights grants none.
    const RNode comp = GetControlAsRNODE(db, "BKG", "BKG_STATUS", true, false, false, "");
    const RNode* def = Child(comp, "default");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->valueType, "Collection");
    EXPECT_TRUE(def->Children.empty());
  });
}

TEST_P(FieldControlDemoTest, AHistoryDefaultNamesItsRecord) {
  const std::string name = Sqlite3("SELECT DGP_DESCR FROM DGP WHERE DGP_ID = 2");
  ASSERT_FALSE(name.empty());
  AsEachUser([&](gateway::TGetDbData& db, bool) {
    EXPECT_EQ(Xml(GetHistEditDefaultRNode(db, "ID=2;DATE=1/2/2024", "DGP")),
              "<history><hist><id>2</id><name>" + name + "</name><date>1/2/2024</date></hist></history>");
    EXPECT_EQ(Xml(GetHistEditDefaultRNode(db, "ID=2;DATE=1/2/2024", "")),
              "<history><hist><id>2</id><name></name><date>1/2/2024</date></hist></history>");
    for (const char* unreadable : {"ID=abc;DATE=1/2/2024", "", "DATE=1/2/2024"})
      EXPECT_EQ(Xml(GetHistEditDefaultRNode(db, unreadable, "DGP")), "<history></history>") << unreadable;
  });
}

// A calculated field whose values come from a defaults table is described
// as that table's look-up field, with its own "dep" and condition; as a
// multiple choice it is a multi-value picker of its own. (The demonstration
// schema has no such field: RES's IsSelectable is given a defaults table
// for the test and restored after it.)
TEST_P(FieldControlDemoTest, ACalculatedFieldWithADefaultsTableIsItsLookUpFieldsControl) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    schema::TTableFunctionFieldInfo* calc = db.GetFunctionFieldInfo("RES", "IsSelectable");
    ASSERT_NE(calc, nullptr);
    struct Restore {
      schema::TTableFunctionFieldInfo* f;
      std::string table, field, condition;
      ~Restore() {
        f->SetDefaultsTable(table);
        f->SetLookUpField(field);
        f->SetDefaultsTableCondition(condition);
      }
    } restore{calc, calc->DefaultsTable(), calc->LookUpField(), calc->DefaultsTableCondition()};
    calc->SetDefaultsTable("GRD");
    calc->SetLookUpField("GRD_DESCR");
    calc->SetDefaultsTableCondition("GRD_ID > 0");
    const RNode comp = GetControlAsRNODE(db, "RES", "IsSelectable", false, false, false, "");
    const std::string xml = Xml(comp);
    EXPECT_NE(xml.find("<detail-field table=\"GRD\" name=\"GRD_DESCR\">"), std::string::npos) << xml;
    const RNode* key = Child(comp, "extquery");
    ASSERT_NE(key, nullptr) << xml;
    EXPECT_EQ(db.KeptCondition(key->value.AsString()), "GRD_ID > 0");
    EXPECT_EQ(xml.find("GRD_ID > 0"), std::string::npos);
    EXPECT_NE(xml.find("<field>GRD_DESCR</field>"), std::string::npos) << xml;
    const RNode multi = GetControlAsRNODE(db, "RES", "IsSelectable", true, false, true, "");
    EXPECT_EQ(Shape(multi).substr(0, Shape(multi).find(";default")),
              "dep;type=ctMultiEdit;table=RES;field=IsSelectable");
  });
}

TEST_P(FieldControlDemoTest, TheXmlReplyCarriesTheDeclarationAndOneComp) {
  AsEachUserWithRights([&](gateway::TGetDbData& db, bool) {
    const std::string xml = GetControlAsXml(db, "BKG", "BKG_START", true, false, false, "");
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
    EXPECT_NE(xml.find("<comp><dep><detail-field table=\"BKG\" name=\"BKG_START\"></detail-field>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<type>ctDate</type>"), std::string::npos) << xml;
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, FieldControlDemoTest, ::testing::Values(Transport::InProcess));

}  // namespace
}  // namespace kov::webctl::test
