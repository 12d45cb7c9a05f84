#include <gtest/gtest.h>

#include <string>

#include "gateway/outputter/structured_outputter.h"
#include "gateway_demo_fixture.h"
#include "webctl/descriptions/dropdown_columns.h"
#include "webctl/descriptions/skill_control.h"

// The drop-down column descriptions over the demonstration schema, through
// a gateway connected to the stand-in server, as jsmith and as
// Administrator: rendered as the browser gets them (XML).
namespace kov::webctl::test {
namespace {

using gateway::gateway_demo_fixture::GatewayDemoFixture;
using appserver::demo_test::Transport;

std::string Xml(const gateway::ARNode& nodes) {
  auto out = gateway::InterfaceStructuredOutputterForFormat("xml");
  for (const gateway::RNode& node : nodes) out->AddNode(node);
  return out->GetData(false);
}

// "table.field:width" of each column, in order, and the nodes' names.
std::string Shape(const gateway::ARNode& nodes) {
  std::string shape;
  for (const gateway::RNode& node : nodes) {
    shape += node.NodeName.empty() ? "(empty)" : node.NodeName;
    if (node.NodeName == "cols")
      for (const gateway::RNode& col : node.Children)
        shape += " " + col.Children[0].value.AsString() + "." + col.Children[1].value.AsString() +
                 ":" + col.Children[3].value.AsString();
    if (node.NodeName == "type") shape += "=" + node.value.AsString();
    shape += ";";
  }
  return shape;
}

class DropDownColumnsDemoTest : public GatewayDemoFixture {
 protected:
  DropDownColumnsDemoTest() : GatewayDemoFixture("webctl_dropdowns") {}
};

// RES and JOB carry drop-down fields of their own in the demonstration
// schema, which win over the fixed layouts; CLT has none.
TEST_P(DropDownColumnsDemoTest, OwnFieldsFixedLayoutsAndTheGenericColumnFollowTheSchema) {
  AsEachUser([](gateway::TGetDbData& db, bool) {
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "RES", "RES_DESCR")),
              "type=ctMultiCol;cols RES.RES_DESCR:30 RES.RES_OFFICE:15;usefillsql;");
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "JOB", "JOB_DESCR")),
              "type=ctMultiCol;cols JOB.JOB_DESCR:30 JOB.JOB_CODE:10;usefillsql;");
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "CLT", "CLT_DESCR")),
              "type=ctMultiCol;cols CLT.CLT_DESCR:200 CLT.CLT_CODE:90;");
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "GRD", "GRD_DESCR")),
              "type=ctMultiCol;cols GRD.GRD_DESCR:350;usefieldsql;");
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "GRD", "GRD_NOPE")), "(empty);");
    EXPECT_EQ(Shape(GetDescrDropDownAsRNodes(db, "NOPE", "NOPE_DESCR")), "(empty);");
    // The fixed layout's captions are the fields' descriptions; the XML
    // the browser reads.
    const std::string xml = Xml(GetDescrDropDownAsRNodes(db, "CLT", "CLT_DESCR"));
    EXPECT_NE(xml.find("<type>ctMultiCol</type><cols><col><table>CLT</table><field>CLT_DESCR"
                       "</field><descr>" +
                       db.GetFieldInfo("CLT", "CLT_DESCR")->GetFieldDescription() + "</descr>"
                       "<width>200</width></col>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("usefillsql"), std::string::npos) << xml;
    const std::string own = Xml(GetDescrDropDownAsRNodes(db, "RES", "RES_DESCR"));
    EXPECT_NE(own.find("<usefillsql>"), std::string::npos) << own;
  });
}

// The skills catalogue's fields: C++ (class 1) has a rating of four
// levels and an integer field; Safety Certificate (class 2) a document
// and a long text.
TEST_P(DropDownColumnsDemoTest, SkillFieldsAreDescribedFromTheCatalogue) {
  AsEachUser([](gateway::TGetDbData& db, bool) {
    const auto& skills = db.GetSklAttrs();
    const std::string rating = GetSklControlAsXml(skills, 3, 1, false);
    EXPECT_NE(rating.find("<comp><type>ctCombo</type><items><item><text>"), std::string::npos) << rating;
    for (const char* val : {"<val>1</val>", "<val>2</val>", "<val>3</val>", "<val>4</val>"})
      EXPECT_NE(rating.find(val), std::string::npos) << val << rating;
    EXPECT_EQ(rating.find("<val>5</val>"), std::string::npos) << rating;
    EXPECT_EQ(Xml({GetSklControlAsRNode(skills, 3, 2, false)}), "<comp><type>ctEdit</type></comp>");
    EXPECT_EQ(Xml({GetSklControlAsRNode(skills, 10, 4, false)}),
              "<comp><type>ctEdit</type><isblob>true</isblob></comp>");
    EXPECT_EQ(Xml({GetSklControlAsRNode(skills, 3, 99, false)}), "<comp></comp>");
    // Read by the field id in the customer-specific mode: every rated field.
    EXPECT_NE(Xml({GetSklControlAsRNode(skills, 0, 3, true)}).find("ctCombo"), std::string::npos);
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, DropDownColumnsDemoTest, ::testing::Values(Transport::InProcess));

}  // namespace
}  // namespace kov::webctl::test
