/*
 * Exercises the XML document wrapper from parsing through node handles to serialised text and
 * saved files. A test parses with ParseText or ParseBytes, checks Loaded, then walks down from the
 * document node. A declaration takes child 0 there, so the root element is child 1 after a
 * declaration and child 0 without one. A refused input leaves an empty document whose node can
 * still be asked for its children. Because the parser is kept per thread, several tests parse many
 * texts in a row and look for state carried over, and one compares the results with libxml2 called
 * directly.
 */
#include "platform/xml_document.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace kov::platform {
namespace {

TEST(XmlDocument, DeclarationIsChildZeroAndRootFollows) {
  XmlDocument doc =
      XmlDocument::ParseText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\"/>");
  ASSERT_TRUE(doc.Loaded());
  XmlNode node = doc.Node();
  ASSERT_EQ(node.ChildCount(), 2);
  XmlNode declaration = node.Child(0);
  EXPECT_EQ(declaration.Kind(), XmlNodeKind::ProcessingInstruction);
  EXPECT_EQ(declaration.Name(), "xml");
  // The value is what stands between the target and the closing mark, without the space after the
  // target. An absent value would make value() throw and fail the test.
  EXPECT_EQ(declaration.Value().value(), "version=\"1.0\" encoding=\"UTF-8\"");
  EXPECT_EQ(declaration.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(node.Child(1).Name(), "a");
  EXPECT_EQ(node.Child(1).Attribute("x").value(), "1");
  EXPECT_FALSE(node.Child(1).Attribute("y").has_value());
  // An index past the end answers a null node instead of throwing.
  EXPECT_TRUE(node.Child(2).IsNull());
}

TEST(XmlDocument, NoDeclarationNoExtraChild) {
  XmlDocument doc = XmlDocument::ParseText("<a/>");
  EXPECT_EQ(doc.Node().ChildCount(), 1);
}

TEST(XmlDocument, DeclaredEncodingIsIgnoredForText) {
  // The text is UTF-8 already; a declaration naming Latin-1 must not make
  // the parser re-decode it.
  XmlDocument doc = XmlDocument::ParseText(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xC3\xA9 \xE2\x82\xAC</a>");
  ASSERT_TRUE(doc.Loaded());
  XmlNode a = doc.Node().Child(1);
  // Decoded as Latin-1, the two bytes C3 A9 would become two characters and come back as C3 83 C2
  // A9.
  EXPECT_EQ(a.FirstChild().Value().value(), "Caf\xC3\xA9 \xE2\x82\xAC");
  // Serialised as UTF-8, not as character references.
  EXPECT_EQ(a.Xml(), "<a>Caf\xC3\xA9 \xE2\x82\xAC</a>");
}

TEST(XmlDocument, BytesAreDecodedByTheirDeclaration) {
  // Here the declaration does count: the single byte E9 is é in Latin-1 and comes back as its
  // UTF-8 form C3 A9. Read as UTF-8, E9 followed by a tag would be malformed.
  XmlDocument doc =
      XmlDocument::ParseBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xE9</a>");
  ASSERT_TRUE(doc.Loaded());
  EXPECT_EQ(doc.Node().Child(1).FirstChild().Value().value(), "Caf\xC3\xA9");
}

TEST(XmlDocument, NotWellFormedGivesEmptyDocument) {
  // In order: an unclosed element, a mismatched end tag, no element, two roots, blanks before the
  // declaration, an undefined entity and a byte that UTF-8 never uses.
  for (const char* text : {"<a>", "<a></b>", "text", "<a/><b/>", "  <?xml version=\"1.0\"?><a/>",
                           "<a>&undefined;</a>", "<a>\xFF</a>"}) {
    XmlDocument doc = XmlDocument::ParseText(text);
    EXPECT_FALSE(doc.Loaded()) << text;
    EXPECT_EQ(doc.Node().ChildCount(), 0) << text;
  }
}

TEST(XmlDocument, DocumentTypeDeclarationsAreRefused) {
  // The refusal covers the declaration itself, not just what it defines: the last text has neither
  // a subset nor an external identifier and must still fail.
  const char* texts[] = {
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/x.dtd\"><a/>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
      "<!DOCTYPE a><a/>",
  };
  for (const char* text : texts) {
    XmlDocument doc = XmlDocument::ParseText(text);
    EXPECT_FALSE(doc.Loaded()) << text;
    EXPECT_EQ(doc.Node().ChildCount(), 0) << text;
  }
}

// Each thread keeps its parser between parses: what one parse met (a
// refused declaration, a text too deep, bytes that are not UTF-8, many
// names) must not change how the next one reads.
TEST(XmlDocument, AKeptParserReadsEachTextAsAFreshOneWould) {
  // 300 levels pass the 256 that libxml2 allows without its option for huge documents.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  for (int i = 0; i < 300; ++i) deep += "</d>";
  std::string manyNames = "<r>";
  // The names n0 to n4999 are all different, so each adds an entry to the names a parser stores.
  for (int i = 0; i < 5000; ++i) manyNames += "<n" + std::to_string(i) + "/>";
  manyNames += "</r>";
  struct Case {
    std::string text;
    bool loaded;
  };
  // Each refused text is followed by one that must load, so state left by a failure shows in the
  // next case. Keep that alternation when adding cases, and keep the Latin-1 text at index 9,
  // which is read again after the loop.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a>one</a>", true},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      {"<?xml version=\"1.0\"?><a>two</a>", true},
      {"<?xml version=\"1.0\"?>" + deep, false},
      {"<?xml version=\"1.0\"?><a>three</a>", true},
      {"<?xml version=\"1.0\"?><a>\xFF</a>", false},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a>four</a>", true},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><a/>", false},
      {manyNames, true},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xC3\xA9</a>", true},
  };
  // The second round also runs the first case after the last one.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      XmlDocument doc = XmlDocument::ParseText(c.text);
      EXPECT_EQ(doc.Loaded(), c.loaded) << c.text.substr(0, 60);
      if (!c.loaded) {
        EXPECT_EQ(doc.Node().ChildCount(), 0) << c.text.substr(0, 60);
      }
    }
  }
  // Loading alone would not show a wrong decoding, so the text itself is compared.
  XmlDocument last = XmlDocument::ParseText(cases[9].text);
  EXPECT_EQ(last.Node().Child(1).FirstChild().Value().value(), "Caf\xC3\xA9");
}

// A text is read as libxml2 reads it from memory with the same options
// (UTF-8 whatever the declaration says): the same texts are refused, and
// the root element of every other one is written the same.
TEST(XmlDocument, ATextReadsAsLibxml2ReadsItFromMemory) {
  std::string large = "<?xml version=\"1.0\"?><r>";
  for (int i = 0; i < 5000; ++i) large += "<e n=\"" + std::to_string(i) + "\">v &amp; w</e>";
  large += "</r>";
  // The last text drops the 21 characters of the declaration and the final 9, "w</e></r>", so it
  // breaks off inside the last e element with both e and r still open.
  const std::string texts[] = {
      "<?xml version=\"1.0\"?><query><col><table>RES</table><value></value></col></query>",
      "<query><col a=\"1\" b='2'>x &amp; y &#233; &lt;</col></query>",
      "<r><![CDATA[a<b]]><!-- c --><?pi data?></r>",
      "<r xmlns:p=\"urn:x\"><p:e p:a=\"v\"/></r>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xC3\xA9</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a>\xE2\x82\xAC</a>",
      "\xEF\xBB\xBF<a>bom</a>",
      large,
      // Refused:
      "<a>\xFF</a>",
      "<a><b></a>",
      "<a/><b/>",
      "",
      "<a>",
      "<a>&undefined;</a>",
      "<?xml version=\"1.0\"?>" + large.substr(21, large.size() - 30),
  };
  auto rootOf = [](xmlNodePtr node) {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 60));
      // With either of these starts libxml2 detects UTF-8 by itself. Any other text, the empty one
      // included, has the encoding named for it.
      const bool utf8Start = text.starts_with("<?xm") || text.starts_with("\xEF\xBB\xBF");
      xmlDocPtr reference = xmlReadMemory(
          text.data(), static_cast<int>(text.size()), nullptr, utf8Start ? nullptr : "UTF-8",
          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT |
              XML_PARSE_IGNORE_ENC);
      XmlDocument doc = XmlDocument::ParseText(text);
      // Must be an ASSERT, since the comparison below needs a tree on both sides.
      ASSERT_EQ(doc.Loaded(), reference != nullptr);
      if (reference == nullptr) continue;
      std::string expected;
      // Without an encoder the buffer keeps libxml2's internal UTF-8. The zero level and format
      // passed to the dump add no indentation that could differ from Xml().
      xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
      xmlNodeDumpOutput(out, reference, rootOf(reference->children), 0, 0, "UTF-8");
      xmlOutputBufferFlush(out);
      // The content belongs to the buffer, so it is copied before the buffer is closed.
      expected.assign(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                      xmlOutputBufferGetSize(out));
      xmlOutputBufferClose(out);
      xmlFreeDoc(reference);
      XmlNode root;
      // The root is found by its kind because its index depends on whether the text has a
      // declaration.
      for (int i = 0; i < doc.Node().ChildCount(); ++i)
        if (doc.Node().Child(i).Kind() == XmlNodeKind::Element) root = doc.Node().Child(i);
      EXPECT_EQ(root.Xml(), expected);
    }
  }
}

// A document keeps its own names: parses that follow on the thread that
// parsed it change nothing of it, wherever it is read.
TEST(XmlDocument, ADocumentOutlivesTheParsesAfterIt) {
  XmlDocument kept = XmlDocument::ParseText("<?xml version=\"1.0\"?><kept a=\"1\"><b>x</b></kept>");
  for (int i = 0; i < 50; ++i)
    XmlDocument::ParseText("<?xml version=\"1.0\"?><other" + std::to_string(i) + "/>");
  std::string seen;
  // The lambda writes seen by reference, so the join has to come before the comparison.
  std::thread reader([&] { seen = kept.Node().Child(1).Xml(); });
  reader.join();
  EXPECT_EQ(seen, "<kept a=\"1\"><b>x</b></kept>");
}

TEST(XmlDocument, BlankTextNodesAreDropped) {
  XmlDocument doc = XmlDocument::ParseText("<r>\r\n  <a> x </a>\n\t<b>  </b> <!--c--> </r>");
  XmlNode r = doc.Node().Child(0);
  // With its blank runs kept, r would have seven children: four blank texts around the two
  // elements and the comment.
  ASSERT_EQ(r.ChildCount(), 3);
  // Text with any other character in it keeps its surrounding blanks.
  EXPECT_EQ(r.Child(0).FirstChild().Value().value(), " x ");
  EXPECT_FALSE(r.Child(1).HasChildNodes());
  EXPECT_EQ(r.Child(2).Kind(), XmlNodeKind::Comment);
}

TEST(XmlDocument, NodeKindsNamesAndValues) {
  XmlDocument doc = XmlDocument::ParseText("<r>t<e/><![CDATA[<c>]]><!--m--><?p q?></r>");
  XmlNode r = doc.Node().Child(0);
  struct Expected {
    XmlNodeKind kind;
    const char* name;
    std::optional<std::string> value;
  } expected[] = {{XmlNodeKind::Text, "#text", "t"},
                  {XmlNodeKind::Element, "e", std::nullopt},
                  {XmlNodeKind::CData, "#cdata-section", "<c>"},
                  {XmlNodeKind::Comment, "#comment", "m"},
                  {XmlNodeKind::ProcessingInstruction, "p", "q"}};
  ASSERT_EQ(r.ChildCount(), 5);
  XmlNode child = r.FirstChild();
  for (const Expected& e : expected) {
    EXPECT_EQ(child.Kind(), e.kind);
    EXPECT_EQ(child.Name(), e.name);
    // Comparing optionals tells a node without a value, such as the element, from one whose value
    // is empty.
    EXPECT_EQ(child.Value(), e.value);
    child = child.NextSibling();
  }
  EXPECT_TRUE(child.IsNull());
  EXPECT_EQ(doc.Node().Kind(), XmlNodeKind::Document);
  EXPECT_EQ(doc.Node().Name(), "#document");
  // SameNode asks whether two separately obtained handles mean the same node, not whether their
  // contents match.
  EXPECT_TRUE(r.Parent().SameNode(doc.Node()));
}

TEST(XmlDocument, NodeOutlivesDocumentHandle) {
  XmlNode node;
  {
    XmlDocument doc = XmlDocument::ParseText("<r><a>1</a></r>");
    // The document handle dies at the end of this block, so the node must keep its tree alive by
    // itself.
    node = doc.Node().FirstChild().FirstChild();
  }
  EXPECT_EQ(node.Xml(), "<a>1</a>");
}

TEST(XmlDocument, BuildAndSerialise) {
  XmlDocument doc;
  XmlNode root = doc.Node().AppendElement("root");
  XmlNode child = root.AppendElement("v");
  child.SetText("a<b & \"c\"");
  child.SetAttribute("k", "x\"y");
  // Double quotes are escaped in the attribute but stay as they are in the text, where < and & are
  // escaped.
  EXPECT_EQ(root.Xml(), "<root><v k=\"x&quot;y\">a&lt;b &amp; \"c\"</v></root>");
  // Empty text removes the old text node and leaves no empty one behind.
  child.SetText("");
  EXPECT_FALSE(child.HasChildNodes());
  EXPECT_THROW(root.AppendElement("1bad"), EXmlError);
  // The explicit length keeps the NUL in the name. Built from the bare literal, the string would
  // end at "a", which is a valid name.
  EXPECT_THROW(root.AppendElement(std::string("a\0b", 3)), EXmlError);
  child.Remove();
  // Remove also clears the handle it was called on. The root then being empty shows that the two
  // refused names added nothing.
  EXPECT_TRUE(child.IsNull());
  EXPECT_EQ(root.Xml(), "<root/>");
}

TEST(XmlNodeList, IndexAndCursorFollowChanges) {
  XmlDocument doc = XmlDocument::ParseText("<r><a/><b/><c/></r>");
  XmlNode r = doc.Node().FirstChild();
  XmlNodeList list(r);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(2).Name(), "c");
  EXPECT_EQ(list.Item(0).Name(), "a");
  EXPECT_TRUE(list.Item(3).IsNull());
  EXPECT_TRUE(list.Item(-1).IsNull());
  // The cursor now stands after a. Appending d and removing b leaves a, c, d, so the next calls
  // must give c and d, neither skipping nor repeating a node.
  EXPECT_EQ(list.NextNode().Name(), "a");
  r.AppendElement("d");
  EXPECT_EQ(list.Count(), 4);
  list.Item(1).Remove();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(1).Name(), "c");
  EXPECT_EQ(list.NextNode().Name(), "c");
  EXPECT_EQ(list.NextNode().Name(), "d");
  EXPECT_TRUE(list.NextNode().IsNull());
  XmlNodeList none;
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(none.NextNode().IsNull());
}

// Reads in binary so that the encoded bytes arrive unchanged. A file that cannot be opened gives
// an empty string, which the searches then fail on.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(XmlDocument, SaveUsesDeclaredEncoding) {
  const test_support::TempFolder temp("xml_document");
  const std::string name = temp / "saved.xml";
  XmlDocument doc =
      XmlDocument::ParseText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xC3\xA9</a>");
  doc.SaveToFile(name);
  std::string saved = ReadFile(name);
  EXPECT_NE(saved.find("encoding=\"ISO-8859-1\""), std::string::npos);
  // The text is held as UTF-8 and converted on saving, so C3 A9 becomes the single byte E9.
  EXPECT_NE(saved.find("<a>Caf\xE9</a>"), std::string::npos);
  // The kept declaration is back in place and written once.
  EXPECT_EQ(doc.Node().Child(0).Name(), "xml");
  EXPECT_EQ(saved.find("<?xml"), saved.rfind("<?xml"));
  EXPECT_THROW(doc.SaveToFile("/nonexistent-dir/x.xml"), EXmlError);
}

}  // namespace
}  // namespace kov::platform
