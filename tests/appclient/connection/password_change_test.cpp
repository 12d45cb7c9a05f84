/*
 * Drives password changes of a client connection against a scripted server, checking both the
 * request that arrives and what the caller gets back. Each test prepares the link, the logon reply
 * or the policy check, opens a connection and then asks for the change. A refusal is proved by the
 * server having no cmChangePassword call on record. The policy check lives outside the connection,
 * so the tests that set one hold it in a scope that restores the former.
 */
#include <gtest/gtest.h>

#include "appclient/connection/password_hashing.h"
#include "connection/connection_fixture.h"
#include "security/password_hash.h"
#include "support/error_of.h"

using namespace kov;
using namespace kov::appclient;
using namespace kov::protocol;
using kov::test_support::LogonReply;
using kov::test_support::ScriptedLogon;

// Puts a password policy check in force for its life; the one before comes
// back afterwards.
class PolicyScope {
 public:
  // Setting a check hands back the one it replaces, so a single call both installs the new and
  // saves the old.
  explicit PolicyScope(TConnectionPasswordPolicy policy)
      : saved_(SetConnectionPasswordPolicy(std::move(policy))) {}
  ~PolicyScope() { SetConnectionPasswordPolicy(saved_); }
  // A copy would restore the saved check a second time, perhaps over one installed since.
  PolicyScope(const PolicyScope&) = delete;
  PolicyScope& operator=(const PolicyScope&) = delete;

 private:
  TConnectionPasswordPolicy saved_;
};

bool AcceptEveryPassword(core::TCustomIniFile&, const std::string&, const std::string&,
                         std::string&) {
  return true;
}

TEST_F(ScriptedLogon, PasswordChangeSendsNonceAlgorithmAndHash) {
  const PolicyScope policy(&AcceptEveryPassword);
  // On a plain link the client refuses the change itself, and the script below would not run.
  server->secureLink = true;
  auto connection = Open();
  std::string sent[3];
  server->script[cmChangePassword] = [&](TCommandStream& request, TCommandStream& reply) {
    for (std::string& s : sent) s = core::ReadStringFromStream(request);
    // The nonce follows the password: with "N1" the hashed text is "n3w-SecretN1".
    const bool accept = sent[2] == security::SHA256HF("n3w-Secret" + sent[0]);
    core::writeBoolToStream(accept, reply);
    core::writeStringToStream(accept ? "" : "Password does not match the policy", reply);
  };
  // Starts non-empty, so that the check below shows a success overwrites an old message.
  std::string error = "stale";
  EXPECT_TRUE(connection->ChangePassWordTo("n3w-Secret", error));
  EXPECT_EQ(sent[0], "N1");  // the logon's first nonce
  EXPECT_EQ(sent[1], "SHA256");
  EXPECT_EQ(error, "");

  server->script[cmChangePassword] = [](TCommandStream&, TCommandStream& reply) {
    core::writeBoolToStream(false, reply);
    core::writeStringToStream("Password does not match the policy", reply);
  };
  // The installed check accepts "short" too, so this refusal and its text come from the server.
  EXPECT_FALSE(connection->ChangePassWordTo("short", error));
  EXPECT_EQ(error, "Password does not match the policy");
}

// The hash sent is what a logon proves knowledge of: on a link anyone may
// read, it is not sent at all.
TEST_F(ScriptedLogon, APasswordChangeOnAPlainLinkIsNotSent) {
  const PolicyScope policy(&AcceptEveryPassword);
  auto connection = Open();
  std::string error;
  EXPECT_FALSE(connection->ChangePassWordTo("n3w-Secret", error));
  EXPECT_EQ(error,
            "A new password is sent only over TLS, a sealed link or in process; this connection "
            "is plain, so the password is not sent");
  EXPECT_EQ(server->LastCall(cmChangePassword), nullptr);
}

TEST_F(ScriptedLogon, PasswordNeverTravelsInClearText) {
  LogonReply reply;
  reply.sendHashedPW = false;
  // Must come before Open, whose logon receives this reply.
  Script(reply);
  auto connection = Open();
  std::string error;
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { connection->ChangePassWordTo("x", error); }),
            "The server does not accept hashed passwords; the password is not sent");
  EXPECT_EQ(server->LastCall(cmChangePassword), nullptr);
}

// The server sees only a hash: a change is never sent unchecked, whichever
// caller asks for it.
TEST_F(ScriptedLogon, APasswordChangeWithoutAPolicyCheckIsNotSent) {
  const PolicyScope none(nullptr);
  auto connection = Open();
  std::string error;
  // The link is plain here as well, yet the error names the policy: that check comes before the
  // one of the link, and throws instead of returning false.
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { connection->ChangePassWordTo("x", error); }),
            "No password policy check is installed; the password is not sent");
  EXPECT_EQ(server->LastCall(cmChangePassword), nullptr);
}

TEST_F(ScriptedLogon, OptionalPasswordChangeWithoutDialogIsSkipped) {
  auto connection = Open();
  connection->ChangePassWord();
  EXPECT_EQ(server->LastCall(cmChangePassword), nullptr);
}
