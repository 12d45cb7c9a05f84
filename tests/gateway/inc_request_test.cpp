// A type-ahead request's columns read from its text's events, against the
// same text read through its document: through the portal's generic XML
// readers (node and list wrappers, XmlChildText), which every other request
// goes through, and by a walk of the document's nodes. All must give the
// same columns for texts of every shape a page or a hand-made request sends,
// well-formed or not.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_settings.h"
#include "platform/xml_document.h"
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

// The text of the node's first child of that name (of any kind): its own
// value when it has no children, else its first child's value.
std::string ChildTextOfDocument(const platform::XmlNode& AParent, std::string_view AName) {
  for (platform::XmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
    if (child.Name() != AName) continue;
    const platform::XmlNode first = child.FirstChild();
    std::optional<std::string> value = first ? first.Value() : child.Value();
    return value ? std::move(*value) : std::string();
  }
  return std::string();
}

// The request as a walk of the text's document reads it: the top node is
// the document's last child, and every child of it but a text is a column.
TIncRequest ReadThroughDocument(const std::string& AXmlQuery) {
  TIncRequest request;
  const core::IXMLDocumentPtr document = core::GetXmlDocument(AXmlQuery);
  const auto* parsed = dynamic_cast<const core::TKovXMLDocument*>(document.get());
  if (parsed == nullptr || !parsed->FXMLDocument) return request;
  const platform::XmlNode root = parsed->FXMLDocument->Node().LastChild();
  if (!root || root.Name() != "query") return request;
  request.isQuery = true;
  for (platform::XmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child.Kind() == platform::XmlNodeKind::Text) continue;
    request.columns.push_back({ChildTextOfDocument(child, "table"),
                               ChildTextOfDocument(child, "field"),
                               ChildTextOfDocument(child, "value")});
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
    EXPECT_EQ(Describe(ReadThroughDocument(text)), Describe(oracle));
  }
}

std::string Nested(const std::string& AName, int ADepth, const std::string& AInner) {
  std::string text;
  for (int i = 0; i < ADepth; ++i) text += "<" + AName + ">";
  text += AInner;
  for (int i = 0; i < ADepth; ++i) text += "</" + AName + ">";
  return text;
}

// Texts where reading events could part from reading the document: what
// the document merges (adjacent text, references, adjacent CDATA, pieces
// past libxml2's buffers), what it drops (blank text, blank references),
// what makes it refuse a text (a document type declaration, an undeclared
// entity, the depth limit, a stray byte-order mark), and the top node.
std::vector<std::string> EdgeTexts() {
  const std::string col = "<col><table>RES</table><field>RES_DESCR</field>";
  std::vector<std::string> texts = {
      col + "<value>a&amp;b&#32;c</value></col>",
      col + "<value>&#32;&#10;<b/>x</value></col>",
      col + "<value> &#9; <!--c-->x</value></col>",
      col + "<value> <?pi d?>x</value></col>",
      col + "<value> <?pi?>x</value></col>",
      col + "<value><![CDATA[ ]]></value></col>",
      col + "<value><![CDATA[a]]><![CDATA[b]]></value></col>",
      col + "<value><![CDATA[a]]> <![CDATA[b]]></value></col>",
      col + "<value><![CDATA[]]>x</value></col>",
      col + "<value>x<![CDATA[y]]></value></col>",
      col + "<value>   </value></col>",
      col + "<value><![CDATA[" + std::string(5000, 'c') + "]]>tail</value></col>",
      col + "<value>" + std::string(5000, 'v') + "&lt;" + std::string(700, 'w') + "</value></col>",
      col + "<value>" + std::string(3000, ' ') + "x</value></col>",
      col + "<value>&undeclared;</value></col>",
      col + "<value>a]]>b</value></col>",
      "<query>" + col + "<value>v</value></col></query>",
      "<query><![CDATA[a]]><![CDATA[b]]>" + col + "</col><![CDATA[c]]> <![CDATA[d]]></query>",
      "<query><col><table>T</table><?table U?><table>V</table></col></query>",
      "<query><col><?field F?><x:table xmlns:x='u'>X</x:table><y:table>Y</y:table></col></query>",
      "<query xmlns='urn:a'><col><table>T</table></col></query>",
      "<q:query xmlns:q='u'><col><table>T</table></col></q:query>",
      "<?pi before?><!--c--><query><col><table>T</table></col></query>",
      "<root/><?query?>",
      "<root/><?query data?><!--late-->",
      "<query/>",
      "<query></query><?query?>",
      "<!DOCTYPE query [<!ENTITY e 'x'>]><query><col><table>&e;</table></col></query>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><query><col><table>\xC3\xA9</table></col></query>",
      "\xEF\xBB\xBF<query><col><table>T</table></col></query>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><query><col><table>T</table></col></query>",
      "<query><col><table>T</table></col></query>trailing",
      "<query><col><table>T</table></col></query><query/>",
      "<query><col><table>T</table></col></quer>",
      "<query><col><table a='1' b=\"2\">T</table></col></query>",
      "<query><col><table>T\xFF</table></col></query>",
      "<query><col><table>\x01</table></col></query>",
      "<query>\n<col>\n<table>\nT\n</table>\n</col>\n</query>",
      "<query><col><table><value>inner</value></table><value>v</value></col></query>",
      // Bytes that are not UTF-8, in text, names, comments, CDATA and values
      // of attributes: a truncated sequence, an overlong form, a surrogate,
      // past U+10FFFF.
      "<query><col><table>\xC3</table></col></query>",
      "<query><col><table>\xC0\x80</table></col></query>",
      "<query><col><table>\xED\xA0\x80</table></col></query>",
      "<query><col><table>\xF4\x90\x80\x80</table></col></query>",
      "<query><col><t\xFF" "ble>T</t\xFF" "ble></col></query>",
      "<query><!--\xFF--><col><table>T</table></col></query>",
      "<query><col><table><![CDATA[\xE2\x82]]></table></col></query>",
      "<query a='\xFF'><col><table>T</table></col></query>",
      "<query><col><table>\xE2\x82\xAC</table></col></query>\xFF",
      "<\xC3\xA9><col/></\xC3\xA9>",
      "<_q/>",
      "<:q/>",
      "<query\n><col><table>T</table></col></query>",
      "<query/><?xml version=\"1.0\"?>",
      " <query><col><table>T</table></col></query>",
      "<!--c--><query><col><table>T</table></col></query>",
      "<query><col><col><table>deep</table></col><table>T</table></col></query>",
  };
  // The depth limit: the document's builder refuses an element past it.
  for (int depth : {250, 254, 255, 256, 257, 258, 259, 300}) {
    texts.push_back("<query><col><table>T</table><value>" + Nested("b", depth - 4, "x") +
                    "</value></col></query>");
    texts.push_back(Nested("b", depth, ""));
  }
  return texts;
}

// Every text the tests and the XML fuzz target's seeds hold.
std::vector<std::string> SeedTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(KOV_XML_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return texts;
}

TEST(IncRequest, EventsReadAsTheDocumentIsRead) {
  std::vector<std::string> texts = EdgeTexts();
  const std::vector<std::string> seeds = SeedTexts();
  ASSERT_FALSE(seeds.empty());
  texts.insert(texts.end(), seeds.begin(), seeds.end());
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_EQ(Describe(ReadIncRequest(text)), Describe(ReadThroughDocument(text)));
  }
}

// The declaration put before a text without one names the configured
// encoding: the request reads the same whatever it is, a name the parser
// refuses (which refuses every such text) among them.
TEST(IncRequest, EventsReadAsTheDocumentIsReadUnderEveryEncodingSetting) {
  struct Encoding {
    explicit Encoding(const std::string& AName) {
      core::TXmlHelperSettings settings;
      settings.XMLEncoding = AName;
      core::SetXmlHelperSettings(std::move(settings));
    }
    ~Encoding() { core::SetXmlHelperSettings(core::TXmlHelperSettings()); }
  };
  int refusedEverywhere = 0;
  for (const std::string name : {"", "UTF-8", "ISO-8859-1", "windows-1252", "x.y_z-1", "bad name",
                                 "1abc", "a\"b", "\xC3\xA9", "a?>"}) {
    SCOPED_TRACE(name);
    Encoding setting(name);
    bool anyQuery = false;
    for (const std::string& text : EdgeTexts()) {
      SCOPED_TRACE(text.substr(0, 200));
      const TIncRequest fromDocument = ReadThroughDocument(text);
      anyQuery = anyQuery || fromDocument.isQuery;
      EXPECT_EQ(Describe(ReadIncRequest(text)), Describe(fromDocument));
    }
    refusedEverywhere += anyQuery ? 0 : 1;
  }
  // The names the parser refuses make every text without a declaration
  // fail; the texts with one of their own still read.
  EXPECT_EQ(refusedEverywhere, 0);
}

// The pieces of random texts: the names a request uses and near misses,
// text that the document merges or drops, and nodes of every kind.
std::string RandomText(std::mt19937& ARandom) {
  const std::vector<std::string> names = {"query", "col", "table", "field", "value",
                                          "x:table", "b", "Table"};
  const std::vector<std::string> leaves = {
      "", " ", "\n\t", "a", "RES", "&amp;", "&#32;", "&#233;", "x y", "<![CDATA[]]>",
      "<![CDATA[ ]]>", "<![CDATA[c]]>", "<!---->", "<!--n-->", "<?table T?>", "<?field?>",
      "<?query q?>", "<?pi v?>", "\xC5\x81"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(ARandom)];
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(ARandom) < percent;
  };
  std::function<std::string(int)> node = [&](int depth) -> std::string {
    if (depth > 4 || chance(depth < 3 ? 15 : 50)) return pick(leaves);
    // Mostly the name a request has at that depth, so that the texts reach
    // the columns' parts.
    const std::vector<std::string> expected = {"query", "col", pick({"table", "field", "value"})};
    const std::string name =
        depth < 3 && chance(70) ? expected[static_cast<size_t>(depth)] : pick(names);
    std::string text = "<" + name + (chance(10) ? " a='1'" : "") + ">";
    const int children = std::uniform_int_distribution<int>(0, 4)(ARandom);
    for (int i = 0; i < children; ++i) text += node(depth + 1);
    return text + "</" + name + ">";
  };
  std::string text;
  if (chance(20)) text += "<?xml version=\"1.0\"?>";
  if (chance(15)) text += pick({"<!--top-->", "<?pi t?>", " "});
  text += node(0);
  if (chance(15)) text += pick({"<!--after-->", "<?query?>", "<?pi?>", " ", "x"});
  // One text in ten spoilt somewhere: not well-formed.
  if (chance(10))
    text.insert(std::uniform_int_distribution<size_t>(0, text.size())(ARandom),
                pick({"&bad;", "]]>", "<", "</b>", "\xFF"}));
  return text;
}

TEST(IncRequest, EventsReadAsTheDocumentIsReadOverRandomTexts) {
  std::mt19937 random(85);
  int withParts = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(random);
    SCOPED_TRACE(text);
    const TIncRequest fromDocument = ReadThroughDocument(text);
    for (const TIncRequestColumn& c : fromDocument.columns)
      if (!c.table.empty() || !c.field.empty() || !c.value.empty()) {
        ++withParts;
        break;
      }
    ASSERT_EQ(Describe(ReadIncRequest(text)), Describe(fromDocument));
  }
  // The texts reach the columns' parts, not only refusals and empty columns.
  EXPECT_GT(withParts, 150) << withParts;
}

}  // namespace
}  // namespace kov::gateway
