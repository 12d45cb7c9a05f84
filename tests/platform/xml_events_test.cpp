// A text read as events: well-formed exactly when its document loads, the
// events in document order with their texts, and a handler's exception
// passed on with the thread's parser left usable.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/xml_document.h"
#include "platform/xml_events.h"

namespace kov::platform {
namespace {

// Writes each event as one line; text pieces are joined into one line.
class RecordingSink : public XmlEventSink {
 public:
  std::vector<std::string> lines;
  void StartElement(std::string_view AName) override { Add("start " + std::string(AName)); }
  void EndElement() override { Add("end"); }
  void Text(std::string_view AText) override { Piece("text ", AText); }
  void CData(std::string_view AText) override { Piece("cdata ", AText); }
  void Comment(std::string_view AText) override { Add("comment " + std::string(AText)); }
  void ProcessingInstruction(std::string_view ATarget, std::string_view AData) override {
    Add("pi " + std::string(ATarget) + "|" + std::string(AData));
  }

 private:
  // Clearing open_ ends any joined text, so text that follows another event starts a new line.
  void Add(std::string ALine) {
    lines.push_back(std::move(ALine));
    open_.clear();
  }
  // A parser may hand over one run of text in several calls, for instance around a character
  // reference. Joining pieces of the same kind keeps the expected lines independent of where it
  // splits. Two CDATA sections with nothing between them would therefore share a line too.
  void Piece(const std::string& AKind, std::string_view AText) {
    if (open_ != AKind) {
      lines.push_back(AKind);
      open_ = AKind;
    }
    lines.back() += AText;
  }
  // The prefix of the line still being extended, or empty when the last event was not a piece of
  // text.
  std::string open_;
};

std::string Nested(int ADepth) {
  std::string text;
  for (int i = 0; i < ADepth; ++i) text += "<b>";
  for (int i = 0; i < ADepth; ++i) text += "</b>";
  return text;
}

TEST(XmlEvents, ATextIsWellFormedExactlyWhenItsDocumentLoads) {
  std::vector<std::string> texts = {
      "<?xml version=\"1.0\"?><query><col><table>RES</table></col></query>",
      "<r><![CDATA[a<b]]><!-- c --><?pi data?></r>",
      "<r xmlns:p=\"urn:x\"><p:e p:a=\"v\"/><q:e/></r>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\xC3\xA9</a>",
      "\xEF\xBB\xBF<a>bom</a>",
      "<a>\xFF</a>",
      "<a><b></a>",
      "<a/><b/>",
      "",
      "  ",
      "<a>",
      "<a>&undefined;</a>",
      "<a>]]></a>",
      "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
      "<a/>text",
      "<a>&#0;</a>",
      "<a x='1' x='2'/>",
      // Not UTF-8 where a text opens with its root's tag, which the events
      // leave to the parser's detection.
      "<a>\xC3</a>",
      "<a>\xC0\x80</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xF4\x90\x80\x80</a>",
      "<a\xFF/>",
      "<a b='\xFE'/>",
      "<a><!--\xFF--></a>",
      "<a><![CDATA[\xE2\x82]]></a>",
      "<a/>\xFF",
      "<a>\xE2\x82\xAC</a>",
      "<A>\x00</A>",
  };
  // These depths lie on both sides of libxml2's default limit of 256, so both readers must start
  // refusing at the same depth.
  for (int depth = 250; depth <= 262; ++depth) texts.push_back(Nested(depth));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    RecordingSink sink;
    // Just the two verdicts are compared. The recorded lines are left out because a refused text
    // may deliver events before its error is met.
    EXPECT_EQ(ReadTextEvents(text, sink), XmlDocument::ParseText(text).Loaded());
  }
}

TEST(XmlEvents, EventsComeInDocumentOrder) {
  RecordingSink sink;
  // Names keep their prefixes, even the undeclared u, and the namespace declaration gives no
  // event. The text with its two references becomes one line, and an instruction without data
  // gives an empty string after the bar.
  ASSERT_TRUE(ReadTextEvents("<?xml version=\"1.0\"?><!--top--><x:r xmlns:x=\"u\"><a>1 &amp; "
                             "&#233;</a><![CDATA[<c>]]><?p d?><?q?><u:e/></x:r>",
                             sink));
  const std::vector<std::string> expected = {
      "comment top", "start x:r", "start a", "text 1 & \xC3\xA9", "end", "cdata <c>",
      "pi p|d",      "pi q|",     "start u:e", "end",               "end"};
  EXPECT_EQ(sink.lines, expected);
}

class ThrowingSink : public RecordingSink {
 public:
  void StartElement(std::string_view AName) override {
    // Thrown before the base class records anything, so the refused element leaves no line.
    if (AName == "boom") throw std::runtime_error("refused by the reader");
    RecordingSink::StartElement(AName);
  }
};

TEST(XmlEvents, AHandlersExceptionStopsTheParseAndPassesOn) {
  ThrowingSink sink;
  EXPECT_THROW(ReadTextEvents("<r><a/><boom/><after/></r>", sink), std::runtime_error);
  // Neither after nor the end of r may appear: no event is delivered once the handler has thrown.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"start r", "start a", "end"}));
  // The thread's kept parser reads the next text whole.
  RecordingSink next;
  EXPECT_TRUE(ReadTextEvents("<r><a/></r>", next));
  EXPECT_EQ(next.lines, (std::vector<std::string>{"start r", "start a", "end", "end"}));
}

}  // namespace
}  // namespace kov::platform
