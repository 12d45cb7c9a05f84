// A type-ahead request's columns read from its text, against the same text
// read through the portal's generic XML readers (node and list wrappers,
// XmlChildText), which every other request goes through: both must give the
// same columns for texts of every shape a page or a hand-made request sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml/xml_helpers.h"
#include "gateway/inc_request.h"
#include "gateway/xml_child_text.h"

namespace kov::gateway {
namespace {

TIncRequest ReadThroughWrappers(const std::string& AXmlQuery) {
  TIncRequest request;
  core::IXMLNodePtr root = core::GetTopNodeFromXml(AXmlQuery);
  if (!root || root->NodeName() != "query") return request;
  request.isQuery = true;
  core::IXMLNodeListPtr children = root->ChildNodes();
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (!child || child->NodeType() != core::ntElement) continue;
    request.columns.push_back({XmlChildText(*child, "table"), XmlChildText(*child, "field"),
                               XmlChildText(*child, "value")});
  }
  return request;
}

std::string Describe(const TIncRequest& ARequest) {
  std::string text = ARequest.isQuery ? "query" : "not a query";
  for (const TIncRequestColumn& c : ARequest.columns)
    text += " [" + c.table + "|" + c.field + "|" + c.value + "]";
  return text;
}

TEST(IncRequest, ColumnsReadAsTheGenericReadersReadThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<query><col><table>RES</table><field>RES_DESCR</field><value>ab</value></col></query>",
       "query [RES|RES_DESCR|ab]"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<query>\n  <col><table>RES</table>"
       "<field>RES_DESCR</field><value></value></col>\n  <col><table>RES</table>"
       "<field>RES_OFFICE</field><value/></col>\n</query>\n",
       "query [RES|RES_DESCR|] [RES|RES_OFFICE|]"},
      // Entities, character references, CDATA and non-ASCII letters.
      {"<query><col><table>RES</table><field>RES_DESCR</field>"
       "<value>O&apos;Br &amp; &#233;l&#xE9;</value></col></query>",
       "query [RES|RES_DESCR|O'Br & \xC3\xA9l\xC3\xA9]"},
      {"<query><col><table>RES</table><field>RES_DESCR</field>"
       "<value><![CDATA[<a&b>]]></value></col></query>",
       "query [RES|RES_DESCR|<a&b>]"},
      {"<query><col><table>RES</table><field>RES_DESCR</field><value>\xC5\x81\xC3\xB3"
       "d\xC5\xBA</value></col></query>",
       "query [RES|RES_DESCR|\xC5\x81\xC3\xB3" "d\xC5\xBA]"},
      // A value holding an element first gives nothing; text first gives
      // only that text.
      {"<query><col><table>RES</table><field>F</field><value><b>x</b>y</value></col></query>",
       "query [RES|F|]"},
      {"<query><col><table>RES</table><field>F</field><value>y<b>x</b></value></col></query>",
       "query [RES|F|y]"},
      // The first of two children of one name counts; missing ones are empty.
      {"<query><col><table>A</table><table>B</table></col><col/></query>",
       "query [A||] [||]"},
      // Comments and processing instructions inside the query are columns
      // of no table; one inside a column is passed over unless it is named
      // so (a processing instruction "table" has its text).
      {"<query><!-- c --><col><!--x--><table>RES</table></col><?pi v?></query>",
       "query [||] [RES||] [||]"},
      {"<query><col><?table T?><field>F</field></col></query>", "query [T|F|]"},
      // Text among the columns is not a column.
      {"<query>stray<col><table>T</table></col>more</query>", "query [T||]"},
      // A prefixed name is not the plain one.
      {"<query xmlns:x=\"u\"><col><x:table>T</x:table><table>U</table></col></query>",
       "query [U||]"},
      // Not a query, not well-formed, blank, empty.
      {"<queries><col><table>T</table></col></queries>", "not a query"},
      {"<query><col><table>T</table></col>", "not a query"},
      {"  \n\t ", "not a query"},
      {"", "not a query"},
      // The top node is the last node of the document.
      {"<query><col><table>T</table></col></query><!-- after -->", "not a query"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const TIncRequest oracle = ReadThroughWrappers(text);
    EXPECT_EQ(Describe(oracle), expected);
    EXPECT_EQ(Describe(ReadIncRequest(text)), Describe(oracle));
  }
}

}  // namespace
}  // namespace kov::gateway
