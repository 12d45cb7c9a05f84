/*
 * Tests access rights and the list that holds them by name. A right has an ordered set of
 * acceptable values, a current value and a flag that lets the next setting override it; raising,
 * lowering and comparing all go by position in that order. Stream tests compare the bytes written
 * for several structure versions with fixed ones and read them back. The remaining tests cover
 * shared ownership, creation numbers used from several threads, and matching without regard to
 * case.
 */
#include "core/fn_access.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "support/hex.h"

namespace kov::core {
namespace {

using test_support::Hex;

// The order of acceptable matters, as it ranks the values from lowest to highest. Setting the
// default leaves the override pending, so the first value set afterwards replaces it even when it
// is lower.
std::shared_ptr<TFnAccess> Right(const std::string& acceptable, const std::string& defaultValue) {
  auto right = std::make_shared<TFnAccess>();
  right->AcceptableValues().SetCommaText(acceptable);
  right->SetDefaultAccessValue(defaultValue);
  return right;
}

// The list a builder makes: one guarded function "Fn" with LOW, MEDIUM, HIGH.
struct FnAccessListTest : ::testing::Test {
  std::shared_ptr<TFunctionalAccessList> list = TFunctionalAccessList::Create();
  void Build(const std::string& defaultValue) {
    list->AddFnAccess("Fn", Right("LOW,MEDIUM,HIGH", defaultValue));
  }
};

TEST_F(FnAccessListTest, GrantsRiseExceptTheFirstAfterTheDefault) {
  Build("MEDIUM");
  // This first setting uses up the override, so the following MEDIUM would be a step down and is
  // ignored.
  list->SetAccessValue("Fn", "HIGH");
  list->SetAccessValue("Fn", "MEDIUM");
  EXPECT_EQ(list->GetAccessValue("fn"), "HIGH");

  auto high = TFunctionalAccessList::Create();
  high->AddFnAccess("Fn", Right("LOW,MEDIUM,HIGH", "HIGH"));
  // Here the pending override lets the value drop from HIGH to MEDIUM.
  high->SetAccessValue("Fn", "MEDIUM");
  EXPECT_EQ(high->GetAccessValue("Fn"), "MEDIUM");
  high->SetAccessValue("Fn", "TOP");  // not acceptable: never replaces by rising
  EXPECT_EQ(high->GetAccessValue("Fn"), "MEDIUM");
  // An unknown name gives an empty value, not an error.
  EXPECT_EQ(high->GetAccessValue("Other"), "");
}

TEST_F(FnAccessListTest, LowerOnlyFalls) {
  Build("HIGH");
  list->GetFnAccess("Fn")->SetAccessValue("HIGH");  // clears the pending override
  list->LowerOnlyAccessValue("Fn", "LOW");
  EXPECT_EQ(list->GetAccessValue("Fn"), "LOW");
  list->LowerOnlyAccessValue("Fn", "HIGH");
  EXPECT_EQ(list->GetAccessValue("Fn"), "LOW");
  list->LowerOnlyAccessValue("Fn", "NONE");  // unacceptable ranks below everything
  EXPECT_EQ(list->GetAccessValue("Fn"), "NONE");
  // Lowering a right that is not in the list must pass without raising.
  list->LowerOnlyAccessValue("Missing", "LOW");
}

TEST_F(FnAccessListTest, RequiredAccessTests) {
  Build("MEDIUM");
  struct Case {
    const char* name;
    const char* required;
    bool has, lteq;
  };
  const Case cases[] = {
      {"Fn", "MEDIUM", true, true}, {"Fn", "medium", true, true}, {"Fn", "HIGH", false, true},
      {"Fn", "LOW", true, false},   {"Fn", "TOP", false, false},
  };
  // The current value is MEDIUM, rank 1 of 0 to 2. The first test asks whether it reaches the
  // required rank, the second whether it does not exceed it, so only MEDIUM passes both. TOP has
  // no rank and fails both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.required);
    EXPECT_EQ(list->HasRequiredFunctionalAccess(c.name, c.required, 0, false), c.has);
    EXPECT_EQ(list->HaslteqfnAccess(c.name, c.required, 0, false), c.lteq);
  }
  for (bool d : {true, false}) {
    // The last argument is the answer for a name that is not in the list.
    EXPECT_EQ(list->HasRequiredFunctionalAccess("Absent", "LOW", 0, d), d);
    EXPECT_EQ(list->HaslteqfnAccess("Absent", "LOW", 0, d), d);
  }
  EXPECT_TRUE(list->Enabled("Fn"));
  EXPECT_FALSE(list->Enabled("Absent"));
  list->GetFnAccess("Fn")->SetDisabled(true);
  // The default of true does not help here: the right is found, and being disabled it refuses even
  // the lowest value.
  EXPECT_FALSE(list->HasRequiredFunctionalAccess("Fn", "LOW", 0, true));
  EXPECT_TRUE(list->HaslteqfnAccess("Fn", "HIGH", 0, false)) << "Disabled is not consulted";
  EXPECT_FALSE(list->Enabled("Fn"));
  EXPECT_EQ(list->GetFnAccess(0), list->GetFnAccess("FN"));
  // An index outside the list gives null instead of raising.
  EXPECT_EQ(list->GetFnAccess(1), nullptr);
  EXPECT_EQ(list->GetFnAccess(-1), nullptr);
}

TEST(FnAccess, GiveHighestAccess) {
  auto right = Right("LOW,HIGH", "LOW");
  right->GiveHighestAccess();  // the pending override sets it
  EXPECT_EQ(right->GetAccessValue(), "HIGH");
  // The override is used up by now, so the next call has to reach HIGH by rising from LOW.
  right->LowerAccessValue("LOW");
  right->GiveHighestAccess();
  EXPECT_EQ(right->GetAccessValue(), "HIGH");
  TFnAccess empty;
  // Without acceptable values there is no highest one to give.
  EXPECT_THROW(empty.GiveHighestAccess(), EStringListError);
}

// Override off, value H, acceptable L and H, product 3, disabled.
const char* const kBody129 =
    "00 01 00 00 00 48 00 "
    "02 00 00 00 01 00 00 00 4C 00 00 01 00 00 00 48 00 00 "
    "03 00 00 00 "
    "01";

TEST(FnAccess, StreamBodyGoldenBytesBothWays) {
  auto right = Right("L,H", "L");
  // This also clears the pending override, which is why the flag is read back as off below.
  right->SetAccessValue("H");
  right->ProductID = 3;
  right->SetDisabled(true);

  TMemoryStream out;
  // The layout depends on the structure version, so it must be set before anything is written or
  // read.
  out.SetStructureVersion(129);
  right->WriteToStream(out);
  // Writing and reading are each held against the same fixed bytes, so a matching mistake on both
  // sides cannot cancel out.
  EXPECT_EQ(out.Bytes(), Hex(kBody129));

  TMemoryStream in(Hex(kBody129));
  in.SetStructureVersion(129);
  auto back = CreateStreamable<TFnAccess>(in);
  // The reader must use up the body exactly, or whatever follows it in a stream would be read from
  // the wrong place.
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_EQ(back->GetAccessValue(), "H");
  EXPECT_EQ(back->AcceptableValues().CommaText(), "L,H");
  EXPECT_EQ(back->ProductID, 3);
  EXPECT_TRUE(back->Disabled());
  EXPECT_FALSE(back->AllwaysOverride());
  EXPECT_EQ(back->AccessIndex(), 1);
}

TEST(FnAccess, VersionsBefore84DropDisabled) {
  auto right = Right("L,H", "H");  // override pending
  right->ProductID = 3;
  right->SetDisabled(true);
  TMemoryStream out;
  out.SetStructureVersion(80);
  right->WriteToStream(out);
  std::string body = kBody129;
  // The first two characters, the override byte, are replaced by "01", and the last three, a space
  // and the disabled byte, are cut off.
  body = "01" + body.substr(2, body.size() - 2 - 3);  // override on, no disabled byte
  EXPECT_EQ(out.Bytes(), Hex(body));

  // The same stream is rewound, so reading goes by version 80 too and expects no disabled byte.
  out.SetPosition(0);
  TFnAccess back;
  back.ReadFromStream(out);
  // The flag was set on the right that was written, but version 80 does not carry it.
  EXPECT_FALSE(back.Disabled());
  EXPECT_TRUE(back.AllwaysOverride());
  EXPECT_EQ(out.Position(), out.Size());

  TMemoryStream old;
  old.SetStructureVersion(34);
  right->WriteToStream(old);
  // At version 34 a right writes nothing at all.
  EXPECT_EQ(old.Size(), 0);
}

TEST(FnAccess, WholeListTravelsAsAStringListWithObjects) {
  auto list = TFunctionalAccessList::Create();
  auto right = Right("L,H", "L");
  right->SetAccessValue("H");
  right->ProductID = 3;
  right->SetDisabled(true);
  list->AddFnAccess("F", right);
  // Inside the list a right's body is the same as when it is written alone.
  const auto golden = Hex(std::string("01 00 00 00 01 00 00 00 46 00 01 ") + kBody129);

  TMemoryStream out;
  out.SetStructureVersion(129);
  list->WriteToStream(out);
  EXPECT_EQ(out.Bytes(), golden);

  TMemoryStream in(golden);
  in.SetStructureVersion(129);
  auto back = TFunctionalAccessList::Create();
  back->ReadFromStream(in);
  ASSERT_NE(back->GetFnAccess("f"), nullptr);
  // The value H and its rank have to arrive together for this to hold.
  EXPECT_TRUE(back->HaslteqfnAccess("F", "H", 0, false));
  EXPECT_FALSE(back->Enabled("F"));
  // Reading does not take over a creation number: back was made later and keeps its own higher
  // one.
  EXPECT_GT(back->CreationID(), list->CreationID());
}

TEST(FunctionalAccessList, LastHolderDestroysTheListAndItsRights) {
  auto list = TFunctionalAccessList::Create();
  // A weak pointer watches the right without keeping it alive; once r leaves the block, the list
  // is its only holder.
  std::weak_ptr<TFnAccess> right;
  {
    auto r = Right("A", "A");
    right = r;
    list->AddFnAccess("F", r);
  }
  std::weak_ptr<TFunctionalAccessList> watch = list;
  auto holder = list;  // a second holder
  list.reset();
  EXPECT_FALSE(watch.expired());
  holder.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(right.expired());
}

TEST(FunctionalAccessList, CreationNumbersAreUniqueAcrossThreads) {
  std::vector<std::thread> threads;
  // The four inner vectors exist before the threads start and are not moved, so each thread can
  // append to its own without a lock.
  std::vector<std::vector<int32_t>> ids(4);
  for (auto& mine : ids)
    threads.emplace_back([&mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(TFunctionalAccessList().CreationID());
    });
  // Joining has to come before the numbers are gathered, as the threads are still writing until
  // then.
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  // Four threads with 500 lists each make 2000 numbers, and a set of that size means no two were
  // equal.
  EXPECT_EQ(all.size(), 2000u);
}


// Names and values match ignoring case for
// non-ASCII letters too.
TEST(FunctionalAccessList, NonAsciiNamesAndValuesMatchIgnoringCase) {
  auto list = TFunctionalAccessList::Create();
  // The literals are split after an escape because a hex escape would otherwise swallow following
  // letters such as B, b or c as further digits.
  list->AddFnAccess("Funktion\xC3\x84", Right("niedrig,\xC3\x9C" "BER,h\xC3\xB6" "chst",
                                                "niedrig"));  // FunktionÄ; ÜBER, höchst
  // The value in force is the lowest of three, so only a request for it is granted; the higher two
  // are recognised but refused.
  const struct {
    const char* name;
    const char* required;
    bool found;
    bool granted;
  } cases[] = {
      {"funktion\xC3\xA4", "NIEDRIG", true, true},              // funktionä
      {"FUNKTION\xC3\x84", "\xC3\xBC" "ber", true, false},       // über
      {"Funktion\xC3\xA4", "H\xC3\x96" "CHST", true, false},     // HÖCHST
      {"funktiona", "niedrig", false, false},
      {"funktion\xC3\xA5", "niedrig", false, false},            // å is another letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list->GetFnAccess(std::string(c.name)) != nullptr, c.found);
    EXPECT_EQ(list->HasRequiredFunctionalAccess(c.name, c.required, 0, false), c.granted);
  }
  list->SetAccessValue("funktion\xC3\xA4", "h\xC3\x96" "chst");
  // The value comes back in the spelling it was set with, not in that of the acceptable list.
  EXPECT_EQ(list->GetAccessValue("FUNKTION\xC3\x84"), "h\xC3\x96" "chst");
  EXPECT_TRUE(list->HasRequiredFunctionalAccess("funktion\xC3\xA4", "\xC3\x9C" "ber", 0, false));
}

}  // namespace
}  // namespace kov::core
