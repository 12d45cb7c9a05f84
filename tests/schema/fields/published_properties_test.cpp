// The calculated-fields script sets a field's properties by name.

#include <gtest/gtest.h>

#include "core/objects/property_table.h"
#include "schema/fields/field_type_names.h"
#include "schema/fields/function_field.h"

namespace kov::schema {
namespace {

// Sets a property through the published table, as a script would. A failing ASSERT leaves this
// helper alone, not the calling test, and the setter is checked because a read-only property has
// none to call.
void SetByName(core::TPublishedObject& object, const std::string& name, const core::Variant& v) {
  const core::TPropertyInfo* info = object.PublishedProperties().Find(name);
  ASSERT_NE(info, nullptr) << name;
  ASSERT_TRUE(info->Set) << name;
  info->Set(object, v);
}

// Throws for an unknown name because gtest's ASSERT macros cannot be used in a function that
// returns a value.
core::Variant GetByName(const core::TPublishedObject& object, const std::string& name) {
  const core::TPropertyInfo* info = object.PublishedProperties().Find(name);
  if (info == nullptr) throw kov::Exception("no property " + name);
  return info->Get(object);
}

TEST(PublishedProperties, ScriptKeysReachTheFunctionField) {
  TTableFunctionFieldInfo field;
  SetByName(field, "FieldName", core::Variant("PCT"));
  SetByName(field, "Calc", core::Variant("a/b"));
  SetByName(field, "MaxValue", core::Variant("100"));
  // The published names differ from the accessors: "Top" reaches the numerator and "Hide" the
  // hidden state.
  SetByName(field, "Top", core::Variant("A"));
  SetByName(field, "Flags", core::Variant("X, Y"));
  SetByName(field, "Hide", core::Variant(true));
  SetByName(field, "FieldType", core::Variant(int32_t{core::ftString}));
  EXPECT_EQ(field.FieldName(), "PCT");
  EXPECT_EQ(field.GetCalc(), "a/b");
  EXPECT_TRUE(field.Capped100Percent());
  EXPECT_EQ(field.Numerator(), "A");
  EXPECT_TRUE(field.ContainsFlag("Y"));
  EXPECT_TRUE(field.Hidden());
  // Setting by name passes through the same conversions as the setters, so the string type arrives
  // as the wide one.
  EXPECT_EQ(field.FieldType(), core::ftWideString);
  // Follows from the numerator set through "Top"; the property itself cannot be written.
  EXPECT_TRUE(GetByName(field, "IsPercentField").AsBoolean());
  EXPECT_EQ(GetByName(field, "Flags").AsString(), "X,Y");
  EXPECT_TRUE(field.PublishedProperties().Find("IsPercentField")->ReadOnly());
}

TEST(PublishedProperties, ColumnPropertiesAndFieldTypeNames) {
  TFieldInfo field;
  SetByName(field, "NumericFormatting", core::Variant("Currency"));
  EXPECT_EQ(GetByName(field, "NumFormattingID").AsInteger(), 3);
  SetByName(field, "FieldDescription", core::Variant("Cost (net"));
  EXPECT_EQ(field.GetFieldDescription(), "Cost (net)");
  // The list is sorted when set, so "b,a" reads back as "a,b".
  SetByName(field, "DefaultList", core::Variant("b,a"));
  EXPECT_EQ(field.GetDefaultList(), "a,b");
  const core::TPropertyInfo* type = field.PublishedProperties().Find("FieldType");
  ASSERT_NE(type, nullptr);
  // The names are indexed by the type's number and end at ftSingle, hence the size of ftSingle
  // plus one. The number 200 is refused with an exception.
  EXPECT_EQ(type->ValueNames[core::ftWideString], "ftWideString");
  EXPECT_EQ(type->ValueNames[core::ftSingle], "ftSingle");
  EXPECT_EQ(FieldTypeNames().size(), static_cast<size_t>(core::ftSingle) + 1);
  EXPECT_THROW(SetByName(field, "FieldType", core::Variant(int32_t{200})), kov::Exception);
}

}  // namespace
}  // namespace kov::schema
