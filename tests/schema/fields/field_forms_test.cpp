// Golden byte vectors of the column forms, written by hand from the layouts
// in docs/formats.md, checked in both directions.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "schema/fields/field_link.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

using test::Hex;
using test::ReadAt;
using test::WriteAt;

// ---------------------------------------------------------------- TFieldLink

const char* kLink129 =
    "01"                 // ltManyToOne
    "01 00 00 00 46 00"  // link field "F"
    "01 00 00 00 54 00"  // link table "T"
    "01 00 00 00 4C 00"  // link name "L"
    "01"                 // has security
    "00 00 00 00"        // intermediary table ""
    "03";                // dtZero

TEST(FieldLinkForm, GoldenBytesBothWays) {
  TFieldLink link("T", "F", "L", ltManyToOne, dtZero);
  link.SetHasSecurity(true);
  for (int32_t v : {120, 127, 128, 129}) EXPECT_EQ(WriteAt(link, v), Hex(kLink129)) << v;

  TFieldLink read;
  int64_t left = -1;
  ReadAt(read, Hex(kLink129), 129, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(read.GetLinkType(), ltManyToOne);
  EXPECT_EQ(read.LinkField(), "F");
  EXPECT_EQ(read.LinkTable(), "T");
  EXPECT_EQ(read.LinkName(), "L");
  EXPECT_TRUE(read.HasSecurity());
  EXPECT_EQ(read.DeletionType(), dtZero);
}

TEST(FieldLinkForm, OldReadersGetNoZeroDeletion) {
  TFieldLink link("T", "F", "L", ltManyToOne, dtZero);
  EXPECT_EQ(WriteAt(link, 22).back(), dtEmpty);
  EXPECT_EQ(WriteAt(link, 24).back(), dtZero);
  EXPECT_EQ(WriteAt(link, 19).size(), Hex(kLink129).size() - 1);
}

// ---------------------------------------------------------------- TFieldValueSecurity

const char* kRuleWithData129 =
    "05 00"        // {scRead, scUpdate}
    "04 00 00 00"  // data size 4
    "00"           // data present
    "2A 00 00 00"  // the data: 42
    "00"           // formula flag
    "00 00 00 00"  // formula ""
    "03";          // ftInteger

const char* kFormulaRule129 =
    "FF 01"                                            // all nine members
    "00 00 00 00"                                      // data size 0
    "01"                                               // no data
    "01"                                               // formula flag
    "06 00 00 00 25 00 55 00 53 00 52 00 49 00 44 00"  // "%USRID"
    "01";                                              // ftString

TEST(FieldValueSecurityForm, GoldenBytesBothWays) {
  TFieldValueSecurity rule;
  rule.SetSecurity(core::TSecurity{core::scRead, core::scUpdate});
  const int32_t value = 42;
  rule.SetData(&value, 4);
  rule.SetDataSize(4);
  rule.SetFieldType(core::ftInteger);
  EXPECT_EQ(WriteAt(rule, 129), Hex(kRuleWithData129));

  TFieldValueSecurity formula;
  formula.SetIsFormulaFlag(true);
  formula.SetFormula("%USRID");
  formula.SetFieldType(core::ftString);
  EXPECT_EQ(WriteAt(formula, 129), Hex(kFormulaRule129));

  TFieldValueSecurity read;
  ReadAt(read, Hex(kRuleWithData129), 129);
  EXPECT_EQ(read.Security().Bits(), 5);
  EXPECT_EQ(read.DataSize(), 4);
  ASSERT_NE(read.GetData(), nullptr);
  EXPECT_EQ(read.GetData()[0], 42);
  // Two zero bytes follow the data.
  EXPECT_EQ(read.GetData()[4], 0);
  EXPECT_EQ(read.GetData()[5], 0);
  EXPECT_EQ(read.FieldType(), core::ftInteger);
  EXPECT_EQ(WriteAt(read, 129), Hex(kRuleWithData129));

  TFieldValueSecurity readFormula;
  ReadAt(readFormula, Hex(kFormulaRule129), 128);
  EXPECT_EQ(readFormula.GetData(), nullptr);
  EXPECT_EQ(readFormula.Formula(), "%USRID");
  EXPECT_TRUE(readFormula.IsFormulaFlag());
}

TEST(FieldValueSecurityForm, ADataSizeBeyondTheStreamIsRefused) {
  TFieldValueSecurity read;
  EXPECT_THROW(ReadAt(read, Hex("05 00 | FF FF FF 7F | 00 | 2A"), 129), core::EReadError);
  EXPECT_THROW(ReadAt(read, Hex("05 00 | FF FF FF FF | 01"), 129), core::EReadError);
}

// ---------------------------------------------------------------- TTableFieldInfo

// A stored integer column "AB", described as "D", with one allowed default
// "v" (formula "f"), one secured link, a foreign rule list for table "T"
// granting nothing by default, mandatory, character set 1252.
const char* kFieldInfoPart129 =
    "03"                                                         // ftInteger
    "04 00"                                                      // size 4
    "01 00 00 00 | 00 00 00 00 | 01 00 00 00 44 00"              // description: (0, "D")
    "02 00 00 00 41 00 42 00"                                    // name "AB"
    "FF FF FF FF"                                                // position -1
    "01"                                                         // stSum
    "00"                                                         // not hidden
    "00 | 00"                                                    // ltNone, no total
    "00 00 00 00"                                                // explanation ""
    "00"                                                         // mv_Single
    "00 00 00 00"                                                // category ""
    "00"                                                         // not copied by default
    "FF FF FF FF"                                                // numeric formatting -1
    "00 00 00 00"                                                // character count 0
    "FF FF FF FF"                                                // decimal digits -1
    "01 00 00 00 | 01 00 00 00 76 00 | 01 | 01 00 00 00 66 00";  // defaults: "v" with "f"

const char* kTableFieldPart129 =
    "00 00 00 00"  // offset
    "02 00 00 00"  // field number 2
    "FF 01"        // user security
    "FF 01"        // product security
    "01"           // has link security
    "00 00 00 00"  // multi-value table ""
    "00 00 00 00"  // multi-value link table ""
    "01 00 00 00"  // one link:
    "  01 | 01 00 00 00 46 00 | 01 00 00 00 54 00 | 01 00 00 00 4C 00 | 01 | 00 00 00 00 | 03"
    "00 00 00 00"                                                 // no carried rules
    "00"                                                          // defaults not case-sensitive
    "00 00 00 00"                                                 // driving-formula prefix ""
    "01 00 00 00 | 01 00 00 00 54 00 | 01 | 00 00 | 00 00 00 00"  // foreign: "T", {} , no rules
    "FF 01 | 00 00 00 00"                                         // own collection: all, no rules
    "00 00 00 00 | 00"                                            // default value "", fdt_None
    "01"                                                          // mandatory
    "00"                                                          // not multi-value
    "00"                                                          // ccd_Normal
    "00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 | 00 00 00 00"
    "   | 00 00 00 00 | 00 00 00 00"           // history defaults
    "00"                                       // no cascade
    "E4 04 00 00 | 00 00 00 00 | 00 00 00 00"  // character set 1252, sizes 0
    "00 | 00";                                 // ignore flags

std::unique_ptr<TTableFieldInfo> SampleField() {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldType(core::ftInteger);
  field->SetSize(4);
  field->SetFieldDescription("D");
  field->SetFieldName("AB");
  field->DefaultValues().AddObject(
      "v", core::AsListObject(std::make_shared<TDefaultAcceptableFormula>("f")));
  field->SetFieldNumber(2);
  field->SetHasLinkSecurity(true);
  field->AddLink("T", "F", "L", ltManyToOne, dtZero);
  field->Link(0).SetHasSecurity(true);
  field->AddDefaultForeignSecurity(core::TSecurity(), "T");
  field->SetMandatory(true);
  field->SetCharSetID(1252);
  return field;
}

TEST(TableFieldInfoForm, GoldenBytesBothWays) {
  const auto golden = Hex(std::string(kFieldInfoPart129) + kTableFieldPart129);
  auto field = SampleField();
  EXPECT_EQ(WriteAt(*field, 129), golden);
  EXPECT_EQ(WriteAt(*field, 128), golden);

  TTableFieldInfo read;
  int64_t left = -1;
  ReadAt(read, golden, 129, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(read.FieldType(), core::ftInteger);
  EXPECT_EQ(read.GetFieldDescription(), "D");
  EXPECT_EQ(read.FieldName(), "AB");
  EXPECT_EQ(read.FieldNumber(), 2);
  ASSERT_EQ(read.LinkCount(), 1);
  EXPECT_EQ(read.Link(0).DeletionType(), dtZero);
  ASSERT_NE(read.ForeignSecurity("t"), nullptr);
  EXPECT_TRUE(read.ForeignSecurity("t")->DefaultSecurity().Empty());
  EXPECT_TRUE(read.GetMandatory());
  EXPECT_EQ(read.GetCharSetID(), 1252);
  ASSERT_EQ(read.DefaultValues().Count(), 1);
  auto* formula =
      static_cast<TDefaultAcceptableFormula*>(core::ListObjectAt(read.DefaultValues(), 0));
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(formula->Formula(), "f");
  EXPECT_EQ(WriteAt(read, 129), golden);
}

TEST(TableFieldInfoForm, CharacterSetsFrom121AndIgnoreFlagsFrom122) {
  const auto golden = Hex(std::string(kFieldInfoPart129) + kTableFieldPart129);
  auto field = SampleField();
  const std::vector<uint8_t> at120(golden.begin(), golden.end() - 14);
  const std::vector<uint8_t> at121(golden.begin(), golden.end() - 2);
  EXPECT_EQ(WriteAt(*field, 120), at120);
  EXPECT_EQ(WriteAt(*field, 121), at121);
  EXPECT_EQ(WriteAt(*field, 127), golden);

  TTableFieldInfo read;
  int64_t left = -1;
  ReadAt(read, at120, 120, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(read.GetCharSetID(), 0);
}

TEST(TableFieldInfoForm, HiddenColumnIsWrittenWithoutReadRight) {
  TTableFieldInfo field;
  field.SetHidden(true);
  const auto bytes = WriteAt(field, 129);
  // The field security of a hidden column at the base level.
  EXPECT_EQ(field.TFieldInfo::GetFieldSecurity().Bits(), 14);
  // Writing stores the same set as the user security, in the object too.
  EXPECT_EQ(field.GetFieldUserSecurity().Bits(), 14);
}

// A user's schema is shared by the user's sessions: one session writing a
// hidden column's form (which narrows its rights) while another logon reads
// the column's rights sees the rights before or after, nothing between, and
// neither thread races the other (ThreadSanitizer watches the latter).
TEST(TableFieldInfoForm, HiddenColumnsRightsAreReadWhileAnotherThreadWritesItsForm) {
  for (int round = 0; round < 20; ++round) {
    TTableFieldInfo field;
    field.SetHidden(true);
    std::atomic<bool> written{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
      while (!written.load()) {
        const uint16_t user = field.GetFieldUserSecurity().Bits();
        const uint16_t both = field.GetFieldSecurity().Bits();
        if ((user != 14 && user != core::TSecurity::All().Bits()) ||
            (both != 14 && both != core::TSecurity::All().Bits()))
          ++odd;
      }
    });
    std::thread writer([&] {
      for (int i = 0; i < 20; ++i) WriteAt(field, 129);
      written.store(true);
    });
    writer.join();
    reader.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(field.GetFieldUserSecurity().Bits(), 14);
  }
}

TEST(TableFieldInfoForm, TimeStampsAreWrittenAsDateTimes) {
  TTableFieldInfo field;
  field.SetFieldType(core::ftTimeStamp);
  field.SetSize(16);
  const auto bytes = WriteAt(field, 129);
  EXPECT_EQ(bytes[0], core::ftDateTime);
  EXPECT_EQ(bytes[1], 8);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(field.FieldType(), core::ftTimeStamp);
  EXPECT_EQ(field.RawSize(), 16);
}

TEST(QueryFieldInfoForm, ColumnFormThenTableAndColumnNumbers) {
  TQueryFieldInfo query;
  query.SetFieldType(core::ftInteger);
  query.SetSize(4);
  query.SetFieldName("Q");
  query.SetTableNumber(1);
  query.SetTableFieldNumber(7);
  const auto golden =
      Hex("03 | 04 00 | 00 00 00 00 | 01 00 00 00 51 00"
          "FF FF FF FF | 01 | 00 | 00 | 00 | 00 00 00 00 | 00 | 00 00 00 00 | 00"
          "FF FF FF FF | 00 00 00 00 | FF FF FF FF | 00 00 00 00"
          "01 00 00 00 | 07 00 00 00");
  EXPECT_EQ(WriteAt(query, 129), golden);
  TQueryFieldInfo read;
  ReadAt(read, golden, 129);
  EXPECT_EQ(read.TableNumber(), 1);
  EXPECT_EQ(read.TableFieldNumber(), 7);
}

TEST(FieldValueForm, RawBytesOrAComplexObject) {
  TFieldInfo field;
  field.SetSize(4);
  const uint8_t value[4] = {1, 2, 3, 4};
  core::TMemoryStream stream;
  field.WriteDataToStream(value, stream);
  EXPECT_EQ(stream.Bytes(), Hex("01 02 03 04"));
  stream.SetPosition(0);
  uint8_t back[4] = {};
  field.ReadDataFromStream(back, stream);
  EXPECT_EQ(back[3], 4);

  core::TMemoryStream complex;
  TComplexField object;
  field.WriteComplexDataToStream(&object, complex);
  field.WriteComplexDataToStream(nullptr, complex);
  EXPECT_EQ(complex.Bytes(), Hex("01 00"));
  complex.SetPosition(0);
  std::unique_ptr<TComplexField> held;
  field.ReadComplexDataFromStream(held, complex);
  EXPECT_NE(held, nullptr);
  field.ReadComplexDataFromStream(held, complex);
  EXPECT_EQ(held, nullptr);
}

// ---------------------------------------------------------------- TTableFunctionFieldInfo

const char* kFunctionField129 =
    "18"                 // ftWideString
    "00 00"              // size 0
    "00 00 00 00"        // description: no texts
    "01 00 00 00 43 00"  // name "C"
    "FF FF FF FF | 01 | 00 | 00 | 00 | 00 00 00 00 | 00 | 00 00 00 00 | 00"
    "FF FF FF FF | 00 00 00 00 | FF FF FF FF | 00 00 00 00"    // formats, no defaults
    "01 00 00 00 31 00"                                        // calc "1"
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00"                  // condition, from, link ""
    "01 00 00 00 | 01 00 00 00 50 00 | 01"                     // one parameter "P":
    "  01 00 00 00 63 00"                                      //   code "c"
    "  00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // condition .. field
    "  01 00 00 00 50 00"                                      //   name "P"
    "  01 | 03"                                                //   ffpEntry, ftInteger
    "  00 00 00 00"                                            //   detail driver ""
    "00 00 00 00"                                              // base field ""
    "FF 01 | 00"                                               // user security, not protected
    "01 00 00 00 | 01 00 00 00 41 00 | 00"                     // driving fields: "A"
    "01 | 00 | 00 00 00 00 | 00 00 00 00"  // capped, no low cap, numerator, denominator
    "00 | 00 | 00 | 00 | 01"         // attribute, disallow, run-at, date-sensitive, parameters
    "03 00 00 00 2C 00 58 00 2C 00"  // flags ",X,"
    "00 | 01"                        // RES own line, USR own line
    "01"                             // ORIGINATOR own line (from 127)
    "00"                             // filter parameter
    "00 00 00 00 | 00 00 00 00"      // detail table, link field
    "00"                             // not mandatory
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00"            // defaults table, condition, look-up
    "01 00 00 00 | 03 00 00 00 4B 00 3D 00 56 00 | 00";  // generic: "K=V"

std::unique_ptr<TTableFunctionFieldInfo> SampleFunctionField() {
  auto field = std::make_unique<TTableFunctionFieldInfo>();
  field->SetFieldType(core::ftString);  // held as a wide string
  field->SetFieldName("C");
  field->SetCalc("1");
  auto parameter = std::make_shared<TFunctionParameter>();
  parameter->SetCode("c");
  parameter->SetName("P");
  parameter->SetParameterSetType(ffpEntry);
  parameter->SetDatatype(core::ftInteger);
  field->AddFnParameter(parameter);
  field->DrivingFields().Add("A");
  field->SetMaxValue("100");
  field->SetHasParameters(true);
  field->SetFlags("X");
  field->SetHasUSROwnLine(true);
  field->SetHasOriginatorOwnLine(true);
  field->GenericProperties().Add("K=V");
  return field;
}

TEST(FunctionFieldForm, GoldenBytesBothWays) {
  const auto golden = Hex(kFunctionField129);
  auto field = SampleFunctionField();
  EXPECT_EQ(WriteAt(*field, 129), golden);
  EXPECT_EQ(WriteAt(*field, 127), golden);

  TTableFunctionFieldInfo read;
  int64_t left = -1;
  ReadAt(read, golden, 129, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(read.FieldType(), core::ftWideString);
  EXPECT_EQ(read.GetCalc(), "1");
  ASSERT_EQ(read.FunctionParameters().Count(), 1);
  EXPECT_EQ(read.FunctionParameter(0)->GetCode(), "c");
  EXPECT_EQ(read.FunctionParameter(0)->Datatype(), core::ftInteger);
  EXPECT_TRUE(read.Capped100Percent());
  EXPECT_TRUE(read.ContainsFlag("X"));
  EXPECT_TRUE(read.HasOriginatorOwnLine());
  EXPECT_EQ(read.ValueForKey("K"), "V");
  EXPECT_EQ(WriteAt(read, 129), golden);
}

TEST(FunctionFieldForm, OriginatorLineFrom127AndGenericPropertiesFrom123) {
  const auto golden = Hex(kFunctionField129);
  auto field = SampleFunctionField();
  const auto at126 = WriteAt(*field, 126);
  // Without the originator byte, which sits before the last 37 bytes.
  std::vector<uint8_t> expected126(golden);
  expected126.erase(expected126.end() - 38);
  EXPECT_EQ(at126, expected126);
  std::vector<uint8_t> expected120(expected126.begin(), expected126.end() - 15);
  EXPECT_EQ(WriteAt(*field, 120), expected120);

  TTableFunctionFieldInfo read;
  int64_t left = -1;
  ReadAt(read, expected120, 120, &left);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(read.HasOriginatorOwnLine());
  EXPECT_EQ(read.GenericProperties().Count(), 0);
}

}  // namespace
}  // namespace kov::schema
