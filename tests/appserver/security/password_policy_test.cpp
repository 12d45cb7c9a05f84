// A password change over the data path meets the password policy file of
// the server's configuration folder, in-process and over TCP; a password
// that meets it is sent only over TLS or in process.

#include <gtest/gtest.h>

#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "datapath/datapath_fixture.h"
#include "server/start/connection_hashing.h"

namespace kov::appserver::datapath_test {
namespace {

// With the check a portal installs at start-up; the one before is put back.
class PasswordPolicyPath : public DataPathTest {
 protected:
  PasswordPolicyPath() : saved_(appclient::ConnectionPasswordPolicy()) {
    server::InstallConnectionPasswordPolicy();
    test_support::TempFolder::Write((folder_.path() / "PwdPolicies.Ini").string(),
                                    "[validators]\nlen=LENGTH\nnu=NOUSER\nre=REGEX\n"
                                    "[len]\nMinLen=8\n"
                                    "[re]\nRegEx=[0-9]\nFailureMessage=password needs a digit\n");
  }
  ~PasswordPolicyPath() override { appclient::SetConnectionPasswordPolicy(saved_); }

  appclient::TConnectionPasswordPolicy saved_;
};

TEST_P(PasswordPolicyPath, AChangedPasswordMeetsTheServersPolicy) {
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  appclient::TDistributedConnection& connection =
      dynamic_cast<appclient::Tq3DistDatabase&>(*session).Connection();
  struct Case {
    const char* password;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"x", "password must be at least 8 characters"},
      {"my-JSmith-9", "password includes logon name"},
      {"no digits at all", "password needs a digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::string error;
    EXPECT_FALSE(connection.ChangePassWordTo(c.password, error));
    EXPECT_EQ(error, c.error);
  }
  // Nothing refused reached the server: the old password still logs on.
  LogOn("jsmith", kUserPassword).reset();

  std::string error = "stale";
  if (GetParam() == Transport::Tcp) {
    EXPECT_FALSE(connection.ChangePassWordTo("fresh pass 3", error));
    EXPECT_EQ(error,
              "A new password is sent only over TLS, a sealed link or in process; this "
              "connection is plain, so the password is not sent");
    session.reset();
    EXPECT_NO_THROW(LogOn("jsmith", kUserPassword).reset());
    return;
  }
  ASSERT_TRUE(connection.ChangePassWordTo("fresh pass 3", error)) << error;
  EXPECT_EQ(error, "");
  session.reset();
  EXPECT_THROW(LogOn("jsmith", kUserPassword), Exception);
  EXPECT_NO_THROW(LogOn("jsmith", "fresh pass 3").reset());
}

INSTANTIATE_TEST_SUITE_P(Transports, PasswordPolicyPath,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
