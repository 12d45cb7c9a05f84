// The XML and JSON writers against a reference rendering written straight
// from the rules (every text value through both encoders, no pass-through
// and no buffer of the writer's own) over many random trees: every value
// kind, null and non-text values in text nodes, attributes, the characters
// the encoders change, the words the HTML encoding breaks up, control
// characters, multi-byte text and values long enough to make the writer's
// text grow many times.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/text/web_encoding.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
namespace {

bool ReferenceIsContainer(const RNode& node) {
  return node.valueType == "Collection" || node.valueType == "Array";
}

std::string ReferenceValueText(const core::Variant& value) {
  return value.IsNull() ? std::string() : core::VarToStr(value);
}

// The number, boolean and date forms; `known` is false for any other kind.
std::string ReferenceNumber(const RNode& node, bool& known) {
  known = true;
  if (node.valueType == "Integer") return std::to_string(node.value.AsInt64());
  if (node.valueType == "Double") return core::VarToStr(core::Variant(node.value.AsDouble()));
  if (node.valueType == "Boolean") return node.value.AsBoolean() ? "true" : "false";
  if (node.valueType == "IntBool") return node.value.AsBoolean() ? "1" : "0";
  known = false;
  return std::string();
}

// The encoders' text with each control XML cannot hold (the C0 controls but
// tab, line feed and carriage return) as U+FFFD.
std::string ReferenceXmlText(const std::string& text) {
  std::string out;
  for (const char c : core::GetXMLString(core::HTMLEncode(text))) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReferenceXmlValue(const RNode& node) {
  if (node.valueType == "String" || node.valueType == "Error")
    return ReferenceXmlText(ReferenceValueText(node.value));
  if (node.valueType == "Date") return GetDateAsUKStr(node.value.AsDate());
  bool known = false;
  return ReferenceNumber(node, known);
}

std::string ReferenceXml(const RNode& node) {
  std::string out = "<" + node.NodeName;
  for (const RNode& attribute : node.Attributes)
    out += " " + attribute.NodeName + "=\"" + ReferenceXmlValue(attribute) + "\"";
  out += ">";
  if (ReferenceIsContainer(node)) {
    for (const RNode& child : node.Children) out += ReferenceXml(child);
  } else {
    out += ReferenceXmlValue(node);
  }
  return out + "</" + node.NodeName + ">";
}

std::string ReferenceJson(const RNode& node) {
  std::string out = "{\"" + node.NodeName + "\":";
  if (ReferenceIsContainer(node)) {
    out += " [";
    for (size_t i = 0; i < node.Children.size(); ++i)
      out += (i > 0 ? ", " : "") + ReferenceJson(node.Children[i]);
    out += " ]";
  } else if (node.valueType == "String" || node.valueType == "Error") {
    out += GetJSONString(ReferenceValueText(node.value));
  } else if (node.valueType == "Date") {
    out += GetJSONString(GetDateAsUKStr(node.value.AsDate()));
  } else {
    bool known = false;
    const std::string number = ReferenceNumber(node, known);
    out += known ? number : "null";
  }
  return out + "}";
}

class RandomTrees {
 public:
  explicit RandomTrees(uint32_t seed) : random_(seed) {}

  RNode Tree(IStructuredOutputter& out, int depth) {
    const int pick = Below(depth > 3 ? 8 : 11);
    if (pick >= 8) {
      ARNode children;
      const int count = Below(pick == 10 ? 40 : 6);
      for (int i = 0; i < count; ++i) children.push_back(Tree(out, depth + 1));
      if (pick == 9) return out.GetArrayNode(Name(), children, Attributes(out));
      return out.GetCollectionNode(Name(), std::move(children), Attributes(out));
    }
    return Value(out, pick, true);
  }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Name() {
    static const std::vector<std::string> names{
        "a", "row", "col", "result", "field", "x1", "a_name_longer_than_sixteen_characters"};
    return names[static_cast<size_t>(Below(static_cast<int>(names.size())))];
  }

  std::string Text() {
    static const std::vector<std::string> pieces{
        "plain", " ", "Grade number 123", "&", "<", ">", "\"", "'", "\\", "\n", "\t", "\x01",
        "\x1f", "script", "SCRIPT", "scri", "pt", "window", "Win", "dow", "alert", "ALE", "rt",
        "a", "s", "w", "\xc3\xbc", "\xe2\x82\xac", "0", "-12.5", "O'Neil & Co"};
    std::string text;
    const int count = Below(10) == 0 ? 400 : Below(8);
    for (int i = 0; i < count; ++i)
      text += pieces[static_cast<size_t>(Below(static_cast<int>(pieces.size())))];
    return text;
  }

  ARNode Attributes(IStructuredOutputter& out) {
    ARNode attributes;
    const int count = Below(4) == 0 ? Below(3) + 1 : 0;
    for (int i = 0; i < count; ++i) attributes.push_back(Value(out, Below(8), false));
    return attributes;
  }

  RNode Value(IStructuredOutputter& out, int kind, bool withAttributes) {
    const ARNode attributes = withAttributes ? Attributes(out) : ARNode();
    switch (kind) {
      case 0:
      case 1: {
        // Text nodes hold text, null, or a value of another kind written as
        // its text.
        const char* type = kind == 0 ? "String" : "Error";
        switch (Below(5)) {
          case 0: return out.GetValueNode(Name(), core::Variant::Null(), type, attributes);
          case 1:
            return out.GetValueNode(Name(), core::Variant(static_cast<int32_t>(Below(2000) - 1000)),
                                    type, attributes);
          case 2: return out.GetValueNode(Name(), core::Variant(Below(2) == 0), type, attributes);
          default: return out.GetValueNode(Name(), core::Variant(Text()), type, attributes);
        }
      }
      case 2: {
        const int64_t values[] = {0, -1, 42, INT64_MAX, INT64_MIN, -5000000000,
                                  std::uniform_int_distribution<int64_t>()(random_)};
        return out.GetValueNode(Name(), core::Variant(values[Below(7)]), "Integer", attributes);
      }
      case 3: {
        const double values[] = {0.0, -0.5, 2.5, 1e20, 1.0 / 3.0, -123456.789,
                                 std::uniform_real_distribution<double>(-1e6, 1e6)(random_)};
        return out.GetValueNode(Name(), core::Variant(values[Below(7)]), "Double", attributes);
      }
      case 4: return out.GetValueNode(Name(), core::Variant(Below(2) == 0), "Boolean", attributes);
      case 5: return out.GetValueNode(Name(), core::Variant(Below(2) == 0), "IntBool", attributes);
      case 6:
        return out.GetValueNode(
            Name(), core::Variant::Date(core::EncodeDate(1900 + Below(200), 1 + Below(12), 1 + Below(28))),
            "Date", attributes);
      default:
        return out.GetValueNode(Name(), core::Variant(Text()), Below(2) == 0 ? "Other" : "",
                                attributes);
    }
  }

  std::mt19937 random_;
};

// Where two renderings part, with a little of each from there: a whole
// random tree is too long to read in a failure.
std::string Parting(const std::string& actual, const std::string& expected) {
  if (actual == expected) return std::string();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return "at " + std::to_string(at) + ": written \"" + actual.substr(from, 80) + "\", reference \"" +
         expected.substr(from, 80) + "\"";
}

TEST(StructuredOutputterRandomTrees, XmlAndJsonAreTheReferenceRenderings) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomTrees trees(seed);
    auto xml = GetStructuredOutputterForFormat("xml");
    auto json = GetStructuredOutputterForFormat("json");
    std::string expectedXml, expectedJson;
    const int tops = 1 + static_cast<int>(seed % 3);
    for (int i = 0; i < tops; ++i) {
      const RNode tree = trees.Tree(*xml, 0);
      expectedXml += ReferenceXml(tree);
      expectedJson += ReferenceJson(tree);
      xml->AddNode(tree);
      json->AddNode(tree);
    }
    ASSERT_EQ(Parting(xml->GetData(false), expectedXml), "");
    ASSERT_EQ(Parting(xml->GetData(true), getxmlInitialString() + expectedXml), "");
    ASSERT_EQ(Parting(json->GetData(false), expectedJson), "");
  }
}

// A value that has no form of its kind fails the rendering, in either
// writer and at every call (the nodes stay as they were).
TEST(StructuredOutputterRandomTrees, AValueOfTheWrongKindFailsTheRendering) {
  for (const char* format : {"xml", "json"}) {
    SCOPED_TRACE(format);
    auto out = GetStructuredOutputterForFormat(format);
    out->AddNode(out->GetCollectionNode(
        "r", {out->GetValueNode("ok", core::Variant(int32_t{1}), "Integer"),
              out->GetValueNode("bad", core::Variant(std::string("not a number")), "Integer")}));
    EXPECT_THROW(out->GetData(false), core::EVariantTypeCastError);
    EXPECT_THROW(out->GetData(false), core::EVariantTypeCastError);
  }
}

}  // namespace
}  // namespace kov::gateway
