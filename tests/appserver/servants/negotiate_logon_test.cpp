// The connection servant's Negotiate logon against a Kerberos realm of the
// test's own: commands 12 and 13 carry the tokens of a real GSS-API client
// context; the Kerberos name must be the user the logon named; forged,
// malformed and oversized tokens, and commands out of order, end the
// attempt with a clear refusal.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "platform/gss/gss_context.h"
#include "protocol/auth_token.h"
#include "servants/logon_fixture.h"
#include "support/test_kdc.h"

namespace kov::appserver::test {
namespace {

constexpr int32_t kSetUpAuthentication = 12;
constexpr int32_t kAuthenticate = 13;

class NegotiateLogon : public LogonFixture {
 protected:
  void SetUp() override {
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    std::string reason;
    kdc = test_support::SharedTestKdc(reason);
    if (kdc == nullptr) GTEST_SKIP() << "No test realm: " << reason;
    environment.negotiate.enabled = true;
    environment.negotiate.keytab = kdc->ServiceKeytab();
  }

  // The client's context for the server's principal, on the client's
  // cache, which stays the process's while the client lives.
  struct Client {
    test_support::CredentialCacheScope cache;
    std::unique_ptr<platform::gss::GssContext> context;
  };
  std::unique_ptr<Client> ClientOf(const std::string& principal) {
    auto client = std::unique_ptr<Client>(new Client{
        test_support::CredentialCacheScope(kdc->CacheOf(principal)), nullptr});
    client->context = platform::gss::GssContext::Initiator(
        "Negotiate", "AuthSamp", platform::gss::kDefaultContextRequirements);
    return client;
  }

  // Logs on as the name and answers the reply's fields; the connection is
  // then waiting for the Negotiate exchange.
  ClientLogonReply StartLogon(const std::string& name) {
    Connect();
    const std::optional<ClientLogonReply> r = SendLogon(name);
    EXPECT_TRUE(r.has_value()) << Failure().second;
    return r.value_or(ClientLogonReply{});
  }

  void SetUpAuthentication() {
    Run(*Call(kSetUpAuthentication));
    ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
  }

  // Command 13 with the raw parameter bytes.
  void SendAuthenticate(const std::string& parameters) {
    auto r = Call(kAuthenticate);
    r->Write(parameters.data(), static_cast<int64_t>(parameters.size()));
    Run(*r);
  }
  void SendToken(const platform::gss::Token& token) {
    auto r = Call(kAuthenticate);
    protocol::WriteAuthToken(token, *r);
    Run(*r);
  }

  // The whole exchange for the client's context; true when the server named
  // the client authenticated (the reply then stands at the trailer).
  bool Exchange(platform::gss::GssContext& client) {
    platform::gss::Token input;
    for (int step = 0; step < 4; ++step) {
      const platform::gss::StepResult mine = client.Step(input);
      SendToken(mine.output);
      if (reply.CommandType() != protocol::ctReturnedResult) return false;
      const bool authenticated = core::ReadBoolFromStream(reply);
      input = protocol::ReadAuthToken(reply);
      if (authenticated) {
        if (!client.Complete()) client.Step(input);
        return true;
      }
    }
    return false;
  }

  test_support::TestKdc* kdc = nullptr;
};

TEST_F(NegotiateLogon, TheKerberosUserLogsOnWithoutAPassword) {
  // carol has no password: her Kerberos name is her proof.
  const ClientLogonReply r = StartLogon("carol");
  EXPECT_FALSE(r.needsAuth);
  EXPECT_TRUE(r.authenticate);
  EXPECT_EQ(r.userID, 4);
  SetUpAuthentication();
  auto client = ClientOf("carol");
  ASSERT_TRUE(Exchange(*client->context)) << Failure().second;
  // The server proved itself too.
  EXPECT_TRUE(client->context->Complete());
  EXPECT_TRUE(client->context->Attributes() & platform::gss::kIscReqMutualAuth);
  Trailer();
  EXPECT_TRUE(context.user.authenticated);
  EXPECT_EQ(context.user.userID, 4);
  EXPECT_EQ(sessionsOpened, std::vector<std::string>{"carol"});
}

TEST_F(NegotiateLogon, TheKerberosNameMustBeTheUserNamed) {
  struct Case {
    const char* principal;
    const char* logon;
  } cases[] = {
      {"mallory", "alice"},  // a principal that is no user, claiming one
      {"alice", "carol"},    // a user claiming another
      {"alice", "nobody"},   // a name that is no user
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.principal) + " as " + c.logon);
    NewClient();
    StartLogon(c.logon);
    SetUpAuthentication();
    auto client = ClientOf(c.principal);
    EXPECT_FALSE(Exchange(*client->context));
    const auto [name, message] = Failure();
    EXPECT_EQ(name, "EAuthenticationException");
    EXPECT_EQ(message.rfind("Negotiation Logon denied (SEC_E_LOGON_DENIED) " +
                                std::string(c.principal) + "@KOVANI.TEST",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("8009030C"), std::string::npos) << message;
    EXPECT_FALSE(context.user.authenticated);
  }
  EXPECT_TRUE(sessionsOpened.empty());
}

TEST_F(NegotiateLogon, BadTokensAreRefusedAndEndTheAttempt) {
  const std::string oversized =
      std::string("\x01\x00\x01\x00", 4) + std::string(platform::gss::kMaxTokenSize + 1, '\x60');
  struct Case {
    const char* what;
    std::string parameters;
  } cases[] = {
      {"forged", std::string("\x10\x00\x00\x00", 4) + "not a GSS token!"},
      {"empty", std::string("\x00\x00\x00\x00", 4)},
      {"negative length", std::string("\xff\xff\xff\xff", 4)},
      {"cut short", std::string("\x20\x00\x00\x00", 4) + "short"},
      {"missing", std::string()},
      {"over the size cap", oversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewClient();
    StartLogon("alice");
    SetUpAuthentication();
    SendAuthenticate(c.parameters);
    const auto [name, message] = Failure();
    EXPECT_EQ(name, "EAuthenticationException");
    EXPECT_EQ(message.rfind("Negotiation invalid Token (SEC_E_INVALID_TOKEN) ", 0), 0u) << message;
    EXPECT_NE(message.find("80090308"), std::string::npos) << message;
    // The attempt is over: even a good token now finds no logon.
    auto client = ClientOf("alice");
    EXPECT_FALSE(Exchange(*client->context));
    EXPECT_EQ(Failure().second, "Not logged on");
    EXPECT_FALSE(context.user.authenticated);
  }
}

// A token seen on the wire proves nothing a second time: the first logon
// with it passes, the same bytes sent again on a new connection (by someone
// who only saw them) are refused by the replay check.
TEST_F(NegotiateLogon, AReplayedFirstTokenDoesNotLogOnAgain) {
  StartLogon("alice");
  SetUpAuthentication();
  auto client = ClientOf("alice");
  const platform::gss::Token first = client->context->Step({}).output;
  SendToken(first);
  ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
  ASSERT_TRUE(core::ReadBoolFromStream(reply)) << "one Kerberos token completes the logon";
  sessionsOpened.clear();

  NewClient();
  StartLogon("alice");
  SetUpAuthentication();
  SendToken(first);
  ASSERT_NE(reply.CommandType(), protocol::ctReturnedResult)
      << "the replayed token logged on again";
  EXPECT_EQ(Failure().first, "EAuthenticationException");
  EXPECT_FALSE(context.user.authenticated);
  EXPECT_TRUE(sessionsOpened.empty());
}

TEST_F(NegotiateLogon, CommandsOutOfOrderAreRefused) {
  // The exchange before the logon request.
  Connect();
  Run(*Call(kSetUpAuthentication));
  EXPECT_EQ(Failure().second, "No Negotiate logon is under way");
  SendToken({1, 2, 3});
  EXPECT_EQ(Failure().second, "Not logged on");

  // A password where the server asked for Negotiate.
  NewClient();
  StartLogon("alice");
  auto hash = Call(kSendHashedPW);
  hash->WriteString(std::string(64, 'a'));
  Run(*hash);
  EXPECT_EQ(Failure().second, "This logon is proved by Negotiate, not by a password");

  // Negotiate where the server asked for a password.
  environment.negotiate.enabled = false;
  NewClient();
  const ClientLogonReply r = StartLogon("alice");
  EXPECT_TRUE(r.needsAuth);
  EXPECT_FALSE(r.authenticate);
  Run(*Call(kSetUpAuthentication));
  EXPECT_EQ(Failure().second, "No Negotiate logon is under way");
  EXPECT_TRUE(sessionsOpened.empty());
}

TEST_F(NegotiateLogon, AnExchangeNotFinishedInTimeIsRefused) {
  environment.negotiate.timeoutMs = 1;
  StartLogon("alice");
  SetUpAuthentication();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto client = ClientOf("alice");
  EXPECT_FALSE(Exchange(*client->context));
  const auto [name, message] = Failure();
  EXPECT_EQ(name, "EAuthenticationException");
  EXPECT_EQ(message, "Negotiation Logon denied (SEC_E_LOGON_DENIED) the exchange was not finished "
                     "in time 8009030C");
  EXPECT_FALSE(context.user.authenticated);
}

TEST_F(NegotiateLogon, AServerWithoutItsKeysRefusesClearly) {
  environment.negotiate.keytab = (folder / "missing.keytab");
  StartLogon("alice");
  Run(*Call(kSetUpAuthentication));
  const auto [name, message] = Failure();
  EXPECT_EQ(name, "EAuthenticationException");
  EXPECT_EQ(message.rfind("Failure to Acquire Credential Handle: the key table " +
                              (folder / "missing.keytab") + " cannot be read",
                          0),
            0u)
      << message;
}

}  // namespace
}  // namespace kov::appserver::test
