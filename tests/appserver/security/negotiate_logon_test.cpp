// Portal sessions logging on by Negotiate to a server on the demonstration
// database, in process and over TCP, against a Kerberos realm of the test's
// own: the process's ticket proves the user named, without a password; a
// ticket of another principal, none at all, or a name that is no user are
// refused with the security package's message.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appclient/auth/authentication_settings.h"
#include "datapath/datapath_fixture.h"
#include "platform/gss/gss_context.h"
#include "support/error_of.h"
#include "support/test_kdc.h"

namespace kov::appserver::datapath_test {
namespace {

using test_support::CredentialCacheScope;
using test_support::ErrorOf;

class NegotiateLogonTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
    std::string reason;
    kdc_ = test_support::SharedTestKdc(reason);
    if (kdc_ == nullptr) GTEST_SKIP() << "No test realm: " << reason;
    demo_test::DemoServerOptions options;
    options.name = "negotiate";
    options.loadLibrary = true;
    options.calculatedFields = true;
    options.serverSection =
        "[Logon]\nNegotiate=1\nNegotiateKeytab=" + kdc_->ServiceKeytab() + "\n";
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, options);
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user) {
    return LogOnSession(server_->Group(), user, "");
  }

  test_support::TempFolder folder_{"negotiate"};
  PortalClientScope client_{folder_};
  test_support::TestKdc* kdc_ = nullptr;
  std::unique_ptr<demo_test::DemoServer> server_;
};

TEST_P(NegotiateLogonTest, TheProcesssTicketLogsTheUserOnWithoutAPassword) {
  // jsmith has no password on this server: the ticket is the only proof.
  CredentialCacheScope cache(kdc_->CacheOf("jsmith"));
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith");
  EXPECT_EQ(session->GetUserID(), 3);
  EXPECT_EQ(session->GetResID(), 2);
  // The session works as the user's.
  ReadResources(*session);
}

TEST_P(NegotiateLogonTest, RefusesWhatTheTicketDoesNotProve) {
  struct Case {
    const char* what;
    std::string cache;
    const char* user;
    const char* message;
  } cases[] = {
      {"another principal's ticket", kdc_->CacheOf("intruder"), "jsmith",
       "Negotiation Logon denied (SEC_E_LOGON_DENIED) intruder@KOVANI.TEST"},
      {"another user's ticket", kdc_->CacheOf("jsmith"), "Administrator",
       "Negotiation Logon denied (SEC_E_LOGON_DENIED) jsmith@KOVANI.TEST"},
      {"a name that is no user", kdc_->CacheOf("jsmith"), "nobody",
       "Negotiation Logon denied (SEC_E_LOGON_DENIED) jsmith@KOVANI.TEST"},
      {"no ticket at all", kdc_->EmptyCache(), "jsmith",
       "Could not connect to database: Failure to Acquire Credential Handle: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialCacheScope cache(c.cache);
    const std::string error = ErrorOf([&] { LogOn(c.user); });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_P(NegotiateLogonTest, AClientThatCannotReachTheServicePrincipalSaysSo) {
  appclient::TAuthenticationSettings saved = appclient::AuthenticationSettings();
  appclient::TAuthenticationSettings other = saved;
  other.Target = "NoSuchService";
  appclient::SetAuthenticationSettings(other);
  CredentialCacheScope cache(kdc_->CacheOf("jsmith"));
  const std::string error = ErrorOf([&] { LogOn("jsmith"); });
  appclient::SetAuthenticationSettings(saved);
  EXPECT_NE(error.find("Negotiation Target unknown (SEC_E_TARGET_UNKNOWN)"), std::string::npos)
      << error;
}

INSTANTIATE_TEST_SUITE_P(Transports, NegotiateLogonTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
