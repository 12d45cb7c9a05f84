#include "core/db/params.h"

#include <gtest/gtest.h>

#include "core/db/security.h"
#include "platform/pointer_list.h"

namespace kov::core {
namespace {

TEST(Params, NamesAreFoundIgnoringCase) {
  TParams params;
  TParam& id = params.CreateParam(ftInteger, "Res_ID", ptInput);
  params.CreateParam(ftString, "NAME", ptInput);
  EXPECT_EQ(params.FindParam("RES_id"), &id);
  EXPECT_EQ(&params.ParamByName("res_id"), &id);
  EXPECT_EQ(params.FindParam("RES"), nullptr);
  try {
    params.ParamByName("missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
  EXPECT_THROW(params[2], platform::EListError);
}

TEST(Params, ReferencesSurviveLaterAdditions) {
  TParams params;
  TParam& first = params.CreateParam(ftInteger, "A", ptInput);
  for (int i = 0; i < 100; ++i) params.CreateParam(ftInteger, "P" + std::to_string(i), ptInput);
  first.SetAsInteger(5);
  EXPECT_EQ(params[0].Value().AsInteger(), 5);
}

TEST(Params, AValueGivesAnUnknownTypeItsKindAndLeavesAKnownOneAlone) {
  struct Case {
    Variant value;
    TFieldType type;
  };
  const Case cases[] = {
      {Variant(1), ftInteger},           {Variant(2.5), ftFloat},
      {Variant(true), ftBoolean},        {Variant::Date(3), ftDateTime},
      {Variant(std::string("x")), ftWideString}, {Variant::OleStr("x"), ftString},
      {Variant(int64_t{7}), ftLargeint}, {Variant::Null(), ftUnknown},
  };
  for (const Case& c : cases) {
    TParam unknown;
    unknown.SetValue(c.value);
    EXPECT_EQ(unknown.DataType(), c.type) << c.value.VarType();
    TParam known("K", ftString, ptInput);
    known.SetValue(c.value);
    EXPECT_EQ(known.DataType(), ftString);
  }
  TParam fresh;
  EXPECT_TRUE(fresh.IsNull());
}

TEST(Params, CopiesAreDeep) {
  TParams a;
  a.CreateParam(ftInteger, "A", ptInput).SetAsInteger(1);
  TParams b = a;
  b[0].SetAsInteger(2);
  EXPECT_EQ(a[0].Value().AsInteger(), 1);
  a = b;
  EXPECT_EQ(a[0].Value().AsInteger(), 2);
}

TEST(Security, SetsHoldOneBitPerMember) {
  TSecurity s{scRead, scDeleteOwn, scNotSet};
  EXPECT_EQ(s.Bits(), 1 + 64 + 256);
  EXPECT_TRUE(s.Contains(scDeleteOwn));
  s.Exclude(scDeleteOwn);
  s.Include(scInsert);
  EXPECT_EQ(s.Bits(), 1 + 2 + 256);
  EXPECT_EQ(TSecurity::All().Bits(), 511);
  EXPECT_EQ(TSecurity::FromBits(0x8001).Bits(), 0x8001) << "unknown bits are kept";
  EXPECT_STREQ(SecurityName[scAmmendOwn], "Ammend Own");
}

}  // namespace
}  // namespace kov::core
