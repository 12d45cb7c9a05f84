/*
 * Checks a function field by itself, with no table or structure behind it: each test sets a field
 * up and compares what its getters derive. What comes back often differs from what went in: flags
 * lose their blanks, limit texts switch the caps, and a string type becomes the wide one. The last
 * test passes a field through memory streams, whose structure version must be set before writing
 * because it decides which texts are kept.
 */
#include <gtest/gtest.h>

#include "schema/fields/function_field.h"

namespace kov::schema {
namespace {

TEST(FunctionField, FlagsAreFramedByCommas) {
  TTableFunctionFieldInfo field;
  field.SetFlags("A, B");
  EXPECT_EQ(field.GetFlags(), "A,B");
  EXPECT_TRUE(field.ContainsFlag("B"));
  EXPECT_FALSE(field.ContainsFlag("b"));
  // A flag must match as a whole: "A," is part of the stored "A,B" but is no flag.
  EXPECT_FALSE(field.ContainsFlag("A,"));
  // The list asked for may be separated by blanks or by commas, and one hit is enough.
  EXPECT_TRUE(field.ContainsAnyFlag("X B"));
  EXPECT_TRUE(field.ContainsAnyFlag("X,A"));
  EXPECT_FALSE(field.ContainsAnyFlag("X Y"));

  field.SetFlags("");
  EXPECT_EQ(field.GetFlags(), "");
  EXPECT_FALSE(field.ContainsFlag("A"));
}

TEST(FunctionField, ValueForKeyTakesTheFirstExactKey) {
  TTableFunctionFieldInfo field;
  field.GenericProperties().Add("slp = lower");
  // The entry splits at its first "=" and both sides are trimmed, giving key SLP and value "a=b".
  // Keys match by exact case, so the "slp" entry before it does not answer for SLP.
  field.GenericProperties().Add(" SLP = a=b ");
  field.GenericProperties().Add("SLP=second");
  field.GenericProperties().Add("NoEquals");
  EXPECT_EQ(field.ValueForKey("SLP"), "a=b");
  EXPECT_EQ(field.ValueForKey("slp"), "lower");
  EXPECT_EQ(field.ValueForKey("NoEquals"), "");
  EXPECT_EQ(field.ValueForKey("Action"), "");
}

TEST(FunctionField, CapsFollowTheLimitTexts) {
  TTableFunctionFieldInfo field;
  field.SetCapped0Percent(true);
  // A limit other than "0" leaves the low cap as it was set.
  field.SetMinValue("1");
  EXPECT_TRUE(field.Capped0Percent());
  // "0" clears the low cap; it does not set it.
  field.SetMinValue("0");
  EXPECT_FALSE(field.Capped0Percent());
  EXPECT_EQ(field.GetMinValue(), "0");
  field.SetMaxValue("99");
  EXPECT_FALSE(field.Capped100Percent());
  field.SetMaxValue("100");
  EXPECT_TRUE(field.Capped100Percent());
}

TEST(FunctionField, SecurityOfProtectedHiddenAndPlainFields) {
  TTableFunctionFieldInfo field;
  EXPECT_EQ(field.GetFieldSecurity(), core::TSecurity{core::scRead});
  // The field grants reading at most, so user rights without read leave nothing.
  field.SetFieldUserSecurity(core::TSecurity{core::scUpdate});
  EXPECT_TRUE(field.GetFieldSecurity().Empty());
  field.SetHidden(true);
  EXPECT_TRUE(field.GetFieldSecurity().Empty());
  // Protection outranks both the hidden state and the user rights set above.
  field.SetProtected(true);
  EXPECT_EQ(field.GetFieldSecurity(), core::TSecurity{core::scRead});
}

TEST(FunctionField, StringsAreHeldAsWideStrings) {
  TTableFunctionFieldInfo field;
  field.SetFieldType(core::ftString);
  EXPECT_EQ(field.FieldType(), core::ftWideString);
  field.SetFieldType(core::ftInteger);
  EXPECT_EQ(field.FieldType(), core::ftInteger);
  EXPECT_FALSE(field.GetIsPercentField());
  field.SetNumerator("N");
  EXPECT_TRUE(field.GetIsPercentField());
}

TEST(FunctionField, ParametersAreKeptUnderTheirName) {
  TTableFunctionFieldInfo field;
  auto parameter = std::make_shared<TFunctionParameter>();
  parameter->SetName("From");
  parameter->SetDatatype(core::ftString);
  field.AddFnParameter(parameter);
  ASSERT_EQ(field.FunctionParameters().Count(), 1);
  EXPECT_EQ(field.FunctionParameters()[0], "From");
  EXPECT_TRUE(field.FunctionParameter(0)->IsStringParam());
}

TEST(FunctionField, CalculationTextsAreLeftOutOfForms42To77) {
  TTableFunctionFieldInfo field;
  field.SetCalc("X");
  core::TMemoryStream at50;
  at50.SetStructureVersion(50);
  field.WriteToStream(at50);
  core::TMemoryStream at78;
  at78.SetStructureVersion(78);
  field.WriteToStream(at78);
  TTableFunctionFieldInfo read50;
  // Writing leaves the position at the end, so the stream is rewound before reading.
  at50.SetPosition(0);
  read50.ReadFromStream(at50);
  EXPECT_EQ(read50.GetCalc(), "");
  TTableFunctionFieldInfo read78;
  at78.SetPosition(0);
  read78.ReadFromStream(at78);
  EXPECT_EQ(read78.GetCalc(), "X");
}

}  // namespace
}  // namespace kov::schema
