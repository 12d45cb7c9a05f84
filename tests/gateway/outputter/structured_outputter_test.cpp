#include "gateway/outputter/structured_outputter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text/web_encoding.h"
#include "core/time/date_time.h"
#include "gateway/outputter/node_arena.h"
#include "platform/exception.h"
#include "support/run_command.h"

namespace kov::gateway {
namespace {

struct Rendering {
  std::string xml;
  std::string json;
};

// The top node built by `build` through each writer.
template <typename Build>
Rendering Render(Build build) {
  Rendering r;
  auto xml = InterfaceStructuredOutputterForFormat("xml");
  auto json = InterfaceStructuredOutputterForFormat("json");
  xml->AddNode(build(*xml));
  json->AddNode(build(*json));
  r.xml = xml->GetData(false);
  r.json = json->GetData(false);
  return r;
}

// Texts the writer passes through as they stand and texts it encodes give
// what the two encoders give together.
TEST(StructuredOutputter, XmlTextsAreWhatTheEncodersMakeOfThem) {
  for (const std::string text :
       {"", "plain text", "Smith, John", "scrip", "aler t", "win dow", "WINDOW pane", "on alert",
       "ScRiPt", "x<y", "a'b", "\"q\"", "\xc3\xbc" "ber", "javascript:alert(1)"}) {
    SCOPED_TRACE(text);
    const Rendering r = Render([&](IStructuredOutputter& o) {
      return o.GetValueNode("v", core::Variant(text), "String",
                            {o.GetValueNode("a", core::Variant(text), "String")});
    });
    const std::string encoded = core::GetXMLString(core::HTMLEncode(text));
    EXPECT_EQ(r.xml, "<v a=\"" + encoded + "\">" + encoded + "</v>");
  }
}

TEST(StructuredOutputter, RendersTheWrittenExamplesByteForByte) {
  const Rendering nested = Render([](IStructuredOutputter& o) {
    return o.GetCollectionNode("a", {o.GetValueNode("b", core::Variant(int32_t{1}), "Integer"),
                                     o.GetValueNode("c", core::Variant(std::string("x")), "String")});
  });
  EXPECT_EQ(nested.xml, "<a><b>1</b><c>x</c></a>");
  EXPECT_EQ(nested.json, "{\"a\": [{\"b\":1}, {\"c\":\"x\"} ]}");

  const Rendering quote = Render([](IStructuredOutputter& o) {
    return o.GetValueNode("n", core::Variant(std::string("O'Neil & Co")), "String");
  });
  EXPECT_EQ(quote.xml, "<n>O&amp;#39;Neil &amp;amp; Co</n>");
  EXPECT_EQ(quote.json, "{\"n\":\"O&apos;Neil &amp; Co\"}");

  const Rendering script = Render([](IStructuredOutputter& o) {
    return o.GetValueNode("s", core::Variant(std::string("Javascript")), "String");
  });
  EXPECT_EQ(script.xml, "<s>Javascri&amp;zwj;pt</s>");
  EXPECT_EQ(script.json, "{\"s\":\"Javascript\"}");

  const Rendering empty = Render([](IStructuredOutputter& o) { return o.GetCollectionNode("fields", {}); });
  EXPECT_EQ(empty.xml, "<fields></fields>");
  EXPECT_EQ(empty.json, "{\"fields\": [ ]}");

  const Rendering date = Render([](IStructuredOutputter& o) {
    return o.GetValueNode("d", core::Variant::Date(core::EncodeDate(2025, 1, 5)), "Date");
  });
  EXPECT_EQ(date.xml, "<d>5/1/2025</d>");
  // JSON has no date: the XML text as a string.
  EXPECT_EQ(date.json, "{\"d\":\"5/1/2025\"}");
}

TEST(StructuredOutputter, ValueKindsAndArrays) {
  const Rendering r = Render([](IStructuredOutputter& o) {
    return o.GetArrayNode("v", {o.GetValueNode("i", core::Variant(int64_t{-5000000000}), "Integer"),
                                o.GetValueNode("d", core::Variant(2.5), "Double"),
                                o.GetValueNode("b", core::Variant(true), "Boolean"),
                                o.GetValueNode("ib", core::Variant(false), "IntBool"),
                                o.GetValueNode("u", core::Variant(std::string("q")), "Other"),
                                o.GetValueNode("s", core::Variant::Null(), "String")});
  });
  EXPECT_EQ(r.xml, "<v><i>-5000000000</i><d>2.5</d><b>true</b><ib>0</ib><u></u><s></s></v>");
  EXPECT_EQ(r.json,
            "{\"v\": [{\"i\":-5000000000}, {\"d\":2.5}, {\"b\":true}, {\"ib\":0}, {\"u\":null}, "
            "{\"s\":\"\"} ]}");
}

// Whatever the values hold, the JSON parses (Python's json module is the
// judge) and gives back the XML-escaped text.
TEST(StructuredOutputter, JsonParsesWithBackslashesControlsDatesAndErrors) {
  const Rendering r = Render([](IStructuredOutputter& o) {
    return o.GetCollectionNode(
        "r", {o.GetValueNode("s", core::Variant(std::string("C:\\dir\n\"q\"\t\x01" "end")), "String"),
              o.GetValueNode("e", core::Variant(std::string("bad\\value\r\n")), "Error"),
              o.GetValueNode("d", core::Variant::Date(core::EncodeDate(2024, 3, 2)), "Date"),
              o.GetValueNode("x", core::Variant(std::string("?")), "Other")});
  });
  const std::string parsed = test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])))' " +
      test_support::ShellQuoted(r.json) + " 2>&1");
  EXPECT_EQ(parsed,
            "{\"r\": [{\"s\": \"C:\\\\dir\\n&quot;q&quot;\\t\\u0001end\"}, "
            "{\"e\": \"bad\\\\value\\r\\n\"}, {\"d\": \"2/3/2024\"}, {\"x\": null}]}\n")
      << r.json;
}

// XML cannot hold the C0 controls other than tab, line feed and carriage
// return, not even as character references: a stored value holding one
// comes out as U+FFFD, in text and in attributes, through the node tree and
// through the rows written straight as text, and the reply stays a document
// (xmllint the judge). JSON keeps them as its own escapes.
TEST(StructuredOutputter, ControlsXmlCannotHoldBecomeReplacementCharacters) {
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  const std::string text = "a" + controls + "b";
  std::string expected_text = "a";
  for (char c = 1; c < 0x20; ++c)
    expected_text += (c == '\t' || c == '\n' || c == '\r') ? std::string(1, c) : "\xEF\xBF\xBD";
  expected_text += "b";

  const Rendering r = Render([&](IStructuredOutputter& o) {
    return o.GetValueNode("v", core::Variant(text), "String",
                          {o.GetValueNode("a", core::Variant(text), "String")});
  });
  const std::string tab_attribute = expected_text;  // as written, before a parser's normalising
  EXPECT_EQ(r.xml, "<v a=\"" + tab_attribute + "\">" + expected_text + "</v>");
  EXPECT_NE(r.json.find("\\u0001"), std::string::npos) << r.json;

  auto out = InterfaceStructuredOutputterForFormat("xml");
  RNode result = out->GetCollectionNode("result", {});
  {
    TValueRowWriter writer(*out, result);
    writer.StartRow("row", 1);
    writer.AddText("col", text);
    writer.EndRow();
    writer.Finish();
  }
  out->AddNode(std::move(result));
  const std::string rows = out->GetData(true);
  EXPECT_NE(rows.find("<col>" + expected_text + "</col>"), std::string::npos) << rows;
  for (const std::string& document : {r.xml, rows}) {
    const std::string parsed = test_support::RunCommand(
        "printf '%s' " + test_support::ShellQuoted(document) +
        " | /usr/bin/xmllint --noout - 2>&1; echo \"exit $?\"");
    EXPECT_EQ(parsed, "exit 0\n") << document;
  }
}

// A named value or list of children is copied and stays as it was; a
// temporary one is taken over; the nodes are the same either way.
TEST(StructuredOutputter, NamedValuesAreCopiedAndTemporariesTakenOver) {
  auto o = GetStructuredOutputterForFormat("xml");
  const core::Variant long_text(std::string("a value longer than the short-string buffer"));
  const ARNode attributes{o->GetValueNode("k", core::Variant(int32_t{7}), "Integer")};
  ARNode children{o->GetValueNode("c", long_text, "String", attributes)};
  RNode copied = o->GetCollectionNode("row", children, attributes);
  RNode taken = o->GetCollectionNode(
      "row", ARNode{o->GetValueNode("c", core::Variant(long_text), "String", attributes)},
      attributes);
  EXPECT_EQ(long_text.RawString(), "a value longer than the short-string buffer");
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].value.RawString(), long_text.RawString());
  o->AddNode(copied);
  o->AddNode(std::move(taken));
  const std::string one = "<row k=\"7\"><c k=\"7\">a value longer than the short-string buffer</c></row>";
  EXPECT_EQ(o->GetData(false), one + one);
}

// Rows made in place in their parent render as rows made and then moved in,
// in both formats, with values of every length and the characters the
// encoders change; a parent that is no collection is refused and left as it
// was.
TEST(StructuredOutputter, NodesMadeInPlaceRenderAsNodesMovedIn) {
  const std::vector<std::string> texts = {"", "a", "<&>\"'", "a value longer than the short-string buffer",
                                          "line\nbreak\\"};
  const auto moved = Render([&](IStructuredOutputter& o) {
    RNode result = o.GetCollectionNode("result", {});
    for (const std::string& text : texts) {
      RNode row = o.GetCollectionNode("row", {});
      row.Children.push_back(o.GetValueNode("col", core::Variant(text), "String"));
      row.Children.push_back(o.GetValueNode("n", core::Variant(int32_t{3}), "Integer"));
      result.Children.push_back(std::move(row));
    }
    return result;
  });
  const auto inPlace = Render([&](IStructuredOutputter& o) {
    RNode result = o.GetCollectionNode("result", {});
    for (const std::string& text : texts) {
      RNode& row = o.AddCollectionNode(result, "row");
      o.AddValueNode(row, "col", core::Variant(text), "String");
      o.AddValueNode(row, "n", core::Variant(int32_t{3}), "Integer");
    }
    return result;
  });
  EXPECT_EQ(inPlace.xml, moved.xml);
  EXPECT_EQ(inPlace.json, moved.json);
  EXPECT_NE(moved.xml.find("<row><col>a</col><n>3</n></row>"), std::string::npos) << moved.xml;

  auto o = GetStructuredOutputterForFormat("xml");
  RNode array = o->GetArrayNode("arr", {});
  RNode value = o->GetValueNode("v", core::Variant(int32_t{1}), "Integer");
  EXPECT_THROW(o->AddValueNode(array, "c", core::Variant(int32_t{1}), "Integer"), Exception);
  EXPECT_THROW(o->AddCollectionNode(value, "c"), Exception);
  EXPECT_TRUE(array.Children.empty());
  EXPECT_TRUE(value.Children.empty());
}

// The lists an outputter makes take their room from its arena: a tree made
// by one must stay whole after the outputter goes, copied, moved, moved into
// lists of the heap or of another arena, and swapped, and render as the same
// tree made of heap lists does. Enough rows to fill several blocks and one
// list large enough for a block of its own. (A list left pointing into
// freed room fails here under the address sanitizer.)
TEST(StructuredOutputter, ATreeOutlivesTheOutputterThatMadeIt) {
  constexpr int kRows = 3000;
  const auto text = [](int i) { return "row number " + std::to_string(i) + " of the read"; };
  // The same rows as heap lists only.
  RNode expected{"result", {}, {}, {}, "Collection"};
  for (int i = 0; i < kRows; ++i) {
    RNode row{"row", {}, {}, {}, "Collection"};
    row.Children.push_back(RNode{"col", {}, {}, core::Variant(text(i)), "String"});
    row.Children.push_back(RNode{"n", {}, {}, core::Variant(int32_t{i}), "Integer"});
    expected.Children.push_back(std::move(row));
  }
  const auto rendered = [](const RNode& node) {
    auto xml = GetStructuredOutputterForFormat("xml");
    xml->AddNode(node);
    return xml->GetData(false);
  };
  const std::string want = rendered(expected);

  const auto makeTree = [&](bool reserved) {
    auto o = GetStructuredOutputterForFormat("xml");
    RNode result = o->GetCollectionNode("result", {});
    if (reserved) result.Children.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      RNode& row = o->AddCollectionNode(result, "row");
      o->AddValueNode(row, "col", core::Variant(text(i)), "String");
      o->AddValueNode(row, "n", core::Variant(int32_t{i}), "Integer");
    }
    return result;  // the outputter goes here
  };
  for (const bool reserved : {true, false}) {
    SCOPED_TRACE(reserved ? "reserved" : "grown row by row");
    RNode tree = makeTree(reserved);
    EXPECT_EQ(rendered(tree), want);
    const RNode copy = tree;
    RNode moved = std::move(tree);
    EXPECT_EQ(rendered(copy), want);
    EXPECT_EQ(rendered(moved), want);

    // A row moved into a list of the heap, one of another arena's trees
    // moved over a list, and two lists of different arenas swapped.
    RNode heapList{"result", {}, {}, {}, "Collection"};
    heapList.Children.push_back(std::move(moved.Children[1]));
    RNode other = makeTree(true);
    RNode assigned{"result", {}, {}, {}, "Collection"};
    assigned.Children = std::move(other.Children);
    other = RNode();
    std::swap(moved.Children, assigned.Children);
    EXPECT_EQ(rendered(heapList), "<result><row><col>" + text(1) + "</col><n>1</n></row></result>");
    EXPECT_EQ(rendered(moved), want);
    EXPECT_EQ(assigned.Children.size(), static_cast<size_t>(kRows));
    EXPECT_TRUE(assigned.Children[1].Children.empty()) << "the row moved out";
    RNode copiedOver{"result", {}, {}, {}, "Collection"};
    copiedOver.Children = copy.Children;
    EXPECT_EQ(rendered(copiedOver), want);
  }
}

// The arena's room: requests of every size around its block sizes and its
// own-block bound, each filled with its own byte, overlap nowhere and stay
// aligned; own blocks go back out of order; the arena goes with its last
// reference.
TEST(NodeArena, RoomNeverOverlapsAndLargeRoomGoesBack) {
  TNodeArena* arena = TNodeArena::Make();
  struct Room {
    unsigned char* at;
    size_t bytes;
    unsigned char fill;
  };
  std::vector<Room> rooms;
  const size_t own = TNodeArena::kOwnBlockBytes;
  const std::vector<size_t> sizes = {1,     8,       24,      192,     1000,    2000,     2048,
                                     4096,  16'000,  own - 1, own,     own + 8, 3 * own,  100};
  for (int round = 0; round < 40; ++round) {
    for (const size_t bytes : sizes) {
      auto* at = static_cast<unsigned char*>(arena->Allocate(bytes, 8));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
      const auto fill = static_cast<unsigned char>(rooms.size() % 251 + 1);
      std::memset(at, fill, bytes);
      rooms.push_back({at, bytes, fill});
    }
  }
  // Every other large room back, the newest first, then the rest read.
  for (size_t i = rooms.size(); i-- > 0;)
    if (rooms[i].bytes >= own && i % 2 == 0) {
      arena->Deallocate(rooms[i].at, rooms[i].bytes);
      rooms[i].bytes = 0;
    }
  for (const Room& room : rooms)
    for (size_t b = 0; b < room.bytes; ++b)
      ASSERT_EQ(room.at[b], room.fill) << "room of " << room.bytes << " bytes at byte " << b;
  TNodeAllocator<RNode> allocator(arena);
  arena->Release();  // the allocator keeps it
  ARNode list(allocator);
  list.resize(1000);  // 192 KB: a block of its own, given back as the list goes
  EXPECT_EQ(list.get_allocator().Arena(), arena);
}

TEST(StructuredOutputter, AttributesInOrderInXmlOnly) {
  auto o = GetStructuredOutputterForFormat("XML");
  ASSERT_NE(o, nullptr);
  RNode node = o->GetValueNode("f", core::Variant(std::string("v")), "String",
                               {o->GetValueNode("a", core::Variant(std::string("1<")), "String")});
  o->AddAdditionalAttributesToNode(node, {o->GetValueNode("b", core::Variant(int32_t{2}), "Integer")});
  o->AddNode(node);
  EXPECT_EQ(o->GetData(false), "<f a=\"1&amp;lt;\" b=\"2\">v</f>");
  EXPECT_EQ(o->GetData(false), "<f a=\"1&amp;lt;\" b=\"2\">v</f>") << "the nodes stay";
  o->AddAttributesToNode(node, {});
  auto json = GetStructuredOutputterForFormat("Json");
  json->AddNode(node);
  EXPECT_EQ(json->GetData(true), "{\"f\":\"v\"}");
}

TEST(StructuredOutputter, RegistryDeclarationAndCollectionsOnly) {
  EXPECT_EQ(GetStructuredOutputterForFormat("csv"), nullptr);
  auto xml = GetStructuredOutputterForFormat("xml");
  EXPECT_EQ(xml->GetData(true), "<?xml version=\"1.0\" ?>");
  EXPECT_EQ(xml->GetData(false), "");
  RNode array = xml->GetArrayNode("arr", {});
  RNode child = xml->GetValueNode("c", core::Variant(int32_t{1}), "Integer");
  EXPECT_THROW(xml->AddNode(array, child), Exception);
  EXPECT_TRUE(array.Children.empty());
  RNode collection = xml->GetCollectionNode("col", {});
  xml->AddNodes(collection, {child, child});
  EXPECT_EQ(collection.Children.size(), 2u);
  EXPECT_EQ(GetDateAsUKStr(core::EncodeDate(2024, 3, 2)), "2/3/2024");
  EXPECT_EQ(GetJSONString("a\"b"), "\"a&quot;b\"");
}

}  // namespace
}  // namespace kov::gateway
