/*
 * Tests password rules that are built from the text of a policy file, then the status shown while
 * a password is being changed, and the base class for password maintenance. PolicyIni parses the
 * text, BuildPasswordPolicy turns it into one validator, and Valid gives the verdict together with
 * the message of the first failing rule. PasswordChangeStatus puts the comparison with the
 * confirmation on top of such a policy. The policy text is part of the test data, so the order of
 * its lines matters wherever more than one rule can fail.
 */
#include "security/password_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"

namespace kov::security {
namespace {

// A policy file held in memory, read as the file would be.
std::unique_ptr<core::TMemIniFile> PolicyIni(const std::string& text) {
  // The text is split into lines and handed to the ini object, so the cases go through its
  // ordinary parsing of sections and keys.
  auto ini = std::make_unique<core::TMemIniFile>("");
  core::TStringList lines;
  lines.SetText(text);
  ini->SetStrings(lines);
  return ini;
}

struct PolicyCase {
  const char* label;
  // The [validators] section maps section names to rule codes. With len=LENGTH, the rule LENGTH
  // takes its settings from [len].
  const char* ini;
  // The logged-on user, which NOUSER falls back to when its section has no UserName.
  const char* logonName;
  const char* password;
  // An empty text is not the same as nullptr: it means the password is refused without an
  // explanation, as for a REGEX rule that has no FailureMessage.
  const char* message;  // nullptr: valid
};

// In the UTF-16 row the first character takes two units and "a" one, so MinLen=3 is met by two
// characters. Its literal is split because "a" is a hex digit and would otherwise be read as part
// of the \x91 escape. The Kelvin sign row shows that case folding goes beyond ASCII, while the
// MULLER row shows that accents are not removed.
const PolicyCase kPolicyCases[] = {
    {"no validators section accepts anything", "[other]\nx=LENGTH\n[x]\nMinLen=4\n", "", "",
     nullptr},
    {"min length only: short", "[validators]\nlen=LENGTH\n[len]\nMinLen=8\n", "", "abc1234",
     "password must be at least 8 characters"},
    {"min length only: long is fine", "[validators]\nlen=LENGTH\n[len]\nMinLen=8\n", "",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},
    {"min length counts UTF-16 units", "[validators]\nlen=LENGTH\n[len]\nMinLen=3\n", "",
     "\xF0\x9F\x94\x91"
     "a",
     nullptr},
    {"max length", "[validators]\nlen=LENGTH\n[len]\nMaxLen=4\n", "", "abcde",
     "password cannot be more then 4 characters"},
    {"length without keys accepts the empty password", "[validators]\nlen=LENGTH\n[len]\n", "", "",
     nullptr},
    {"no user: configured name in other case", "[validators]\nnu=NOUSER\n[nu]\nUserName=jsmith\n",
     "", "xxJSmith99", "password includes logon name"},
    {"no user: part of the name passes", "[validators]\nnu=NOUSER\n[nu]\nUserName=jsmith\n", "",
     "smith99", nullptr},
    {"no user: falls back to the logged-on user", "[validators]\nnu=NOUSER\n[nu]\n", "Alice",
     "myALICEpw", "password includes logon name"},
    {"no user: no name at all passes", "[validators]\nnu=NOUSER\n[nu]\n", "", "anything", nullptr},
    // Letter case is ignored in every script, not only for a to z.
    {"no user: umlaut in upper case", "[validators]\nnu=NOUSER\n[nu]\nUserName=M\u00fcller\n", "",
     "xxM\u00dcLLERxx", "password includes logon name"},
    {"no user: Greek in lower case", "[validators]\nnu=NOUSER\n[nu]\n",
     "\u0391\u039d\u039d\u0391", "12\u03b1\u03bd\u03bd\u03b134", "password includes logon name"},
    {"no user: Cyrillic mixed case", "[validators]\nnu=NOUSER\n[nu]\n", "\u0418\u0432\u0430\u043d",
     "\u0438\u0412\u0410\u041d!", "password includes logon name"},
    {"no user: Kelvin sign folds as k", "[validators]\nnu=NOUSER\n[nu]\nUserName=kim\n", "",
     "\u212aIM7", "password includes logon name"},
    {"no user: other letters pass", "[validators]\nnu=NOUSER\n[nu]\nUserName=M\u00fcller\n", "",
     "xxMULLERxx", nullptr},
    {"regex without pattern", "[validators]\nre=REGEX\n[re]\nFailureMessage=needs a digit\n", "",
     "letters", nullptr},
    {"regex requiring a digit",
     "[validators]\nre=REGEX\n[re]\nRegEx=[0-9]\nFailureMessage=needs a digit\n", "", "letters",
     "needs a digit"},
    {"regex is unanchored", "[validators]\nre=REGEX\n[re]\nRegEx=[0-9]\n", "", "ab3cd", nullptr},
    {"regex is case-sensitive, message empty when missing",
     "[validators]\nre=REGEX\n[re]\nRegEx=[A-Z]\n", "", "lower", ""},
    {"broken regex accepts nothing",
     "[validators]\nre=REGEX\n[re]\nRegEx=([0-9]\nFailureMessage=bad\n", "", "abc123", "bad"},
    {"first failing rule's message wins",
     "[validators]\nlen=LENGTH\nre=REGEX\n[len]\nMinLen=10\n[re]\nRegEx=[0-9]\nFailureMessage="
     "digit\n",
     "", "abc", "password must be at least 10 characters"},
    {"unknown codes and missing values are skipped",
     "[validators]\nodd=ROT13\nblank=\nre=REGEX\n[odd]\nMinLen=99\n[re]\nRegEx=x\nFailureMessage="
     "needs x\n",
     "", "abc", "needs x"},
    {"codes ignore case and nest consolidated rules",
     "[validators]\ninner=cpv\n[inner]\nlen=length\n[len]\nMinLen=5\n", "", "abc",
     "password must be at least 5 characters"},
    {"a rule naming an enclosing section is skipped",
     "[validators]\nvalidators=CPV\ninner=CPV\nlen=LENGTH\n[inner]\nvalidators=CPV\ninner=CPV\n["
     "len]\nMinLen=2\n",
     "", "a", "password must be at least 2 characters"},
};

TEST(PasswordPolicy, RulesFromThePolicyFile) {
  for (const PolicyCase& c : kPolicyCases) {
    SCOPED_TRACE(c.label);
    auto ini = PolicyIni(c.ini);
    // A CPV rule opens a further section of rules. In the last row, validators and inner point
    // back to sections that are still being read; skipping them is what lets building finish, and
    // the LENGTH rule beside them still applies.
    auto policy = BuildPasswordPolicy(*ini, c.logonName);
    // A marker text: Valid must leave the message alone when it accepts a password, and replace
    // it, even with an empty text, when it refuses.
    std::string message = "untouched";
    const bool valid = policy->Valid(c.password, message);
    if (c.message == nullptr) {
      EXPECT_TRUE(valid);
      EXPECT_EQ(message, "untouched");
    } else {
      EXPECT_FALSE(valid);
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST(PasswordPolicy, ConfiguredUserNameWinsOverTheLoggedOnUser) {
  // The configured name replaces the logged-on one and is not added to it, so "alice123" passes
  // for alice while "BOB123" is refused.
  auto ini = PolicyIni("[validators]\nnu=NOUSER\n[nu]\nUserName=bob\n");
  auto policy = BuildPasswordPolicy(*ini, "alice");
  std::string message;
  EXPECT_TRUE(policy->Valid("alice123", message));
  EXPECT_FALSE(policy->Valid("BOB123", message));
}

TEST(PasswordPolicy, RegistryFindsTheFirstClassOfACode) {
  // Codes are matched without regard to letter case, and an unknown code gives nullptr instead of
  // raising.
  EXPECT_EQ(GetPolicy("cpv"), TConsolidatedPasswordValidator::Class());
  EXPECT_EQ(GetPolicy("Length"), TPasswordLengthValidator::Class());
  EXPECT_EQ(GetPolicy("NOUSER"), TPasswordNoUserValidator::Class());
  EXPECT_EQ(GetPolicy("regex"), TPasswordRegExValidator::Class());
  EXPECT_EQ(GetPolicy("NOTKNOWN"), nullptr);
}

struct StatusCase {
  const char* newPassword;
  const char* confirm;
  const char* text;
  TPasswordStatusColour colour;
  bool visible;
  // Whether the change may be confirmed. It is also true for two empty entries, which delete the
  // password.
  bool ok;
};

TEST(PasswordPolicy, ChangeStatusFollowsPolicyThenConfirmation) {
  // The ^$ branch lets the empty password pass the policy; without it the first row would show
  // "needs a digit" and never reach "Delete Password".
  auto ini =
      PolicyIni("[validators]\nre=REGEX\n[re]\nRegEx=^$|[0-9]\nFailureMessage=needs a digit\n");
  auto policy = BuildPasswordPolicy(*ini, "");
  using C = TPasswordStatusColour;
  // The policy is judged before the confirmation: "abc" twice matches but has no digit, so it is
  // refused in red. "abc1" against "ab" passes the policy, and the unfinished confirmation merely
  // hides the text and keeps OK disabled.
  const StatusCase cases[] = {
      {"", "", "Delete Password", C::Maroon, true, true},
      {"abc", "abc", "needs a digit", C::Red, true, false},
      {"abc1", "ab", "", C::None, false, false},
      {"abc1", "abc1", "Password confirmed", C::Green, true, true},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string(c.newPassword) + "/" + c.confirm);
    const TPasswordChangeStatus status =
        PasswordChangeStatus(policy.get(), c.newPassword, c.confirm);
    EXPECT_EQ(status.Text, c.text);
    EXPECT_EQ(status.Colour, c.colour);
    EXPECT_EQ(status.Visible, c.visible);
    EXPECT_EQ(status.OkEnabled, c.ok);
  }
  // With no policy at all, a matching confirmation is enough.
  EXPECT_TRUE(PasswordChangeStatus(nullptr, "x", "x").OkEnabled);
}

TEST(PasswordPolicy, BaseMaintainerSupportsNothing) {
  // The base class can be used directly, and it refuses through its return value and message
  // instead of raising.
  TPasswordMaintainer maintainer;
  std::string message;
  EXPECT_EQ(maintainer.Getpwdstatus("RES", 1), TPasswordMaintainer::pwNotset);
  EXPECT_FALSE(maintainer.unlockPwd("RES", 1, message));
  EXPECT_EQ(message, "password maintainance not supported");
  // Cleared so that the next check proves ChangePwd sets the text itself and does not pass on what
  // unlockPwd left.
  message.clear();
  EXPECT_FALSE(maintainer.ChangePwd("RES", 1, "pw", message));
  EXPECT_EQ(message, "password maintainance not supported");
}

}  // namespace
}  // namespace kov::security
