/*
 * Checks how objects are stored as XML child elements and read back, including text that XML
 * cannot carry as it stands. Values, nested objects and array elements become children of the node
 * passed in, and reading starts from the same node. Tests either build a tree and compare its
 * text, or send an object through a tree, serialised text or a file and compare the members.
 * Strings that would be lost or rejected are stored in an escaped form behind a prefix. Further
 * tests fix the limits: array size, time for large arrays, the locale's decimal symbol and the
 * integer syntax shared with the INI form.
 */
#include "core/objects/object_xml_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/fn_access.h"
#include "core/ini/mem_ini.h"
#include "core/locale/locale_info.h"
#include "core/objects/object_ini_form.h"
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

// Appends the single root element that the forms write into and returns it. The caller keeps the
// document for as long as it uses the node.
XmlNode NewRoot(XmlDocument& document) { return document.Node().AppendElement("root"); }

// Content of the first array element of FilledHolder. It has to be changed together with the
// values given there.
const char* const kLeafXml1 =
    "<CLASS>TFormLeaf</CLASS><StructureVersion>1</StructureVersion><Count>1</Count>"
    "<Name>a0</Name><Ratio>1.5</Ratio>";

// Unlike the INI form, which stores a section name for O, the nested object sits directly inside
// its element. Plain again has no CLASS, and the element names carry no path, just ArrayEl0 and
// ArrayEl1 under A.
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

// A write into a used node replaces plain values and removes those that have become zero, but a
// nested object or array whose element already exists is left as it was. To store changed nested
// objects, write into a new node.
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
  // The tree keeps the old inner name and the old size of 2, although the object now holds a
  // changed name and one element.
  EXPECT_EQ(GetXmlNodeValAsStr(root.FindChildElement("O"), "Name"), "inner");
  EXPECT_EQ(GetXmlNodeValAsStr(root.FindChildElement("A"), "ArraySize"), "2");
  // Each child exists once.
  int titles = 0;
  // Counts the elements by name, because a lookup by name would not reveal a duplicate left by the
  // second write.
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

  // The first read left O null because there was no object to fill; with one in place the same
  // tree fills it.
  TFormHolder prepared;
  prepared.O = std::make_unique<TFormLeaf>();
  prepared.ReadFromXml(root);
  EXPECT_EQ(prepared.O->Name, "inner");
  EXPECT_DOUBLE_EQ(prepared.O->Ratio, 0.25);
}

TEST(ObjectXmlForm, MissingAndUnreadableValuesReadAsZero) {
  testing::RegisterFormTestClasses();
  // Neither number can be read as a whole: x has no digits and 1e lacks its exponent. The array
  // has an element but no ArraySize, so the element is not looked at.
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
  // The root element is the last node of the document, so LastChild finds it whether or not a
  // declaration stands before it.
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
  // An empty node, such as a failed lookup returns, is valid input and gives null.
  EXPECT_EQ(CreateStreamableObjectFromXml(XmlNode()), nullptr);
}

TEST(ObjectXmlForm, FloatsFollowTheLocaleDecimalSymbol) {
  // The locale is shared state, so it is saved here and put back before the checks, leaving later
  // tests with the usual symbol.
  const LocaleInfo saved = CurrentLocale::Info();
  LocaleInfo comma = saved;
  comma.decimal_symbol = ",";
  CurrentLocale::SetInfo(comma);
  TFormHolder source;
  source.Amount = 2.5;
  XmlDocument document;
  XmlNode root = NewRoot(document);
  WritePersistentToXml(source, root);
  // The text is checked as well as the copy, since a write and a read that both ignored the locale
  // would agree with each other too.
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
    // ë exists in ISO-8859-1, but the dash, the Japanese characters and the euro sign do not, so
    // the values cover both characters the declared encoding can hold and characters it cannot.
    source.Title = "Zoë Ångström – 東京";
    source.O = std::make_unique<TFormLeaf>(1, "ñandú", 0);
    source.A.push_back(std::make_unique<TFormLeaf>(2, "€uro", 0));
    std::optional<XmlDocument> built = GetStandardXmlDocument(GetXmlEnc() + "<root/>", "UTF-8");
    // A fatal failure in SetUp keeps the test body from running, so no test works on a document
    // that was never built.
    ASSERT_TRUE(built);
    document = *built;
    source.WriteToXml(document.Node().LastChild());
  }

  // Creates a holder from the class name in the root and compares it with the source. That holder
  // has no O, because reading does not create nested objects, so a second holder with an O in
  // place is read to check the inner name.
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
  // The file is read in binary mode and removed before the checks, so a failed check leaves
  // nothing behind.
  const std::string path = ::testing::TempDir() + "object_xml_form_latin1.xml";
  document.SaveToFile(path);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  std::remove(path.c_str());
  // One byte, EB, stands for ë here; in UTF-8 it would be C3 AB, so the search fails if the file
  // was saved in the wrong encoding.
  EXPECT_NE(bytes.find("Zo\xEB"), std::string::npos);  // stored as ISO-8859-1
  ExpectCopyOfSource(XmlDocument::ParseBytes(bytes));
}


// ---- every string value survives the serialised text ----

// The value as a string property, written, serialised, parsed and read back.
struct XmlRoundTrip {
  // Stays false when the text could not be parsed, which tells a rejected document from a title
  // that came back empty.
  bool loaded = false;
  std::string title;
  int32_t number = 0;
};

// Number 42 travels beside the title as a witness: a bad character in one string must not cost the
// object its other values. The tree is turned into text and parsed again because a tree kept in
// memory could hold characters that XML text cannot.
XmlRoundTrip RoundTripTitle(const std::string& value) {
  TFormHolder source;
  source.Title = value;
  source.Number = 42;
  XmlDocument document;
  WritePersistentToXml(source, NewRoot(document));
  const std::string text = document.Node().Xml();
  std::optional<XmlDocument> parsed = GetStandardXmlDocument(text, "UTF-8");
  XmlRoundTrip result;
  if (!parsed) return result;
  result.loaded = true;
  TFormHolder copy;
  ReadPersistentFromXml(copy, parsed->Node().LastChild());
  result.title = copy.Title;
  result.number = copy.Number;
  return result;
}

// Makes test values readable in failure messages by showing bytes outside printable ASCII in
// hexadecimal, so a line feed becomes \x0A. The loop variable is unsigned, since a negative char
// would print with more digits than the buffer is meant for.
std::string Printable(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
    out += buffer;
  }
  return out;
}

TEST(ObjectXmlFormEscape, EveryValueRoundTripsThroughTheText) {
  std::vector<std::string> values;
  // Covers all 32 control characters, inside text and alone. The strings are built from single
  // characters, because a literal passed as a C string would end at the zero character.
  for (int c = 0; c < 0x20; ++c) {
    values.push_back(std::string("a") + static_cast<char>(c) + "b");
    values.push_back(std::string(1, static_cast<char>(c)));
  }
  // Two literals side by side, as in the vertical tab case, end the hexadecimal escape; joined,
  // the b of break would be read as another digit.
  values.insert(values.end(), {
      "line\x0B" "break",           // vertical tab, as word processors write it
      "\xEF\xBF\xBE",             // U+FFFE
      "x\xEF\xBF\xBFy",           // U+FFFF
      "\xFF",                       // not UTF-8
      "a\xC3",                      // a sequence cut short
      "\xC0\x80",                  // overlong
      "\xED\xA0\x80",             // a surrogate
      "\xF4\x90\x80\x80",        // beyond U+10FFFF
      " ", "  \t ", "\r\n",       // blanks only, which the reader drops
      " lead and trail ",
      "#35; and # with \x01",
      "qqq_escapedText:#35;",         // looks escaped already
      "qqq_escapedText:plain",
      "caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80",  // valid non-ASCII stays as it is
      "<&>\"'",
  });
  for (const std::string& value : values) {
    SCOPED_TRACE(Printable(value));
    // The values include invalid UTF-8, so the comparison is by bytes: the title must come back
    // unchanged, not repaired.
    const XmlRoundTrip result = RoundTripTitle(value);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.title, value);
    EXPECT_EQ(result.number, 42);  // the other values of the object are kept
  }
}

// Pins the stored text itself. Tab, line feed and carriage return stay as they are, as does a # in
// ordinary text. Once a value needs escaping, # is escaped too, since it then opens a code: byte 1
// followed by b# gives #1;b#35;. A value that already starts with the prefix gets a second one,
// and reading removes just one.
TEST(ObjectXmlFormEscape, OnlyValuesThatNeedItAreEscaped) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"tab\tline\nfeed\rreturn", "tab\tline\nfeed\rreturn"},
      {"caf\xC3\xA9 #1", "caf\xC3\xA9 #1"},
      {"a\x01" "b#", "qqq_escapedText:a#1;b#35;"},
      {"\xFF", "qqq_escapedText:#255;"},
      {" ", "qqq_escapedText:#32;"},
      {"qqq_escapedText:x", "qqq_escapedText:qqq_escapedText:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(XmlFormEscape(c.value), c.written);
    EXPECT_EQ(XmlFormUnEscape(c.written), c.value);
  }
  // Malformed codes are kept as text after the prefix is removed: 999 is too large for a byte, x
  // is no number and #12 lacks its semicolon.
  EXPECT_EQ(XmlFormUnEscape("qqq_escapedText:#999;#x;#12"), "#999;#x;#12");
}

// ---- object arrays are written and read in linear time ----

TEST(ObjectXmlForm, LargeObjectArraysAreLinear) {
  testing::RegisterFormTestClasses();
  TFormHolder source;
  // The count stays below the accepted maximum of 65536, so the size check does not interfere.
  source.A.resize(30000);  // absent elements: each still gets its ArrayEl child
  // Just the last element is real, so finding it by counting siblings from the start each time
  // would show up as the worst case.
  source.A[29999] = std::make_unique<TFormLeaf>(5, "last", 0);
  const auto start = std::chrono::steady_clock::now();
  XmlDocument document;
  XmlNode root = NewRoot(document);
  WritePersistentToXml(source, root);
  TFormHolder copy;
  ReadPersistentFromXml(copy, root);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(copy.A.size(), 30000u);
  ASSERT_TRUE(copy.A[29999]);
  EXPECT_EQ(copy.A[29999]->Name, "last");
  EXPECT_EQ(copy.A[0], nullptr);
  // The limit covers writing and reading together, with ample room for slow machines.
  EXPECT_LT(seconds, 5.0);  // quadratic: minutes
}

// The bound is inclusive: 65536 is accepted and 65537 raises. No ArrayEl elements are present, so
// the accepted case also shows that the length follows the stored size alone. After a refusal the
// array is empty, not partly filled.
TEST(ObjectXmlForm, ArraySizeBeyondTheBoundIsRefused) {
  testing::RegisterFormTestClasses();
  const struct {
    const char* size;
    bool refused;
  } cases[] = {{"65536", false}, {"65537", true}, {"99999", true}, {"1048576", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::optional<XmlDocument> document = GetStandardXmlDocument(
        std::string("<root><A><ArraySize>") + c.size + "</ArraySize></A></root>", "UTF-8");
    ASSERT_TRUE(document);
    TFormHolder holder;
    if (c.refused) {
      EXPECT_THROW(ReadPersistentFromXml(holder, document->Node().LastChild()), Exception);
      EXPECT_TRUE(holder.A.empty());
    } else {
      ReadPersistentFromXml(holder, document->Node().LastChild());
      EXPECT_EQ(holder.A.size(), 65536u);
    }
  }
}

// ---- an object without published properties gets its child ----

TEST(ObjectXmlForm, ObjectWithoutPublishedPropertiesGetsItsChild) {
  TFnAccess access;
  access.AcceptableValues().Add("LOW");
  XmlDocument document;
  XmlNode root = NewRoot(document);
  access.WriteToXml(root);
  EXPECT_TRUE(root.FindChildElement("AcceptableValues"));
  // The element is there but empty: the value LOW added above does not appear in it, since the
  // object publishes nothing.
  EXPECT_NE(root.Xml().find("<AcceptableValues/>"), std::string::npos) << root.Xml();
  // A property that references none still gets no child.
  TFormHolder holder;
  XmlDocument second;
  XmlNode other = NewRoot(second);
  WritePersistentToXml(holder, other);
  for (const char* name : {"O", "Plain", "Foreign", "A"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(other.FindChildElement(name));
  }
}


// Worth a second look, numbers: the XML form reads integers by the INI form's
// rule, so one text gives one number in both forms.
TEST(ObjectForms, OneIntegerRuleForTheIniAndXmlForms) {
  const struct {
    const char* text;
    int32_t number;
  } cases[] = {
      {"12", 12}, {"-5", -5}, {"+5", 5}, {"0x10", 16}, {"$10", 0}, {" 12", 0}, {"12 ", 0},
      {"0x0x10", 0}, {"1.5", 0}, {"", 0}, {"2147483648", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<XmlDocument> document = GetStandardXmlDocument(
        std::string("<root><Number>") + c.text + "</Number></root>", "UTF-8");
    ASSERT_TRUE(document);
    TFormHolder fromXml;
    // Starting from 99 shows that a result of 0 was assigned by the read and is not just the
    // default.
    fromXml.Number = 99;
    ReadPersistentFromXml(fromXml, document->Node().LastChild());
    TMemIniFile ini("");
    ini.WriteString("M", "Number", c.text);
    TFormHolder fromIni;
    fromIni.Number = 99;
    ReadPersistentFromIni(fromIni, "M", ini);
    EXPECT_EQ(fromXml.Number, c.number);
    EXPECT_EQ(fromIni.Number, c.number);
  }
}

}  // namespace
}  // namespace kov::core
