// Rows written straight as the reply's text against the same rows made as
// nodes and rendered by the node tree's writers: the same reply byte for
// byte, in XML and JSON, with children before and after the rows, over a
// table of values that matter to the encoders and over random rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gateway/outputter/structured_outputter.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace value_row_writer_test {

// A value of a row: a text ("String" node) or an integer ("Integer" node).
using Value = std::variant<std::string, int64_t>;
// The values are written in order under the one name "col", and `blank` adds a last child after
// them, so a row with two values and `blank` set has three children.
struct Row {
  std::vector<Value> values;
  bool blank = false;  // ends with <isblank>true</isblank>
};

// An XML writer without a text form of its own: the rows become nodes.
class TNodesOnlyOutputter : public TXMLStructuredOutputter {
 public:
  // Apart from this answer the class is the XML writer, so its reply is held to the same text as
  // that of "xml".
  TRenderedForm RenderedForm() const override { return TRenderedForm::None; }
};

// "nodes" is a name of this test alone and must be caught before the lookup by format.
std::unique_ptr<IStructuredOutputter> Outputter(const std::string& format) {
  if (format == "nodes") return std::make_unique<TNodesOnlyOutputter>();
  return GetStructuredOutputterForFormat(format);
}

// The reply as the node tree writes it: a node per row and value. With
// `around`, a value before the rows and one after them.
std::string AsNodes(const std::string& format, const std::vector<Row>& rows, bool around) {
  // The expected text for "nodes" comes from the plain XML writer, so that run also shows that
  // both ways of taking in rows end in one reply.
  std::unique_ptr<IStructuredOutputter> out = Outputter(format == "nodes" ? "xml" : format);
  RNode result = out->GetCollectionNode("result", {});
  // The "<" makes the neighbouring value one that XML has to escape, and adding it first means the
  // rows start in a collection that already has a child.
  if (around) out->AddValueNode(result, "before", std::string("a<b"), "String");
  for (const Row& r : rows) {
    RNode& row = out->AddCollectionNode(result, "row");
    for (const Value& v : r.values) {
      if (const auto* text = std::get_if<std::string>(&v))
        out->AddValueNode(row, "col", std::string(*text), "String");
      else
        out->AddValueNode(row, "col", std::get<int64_t>(v), "Integer");
    }
    if (r.blank) out->AddValueNode(row, "isblank", std::string("true"), "String");
  }
  if (around) out->AddValueNode(result, "numberofrows", std::string("7"), "String");
  out->AddNode(std::move(result));
  return out->GetData(true);
}

// Builds the reply in the same order as AsNodes, but hands the rows to TValueRowWriter. The two
// functions must stay in step: a child added to one and not to the other fails each comparison.
std::string AsWrittenRows(const std::string& format, const std::vector<Row>& rows, bool around) {
  std::unique_ptr<IStructuredOutputter> out = Outputter(format);
  RNode result = out->GetCollectionNode("result", {});
  if (around) out->AddValueNode(result, "before", std::string("a<b"), "String");
  TValueRowWriter writer(*out, result);
  for (const Row& r : rows) {
    // The number of children is given before any of them is written, so it has to count the blank
    // marker too: values -1 and "" with `blank` set give 3.
    writer.StartRow("row", r.values.size() + (r.blank ? 1 : 0));
    for (const Value& v : r.values) {
      if (const auto* text = std::get_if<std::string>(&v))
        writer.AddText("col", *text);
      else
        writer.AddInteger("col", std::get<int64_t>(v));
    }
    if (r.blank) writer.AddText("isblank", "true");
    writer.EndRow();
  }
  // Finish comes before the next child is added and before `result` is moved away, so that the
  // rows keep their place between "before" and "numberofrows".
  writer.Finish();
  if (around) out->AddValueNode(result, "numberofrows", std::string("7"), "String");
  out->AddNode(std::move(result));
  return out->GetData(true);
}

// Makes six comparisons for each set of rows, three formats with and without neighbours; a
// mismatch in one doesn't stop the others.
void ExpectSameReplies(const std::vector<Row>& rows) {
  for (const char* format : {"xml", "json", "nodes"})
    for (const bool around : {false, true}) {
      SCOPED_TRACE(std::string(format) + (around ? " with children around" : ""));
      EXPECT_EQ(AsWrittenRows(format, rows, around), AsNodes(format, rows, around));
    }
}

TEST(ValueRowWriter, RowsAreTheTextTheirNodesRender) {
  // The long text has 300 + 1 + 5000 = 5301 characters with its one "&" at index 300, and the last
  // three texts are 1, 8 and 16 characters long. Cases below pick texts by index, so new ones
  // belong at the end.
  const std::vector<std::string> texts = {
      "",
      "London",
      "O'Brien, Chidi",
      "a < b & c > d",
      "\"quoted\" and \\back\\slashed",
      "tab\there, line\nbreak, bell\x07",
      "Łódź 日本 😀",
      "<script>alert(1)</script>",
      "window.location",
      "Alert! Scripted; WINDOWS",
      "&amp; already escaped",
      std::string(300, 'x') + "&" + std::string(5000, 'y'),
      "a",
      "eight ch",
      "sixteen chars ab",
  };
  const int64_t numbers[] = {-1, 0, 7, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min()};
  struct Case {
    std::string name;
    std::vector<Row> rows;
  };
  std::vector<Case> cases;
  // Here the writer is finished without a row ever having been started.
  cases.push_back({"no rows", {}});
  cases.push_back({"a row without values", {Row{}}});
  // The name is cut to 40 bytes because it goes into the trace of each failure.
  for (const std::string& text : texts)
    cases.push_back({"text " + text.substr(0, 40), {Row{{int64_t{-1}, text}}}});
  for (const int64_t n : numbers)
    cases.push_back({"number " + std::to_string(n), {Row{{n, std::string("x")}}}});
  Row all;
  for (const std::string& text : texts) all.values.push_back(text);
  cases.push_back({"every text in one row", {all}});
  // The announced counts are 3, 2 and 3, so a count left over from the row before would show.
  cases.push_back({"blank row, then rows",
                   {Row{{int64_t{-1}, std::string()}, true}, Row{{std::string("5"), texts[6]}},
                    Row{{std::string("6"), texts[3], std::string()}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameReplies(c.rows);
  }
}

TEST(ValueRowWriter, RandomRowsAreTheTextTheirNodesRender) {
  // Each piece is a whole UTF-8 sequence, so texts joined from them stay valid. Some are words and
  // others only their beginnings: "sc" and "a" give "sca", which starts like "script" but isn't
  // it.
  const std::vector<std::string> pieces = {"a", "Z", " ", "<", ">", "&", "\"", "'", "\\",
                                           "\t", "\x01", "\x1f", "é", "日", "😀", "script",
                                           "WiNdOw", "alert", "sc", "al", "wi", "0123456789"};
  // The seed is fixed and the standard defines this generator's sequence, so a failing round
  // number stands for the same rows on the next run.
  std::mt19937 random(85);
  for (int round = 0; round < 300; ++round) {
    std::vector<Row> rows(random() % 6);
    for (Row& row : rows) {
      row.blank = random() % 4 == 0;
      const size_t values = random() % 5;
      for (size_t v = 0; v < values; ++v) {
        if (random() % 3 == 0) {
          // The generator gives 0 to 4294967295; widened to 64 bits first and less 2147483648,
          // that becomes -2147483648 to 2147483647, so both signs occur.
          row.values.emplace_back(static_cast<int64_t>(random()) - (int64_t{1} << 31));
          continue;
        }
        std::string text;
        // Joins 0 to 11 pieces, so empty texts turn up as well.
        for (size_t n = random() % 12; n > 0; --n) text += pieces[random() % pieces.size()];
        row.values.emplace_back(std::move(text));
      }
    }
    SCOPED_TRACE(round);
    ExpectSameReplies(rows);
  }
}

TEST(ValueRowWriter, RowsGoIntoCollectionsOnly) {
  std::unique_ptr<IStructuredOutputter> out = GetStructuredOutputterForFormat("xml");
  // A value node can't hold rows, and the constructor itself must refuse it, before any row is
  // started.
  RNode value = out->GetValueNode("v", std::string("x"), "String");
  EXPECT_THROW(TValueRowWriter(*out, value), kov::Exception);
}

}  // namespace value_row_writer_test
}  // namespace kov::gateway
