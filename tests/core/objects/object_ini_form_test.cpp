/*
 * Checks how objects are stored in INI sections and read back. Nested objects and arrays go to
 * sections of their own, named by extending the name of the owner's section, so a holder in M has
 * its array elements in M_A_ArrayEl0 and onwards. Most tests write a filled holder or set up keys
 * by hand, read them into a holder with known contents, and compare the members. Reading fills
 * nested objects that already exist but builds array elements anew, which needs the registered
 * classes.
 */
#include "core/objects/object_ini_form.h"

#include <gtest/gtest.h>

#include "core/objects/class_writer_ini.h"
#include "object_form_test_classes.h"

namespace kov::core {
namespace {

using testing::fkTwo;
using testing::TFormHolder;
using testing::TFormLeaf;
using testing::TFormPlain;

using testing::FilledHolder;

// M holds a reference key for O alone; Plain and A are found by section name only. Plain has no
// CLASS, and Foreign leaves no trace. The set, wide string and 64-bit properties get the fixed
// text Who Knows instead of their value.
TEST(ObjectIniForm, WritesNestedSections) {
  auto holder = FilledHolder();
  TClassWriterIni ini;
  holder->WriteToIni("M", ini);
  EXPECT_EQ(ini.Text(),
            "[M]\r\nCLASS=TFormHolder\r\nStructureVersion=1\r\nNumber=7\r\nFlag=1\r\nKind=2\r\n"
            "Title=Hello\r\nAmount=2.5\r\nWhen=41946.5\r\nColours=Who Knows\r\n"
            "Wide=Who Knows\r\nBig=Who Knows\r\nO=M_O\r\n\r\n"
            "[M_O]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=3\r\nName=inner\r\n"
            "Ratio=0.25\r\n\r\n"
            "[M_Plain]\r\nLabel=pl\r\n\r\n"
            "[M_A]\r\nArraySize=2\r\n\r\n"
            "[M_A_ArrayEl0]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=1\r\nName=a0\r\n"
            "Ratio=1.5\r\n\r\n"
            "[M_A_ArrayEl1]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=2\r\nName=a1\r\n"
            "Ratio=0\r\n\r\n");
}

// The keys are filled beforehand, so their absence afterwards proves deletion and not just that
// nothing was written.
TEST(ObjectIniForm, ZeroAndEmptyDeleteExistingKeys) {
  TMemIniFile ini("");
  ini.WriteString("M", "Number", "5");
  ini.WriteString("M", "Flag", "1");
  ini.WriteString("M", "Title", "old");
  ini.WriteString("M", "Other", "kept");
  TFormHolder holder;
  WritePersistentToIni(holder, "M", ini);
  EXPECT_FALSE(ini.ValueExists("M", "Number"));
  EXPECT_FALSE(ini.ValueExists("M", "Flag"));
  EXPECT_FALSE(ini.ValueExists("M", "Title"));
  EXPECT_EQ(ini.ReadString("M", "Other", ""), "kept");
  // Empty object references and arrays write nothing.
  EXPECT_FALSE(ini.ValueExists("M", "O"));
  // The one section left is M itself, so neither M_O, M_Plain nor M_A was created.
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 1);
}

TEST(ObjectIniForm, ReadsBackIntoExistingObjectsAndRebuildsArrays) {
  auto source = FilledHolder();
  TMemIniFile ini("");
  source->WriteToIni("M", ini);

  // No nested object to read into: O stays none; the array is rebuilt.
  TFormHolder fresh;
  // Values that differ from both the default and the source, to show that reading leaves these two
  // kinds of property alone.
  fresh.Colours = 2;
  fresh.Wide = "untouched";
  fresh.ReadFromIni("M", ini);
  EXPECT_EQ(fresh.Number, 7);
  EXPECT_TRUE(fresh.Flag);
  EXPECT_EQ(fresh.Kind, fkTwo);
  EXPECT_EQ(fresh.Title, "Hello");
  EXPECT_DOUBLE_EQ(fresh.Amount, 2.5);
  EXPECT_DOUBLE_EQ(fresh.When, 41946.5);
  EXPECT_EQ(fresh.Colours, 2u);
  EXPECT_EQ(fresh.Wide, "untouched");
  EXPECT_EQ(fresh.Big, 0);
  EXPECT_EQ(fresh.O, nullptr);
  EXPECT_EQ(fresh.Plain, nullptr);
  ASSERT_EQ(fresh.A.size(), 2u);
  EXPECT_EQ(fresh.A[0]->Count, 1);
  EXPECT_EQ(fresh.A[0]->Name, "a0");
  EXPECT_DOUBLE_EQ(fresh.A[0]->Ratio, 1.5);
  EXPECT_EQ(fresh.A[1]->Name, "a1");

  // Existing streamable objects are filled; other objects are not read.
  TFormHolder prepared;
  prepared.O = std::make_unique<TFormLeaf>();
  prepared.Plain = std::make_unique<TFormPlain>();
  // This element must vanish: the array ends up with the two stored elements, not three, and the
  // first is a0.
  prepared.A.push_back(std::make_unique<TFormLeaf>(9, "dropped", 9));
  prepared.ReadFromIni("M", ini);
  EXPECT_EQ(prepared.O->Count, 3);
  EXPECT_EQ(prepared.O->Name, "inner");
  // M_Plain does contain Label=pl, yet the label stays empty because the object is not streamable.
  EXPECT_EQ(prepared.Plain->Label, "");
  ASSERT_EQ(prepared.A.size(), 2u);
  EXPECT_EQ(prepared.A[0]->Name, "a0");
}

TEST(ObjectIniForm, MissingAndUnreadableValuesReadAsZero) {
  TMemIniFile ini("");
  ini.WriteString("M", "Number", "twelve");
  ini.WriteString("M", "Amount", "1,5,");
  ini.WriteString("M", "Kind", "");
  // Each member starts out non-zero, so a zero afterwards comes from the read. Flag, Title and the
  // array have no stored value at all, while Number, Amount and Kind have one that is no number.
  TFormHolder holder;
  holder.Number = 4;
  holder.Flag = true;
  holder.Kind = fkTwo;
  holder.Title = "t";
  holder.Amount = 8;
  holder.A.push_back(std::make_unique<TFormLeaf>());
  ReadPersistentFromIni(holder, "M", ini);
  EXPECT_EQ(holder.Number, 0);
  EXPECT_FALSE(holder.Flag);
  EXPECT_EQ(holder.Kind, testing::fkNone);
  EXPECT_EQ(holder.Title, "");
  EXPECT_EQ(holder.Amount, 0);
  EXPECT_TRUE(holder.A.empty());
}

TEST(ObjectIniForm, ArrayElementsWithoutRegisteredClassAreAbsent) {
  testing::RegisterFormTestClasses();
  TMemIniFile ini("");
  // The size alone decides the length. Element 0 is valid, 1 names an unknown class, 2 has no
  // class name and 3 has no section, which gives one object and three null entries in their
  // original positions.
  ini.WriteString("M_A", "ArraySize", "4");
  ini.WriteString("M_A_ArrayEl0", "CLASS", "tformleaf");  // letter case ignored
  ini.WriteString("M_A_ArrayEl0", "Count", "5");
  ini.WriteString("M_A_ArrayEl1", "CLASS", "TNoSuchClass");
  ini.WriteString("M_A_ArrayEl2", "Count", "6");  // no class name
  TFormHolder holder;
  ReadPersistentFromIni(holder, "M", ini);
  ASSERT_EQ(holder.A.size(), 4u);
  ASSERT_NE(holder.A[0], nullptr);
  EXPECT_EQ(holder.A[0]->Count, 5);
  EXPECT_EQ(holder.A[1], nullptr);
  EXPECT_EQ(holder.A[2], nullptr);
  EXPECT_EQ(holder.A[3], nullptr);

  // Absent elements are skipped on writing, but counted.
  TMemIniFile out("");
  // A different section name in a fresh file, so nothing from the input can satisfy the checks.
  WritePersistentToIni(holder, "N", out);
  EXPECT_EQ(out.ReadString("N_A", "ArraySize", ""), "4");
  EXPECT_TRUE(out.ValueExists("N_A_ArrayEl0", "CLASS"));
  EXPECT_FALSE(out.ValueExists("N_A_ArrayEl1", "CLASS"));
}

TEST(ObjectIniForm, NegativeSizeIsEmptyAndHugeSizeRaises) {
  TMemIniFile ini("");
  ini.WriteString("M_A", "ArraySize", "-3");
  TFormHolder holder;
  holder.A.push_back(std::make_unique<TFormLeaf>());
  ReadPersistentFromIni(holder, "M", ini);
  EXPECT_TRUE(holder.A.empty());

  // The value still fits in 32 bits, so it is refused for its size; a number that could not be
  // read would count as 0 and give an empty array without an exception.
  ini.WriteString("M_A", "ArraySize", "2000000000");
  EXPECT_THROW(ReadPersistentFromIni(holder, "M", ini), Exception);
  EXPECT_TRUE(holder.A.empty());
}

// The stored class name differs in letter case from the registered one and still matches. An
// unknown class, a section without CLASS and a missing section all give null, not an exception.
TEST(ObjectIniForm, CreateStreamableObjectFromIni) {
  testing::RegisterFormTestClasses();
  TMemIniFile ini("");
  ini.WriteString("Leaf", "CLASS", "TFORMLEAF");
  ini.WriteString("Leaf", "Name", "n");
  ini.WriteString("Unknown", "CLASS", "TNoSuchClass");
  ini.WriteString("NoClass", "Name", "n");

  std::unique_ptr<TStreamableObject> object = CreateStreamableObjectFromIni("Leaf", ini);
  auto* leaf = dynamic_cast<TFormLeaf*>(object.get());
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Name, "n");
  EXPECT_EQ(CreateStreamableObjectFromIni("Unknown", ini), nullptr);
  EXPECT_EQ(CreateStreamableObjectFromIni("NoClass", ini), nullptr);
  EXPECT_EQ(CreateStreamableObjectFromIni("Missing", ini), nullptr);
}

}  // namespace
}  // namespace kov::core
