/*
 * Checks whether a session reaches the value required for a key. Each test fills a session's
 * access object and asks through a TSessionRightsAccess built over it. A mod key at Full reaches
 * even values its list does not hold, unless the right is disabled; the remaining keys get the
 * answer of the session's own list.
 */
#include "security/session_rights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/fn_access.h"
#include "database/security/functional_access.h"

namespace kov::security {
namespace {

// The acceptable values stand in rising order: with "None,Read,Full", a right at Read does not
// reach Full.
std::shared_ptr<core::TFnAccess> Right(const std::string& acceptable, const std::string& value,
                                       bool disabled = false) {
  auto right = std::make_shared<core::TFnAccess>();
  right->AcceptableValues().SetCommaText(acceptable);
  right->SetDefaultAccessValue(value);
  right->SetDisabled(disabled);
  return right;
}

struct Case {
  const char* name;
  const char* key;
  const char* required;
  bool expected;
};

TEST(SessionRightsAccess, ModKeysAtFullReachEveryValueOthersFollowTheSession) {
  database::TSessionFunctionalAccess access;
  auto list = core::TFunctionalAccessList::Create();
  list->AddFnAccess("modDiary", Right("None,Read,Full", "Full"));
  list->AddFnAccess("MODPlan", Right("None,Full", "full"));
  list->AddFnAccess("modLocked", Right("None,Full", "Full", /*disabled=*/true));
  list->AddFnAccess("modLow", Right("None,Read,Full", "Read"));
  list->AddFnAccess("webExport", Right("No,Yes,Full", "Full"));
  access.SetFunctionalAccessList(list);
  TSessionRightsAccess rights(access);

  const Case cases[] = {
      {"a listed value reached", "modDiary", "Read", true},
      {"a value outside the list, mod key at Full", "modDiary", "Yes", true},
      {"mod and Full ignore case", "MODPlan", "Anything", true},
      {"a disabled mod key reaches nothing", "modLocked", "Yes", false},
      {"a mod key below Full keeps the list's answer", "modLow", "Yes", false},
      {"a mod key below Full, value above", "modLow", "Full", false},
      {"Full on a key that is not mod", "webExport", "Other", false},
      {"a key the list does not hold", "modMissing", "Yes", false},
  };
  // Each answer is checked without stopping at a failure, and the case's name tells which one
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(rights.HasRequiredFunctionalAccess(c.key, c.required, 1000, false), c.expected)
        << c.name;
}

TEST(SessionRightsAccess, NoListGrantsNothingAllAccessGrantsEverything) {
  database::TSessionFunctionalAccess access;
  TSessionRightsAccess rights(access);
  EXPECT_FALSE(rights.HasRequiredFunctionalAccess("modDiary", "Full", 1000, false));
  // The access object changes after rights was built, and the next answer must show it. The
  // adapter therefore has to ask the session at each call and not keep an earlier answer, and the
  // session has to outlive it.
  access.SetHasAllFunctionalAccess();
  EXPECT_TRUE(rights.HasRequiredFunctionalAccess("modDiary", "Full", 1000, false));
}

}  // namespace
}  // namespace kov::security
