/*
 * Checks the helpers that work directly on the platform's XML nodes: loading a text in a given
 * encoding, reading a child's value, and setting, adding and deleting children. Loading gives an
 * empty optional on failure, and the node helpers accept a null node and do nothing with it. Later
 * steps of the editing test build on the tree left by earlier ones.
 */
#include "core/xml/xml_support.h"

#include <gtest/gtest.h>

namespace kov::core {
namespace {

using platform::XmlNode;

// The root is the last child because a declaration may come before it. The optional must hold a
// document, so tests assert that first.
XmlNode Root(const std::optional<platform::XmlDocument>& doc) { return doc->Node().LastChild(); }

TEST(GetStandardXmlDocument, LoadsOrGivesNothing) {
  auto doc = GetStandardXmlDocument("<r><a>caf\xC3\xA9</a></r>", "UTF-8");
  ASSERT_TRUE(doc);
  EXPECT_EQ(GetXmlNodeValAsStr(Root(doc), "a"), "caf\xC3\xA9");
  EXPECT_FALSE(GetStandardXmlDocument("<r>", "UTF-8"));
  // The text is well-formed; the unknown encoding name alone makes the load fail.
  EXPECT_FALSE(GetStandardXmlDocument("<r/>", "no-such-encoding"));
  // Encoded in the given code page and decoded by the declaration.
  doc = GetStandardXmlDocument(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>\xC3\xA9</a></r>", "ISO-8859-1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(GetXmlNodeValAsStr(Root(doc), "a"), "\xC3\xA9");
  EXPECT_EQ(doc->Node().FirstChild().Name(), "xml");
}

// The configured default declaration names ISO-8859-1 while the text is
// UTF-8: the characters must survive, and the declaration stays child 0.
TEST(GetStandardXmlDocument, DeclarationDoesNotRedecodeTheText) {
  // If the parser followed this declaration on UTF-8 bytes, the two bytes of the accented letter
  // would turn into two separate characters.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  auto doc = GetStandardXmlDocument(decl + "<r><a>Zo\xC3\xAB \xE2\x82\xAC</a></r>", "UTF-8");
  ASSERT_TRUE(doc);
  EXPECT_EQ(GetXmlNodeValAsStr(Root(doc), "a"), "Zo\xC3\xAB \xE2\x82\xAC");
  EXPECT_EQ(doc->Node().FirstChild().Name(), "xml");
  // A code page that cannot hold a character loses just that character.
  doc = GetStandardXmlDocument(decl + "<r><a>Zo\xC3\xAB \xE2\x82\xAC</a></r>", "ISO-8859-1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(GetXmlNodeValAsStr(Root(doc), "a"), "Zo\xC3\xAB ?");
}

// Follows the rules of GetNodeValAsStr with one difference: a CDATA child gives an empty string
// here, where that function gives its XML.
TEST(GetXmlNodeValAsStr, ChildValueRules) {
  auto doc =
      GetStandardXmlDocument("<r><n>abc</n><m><x>1</x></m><e/><c><![CDATA[q]]></c></r>", "UTF-8");
  XmlNode r = Root(doc);
  EXPECT_EQ(GetXmlNodeValAsStr(r, "n"), "abc");
  EXPECT_EQ(GetXmlNodeValAsStr(r, "m"), "<x>1</x>");
  EXPECT_EQ(GetXmlNodeValAsStr(r, "e"), "");
  EXPECT_EQ(GetXmlNodeValAsStr(r, "c"), "");  // neither element nor text
  EXPECT_EQ(GetXmlNodeValAsStr(r, "zz"), "");
  EXPECT_EQ(GetXmlNodeValAsStr(XmlNode(), "n"), "");
}

TEST(XmlSupport, AssignAddAndDeleteChildren) {
  platform::XmlDocument doc;
  XmlNode root = doc.Node().AppendElement("obj");
  AssignValueToXmlChildNode(root, "Name", Variant(std::string("A&B")));
  AssignValueToXmlChildNode(root, "Count", Variant(int32_t(3)));
  // Assigning to an existing name replaces the value in place: Name stays ahead of Count and no
  // second element appears.
  AssignValueToXmlChildNode(root, "Name", Variant(std::string("C")));
  AssignValueToXmlChildNode(root, "", Variant(int32_t(1)));
  AssignValueToXmlChildNode(XmlNode(), "X", Variant(int32_t(1)));
  // A null value still creates the child, as an empty element. The two calls above, with an empty
  // name and a null parent, leave no trace.
  AssignValueToXmlChildNode(root, "Gone", Variant::Null());
  EXPECT_EQ(root.Xml(), "<obj><Name>C</Name><Count>3</Count><Gone/></obj>");

  XmlNode added = AddXmlChildNode(root, "List");
  ASSERT_FALSE(added.IsNull());
  // A null node means that nothing was added, here because the name is taken. A caller wanting the
  // existing child has to look it up.
  EXPECT_TRUE(AddXmlChildNode(root, "List").IsNull());
  EXPECT_TRUE(AddXmlChildNode(root, "").IsNull());
  EXPECT_TRUE(AddXmlChildNode(XmlNode(), "List").IsNull());

  DeleteXmlChildNode(root, "Count");
  // Deleting a missing child or working on a null parent is silently accepted, and the remaining
  // children keep their order.
  DeleteXmlChildNode(root, "Missing");
  DeleteXmlChildNode(XmlNode(), "Name");
  EXPECT_EQ(root.Xml(), "<obj><Name>C</Name><Gone/><List/></obj>");
}

}  // namespace
}  // namespace kov::core
