/*
 * Checks the wrappers around XML documents, nodes and node lists, the settings behind them, and
 * the limits put on a text before it is parsed. A text passes the limit check, gets a declaration
 * in front if it has none, and is then parsed. A text that is not well-formed gives an empty
 * document, whereas one beyond the limits raises EXmlLimitError. The settings are shared by all
 * callers, so the fixture puts the defaults back after each of its tests.
 */
#include "core/xml/xml_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/xml/xml_readers.h"
#include "core/xml/xml_settings.h"
#include "core/xml/xml_support.h"

namespace kov::core {
namespace {

// Installs an encoding and a log sink for one test and restores the defaults.
class XmlHelpersTest : public ::testing::Test {
 protected:
  // The sink captures this fixture and writes to its log_, so it must not stay installed once the
  // fixture is gone; TearDown replaces it. Settings not named here keep their defaults.
  void UseEncoding(std::string encoding) {
    TXmlHelperSettings settings;
    settings.XMLEncoding = std::move(encoding);
    settings.LogError = [this](const std::string& line) { log_.push_back(line); };
    SetXmlHelperSettings(std::move(settings));
  }
  void TearDown() override { SetXmlHelperSettings(TXmlHelperSettings()); }

  std::vector<std::string> log_;
};

TEST_F(XmlHelpersTest, DeclarationFollowsConfiguredEncoding) {
  // Read before UseEncoding is called, so this is the default encoding.
  EXPECT_EQ(GetXmlEnc(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  UseEncoding("UTF-8");
  EXPECT_EQ(GetXmlEnc(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(GetXMLWithProcInstruction("<a/>"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>");
  UseEncoding("");
  // An empty encoding leaves out the whole attribute, not just its value.
  EXPECT_EQ(GetXmlEnc(), "<?xml version=\"1.0\" ?>");
}

TEST_F(XmlHelpersTest, ProcessingInstructionIsFoundAnywhere) {
  // The search covers the whole text, not just its start, and respects case. A bare "<?xml?>" does
  // not count either. GetXMLWithProcInstruction relies on the same answer, so a match in the
  // middle also stops it from adding a declaration.
  EXPECT_TRUE(XmlContainsProcessingInstruction("<a/><?xml x"));
  EXPECT_FALSE(XmlContainsProcessingInstruction("<?XML version=\"1.0\"?><a/>"));
  EXPECT_FALSE(XmlContainsProcessingInstruction("<?xml?>"));
  EXPECT_EQ(GetXMLWithProcInstruction("x<?xml y"), "x<?xml y");
}

TEST_F(XmlHelpersTest, SelfClosedRootParsesToDeclarationAndRoot) {
  UseEncoding("UTF-8");
  IXMLDocumentPtr doc = GetXmlDocument("<a/>");
  IXMLNodeListPtr children = doc->ChildNodes();
  // The added declaration is a child of the document too, so the root is child 1. GetTopNode
  // therefore cannot simply take the first child.
  ASSERT_EQ(children->Count(), 2);
  EXPECT_EQ((*children)[0]->GetXML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(GetTopNode(doc)->GetNodeName(), "a");
}

TEST_F(XmlHelpersTest, BlankAndBrokenTextsGiveEmptyDocuments) {
  for (const char* text : {"", "  \r\n\t ", "<a>", "<a/>junk"}) {
    // The document pointer is set even when parsing failed, so callers see the failure only as a
    // missing top node.
    IXMLDocumentPtr doc = GetXmlDocument(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(doc->ChildNodes()->GetCount(), 0) << text;
    EXPECT_FALSE(GetTopNode(doc)) << text;
    EXPECT_FALSE(GetTopNodeFromXml(text)) << text;
  }
  // Text that is blank or not well-formed is an expected input here and leaves no line in the log.
  // Note that this test never installs the sink.
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(GetTopNode(nullptr));
  // A declaration somewhere inside means none is put in front, and such a
  // text is not well-formed.
  EXPECT_EQ(GetXmlDocument("<a><?xml version=\"1.0\"?></a>")->ChildNodes()->GetCount(), 0);
}

TEST_F(XmlHelpersTest, TopNodeIsTheLastChild) {
  EXPECT_EQ(GetTopNodeFromXml("<r/><!--after-->")->GetNodeName(), "#comment");
}

TEST_F(XmlHelpersTest, NodeValueRules) {
  // The four children cover the kinds of content: text, nothing, an element, and a comment. Text
  // and comment give their own text, nothing gives an empty string that is not null, and a nested
  // element gives null. NodeValAsString turns that null into an empty string, so the difference
  // shows only in NodeValue.
  IXMLNodePtr r = GetTopNodeFromXml("<r><t>abc</t><e/><m><x>1</x></m><c><!--k--></c></r>");
  IXMLNodeListPtr c = r->ChildNodes();
  ASSERT_EQ(c->Count(), 4);
  EXPECT_EQ(c->GetNode(0)->NodeValue().AsString(), "abc");
  EXPECT_EQ(c->GetNode(1)->NodeValue().AsString(), "");
  EXPECT_FALSE(c->GetNode(1)->NodeValue().IsNull());
  EXPECT_TRUE(c->GetNode(2)->NodeValue().IsNull());
  EXPECT_EQ(c->GetNode(2)->NodeValAsString(), "");
  EXPECT_EQ(c->GetNode(3)->NodeValAsString(), "k");
  EXPECT_TRUE(r->NodeValue().IsNull());
  EXPECT_EQ(c->GetNode(0)->firstChild()->GetNodeType(), ntText);
  EXPECT_EQ(c->GetNode(3)->firstChild()->GetNodeType(), ntElement);  // a comment
}

TEST_F(XmlHelpersTest, NodeListAccess) {
  IXMLNodePtr r = GetTopNodeFromXml("<r><a/><b/><a i=\"2\"/></r>");
  IXMLNodeListPtr list = r->ChildNodes();
  EXPECT_EQ(list->First()->GetNodeName(), "a");
  EXPECT_EQ(list->Last()->GetAttributeValAsStr("i"), "2");
  EXPECT_EQ(list->Get(1)->GetNodeName(), "b");
  // FindNode walks the list's own cursor.
  EXPECT_FALSE(list->FindNode("a")->HasAttribute("i"));
  // The second search goes on after the first match and so finds the other "a", the one with
  // i="2". A third search finds nothing, because the cursor does not return to the start.
  EXPECT_EQ(list->FindNode("a")->GetAttribute("i").AsString(), "2");
  EXPECT_FALSE(list->FindNode("a"));
  // ChildNodes gives a new list with its own cursor here, so the miss comes from the upper-case
  // name and not from the searches above.
  EXPECT_FALSE(r->ChildNodes()->FindNode("A"));
  IXMLNodeListPtr empty = GetTopNodeFromXml("<r/>")->ChildNodes();
  EXPECT_FALSE(empty->First());
  EXPECT_FALSE(empty->Last());
  // Out of range: a node that wraps nothing.
  IXMLNodePtr outside = list->GetNode(7);
  // The wrapper itself is not null, so callers may chain calls on it; its links and values are
  // what come back empty.
  ASSERT_TRUE(outside);
  EXPECT_FALSE(outside->ChildNodes());
  EXPECT_FALSE(outside->firstChild());
  EXPECT_FALSE(outside->nextSibling());
  EXPECT_TRUE(outside->NodeValue().IsNull());
  EXPECT_TRUE(outside->GetAttribute("i").IsNull());
  EXPECT_EQ(outside->GetXML(), "");
}

TEST_F(XmlHelpersTest, AttributesAndXml) {
  // The character references bring a real CR and LF into the text. Literal line ends would not do,
  // since an XML parser turns CR LF into a single LF.
  IXMLNodePtr r = GetTopNodeFromXml("<r k=\"v\">a&#13;&#10;b<x>\r\n</x></r>");
  EXPECT_TRUE(r->GetAttribute("k").IsString());
  EXPECT_EQ(r->GetAttributeValAsStr("k"), "v");
  EXPECT_EQ(r->GetAttributeValAsStr("z"), "");
  EXPECT_TRUE(r->GetAttribute("z").IsNull());
  EXPECT_FALSE(r->HasAttribute("z"));
  // Carriage returns are written as &#13;, so the node's XML has no CR LF;
  // the blank text inside x was dropped.
  EXPECT_EQ(r->GetXML(), "<r k=\"v\">a&#13;\nb<x/></r>");
  // The value gives the CR back unescaped; only the serialised form writes it as a reference.
  EXPECT_EQ(r->firstChild()->NodeValAsString(), "a\r\nb");
}

TEST_F(XmlHelpersTest, NextSiblingSkipsComments) {
  IXMLNodePtr r = GetTopNodeFromXml("<r><a/><!--c--><!--d--><b/></r>");
  IXMLNodePtr next = r->firstChild()->nextSibling();
  // Two comments in a row are passed over, so the search has to loop and not just skip one node.
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetNodeName(), "b");
  EXPECT_FALSE(next->nextSibling());
}

TEST_F(XmlHelpersTest, NodeKeepsDocumentAlive) {
  IXMLNodePtr a;
  {
    IXMLDocumentPtr doc = GetXmlDocument("<r><a>1</a></r>");
    // The document wrapper goes out of scope after this line, and the node alone must keep the
    // tree in memory for the GetXML call below.
    a = GetTopNode(doc)->firstChild();
  }
  EXPECT_EQ(a->GetXML(), "<a>1</a>");
}

TEST_F(XmlHelpersTest, WrapperWithoutDocument) {
  TKovXMLDocument none;
  EXPECT_FALSE(none.ChildNodes());
  none.SaveToFile("/nonexistent-dir/never.xml");  // nothing to save, no error
}

TEST_F(XmlHelpersTest, DocumentsOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> names(8);
  for (size_t i = 0; i < names.size(); ++i) {
    // Each thread writes only its own element of names, and the vector is not resized while they
    // run, so no lock is needed. The capture of i is by value because the loop variable changes.
    threads.emplace_back([&names, i] {
      for (int k = 0; k < 50; ++k)
        names[i] =
            GetNodeValAsStr(GetTopNodeFromXml("<r><n>" + std::to_string(i) + "</n></r>"), "n");
    });
  }
  // The names may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], std::to_string(i));
}

TEST(XmlLogExcerpt, EscapesControlsAndTruncates) {
  // The backslash is escaped as well, as \x5C, so an escape in the log cannot be confused with the
  // same characters in the text.
  EXPECT_EQ(XmlLogExcerpt("<a>\r\n\t\x01\\</a>"), "<a>\\r\\n\\t\\x01\\x5C</a>");
  EXPECT_EQ(XmlLogExcerpt("abcdef", 3), "abc...");
  // Cut on character boundaries; a stray byte shows as a hex escape.
  EXPECT_EQ(XmlLogExcerpt("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(XmlLogExcerpt("a\xFF"), "a\\xFF");
  // The default limit is 500 characters, and the three dots come on top, which gives 503.
  EXPECT_EQ(XmlLogExcerpt(std::string(600, 'x')).size(), 503u);
}


// ---- texts from outside are bounded before parsing ----

std::string ElementWithAttributes(size_t count) {
  // The values hold '=', '>' and an apostrophe inside double quotes. A scan that ignored quoting
  // would count twice as many attributes or end the tag too early.
  std::string text = "<r";
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v=>'\"";
  return text + "/>";
}

TEST_F(XmlHelpersTest, RequestTextsBeyondTheLimitsAreRefusedBeforeParsing) {
  // The tags <r> and </r> take 7 bytes, so 2^20 - 6 characters of content make 2^20 + 1 bytes, and
  // one character less lands exactly on the limit.
  const std::string big = "<r>" + std::string((1u << 20) - 6, 'x') + "</r>";  // 1 MiB + 1
  const std::string fits = "<r>" + std::string((1u << 20) - 7, 'x') + "</r>";  // 1 MiB
  const struct {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"one MiB", fits, false},
      {"one byte more", big, true},
      {"256 attributes", ElementWithAttributes(256), false},
      {"257 attributes", ElementWithAttributes(257), true},
      {"40,000 attributes", ElementWithAttributes(40000), true},
      {"'=' in comments, CDATA and text do not count",
       "<r><!--" + std::string(1000, '=') + "--><![CDATA[" + std::string(1000, '=') + "]]>" +
           std::string(1000, '=') + "</r>",
       false},
      {"many elements of few attributes", [] {
         std::string t = "<r>";
         // This has 4000 attributes in total but two per element, which shows that the count
         // starts again at each tag.
         for (int i = 0; i < 2000; ++i) t += "<e a=\"1\" b='2'/>";
         return t + "</r>";
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_THROW(GetXmlDocument(c.text), EXmlLimitError);
      EXPECT_THROW(CheckXmlTextLimits(c.text, 1u << 20, 256), EXmlLimitError);
      // The list reader does not pass the exception on; a null list marks the refusal, in contrast
      // to the empty list it gives for an empty text.
      EXPECT_EQ(GetListFromXml(c.text), nullptr);
    } else {
      EXPECT_NO_THROW(GetXmlDocument(c.text));
    }
  }
}

// The limits' scan as it was first written (each markup compared in turn
// with every kind), the oracle of the scan that tells them by one character.
bool RefusedByTheFirstScan(std::string_view AXml, size_t AMaxAttributes) {
  // Returns the position after the end mark, or the end of the text if the mark is missing, so an
  // unclosed comment or CDATA section ends the outer loop.
  const auto skipPast = [&](size_t from, std::string_view end) {
    const size_t at = AXml.find(end, from);
    return at == std::string_view::npos ? AXml.size() : at + end.size();
  };
  size_t i = 0;
  while (i < AXml.size()) {
    const size_t open = AXml.find('<', i);
    if (open == std::string_view::npos) break;
    const std::string_view rest = AXml.substr(open);
    // Comments and CDATA must be tested before the general "<!" case, which would stop at the
    // first '>' inside them and read the rest as markup.
    if (rest.starts_with("<!--")) {
      i = skipPast(open + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(open + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(open + 2, "?>");
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      i = skipPast(open + 2, ">");
    } else {
      // Attributes are counted by their '=' outside quotes. With a limit of 1, <r a="x=y" b='1'>
      // counts the '=' after a, skips the one in the quotes, and is refused at the one after b.
      size_t attributes = 0;
      char quote = 0;
      size_t k = open + 1;
      for (; k < AXml.size(); ++k) {
        const char c = AXml[k];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > AMaxAttributes) return true;
        } else if (c == '>') {
          break;
        }
      }
      // Continues after the '>'. If the tag is never closed, k is already the text's size and the
      // outer loop ends.
      i = k + 1;
    }
  }
  return false;
}

TEST_F(XmlHelpersTest, TheLimitsScanRefusesWhatTheFirstScanRefused) {
  // The pieces include whole marks, cut-off marks such as "<!-" and lone quotes, so that random
  // joins often give nearly valid and unclosed markup.
  const std::vector<std::string> pieces = {"<", ">", "=", "\"", "'", "a", " ", "<!--", "-->",
                                           "<![CDATA[", "]]>", "<?", "?>", "</", "<!", "--",
                                           "<!-", "<![CDATA", "?", "a=", "=", " b="};
  // The fixed seed makes a failing text come up again on the next run.
  std::mt19937 random(2026);
  int refused = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 24)(random);
    for (int p = 0; p < count; ++p)
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
    SCOPED_TRACE(text);
    // A limit of 1 keeps refusals frequent, because two '=' in one tag are enough even in texts of
    // at most 24 pieces.
    const bool expected = RefusedByTheFirstScan(text, 1);
    refused += expected ? 1 : 0;
    bool thrown = false;
    try {
      CheckXmlTextLimits(text, 1u << 20, 1);
    } catch (const EXmlLimitError&) {
      thrown = true;
    }
    ASSERT_EQ(thrown, expected);
  }
  EXPECT_GT(refused, 200);  // both answers are met often
  EXPECT_LT(refused, 19000);
}

TEST_F(XmlHelpersTest, LimitsFollowTheSettings) {
  TXmlHelperSettings settings;
  settings.MaxRequestXmlBytes = 10;
  settings.MaxSettingsXmlBytes = 20;
  settings.MaxXmlAttributesPerElement = 1;
  settings.LogError = [this](const std::string& line) { log_.push_back(line); };
  SetXmlHelperSettings(std::move(settings));
  try {
    // The message counts the whole text: ten digits and 7 bytes of tags make 17.
    GetXmlDocument("<r>0123456789</r>");
    ADD_FAILURE() << "not refused";
  } catch (const EXmlLimitError& e) {
    EXPECT_EQ(std::string(e.what()), "XML text of 17 bytes exceeds the limit of 10 bytes");
  }
  EXPECT_THROW(GetXmlDocument("<r a='1' b='2'/>"), EXmlLimitError);
  // Ten bytes and one attribute, so both limits are met exactly and neither refuses.
  EXPECT_NO_THROW(GetXmlDocument("<r a='1'/>"));
  // Settings documents have their own, larger byte limit.
  EXPECT_TRUE(GetStandardXmlDocument("<r>0123456789</r>", "UTF-8"));
  EXPECT_FALSE(GetStandardXmlDocument("<r>01234567890123456789</r>", "UTF-8"));
  // At 16 bytes this is within the settings limit of 20, so it is the attribute count that refuses
  // it. The function logs the refusal and gives nothing instead of throwing, which is why the log
  // is read next.
  EXPECT_FALSE(GetStandardXmlDocument("<r a='1' b='2'/>", "UTF-8"));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("attributes refused"), std::string::npos);
}

}  // namespace
}  // namespace kov::core
