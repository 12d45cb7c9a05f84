// The password maintainer over the data path, in-process and over TCP: a
// user changes the user's own password; another user's only with the
// maintenance right the server checks; a change sends only a hash made with
// a nonce the server issued for that record, once, and only over TLS or in
// process (the hash is what a logon proves knowledge of): over plain TCP the
// client sends none and the server takes none.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "appclient/connection/password_maintainer.h"
#include "datapath/datapath_fixture.h"
#include "server/start/connection_hashing.h"
#include "support/run_command.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::TCSPasswordMaintainer;
using appclient::TDistPasswordMaintainer;

// With the policy check a portal installs at start-up (no policy file: any
// password); the one before is put back.
class PasswordMaintainerTest : public DataPathTest {
 protected:
  PasswordMaintainerTest() : saved_(appclient::ConnectionPasswordPolicy()) {
    server::InstallConnectionPasswordPolicy();
  }
  ~PasswordMaintainerTest() override { appclient::SetConnectionPasswordPolicy(saved_); }

  static appclient::TDistributedConnection& ConnectionOf(database::TQ3Database& session) {
    return dynamic_cast<appclient::Tq3DistDatabase&>(session).Connection();
  }

  // The stored salt and hash of the user, read by the sqlite3 program.
  std::string StoredRow(int32_t userID) {
    return server_->Sqlite3("SELECT PWH_SALT || '|' || PWH_HASH FROM PWH WHERE PWH_USR_ID = " +
                            std::to_string(userID) + ";");
  }

  // Whether the test's link is plain TCP, where no new password travels.
  bool PlainLink() const { return GetParam() == Transport::Tcp; }

  appclient::TConnectionPasswordPolicy saved_;
};

constexpr const char* kPlainLinkRefusal =
    "A new password is sent only over TLS, a sealed link or in process; this connection is "
    "plain, so the password is not sent";

// SHA-256 of the password followed by the salt, upper-case hex, by Python.
std::string PythonHash(const std::string& password, const std::string& salt) {
  const std::string out = test_support::RunCommand(
      "/usr/bin/python3 -c " +
      test_support::ShellQuoted("import hashlib,sys; print(hashlib.sha256((sys.argv[1]+sys.argv[2])"
                                ".encode()).hexdigest().upper())") +
      " " + test_support::ShellQuoted(password) + " " + test_support::ShellQuoted(salt));
  return out.substr(0, out.find('\n'));
}

TEST_P(PasswordMaintainerTest, AUserChangesTheOwnPasswordAndOnlyItsSaltedHashIsStored) {
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  TDistPasswordMaintainer maintainer(ConnectionOf(*session));
  EXPECT_EQ(maintainer.Getpwdstatus("USR", 3), appclient::pwunlocked);
  std::string error = "stale";
  if (PlainLink()) {
    const std::string before = StoredRow(3);
    EXPECT_FALSE(maintainer.ChangePwd("usr", 3, "new smith 7", error));
    EXPECT_EQ(error, kPlainLinkRefusal);
    EXPECT_EQ(StoredRow(3), before);
    session.reset();
    EXPECT_NO_THROW(LogOn("jsmith", kUserPassword).reset());
    return;
  }
  ASSERT_TRUE(maintainer.ChangePwd("usr", 3, "new smith 7", error)) << error;
  EXPECT_EQ(error, "");

  const std::string row = StoredRow(3);
  const std::string salt = row.substr(0, row.find('|'));
  const std::string hash = row.substr(row.find('|') + 1, 64);
  EXPECT_EQ(hash, PythonHash("new smith 7", salt));
  EXPECT_EQ(row.find("new smith 7"), std::string::npos);

  session.reset();
  EXPECT_THROW(LogOn("jsmith", kUserPassword), Exception);
  EXPECT_NO_THROW(LogOn("jsmith", "new smith 7").reset());
}

TEST_P(PasswordMaintainerTest, AnotherUsersPasswordNeedsTheMaintenanceRight) {
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  TDistPasswordMaintainer maintainer(ConnectionOf(*session));
  const std::string before = StoredRow(2);
  const int64_t sent = gMessagesThisThread;
  std::string error;
  EXPECT_FALSE(maintainer.ChangePwd("USR", 2, "taken over 1", error));
  EXPECT_EQ(error, "You may not maintain the passwords of other users");
  // Only the nonce was asked for: the refusal sends no change.
  EXPECT_EQ(gMessagesThisThread - sent, 1);
  EXPECT_EQ(StoredRow(2), before);
  EXPECT_FALSE(maintainer.unlockPwd("USR", 3, error));
  EXPECT_EQ(error, "You may not unlock passwords");
  EXPECT_THROW(maintainer.Getpwdstatus("USR", 2), Exception);

  // The administrators' role holds the right.
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  TDistPasswordMaintainer adminMaintainer(ConnectionOf(*admin));
  EXPECT_EQ(adminMaintainer.Getpwdstatus("USR", 1), appclient::pwNotset);
  EXPECT_TRUE(adminMaintainer.unlockPwd("USR", 3, error)) << error;
  if (PlainLink()) {
    EXPECT_FALSE(adminMaintainer.ChangePwd("USR", 3, "reset by admin 2", error));
    EXPECT_EQ(error, kPlainLinkRefusal);
    EXPECT_NO_THROW(LogOn("jsmith", kUserPassword).reset());
    return;
  }
  ASSERT_TRUE(adminMaintainer.ChangePwd("USR", 3, "reset by admin 2", error)) << error;
  EXPECT_NO_THROW(LogOn("jsmith", "reset by admin 2").reset());
}

TEST_P(PasswordMaintainerTest, AnUnlockForgivesTheFailuresThatLockedAUserOut) {
  for (int i = 0; i < 5; ++i) EXPECT_THROW(LogOn("jsmith", "wrong guess"), Exception);
  EXPECT_THROW(LogOn("jsmith", kUserPassword), Exception);
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  TDistPasswordMaintainer maintainer(ConnectionOf(*admin));
  EXPECT_EQ(maintainer.Getpwdstatus("USR", 3), appclient::pwlocked);
  std::string error = "stale";
  ASSERT_TRUE(maintainer.unlockPwd("USR", 3, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(maintainer.Getpwdstatus("USR", 3), appclient::pwunlocked);
  EXPECT_NO_THROW(LogOn("jsmith", kUserPassword).reset());
}

TEST_P(PasswordMaintainerTest, AChangeNeedsANonceIssuedForThatRecordAndUsesItOnce) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  appclient::TDistributedConnection& connection = ConnectionOf(*session);
  TCSPasswordMaintainer remote(connection.ConnectionCommunicator());
  std::string nonce, error;
  ASSERT_TRUE(remote.GetTblIDNonce("USR", 3, nonce, error)) << error;
  const std::string algorithm = connection.PasswordHashAlgorithm();
  const std::string hash = connection.HashNewPassword("forged pass 5", nonce);
  if (PlainLink()) {
    // A client that sends the change anyway: the server does not take it.
    const std::string before = StoredRow(3);
    try {
      remote.ChangePwd("USR", 3, nonce, algorithm, hash, error);
      ADD_FAILURE() << "a change over plain TCP was taken";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "SERVER EXCEPTION: ESecretOnPlainLink: TCSPasswordMaintainer ChangePwd carries a "
                "secret and is taken only over TLS, a sealed link or in process; this "
                "connection is plain");
    }
    EXPECT_EQ(StoredRow(3), before);
    return;
  }
  struct Case {
    const char* table;
    int32_t id;
    std::string nonce;
    const char* error;
  };
  const Case refused[] = {
      {"USR", 3, "{made-up}", "The password nonce was not issued for this record"},
      {"USR", 2, nonce, "The password nonce was not issued for this record"},
      {"RES", 3, nonce, "Only user records have passwords"},
      {"USR", 99, nonce, "There is no user 99"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(remote.ChangePwd(c.table, c.id, c.nonce, algorithm, hash, error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(remote.ChangePwd("USR", 3, nonce, algorithm, hash, error)) << error;
  EXPECT_FALSE(remote.ChangePwd("USR", 3, nonce, algorithm, hash, error));
  EXPECT_EQ(error, "The password nonce was not issued for this record");
  // A plain password in place of the hash is refused.
  ASSERT_TRUE(remote.GetTblIDNonce("USR", 3, nonce, error));
  EXPECT_FALSE(remote.ChangePwd("USR", 3, nonce, "PlainText", "plain pass 6" + nonce, error));
  EXPECT_EQ(error, "Passwords are accepted only hashed with SHA256");
}

// Users and passwords changed by another program (the sqlite3 CLI) between
// logons, after earlier logons left the server's connections idle for
// reuse, decide the very next logon.
TEST_P(PasswordMaintainerTest, UsersAndPasswordsChangedByAnotherProgramDecideTheNextLogon) {
  const auto logsOn = [&](const std::string& name, const std::string& password) {
    try {
      LogOn(name, password).reset();
      return true;
    } catch (const Exception&) {
      return false;
    }
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(logsOn("jsmith", kUserPassword)) << i;
  // jsmith's salt and hash become the Administrator's.
  server_->Sqlite3Write(
      "UPDATE PWH SET (PWH_SALT, PWH_ALGORITHM, PWH_HASH) = (SELECT PWH_SALT, PWH_ALGORITHM, "
      "PWH_HASH FROM PWH WHERE PWH_USR_ID = 2) WHERE PWH_USR_ID = 3;");
  EXPECT_TRUE(logsOn("jsmith", kAdminPassword));
  EXPECT_FALSE(logsOn("jsmith", kUserPassword));
  // jsmith renamed: the old name is no user.
  server_->Sqlite3Write("UPDATE USR SET USR_LOGON = 'jsmith2' WHERE USR_ID = 3;");
  EXPECT_FALSE(logsOn("jsmith", kAdminPassword));
  EXPECT_TRUE(logsOn("jsmith2", kAdminPassword));
  // jsmith's password removed: no logon.
  server_->Sqlite3Write("DELETE FROM PWH WHERE PWH_USR_ID = 3;");
  EXPECT_FALSE(logsOn("jsmith2", kAdminPassword));
}

INSTANTIATE_TEST_SUITE_P(Transports, PasswordMaintainerTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
