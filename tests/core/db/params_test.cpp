/*
 * Checks the query parameter list and the security set. Parameters are found by name through a key
 * that ignores ASCII case, and the tests hold that look-up against a plain scan and then through
 * renames, copies and thousands of additions. Further tests cover the type a parameter takes from
 * its value, the independence of copies, and the bit layout of the security set.
 */
#include "core/db/params.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "containers/handlers.h"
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
  // A mere beginning of a name does not match.
  EXPECT_EQ(params.FindParam("RES"), nullptr);
  try {
    params.ParamByName("missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
  // Two parameters exist, so 2 is the first index out of range.
  EXPECT_THROW(params[2], platform::EListError);
  // Made with a key taken from another parameter of the name, it is found
  // as one made from the name alone.
  TParams copy;
  TParam& copied = copy.CreateParam(ftUnknown, id.Name(), id.NameKey(), ptInput);
  EXPECT_EQ(copy.FindParam("res_ID"), &copied);
  // The key itself ignores case: the one taken from "Res_ID" equals the one computed from
  // "RES_ID".
  EXPECT_EQ(copied.NameKey(), TParam::NameKeyOf("RES_ID"));
}

// The look-up against a plain scan with the case-free comparison: the
// first parameter of an equal name wins, whatever the case, non-ASCII
// letters only match themselves, and malformed bytes match what they
// decode to.
TEST(Params, LookUpFindsTheFirstEqualNameAsAPlainScanDoes) {
  const std::vector<std::string> names = {
      "ID",          "id",         "IDELEMENT0", "idelement0", "IDELEMENT1",
      "\xC3\xA9T\xC3\xA9", "\xC3\x89T\xC3\x89", "\xE2\x82", "x\xFF", "",
      "fnpDate0",    "FNPDATE0",   "Res_ID"};
  TParams params;
  for (const std::string& name : names) params.CreateParam(ftInteger, name, ptInput);
  // The scan returns an address, so the comparison below checks which of several equal names was
  // found, and that both sides give null for a missing one.
  auto scan = [&](const std::string& name) -> const TParam* {
    for (int32_t i = 0; i < params.Count(); ++i)
      if (containers::CompareUtf16OrdinalNoCase(params[i].Name(), name) == 0) return &params[i];
    return nullptr;
  };
  const std::vector<std::string> wanted = {
      "id",  "Id",        "IDELEMENT0", "IdElement1", "IDELEMENT2",       "\xC3\xA9t\xC3\xA9",
      "\xC3\x89t\xC3\x89", "\xC3\xA9T\xC3\x89", "\xFF\xFF", "X\xE2", "", "FnpDate0",
      "RES_ID", "RES_I",   "\xEF\xBF\xBD\xEF\xBF\xBD"};
  for (const std::string& name : wanted) {
    EXPECT_EQ(params.FindParam(name), scan(name)) << testing::PrintToString(name);
    // The const overload is a separate entry point and must agree as well.
    EXPECT_EQ(std::as_const(params).FindParam(name), scan(name));
  }
  EXPECT_EQ(params.FindParam("id"), &params[0]);
  // Index 7 holds the cut-off sequence E2 82, which decodes to the same text as FF FF.
  EXPECT_EQ(params.FindParam("\xFF\xFF"), &params[7]);
  // Only the ASCII t is matched across case; the accented capitals must be equal, which rules out
  // index 5 and leaves index 6.
  EXPECT_EQ(params.FindParam("\xC3\x89t\xC3\x89"), &params[6]);
}

// Renaming, copying and assigning keep the look-up in step with the names.
TEST(Params, LookUpFollowsRenamesAndCopies) {
  TParams params;
  TParam& a = params.CreateParam(ftInteger, "A", ptInput);
  TParam& b = params.CreateParam(ftInteger, "B", ptInput);
  a.SetName("renamed");
  EXPECT_EQ(params.FindParam("A"), nullptr);
  EXPECT_EQ(params.FindParam("RENAMED"), &a);
  // Assign takes over the name too, so a and b now share one name apart from its case.
  b.Assign(TParam("Renamed", ftString, ptInput));
  EXPECT_EQ(params.FindParam("renamed"), &a);  // the first still wins
  // Once the first holder is renamed, the look-up must fall through to the second.
  a.SetName("other");
  EXPECT_EQ(params.FindParam("renamed"), &b);
  const TParams copy = params;
  // The copy has to answer with its own parameters, not with those of the list it came from.
  EXPECT_EQ(copy.FindParam("OTHER"), &copy[0]);
  EXPECT_EQ(copy.FindParam("RENAMED"), &copy[1]);
  // A default parameter has an empty name, which can be looked up like another.
  b.Assign(TParam());
  EXPECT_EQ(params.FindParam(""), &b);
}

// Long ID lists add a parameter at a time and look each one up at once.
TEST(Params, ManyParametersAreEachFoundByName) {
  TParams params;
  for (int i = 0; i < 2048; ++i) {
    params.CreateParam(ftInteger, "IDELEMENT" + std::to_string(i), ptInput);
    // Looking up right after each addition means the look-up must take in every new name at once,
    // and the other case rules out an exact match.
    params.ParamByName("idelement" + std::to_string(i)).SetAsInteger(i);
  }
  // Every 97th parameter, from 0 to 2037, is sampled for the value written through its name.
  for (int i = 0; i < 2048; i += 97)
    EXPECT_EQ(params.ParamByName("IdElement" + std::to_string(i)).Value().AsInteger(), i);
  EXPECT_EQ(params.FindParam("IDELEMENT2048"), nullptr);
}

TEST(Params, ReferencesSurviveLaterAdditions) {
  TParams params;
  // The reference must stay valid while 100 more parameters are added, so growing the list may not
  // move existing ones.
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
  // The two kinds of string differ: std::string gives ftWideString and OleStr gives ftString. Null
  // carries no kind and leaves the type unknown.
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
    // A type that was already set stays, even when the value is, say, an integer.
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
  // Assignment is checked apart from copy construction, here over a list that already has content.
  a = b;
  EXPECT_EQ(a[0].Value().AsInteger(), 2);
}

TEST(Security, SetsHoldOneBitPerMember) {
  TSecurity s{scRead, scDeleteOwn, scNotSet};
  // The three members occupy bits 0, 6 and 8, giving 321. Swapping scDeleteOwn (64) for scInsert
  // (2) then gives 259.
  EXPECT_EQ(s.Bits(), 1 + 64 + 256);
  EXPECT_TRUE(s.Contains(scDeleteOwn));
  s.Exclude(scDeleteOwn);
  s.Include(scInsert);
  EXPECT_EQ(s.Bits(), 1 + 2 + 256);
  // Nine members fill bits 0 to 8, and 2^9 - 1 is 511.
  EXPECT_EQ(TSecurity::All().Bits(), 511);
  // Bit 15 belongs to no member, yet it must survive the round trip.
  EXPECT_EQ(TSecurity::FromBits(0x8001).Bits(), 0x8001) << "unknown bits are kept";
  EXPECT_STREQ(SecurityName[scAmmendOwn], "Ammend Own");
}

}  // namespace
}  // namespace kov::core
