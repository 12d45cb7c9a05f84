/*
 * Checks how an exception's class and text together decide the message a user sees. A table of
 * errors goes through GetExpMessage and is compared with exact texts, and a second test raises
 * through RaiseWithExpMessage and looks at what arrives.
 */
#include "gateway/exp_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/exception.h"
#include "schema/security_violation.h"

namespace kov::gateway {
namespace {

// The error is held through its std::exception base, so GetExpMessage has to find the real class
// at run time: "DRG-1" as a security violation gets the security prefix, not the search text.
struct ExpCase {
  std::shared_ptr<std::exception> error;
  std::string expected;
};

TEST(GetExpMessage, SecurityMandatoryAndTextSearchErrors) {
  const ExpCase cases[] = {
      {std::make_shared<schema::ETableSecurityViolation>("Cannot update RES"),
       "You do not have the security permissions to perform this action. Cannot update RES"},
      {std::make_shared<schema::ETableSecurityViolation>("RES_DESCR is mandatory"),
       "RES_DESCR is mandatory"},
      // "Mandatory" with a capital is not the word the test looks for.
      {std::make_shared<schema::ETableSecurityViolation>("Mandatory field"),
       "You do not have the security permissions to perform this action. Mandatory field"},
      {std::make_shared<Exception>("ORA-29902: DRG-50901: text query parser syntax error"),
       "You have entered an invalid value in your search criteria"},
      // A security error about a text search keeps its security text.
      {std::make_shared<schema::ETableSecurityViolation>("DRG-1"),
       "You do not have the security permissions to perform this action. DRG-1"},
      {std::make_shared<Exception>("drg-1 in lower case"), "drg-1 in lower case"},
      {std::make_shared<std::runtime_error>("plain"), "plain"},
  };
  for (const ExpCase& c : cases) EXPECT_EQ(GetExpMessage(*c.error), c.expected) << c.error->what();
}

TEST(GetExpMessage, RaiseKeepsOnlyTheMessage) {
  try {
    RaiseWithExpMessage(schema::ETableSecurityViolation("No"));
    FAIL();
  } catch (const schema::ETableSecurityViolation&) {
    // This handler stands before the one for Exception so that a rethrown security violation lands
    // here rather than being taken for the expected plain Exception.
    FAIL() << "the class of the caught error is not kept";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "You do not have the security permissions to perform this action. No");
  }
}

}  // namespace
}  // namespace kov::gateway
