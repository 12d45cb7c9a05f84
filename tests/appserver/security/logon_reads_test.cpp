// The logon reads users and passwords on connections the server keeps
// between logons, with their statements compiled: each logon still decides
// by the users, passwords and delegates as the file holds them then,
// whoever wrote them (another connection, the sqlite3 program), and refuses
// a wrong password and an unknown name alike.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/connection/delegates_list.h"
#include "appclient/driver/dist_database.h"
#include "appserver/security/password_store.h"
#include "datapath/datapath_fixture.h"

namespace kov::appserver::datapath_test {
namespace {

class LogonReadsTest : public DataPathTest {
 protected:
  // "" when the logon succeeds as the user of this ID; otherwise why not.
  std::string LogOnAs(const std::string& user, const std::string& password, int32_t userID) {
    try {
      std::unique_ptr<database::TQ3Database> session = LogOn(user, password);
      const int32_t got = session->GetUserID();
      session->Close();
      return got == userID ? "" : "logged on as user " + std::to_string(got);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Why the logon was refused; "" when it was not.
  std::string Refusal(const std::string& user, const std::string& password) {
    try {
      LogOn(user, password)->Close();
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_P(LogonReadsTest, EachLogonDecidesByTheUsersAndPasswordsStoredThen) {
  const std::string path = server_->DatabasePath();
  // How an unknown name is refused: every refusal below reads the same.
  const std::string refused = Refusal("nobody", "any password");
  ASSERT_FALSE(refused.empty());
  struct Logon {
    const char* user;
    const char* password;
    // The user ID it logs on as; 0: refused.
    int32_t userID;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<Logon> logons;
  };
  const std::vector<Case> cases = {
      {"as seeded",
       [] {},
       {{"jsmith", kUserPassword, 3}, {"jsmith", "wrong", 0}, {"nobody", kUserPassword, 0}}},
      {"another connection sets jsmith's password",
       [&] { PasswordStore(path).SetPassword(3, "fresh pass"); },
       {{"jsmith", kUserPassword, 0}, {"jsmith", "fresh pass", 3}}},
      {"the sqlite3 program gives jsmith the administrator's password",
       [&] {
         server_->Sqlite3Write(
             "UPDATE PWH SET PWH_SALT = (SELECT PWH_SALT FROM PWH WHERE PWH_USR_ID = 2), "
             "PWH_HASH = (SELECT PWH_HASH FROM PWH WHERE PWH_USR_ID = 2) WHERE PWH_USR_ID = 3");
       },
       {{"jsmith", "fresh pass", 0}, {"jsmith", kAdminPassword, 3}}},
      {"the sqlite3 program renames jsmith",
       [&] { server_->Sqlite3Write("UPDATE USR SET USR_LOGON = 'jsmith2' WHERE USR_ID = 3"); },
       {{"jsmith", kAdminPassword, 0}, {"JSMITH2", kAdminPassword, 3}}},
      {"the sqlite3 program takes jsmith's password away",
       [&] { server_->Sqlite3Write("DELETE FROM PWH WHERE PWH_USR_ID = 3"); },
       {{"jsmith2", kAdminPassword, 0}, {"Administrator", kAdminPassword, 2}}},
      {"the sqlite3 program drops the passwords' table",
       [&] { server_->Sqlite3Write("DROP TABLE PWH"); },
       {{"Administrator", kAdminPassword, 0}}},
      {"another connection sets the administrator's password again",
       [&] { PasswordStore(path).SetPassword(2, kAdminPassword); },
       {{"Administrator", kAdminPassword, 2}, {"jsmith2", kAdminPassword, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // A logon that succeeds twice: the second runs on what the first left
    // kept. A refused one once, to stay clear of the lock-out.
    for (const Logon& logon : c.logons)
      for (int again = 0; again < (logon.userID ? 2 : 1); ++again)
        EXPECT_EQ(LogOnAs(logon.user, logon.password, logon.userID), logon.userID ? "" : refused)
            << logon.user << " " << logon.password << " " << again;
  }
}

// The delegates the logon reply hands over are the DELEGATES rows as they
// are at that logon.
TEST_P(LogonReadsTest, TheDelegatesOfEachLogonAreThoseStoredThen) {
  const auto delegates = [&] {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    const appclient::TDelegatesList& list =
        static_cast<appclient::Tq3DistDatabase&>(*session).GetDelegatesList();
    std::vector<std::string> got;
    for (int32_t i = 0; i < list.NumberOfDelegates(); ++i)
      got.push_back(std::to_string(list.DelegateID(i)) + "|" + list.DelegateName(i));
    session->Close();
    return got;
  };
  const std::vector<std::string> seeded = delegates();
  ASSERT_FALSE(seeded.empty());
  EXPECT_EQ(delegates(), seeded);
  server_->Sqlite3Write(
      "INSERT INTO DELEGATES (ORIGINATORID, DELEGATEFORID, DELEGATEFORDESC) "
      "SELECT USR_RES_ID, 987, 'Added by hand' FROM USR WHERE USR_ID = 2");
  std::vector<std::string> added = seeded;
  added.push_back("987|Added by hand");
  EXPECT_EQ(delegates(), added);
  server_->Sqlite3Write("DELETE FROM DELEGATES WHERE DELEGATEFORID = 987");
  EXPECT_EQ(delegates(), seeded);
}

INSTANTIATE_TEST_SUITE_P(Transports, LogonReadsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
