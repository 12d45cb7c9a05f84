#include "core/objects/object_xml_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/locale/locale_info.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_support.h"
#include "object_form_test_classes.h"

namespace kov::core {
namespace {

using platform::XmlDocument;
using platform::XmlNode;
using testing::fkOne;
using testing::fkTwo;
using testing::TFormHolder;
using testing::TFormLeaf;
using testing::TFormPlain;

using testing::FilledHolder;

XmlNode NewRoot(XmlDocument& document) { return document.Node().AppendElement("root"); }

const char* const kLeafXml1 =
    "<CLASS>TFormLeaf</CLASS><StructureVersion>1</StructureVersion><Count>1</Count>"
    "<Name>a0</Name><Ratio>1.5</Ratio>";

TEST(ObjectXmlForm, WritesChildElements) {
  auto holder = FilledHolder();
  XmlDocument document;
  XmlNode root = NewRoot(document);
  holder->WriteToXml(root);
  EXPECT_EQ(root.Xml(),
            std::string("<root><CLASS>TFormHolder</CLASS><StructureVersion>1</StructureVersion>"
                        "<Number>7</Number><Flag>1</Flag><Kind>2</Kind><Title>Hello</Title>"
                        "<Amount>2.5</Amount><When>41946.5</When><Colours>Who Knows</Colours>"
                        "<Wide>Who Knows</Wide><Big>Who Knows</Big>"
                        "<O><CLASS>TFormLeaf</CLASS><StructureVersion>1</StructureVersion>"
                        "<Count>3</Count><Name>inner</Name><Ratio>0.25</Ratio></O>"
                        "<Plain><Label>pl</Label></Plain>"
                        "<A><ArraySize>2</ArraySize><ArrayEl0>") +
                kLeafXml1 +
                "</ArrayEl0><ArrayEl1><CLASS>TFormLeaf</CLASS><StructureVersion>1"
                "</StructureVersion><Count>2</Count><Name>a1</Name><Ratio>0</Ratio></ArrayEl1>"
                "</A></root>");
}

TEST(ObjectXmlForm, SecondWriteUpdatesValuesButNotNestedObjects) {
  auto holder = FilledHolder();
  XmlDocument document;
  XmlNode root = NewRoot(document);
  holder->WriteToXml(root);

  holder->Number = 0;
  holder->Title = "Changed";
  holder->Kind = fkOne;
  holder->O->Name = "changed inner";
  holder->A.pop_back();
  holder->WriteToXml(root);

  EXPECT_FALSE(root.FindChildElement("Number"));
  EXPECT_EQ(GetXmlNodeValAsStr(root, "Title"), "Changed");
  EXPECT_EQ(GetXmlNodeValAsStr(root, "Kind"), "1");
  EXPECT_EQ(GetXmlNodeValAsStr(root.FindChildElement("O"), "Name"), "inner");
  EXPECT_EQ(GetXmlNodeValAsStr(root.FindChildElement("A"), "ArraySize"), "2");
  // Each child exists once.
  int titles = 0;
  for (XmlNode child = root.FirstChild(); child; child = child.NextSibling())
    titles += child.Name() == "Title";
  EXPECT_EQ(titles, 1);
}

TEST(ObjectXmlForm, ReadsBackIntoExistingObjectsAndRebuildsArrays) {
  auto source = FilledHolder();
  XmlDocument document;
  XmlNode root = NewRoot(document);
  source->WriteToXml(root);

  TFormHolder fresh;
  fresh.Colours = 2;
  fresh.ReadFromXml(root);
  EXPECT_EQ(fresh.Number, 7);
  EXPECT_TRUE(fresh.Flag);
  EXPECT_EQ(fresh.Kind, fkTwo);
  EXPECT_EQ(fresh.Title, "Hello");
  EXPECT_DOUBLE_EQ(fresh.Amount, 2.5);
  EXPECT_DOUBLE_EQ(fresh.When, 41946.5);
  EXPECT_EQ(fresh.Colours, 2u);
  EXPECT_EQ(fresh.O, nullptr);
  ASSERT_EQ(fresh.A.size(), 2u);
  EXPECT_EQ(fresh.A[1]->Count, 2);
  EXPECT_EQ(fresh.A[1]->Name, "a1");

  TFormHolder prepared;
  prepared.O = std::make_unique<TFormLeaf>();
  prepared.ReadFromXml(root);
  EXPECT_EQ(prepared.O->Name, "inner");
  EXPECT_DOUBLE_EQ(prepared.O->Ratio, 0.25);
}

TEST(ObjectXmlForm, MissingAndUnreadableValuesReadAsZero) {
  testing::RegisterFormTestClasses();
  std::optional<XmlDocument> document = GetStandardXmlDocument(
      "<root><Number>x</Number><Amount>1e</Amount><A><ArrayEl0><CLASS>TFormLeaf</CLASS>"
      "</ArrayEl0></A></root>",
      "UTF-8");
  ASSERT_TRUE(document);
  TFormHolder holder;
  holder.Number = 3;
  holder.Amount = 3;
  holder.Title = "t";
  holder.A.push_back(std::make_unique<TFormLeaf>());
  ReadPersistentFromXml(holder, document->Node().LastChild());
  EXPECT_EQ(holder.Number, 0);
  EXPECT_EQ(holder.Amount, 0);
  EXPECT_EQ(holder.Title, "");
  EXPECT_TRUE(holder.A.empty());  // no ArraySize: no elements
}

TEST(ObjectXmlForm, CreateStreamableObjectFromXml) {
  testing::RegisterFormTestClasses();
  std::optional<XmlDocument> document = GetStandardXmlDocument(
      "<root><a><CLASS>tformleaf</CLASS><Count>4</Count></a><b><CLASS>TNoSuchClass</CLASS></b>"
      "<c><Count>4</Count></c></root>",
      "UTF-8");
  ASSERT_TRUE(document);
  XmlNode root = document->Node().LastChild();
  std::unique_ptr<TStreamableObject> object =
      CreateStreamableObjectFromXml(root.FindChildElement("a"));
  auto* leaf = dynamic_cast<TFormLeaf*>(object.get());
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Count, 4);
  EXPECT_EQ(CreateStreamableObjectFromXml(root.FindChildElement("b")), nullptr);
  EXPECT_EQ(CreateStreamableObjectFromXml(root.FindChildElement("c")), nullptr);
  EXPECT_EQ(CreateStreamableObjectFromXml(XmlNode()), nullptr);
}

TEST(ObjectXmlForm, FloatsFollowTheLocaleDecimalSymbol) {
  const LocaleInfo saved = CurrentLocale::Info();
  LocaleInfo comma = saved;
  comma.decimal_symbol = ",";
  CurrentLocale::SetInfo(comma);
  TFormHolder source;
  source.Amount = 2.5;
  XmlDocument document;
  XmlNode root = NewRoot(document);
  WritePersistentToXml(source, root);
  const std::string written = GetXmlNodeValAsStr(root, "Amount");
  TFormHolder copy;
  ReadPersistentFromXml(copy, root);
  CurrentLocale::SetInfo(saved);
  EXPECT_EQ(written, "2,5");
  EXPECT_DOUBLE_EQ(copy.Amount, 2.5);
}

// The form works on nodes; a document built from the configured declaration
// (ISO-8859-1 by default) keeps its non-ASCII values both when its UTF-8 text
// is parsed as UTF-8 and when it is saved in its declared encoding.
class ObjectXmlFormNonAscii : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RegisterFormTestClasses();
    source.Title = "Zoë Ångström – 東京";
    source.O = std::make_unique<TFormLeaf>(1, "ñandú", 0);
    source.A.push_back(std::make_unique<TFormLeaf>(2, "€uro", 0));
    std::optional<XmlDocument> built = GetStandardXmlDocument(GetXmlEnc() + "<root/>", "UTF-8");
    ASSERT_TRUE(built);
    document = *built;
    source.WriteToXml(document.Node().LastChild());
  }

  void ExpectCopyOfSource(const XmlDocument& reloaded) {
    std::unique_ptr<TStreamableObject> object =
        CreateStreamableObjectFromXml(reloaded.Node().LastChild());
    auto* copy = dynamic_cast<TFormHolder*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Title, source.Title);
    ASSERT_EQ(copy->A.size(), 1u);
    EXPECT_EQ(copy->A[0]->Name, "€uro");
    TFormHolder prepared;
    prepared.O = std::make_unique<TFormLeaf>();
    prepared.ReadFromXml(reloaded.Node().LastChild());
    EXPECT_EQ(prepared.O->Name, "ñandú");
  }

  TFormHolder source;
  XmlDocument document;
};

TEST_F(ObjectXmlFormNonAscii, SameDocument) { ExpectCopyOfSource(document); }

TEST_F(ObjectXmlFormNonAscii, UnicodeTextParsedAsUnicode) {
  ExpectCopyOfSource(XmlDocument::ParseText(document.Node().Xml()));
}

TEST_F(ObjectXmlFormNonAscii, FileInItsDeclaredEncoding) {
  const std::string path = ::testing::TempDir() + "object_xml_form_latin1.xml";
  document.SaveToFile(path);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  std::remove(path.c_str());
  EXPECT_NE(bytes.find("Zo\xEB"), std::string::npos);  // stored as ISO-8859-1
  ExpectCopyOfSource(XmlDocument::ParseBytes(bytes));
}

}  // namespace
}  // namespace kov::core
