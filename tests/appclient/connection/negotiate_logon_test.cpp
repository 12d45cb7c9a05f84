// The client's side of the Negotiate logon against a scripted server: the
// logon reply that asks for it starts commands 12 and 13 with the process's
// Kerberos ticket (a realm of the test's own), and a server that cannot
// prove itself with its last token, or a package the client does not have,
// fails the logon with the security package's message.

#include <gtest/gtest.h>

#include <string>

#include "appclient/auth/authentication_settings.h"
#include "appclient/connection/connection_errors.h"
#include "connection/connection_fixture.h"
#include "platform/gss/gss_context.h"
#include "protocol/auth_token.h"
#include "support/error_of.h"
#include "support/test_kdc.h"

namespace kov::test_support {
namespace {

using protocol::cmAuthenticate;
using protocol::cmConnect2;
using protocol::cmEstablishUnicode;
using protocol::cmSetUpAuthentication;
using appclient::AuthenticationSettings;
using appclient::EConnectionFailed;
using appclient::SetAuthenticationSettings;
using appclient::TAuthenticationSettings;

class NegotiateClient : public ScriptedLogon {
 protected:
  void SetUp() override {
    ScriptedLogon::SetUp();
    saved_ = AuthenticationSettings();
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    AskForNegotiate();
  }
  // The logon reply asks for Negotiate instead of a password.
  void AskForNegotiate() {
    LogonReply reply;
    reply.needsPasswordAuthentication = false;
    reply.authenticate = true;
    Script(reply);
  }
  void TearDown() override {
    SetAuthenticationSettings(saved_);
    ScriptedLogon::TearDown();
  }

  // Command 13 answered "authenticated" with this last token.
  void AnswerAuthenticatedWith(const platform::gss::Token& last) {
    server->script[cmSetUpAuthentication] = [](protocol::TCommandStream&,
                                               protocol::TCommandStream&) {};
    server->script[cmAuthenticate] = [last](protocol::TCommandStream& request,
                                            protocol::TCommandStream& reply) {
      // The client's first token is a real one.
      EXPECT_FALSE(protocol::ReadAuthToken(request).empty());
      core::writeBoolToStream(true, reply);
      protocol::WriteAuthToken(last, reply);
      LogonReply trailer;
      WriteLogonTrailer(trailer, reply);
    };
  }

  TAuthenticationSettings saved_;
};

TEST_F(NegotiateClient, APackageTheClientLacksFailsTheLogon) {
  TAuthenticationSettings settings = saved_;
  settings.ClientPackage = "NTLM";
  SetAuthenticationSettings(settings);
  EXPECT_EQ(ErrorOf<EConnectionFailed>([&] { Open(); }),
            "Could not connect to database: Failure to Acquire Credential Handle: the security "
            "package \"NTLM\" is not offered 80090305");
  // Nothing of the exchange was sent.
  EXPECT_EQ(server->Calls(), (std::vector<int32_t>{cmEstablishUnicode, cmConnect2}));
}

TEST_F(NegotiateClient, AServerThatCannotProveItselfIsRefused) {
  std::string reason;
  TestKdc* kdc = SharedTestKdc(reason);
  if (kdc == nullptr) GTEST_SKIP() << "No test realm: " << reason;
  CredentialCacheScope cache(kdc->CacheOf("alice"));
  struct Case {
    const char* what;
    platform::gss::Token last;
  } cases[] = {
      {"forged", platform::gss::Token{0xa1, 0x03, 0x30, 0x01, 0x00}},
      {"none", platform::gss::Token{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server = std::make_shared<ScriptedServer>();
    Next() = server;
    AskForNegotiate();
    AnswerAuthenticatedWith(c.last);
    const std::string error = ErrorOf<EConnectionFailed>([&] { Open(); });
    EXPECT_EQ(error.rfind("Could not connect to database: Negotiation invalid Token "
                          "(SEC_E_INVALID_TOKEN) ",
                          0),
              0u)
        << error;
    EXPECT_EQ(server->Calls(), (std::vector<int32_t>{cmEstablishUnicode, cmConnect2,
                                                     cmSetUpAuthentication, cmAuthenticate}));
  }
}

}  // namespace
}  // namespace kov::test_support
