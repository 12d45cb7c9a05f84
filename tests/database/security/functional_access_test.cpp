#include "database/security/functional_access.h"

#include <gtest/gtest.h>

#include "core/fn_access.h"

namespace kov::database {
namespace {

// A list with one right, "BKRQEditChargeRates", over None, Read, Full.
std::shared_ptr<core::TFunctionalAccessList> RightsAt(const std::string& current,
                                                      bool disabled = false) {
  auto list = core::TFunctionalAccessList::Create();
  auto access = std::make_shared<core::TFnAccess>();
  access->AcceptableValues().SetCommaText("None,Read,Full");
  access->SetDefaultAccessValue(current);
  access->SetDisabled(disabled);
  list->AddFnAccess("BKRQEditChargeRates", access);
  return list;
}

TEST(FunctionalAccess, TheListDecidesByTheOrderOfAcceptableValues) {
  struct Case {
    const char* current;
    const char* required;
    bool granted;
  };
  const Case cases[] = {
      {"Read", "None", true},   {"Read", "Read", true}, {"Read", "Full", false},
      {"Read", "Write", false}, {"Full", "Full", true}, {"Other", "None", false},
  };
  for (const Case& c : cases) {
    TSessionFunctionalAccess fa;
    fa.SetFunctionalAccessList(RightsAt(c.current));
    EXPECT_EQ(fa.HasRequiredFunctionalAccess("BKRQEditChargeRates", c.required, -1, true),
              c.granted)
        << c.current << " for " << c.required;
    EXPECT_EQ(fa.HasRequiredFunctionalAccess("bkrqeditchargerates", c.required, 7, false),
              c.granted)
        << "names ignore case, the product changes nothing";
  }
}

TEST(FunctionalAccess, ADisabledRightGrantsNothing) {
  TSessionFunctionalAccess fa;
  fa.SetFunctionalAccessList(RightsAt("Full", true));
  EXPECT_FALSE(fa.HasRequiredFunctionalAccess("BKRQEditChargeRates", "None", -1, true));
}

TEST(FunctionalAccess, AnUnlistedFunctionAnswersTheCallersDefault) {
  TSessionFunctionalAccess fa;
  fa.SetFunctionalAccessList(RightsAt("Read"));
  EXPECT_TRUE(fa.HasRequiredFunctionalAccess("Other", "View", -1, true));
  EXPECT_FALSE(fa.HasRequiredFunctionalAccess("Other", "View", -1, false));
  EXPECT_FALSE(fa.FunctionalAccessExists("Other"));
  EXPECT_TRUE(fa.FunctionalAccessExists("BKRQEditChargeRates"));
  EXPECT_EQ(fa.GetFunctionalAccessString("Other", -1), "");
  EXPECT_EQ(fa.GetFunctionalAccessString("BKRQEditChargeRates", -1), "Read");
}

TEST(FunctionalAccess, AMissingListGrantsNothing) {
  TSessionFunctionalAccess fa;
  for (bool deflt : {true, false})
    EXPECT_FALSE(fa.HasRequiredFunctionalAccess("BKRQEditChargeRates", "View", -1, deflt));
  EXPECT_EQ(fa.GetFunctionalAccessString("BKRQEditChargeRates", -1), "");
  EXPECT_TRUE(fa.FunctionalAccessExists("BKRQEditChargeRates"))
      << "so a caller goes on to the check, which refuses";
}

TEST(FunctionalAccess, AllAccessGrantsEverythingWithOrWithoutAList) {
  TSessionFunctionalAccess fa;
  fa.SetHasAllFunctionalAccess();
  EXPECT_TRUE(fa.HasRequiredFunctionalAccess("Anything", "Full", -1, false));
  fa.SetFunctionalAccessList(RightsAt("None"));
  EXPECT_TRUE(fa.HasRequiredFunctionalAccess("BKRQEditChargeRates", "Full", -1, false));
}

}  // namespace
}  // namespace kov::database
