// The logon dialog's logic over an alias file written in the test: the
// aliases offered, what an alias fills in and allows, the remembered choice,
// and what closing the dialog gives the caller.

#include <gtest/gtest.h>

#include <string>

#include "appclient/logon/logon_dialog.h"
#include "core/ini/config_ini.h"
#include "core/ini/mem_ini.h"
#include "platform/exception.h"
#include "support/temp_folder.h"

namespace kov::appclient {
namespace {

// What Remember stores is what LastLogon and FromList answer afterwards, so a form built later on
// the same object sees the earlier choice.
class FakeMemory : public TLogonMemory {
 public:
  std::string last;
  bool fromList = false;
  int remembered = 0;
  std::string LastLogon() override { return last; }
  bool FromList() override { return fromList; }
  void Remember(const std::string& lastLogon, bool list) override {
    last = lastLogon;
    fromList = list;
    ++remembered;
  }
};

class LogonDialogTest : public ::testing::Test {
 protected:
  // SERVER_ALIAS maps each alias to a server code, and a section named after the alias with "_1"
  // holds its logon settings. File order gives the item indexes used throughout: Live 0, Test 1,
  // Training 2. Training has no section of its own, and Live and Test each leave some keys out, so
  // defaults apply there.
  LogonDialogTest() : servers_(""), config_("") {
    servers_.WriteString("SERVER_ALIAS", "Live", "kovani");
    servers_.WriteString("SERVER_ALIAS", "Test", "TESTSRV");
    servers_.WriteString("SERVER_ALIAS", "Training", "train");
    servers_.WriteString("Live_1", "USER", "%NETWORK");
    servers_.WriteString("Live_1", "EditUser", "0");
    servers_.WriteString("Live_1", "CanChangePassword", "0");
    servers_.WriteString("Live_1", "main", "NPTCP_live.example:888");
    servers_.WriteString("Test_1", "USER", "tester");
    servers_.WriteString("Test_1", "EditUser", "1");
    servers_.WriteString("Test_1", "PASSWORD", "kiosk");
    servers_.WriteString("Test_1", "EditPassword", "0");
    servers_.WriteString("User", "UserName", "dbuser");
  }

  core::TMemIniFile servers_;
  core::TMemIniFile config_;
  FakeMemory memory_;
};

TEST_F(LogonDialogTest, TheServerListHoldsEveryAliasOrThoseWhoseCodeIsKnownInFileOrder) {
  core::TStringList list;
  // An entry from before must vanish: the list is replaced, not added to.
  list.Add("left over");
  TDistLogonForm::GetServersList(servers_, list, nullptr);
  EXPECT_EQ(list.CommaText(), "Live,Test,Training");

  core::TStringList known;
  // The filter holds server codes, not alias names, and matches them without regard to case: TRAIN
  // admits Training through its value "train". The codes are given in reverse to show that the
  // file's order decides the result.
  known.Add("TRAIN");
  known.Add("KOVANI");
  core::TStringList some;
  TDistLogonForm::GetServersList(servers_, some, &known);
  EXPECT_EQ(some.CommaText(), "Live,Training");

  TDistLogonForm form(servers_, memory_, config_);
  // Set after the form is built, so the aliases on offer must follow the new filter.
  form.SetKnownCodes(&known);
  EXPECT_EQ(form.ServerAliases().CommaText(), "Live,Training");
}

TEST_F(LogonDialogTest, AnAliasWrittenTwiceIsOfferedOnceAndOneWithoutANameNotAtAll) {
  core::TStringList lines;
  // "live" repeats "Live" in another case and counts as the same alias; "=stray" has a code but no
  // name.
  for (const char* line : {"[SERVER_ALIAS]", "Live=kovani", "=stray", "live=other", "Test=TESTSRV",
                           "Live=kovani"})
    lines.Add(line);
  core::TMemIniFile servers("");
  // The lines are loaded as they stand, since the repeated and nameless entries have to be present
  // in the section for the test to mean anything.
  servers.SetStrings(lines);
  core::TStringList list;
  TDistLogonForm::GetServersList(servers, list, nullptr);
  EXPECT_EQ(list.CommaText(), "Live,Test");

  core::TStringList known;
  known.Add("KOVANI");
  // Even a known code does not bring in an entry that has no alias name.
  known.Add("STRAY");
  core::TStringList some;
  TDistLogonForm::GetServersList(servers, some, &known);
  EXPECT_EQ(some.CommaText(), "Live");
}

struct PreselectionCase {
  // Becomes part of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  const char* last;
  bool fromList;
  const char* server;
  // -1 means that no listed alias is chosen and the server box holds free text.
  int32_t itemIndex;
};

class LogonPreselection : public LogonDialogTest,
                          public ::testing::WithParamInterface<PreselectionCase> {};

TEST_P(LogonPreselection, FollowsTheRememberedChoice) {
  // The memory is filled before the form is built, because the constructor makes the preselection.
  // A remembered list choice that is no longer listed falls back to the first alias, while typed
  // text is kept as it was.
  memory_.last = GetParam().last;
  memory_.fromList = GetParam().fromList;
  TDistLogonForm form(servers_, memory_, config_);
  EXPECT_EQ(form.Server().text, GetParam().server);
  EXPECT_EQ(form.ItemIndex(), GetParam().itemIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogonPreselection,
    ::testing::Values(PreselectionCase{"ListedAlias", "Training", true, "Training", 2},
                      PreselectionCase{"TypedText", "NPTCP_other:888", false, "NPTCP_other:888", -1},
                      PreselectionCase{"AliasNoLongerListed", "Gone", true, "Live", 0},
                      PreselectionCase{"NothingRemembered", "", false, "Live", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogonDialogTest, AnAliasFillsInItsUserAndPasswordAndDecidesWhatMayBeChanged) {
  TDistLogonForm form(servers_, memory_, config_);
  // "Live" is preselected: %NETWORK stands for the process's user.
  EXPECT_EQ(form.NetworkName().text, core::GetNetworkName());
  // Live's EditUser of 0 locks the name. It has no EditPassword key, so the password box stays
  // open by default.
  EXPECT_FALSE(form.NetworkName().enabled);
  EXPECT_TRUE(form.Password().enabled);
  EXPECT_FALSE(form.ChangePasswordEnabled());
  EXPECT_EQ(form.DBUser().text, "dbuser");

  form.SelectAlias(1);
  EXPECT_EQ(form.Server().text, "Test");
  EXPECT_EQ(form.NetworkName().text, "tester");
  EXPECT_TRUE(form.NetworkName().enabled);
  EXPECT_EQ(form.Password().text, "kiosk");
  EXPECT_FALSE(form.Password().enabled);
  // Test has no CanChangePassword key, and without one the change is allowed.
  EXPECT_TRUE(form.ChangePasswordEnabled());
  form.SetChangePassword(true);
  EXPECT_TRUE(form.ChangePasswordTicked());
  // Choosing an alias again unticks the box.
  form.SelectAlias(1);
  EXPECT_FALSE(form.ChangePasswordTicked());
  // The three aliases have indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(form.SelectAlias(3), Exception);
}

TEST_F(LogonDialogTest, ATypedNameThatIsNoAliasKeepsTheFieldsAndTheDefaultEnablings) {
  // These defaults go in before the form is built; they govern the boxes when no alias supplies
  // its own settings.
  servers_.WriteString("DefaultLoginSettings", "ChooseUser", "1");
  servers_.WriteString("DefaultLoginSettings", "ChangePasswordAllowed", "0");
  TDistLogonForm form(servers_, memory_, config_);
  form.SelectAlias(1);
  // Leaving Test keeps the texts it filled in but drops its locks: the password box, closed by
  // Test's EditPassword of 0, opens again with "kiosk" still in it.
  form.TypeServer("NPTCP_elsewhere:888");
  EXPECT_EQ(form.ItemIndex(), -1);
  EXPECT_EQ(form.NetworkName().text, "tester");
  EXPECT_EQ(form.Password().text, "kiosk");
  EXPECT_TRUE(form.NetworkName().enabled);
  EXPECT_TRUE(form.Password().enabled);
  EXPECT_FALSE(form.ChangePasswordEnabled());
  // The box is hidden: it cannot be ticked.
  EXPECT_FALSE(form.ChangePasswordVisible());
  form.SetChangePassword(true);
  EXPECT_FALSE(form.ChangePasswordTicked());
  // Typing an alias's exact name counts as choosing it.
  form.TypeServer("Test");
  EXPECT_FALSE(form.Password().enabled);
}

TEST_F(LogonDialogTest, SetGroupSelectsAnAliasInAnyCaseAndLocksTheServerBoxButOnlyFillsInOtherNames) {
  TDistLogonForm form(servers_, memory_, config_);
  form.SetGroup("training");
  EXPECT_EQ(form.ItemIndex(), 2);
  // The box takes the alias as the file spells it, not as the caller wrote it.
  EXPECT_EQ(form.Server().text, "Training");
  EXPECT_FALSE(form.Server().enabled);

  TDistLogonForm other(servers_, memory_, config_);
  other.SetGroup("CTCP_127.0.0.1:888");
  EXPECT_EQ(other.ItemIndex(), -1);
  EXPECT_EQ(other.Server().text, "CTCP_127.0.0.1:888");
  EXPECT_TRUE(other.Server().enabled);
  other.SetChooseServer(false);
  EXPECT_FALSE(other.Server().enabled);
  // One switch opens both the network name and the database user.
  other.SetChooseUser(true);
  EXPECT_TRUE(other.NetworkName().enabled);
  EXPECT_TRUE(other.DBUser().enabled);
}

TEST_F(LogonDialogTest, TheUserNameMayBeEditedWhenTheConfigurationSaysSo) {
  // Live is preselected, and its EditUser of 0 would otherwise have a say in the name box. With
  // the section gone, the configuration's ChooseUser decides.
  servers_.EraseSection("Live_1");
  config_.WriteString("CONNECT", "ChooseUser", "1");
  TDistLogonForm form(servers_, memory_, config_);
  EXPECT_TRUE(form.NetworkName().enabled);
}

TEST_F(LogonDialogTest, OkIsRememberedForTheNextDialogInThePerUserFile) {
  test_support::TempFolder folder("logon");
  // The forms below share only this memory, so whatever a later one preselects must have passed
  // through it.
  TIniLogonMemory memory(folder / "settings/Registry.ini");
  {
    TDistLogonForm form(servers_, memory, config_);
    form.SelectAlias(2);
    form.OKBtnClick();
  }
  {
    TDistLogonForm form(servers_, memory, config_);
    EXPECT_EQ(form.ItemIndex(), 2);
    // Replaces the remembered alias with typed text, which must come back as text with no item
    // selected.
    form.TypeServer("NPTCP_typed:888");
    form.OKBtnClick();
  }
  TDistLogonForm form(servers_, memory, config_);
  EXPECT_EQ(form.ItemIndex(), -1);
  EXPECT_EQ(form.Server().text, "NPTCP_typed:888");
}

TEST_F(LogonDialogTest, ClosingGivesTheChoiceAsksForAServerNameOrCancelsTheLogon) {
  TDistLogonForm form(servers_, memory_, config_);
  std::string message;
  try {
    // Cancelling raises an exception, whereas a missing server name below gives an empty result
    // and a message.
    TakeLogonChoice(form, TLogonModalResult::mrCancel, message);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Logon Cancelled");
  }

  form.TypeServer("");
  EXPECT_FALSE(TakeLogonChoice(form, TLogonModalResult::mrOk, message).has_value());
  EXPECT_EQ(message, "Please select a server name");

  form.SelectAlias(1);
  form.DBPassword().text = "db secret";
  // Has to follow SelectAlias, which unticks the box.
  form.SetChangePassword(true);
  const auto choice = TakeLogonChoice(form, TLogonModalResult::mrOk, message);
  ASSERT_TRUE(choice.has_value());
  // The string still held the request for a server name from the call before, so a successful
  // close must clear it.
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(choice->serverAlias, "Test");
  EXPECT_EQ(choice->networkName, "tester");
  EXPECT_EQ(choice->password, "kiosk");
  EXPECT_EQ(choice->dbUser, "dbuser");
  EXPECT_EQ(choice->dbPassword, "db secret");
  EXPECT_TRUE(choice->changePassword);
}

}  // namespace
}  // namespace kov::appclient
