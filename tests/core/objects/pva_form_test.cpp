/*
 * Checks how an object's published properties become an array of named values and how such an
 * array updates an object. A filled holder is converted, the array may pass through the binary
 * stream form, and a second holder is updated from it and compared field by field. Nested objects
 * and object arrays travel inside the array as sectioned text, hence the long expected strings.
 * Further cases feed hand-made arrays to pin down conversions, skipped entries, nulls and classes
 * that cannot be found.
 */
#include "core/objects/pva_form.h"

#include <gtest/gtest.h>

#include "core/stream/stream.h"
#include "object_form_test_classes.h"

namespace kov::core {
namespace {

using testing::fkNone;
using testing::fkOne;
using testing::fkTwo;
using testing::TFormHolder;
using testing::TFormLeaf;
using testing::TFormPlain;

using testing::FilledHolder;

// The array as it arrives at the other end of the binary form.
APropertyValueArray ThroughStream(const APropertyValueArray& pva) {
  TMemoryStream stream;
  writePVAToStream(pva, stream);
  // Writing leaves the position behind the last byte, so without the rewind the reader would find
  // no array.
  stream.SetPosition(0);
  return readPVAFromStream(stream);
}

// The result refers into `pva`, which must therefore outlive it. A missing name throws, so the
// test fails there instead of comparing some unrelated entry.
const RPropertyValue& Entry(const APropertyValueArray& pva, const std::string& name) {
  for (const RPropertyValue& entry : pva)
    if (entry.PropertyName == name) return entry;
  throw Exception("no entry " + name);
}

TEST(PropertyValueArray, FromObject) {
  auto holder = FilledHolder();
  const APropertyValueArray pva = GetObjectPropertyValueArray(*holder);

  const std::vector<std::string> names = {
      "SavedID", "Saved",  "StructureVersion", "Number", "Flag", "Kind", "Title",
      "Amount",  "When",   "Colours",          "Wide",   "Big",  "O",    "Plain",
      "A",       "Foreign"};
  // The sizes must agree before the loop indexes `pva` by positions in `names`; the order of the
  // entries is part of what is checked.
  ASSERT_EQ(pva.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(pva[i].PropertyName, names[i]);

  struct Expected {
    const char* name;
    TVarType type;
    Variant value;
  };
  // Values arrive widened or as text: Number as a 64-bit integer, the enumeration and the flags as
  // names, the set as "Red,Blue", and the date as a plain double whose .5 means noon.
  const Expected simple[] = {
      {"SavedID", varInt64, Variant(int64_t{0})},
      {"Saved", varUString, Variant("False")},
      {"StructureVersion", varInt64, Variant(int64_t{1})},
      {"Number", varInt64, Variant(int64_t{7})},
      {"Flag", varUString, Variant("True")},
      {"Kind", varUString, Variant("fkTwo")},
      {"Title", varUString, Variant("Hello")},
      {"Amount", varDouble, Variant(2.5)},
      {"When", varDouble, Variant(41946.5)},
      {"Colours", varUString, Variant("Red,Blue")},
      {"Wide", varOleStr, Variant::OleStr("w")},
      {"Big", varInt64, Variant(int64_t{9})},
  };
  for (const Expected& e : simple) {
    const RPropertyValue& entry = Entry(pva, e.name);
    EXPECT_EQ(entry.ValueStrmType, TVST::vstVariant) << e.name;
    EXPECT_EQ(entry.PropertyVal.VarType(), e.type) << e.name;
    EXPECT_TRUE(entry.PropertyVal.SameAs(e.value)) << e.name;
  }

  const RPropertyValue& object = Entry(pva, "O");
  EXPECT_EQ(object.ValueStrmType, TVST::vstObject);
  EXPECT_EQ(object.PropertyVal.VarType(), varUString);
  // The property's name heads the section and the class name comes first in it, since the reader
  // needs that name to create the object. SavedID and Saved are left out of the text.
  EXPECT_EQ(object.PropertyVal.AsString(),
            "[O]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=3\r\nName=inner\r\n"
            "Ratio=0.25\r\n\r\n");

  const RPropertyValue& array = Entry(pva, "A");
  EXPECT_EQ(array.ValueStrmType, TVST::vstObjectArray);
  // The element count has a section of its own, followed by one section per element, numbered from
  // 0.
  EXPECT_EQ(array.PropertyVal.AsString(),
            "[ArraySize]\r\nArraySize=2\r\n\r\n"
            "[ArrayEl0]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=1\r\nName=a0\r\n"
            "Ratio=1.5\r\n\r\n"
            "[ArrayEl1]\r\nCLASS=TFormLeaf\r\nStructureVersion=1\r\nCount=2\r\nName=a1\r\n"
            "Ratio=0\r\n\r\n");

  // Objects that are not streamable, and foreign objects, give empty entries.
  for (const char* name : {"Plain", "Foreign"}) {
    EXPECT_EQ(Entry(pva, name).ValueStrmType, TVST::vstVariant);
    EXPECT_TRUE(Entry(pva, name).PropertyVal.IsEmpty()) << name;
  }

  // An empty array gives an empty entry too.
  TFormHolder empty;
  const APropertyValueArray emptyPva = GetObjectPropertyValueArray(empty);
  EXPECT_TRUE(Entry(emptyPva, "A").PropertyVal.IsEmpty());
  EXPECT_EQ(Entry(emptyPva, "A").ValueStrmType, TVST::vstVariant);
}

TEST(PropertyValueArray, RoundTripThroughTheBinaryForm) {
  auto source = FilledHolder();
  // A real line break next to the literal characters "#10;" shows whether the text form keeps the
  // two apart.
  source->O->Name = "two\r\nlines #10; here";
  const APropertyValueArray pva = ThroughStream(GetObjectPropertyValueArray(*source));

  TFormHolder copy;
  // The target starts with content that has to go: Plain must be cleared, and the one old element
  // of A must give way to the two from the source.
  copy.Plain = std::make_unique<TFormPlain>();
  copy.A.push_back(std::make_unique<TFormLeaf>(9, "old", 9));
  UpdateObjectFromPropertyValueArray(copy, pva);
  EXPECT_EQ(copy.Number, 7);
  EXPECT_TRUE(copy.Flag);
  EXPECT_EQ(copy.Kind, fkTwo);
  EXPECT_EQ(copy.Title, "Hello");
  EXPECT_DOUBLE_EQ(copy.Amount, 2.5);
  EXPECT_DOUBLE_EQ(copy.When, 41946.5);
  // Red is 1 and Blue is 4, so "Red,Blue" becomes 5.
  EXPECT_EQ(copy.Colours, 5u);
  EXPECT_EQ(copy.Wide, "w");
  EXPECT_EQ(copy.Big, 9);
  ASSERT_NE(copy.O, nullptr);
  EXPECT_EQ(copy.O->Count, 3);
  EXPECT_EQ(copy.O->Name, "two\r\nlines #10; here");
  EXPECT_EQ(copy.Plain, nullptr);  // the empty entry arrives as null
  ASSERT_EQ(copy.A.size(), 2u);
  EXPECT_EQ(copy.A[0]->Name, "a0");
  EXPECT_EQ(copy.A[1]->Count, 2);
}

TEST(PropertyValueArray, EmptyArrayAndNullEntries) {
  auto holder = FilledHolder();
  // A property without an entry keeps its value, so an empty array changes nothing.
  UpdateObjectFromPropertyValueArray(*holder, {});
  EXPECT_EQ(holder->Number, 7);
  EXPECT_EQ(holder->A.size(), 2u);
  EXPECT_TRUE(ThroughStream({}).empty());

  // Null: texts become empty, numbers stay (null converts to no number),
  // objects and object arrays become none and empty.
  APropertyValueArray nulls;
  for (const char* name : {"Title", "Number", "Amount", "O", "A"})
    nulls.push_back({name, TVST::vstVariant, Variant::Null()});
  UpdateObjectFromPropertyValueArray(*holder, nulls);
  EXPECT_EQ(holder->Title, "");
  EXPECT_EQ(holder->Number, 7);
  EXPECT_DOUBLE_EQ(holder->Amount, 2.5);
  EXPECT_EQ(holder->O, nullptr);
  EXPECT_TRUE(holder->A.empty());
}

TEST(PropertyValueArray, ConversionsAndSkippedEntries) {
  testing::RegisterFormTestClasses();
  TFormHolder holder;
  holder.Kind = fkOne;
  // Entries stand alone: one that is unknown, read-only or not convertible is passed over and the
  // following ones still apply. Names match without regard to case, as "number" and "FLAG" show.
  const APropertyValueArray pva = {
      {"NoSuchProperty", TVST::vstVariant, Variant(int64_t{1})},
      {"Kind", TVST::vstVariant, Variant("NoSuchValue")},  // fails, next still applies
      {"number", TVST::vstVariant, Variant("12")},
      {"FLAG", TVST::vstVariant, Variant("true")},
      {"Colours", TVST::vstVariant, Variant("[Green, blue]")},
      {"StructureVersion", TVST::vstVariant, Variant(int64_t{5})},  // read-only
      {"Amount", TVST::vstVariant, Variant("x")},
      {"Big", TVST::vstVariant, Variant(int32_t{40})},
      // The value kind is not looked at: the property's kind decides.
      {"Title", TVST::vstObject, Variant(int32_t{3})},
  };
  UpdateObjectFromPropertyValueArray(holder, pva);
  EXPECT_EQ(holder.Kind, fkOne);
  EXPECT_EQ(holder.Number, 12);
  EXPECT_TRUE(holder.Flag);
  // Green is 2 and Blue is 4; brackets, the blank after the comma and lower case are all accepted.
  EXPECT_EQ(holder.Colours, 6u);
  EXPECT_EQ(holder.StructureVersion(), 1);
  EXPECT_EQ(holder.Amount, 0);
  EXPECT_EQ(holder.Big, 40);
  EXPECT_EQ(holder.Title, "3");

  // An integer sets an enumeration by its ordinal, here 0 for fkNone.
  UpdateObjectFromPropertyValueArray(holder, {{"Kind", TVST::vstVariant, Variant(int32_t{0})}});
  EXPECT_EQ(holder.Kind, fkNone);
}

TEST(PropertyValueArray, NestedTextsArriveTrimmed) {
  auto source = FilledHolder();
  // The text form drops blanks at both ends of a value, so these are lost even without a stream in
  // between.
  source->O->Name = "  padded  ";
  TFormHolder copy;
  UpdateObjectFromPropertyValueArray(copy, GetObjectPropertyValueArray(*source));
  ASSERT_NE(copy.O, nullptr);
  EXPECT_EQ(copy.O->Name, "padded");
}

TEST(PropertyValueArray, NestedClassNotRegisteredGivesNone) {
  testing::RegisterFormTestClasses();
  TFormHolder holder;
  // O is filled beforehand so that a null afterwards proves the update cleared it.
  holder.O = std::make_unique<TFormLeaf>();
  UpdateObjectFromPropertyValueArray(
      holder, {{"O", TVST::vstObject, Variant("[O]\r\nCLASS=TNoSuchClass\r\n")},
               {"A", TVST::vstObjectArray, Variant("[ArraySize]\r\nArraySize=2\r\n")}});
  EXPECT_EQ(holder.O, nullptr);
  // The size section alone decides the length: the two elements have no sections, so their slots
  // exist but hold null.
  ASSERT_EQ(holder.A.size(), 2u);
  EXPECT_EQ(holder.A[0], nullptr);
  EXPECT_EQ(holder.A[1], nullptr);
}

// Publishes a single property of kind Other and no ancestor table, so the conversion meets nothing
// else that could fail.
class TFormOdd : public TPublishedObject {
 public:
  const TPropertyTable& PublishedProperties() const override {
    static const TPropertyTable table =
        TPropertyTableBuilder<TFormOdd>(nullptr).Opaque("Handler", TPropertyKind::Other).Build();
    return table;
  }
};

TEST(PropertyValueArray, KindWithoutVariantFormRaises) {
  TFormOdd odd;
  EXPECT_THROW(GetObjectPropertyValueArray(odd), EPropertyConvertError);
}

}  // namespace
}  // namespace kov::core
