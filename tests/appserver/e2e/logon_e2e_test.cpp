// The portal's connection logging on to the server over TCP: the hashed
// password exchange, the refusals, the schema fetch with the local schema
// cache, the delegates, the remote INI files and the password change.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "appclient/connection/connection_errors.h"
#include "appclient/connection/dist_ini_file.h"
#include "appclient/connection/structure_cache.h"
#include "core/text/string_list.h"
#include "e2e/e2e_fixture.h"
#include "platform/utf16.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "support/error_of.h"
#include "support/temp_folder.h"
#include "tcp_relay.h"

namespace kov::appserver::e2e {
namespace {

using test_support::ErrorOf;

// Compares the bytes as numbers, so the needle must stay within ASCII: where char is signed, a
// byte from 0x80 up would not equal its unsigned counterpart. An empty needle is found in any
// haystack that has bytes.
bool Contains(const std::vector<uint8_t>& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Lays out each UTF-16 unit low byte first, without a terminator: "JS" becomes 4A 00 53 00. A
// search for the plain ASCII text would miss this form because of the zero bytes.
std::string Utf16Bytes(const std::string& text) {
  const std::u16string units = ToUtf16(text);
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

TEST_F(EndToEnd, LogsOnWithAHashedPasswordThatNeverTravels) {
  // The client connects to the relay's port so that its bytes can be read afterwards. LogOn goes
  // straight to the server's port, hence the connection is made by hand here.
  TcpRelay relay(server->Port());
  core::TMemIniFile noAliases("");
  auto connection = appclient::TDistributedConnection::CreateForGroup(
      noAliases, "TCP_127.0.0.1:" + std::to_string(relay.Port()), kSmithPassword, false,
      "JSMITH", "", "", false, -1);

  EXPECT_EQ(connection->UserID(), kSmithID);
  EXPECT_EQ(connection->ResID(), 2);
  EXPECT_TRUE(connection->SendHashedPW());
  EXPECT_FALSE(connection->ServerCode().empty());
  // The schema came with the logon, without the hidden tables.
  schema::TTableStructure& structure = *connection->StoredStructure();
  EXPECT_NE(structure.IndexOf("RES"), -1);
  EXPECT_NE(structure.IndexOf("BKG"), -1);
  EXPECT_EQ(structure.IndexOf("PWH"), -1);
  EXPECT_EQ(structureReplies->fetches, 1);
  EXPECT_GT(structureReplies->lastDefinitions, 0);

  const std::vector<uint8_t> sent = relay.ClientBytes();
  // With nothing recorded, the two absence checks below would pass without proving anything.
  // Finding the logon name shows that text in the recording is readable in this encoding.
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(Contains(sent, Utf16Bytes("JSMITH")));
  EXPECT_FALSE(Contains(sent, kSmithPassword));
  EXPECT_FALSE(Contains(sent, Utf16Bytes(kSmithPassword)));
}

// Each refusal has the same text, whether the password is wrong, another user's, empty or was
// never set, or the user is unknown, so the answer does not tell which it was.
TEST_F(EndToEnd, RefusedLogons) {
  struct Case {
    const char* logon;
    std::string password;
    const char* message;
  } cases[] = {
      {"jsmith", "wrong", "Could not connect to database: login failed"},
      {"jsmith", kAdministratorPassword, "Could not connect to database: login failed"},
      {"jsmith", "", "Could not connect to database: login failed"},
      // No password was ever set for the default user.
      {"Default", "", "Could not connect to database: login failed"},
      {"nobody", kSmithPassword, "Could not connect to database: login failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logon) + "/" + c.password);
    EXPECT_EQ(ErrorOf<appclient::EConnectionFailed>([&] { LogOn(c.logon, c.password); }),
              c.message);
  }
  // The right password still works after the failed attempts, also with the
  // user's domain in front.
  EXPECT_EQ(LogOn("jsmith", kSmithPassword)->UserID(), kSmithID);
  EXPECT_EQ(LogOn("CORP\\jsmith", kSmithPassword)->UserID(), kSmithID);
  // Only the two successful logons fetched a schema; the five refused ones did not get that far.
  EXPECT_EQ(structureReplies->fetches, 2);
}

// The cache folder is new for each test, so the first logon has nothing cached. The second still
// makes its fetch but is answered with 0 definitions, so the equal table count shows that the
// definitions came from the saved cache.
TEST_F(EndToEnd, ASecondLogonSendsTheCachedHashesAndGetsNoUnchangedDefinitions) {
  auto first = LogOn("Administrator", kAdministratorPassword);
  const int32_t tables = first->StoredStructure()->Count();
  const int32_t sentFirst = structureReplies->lastDefinitions;
  EXPECT_GT(sentFirst, 20);
  // What the portal's session does when it closes.
  ASSERT_TRUE(appclient::SaveStructureCache(first->CacheDirectory(), *first->StoredStructure()));
  // The cache had to be saved before this, as its directory and structure are both read from the
  // connection.
  first.reset();

  auto second = LogOn("Administrator", kAdministratorPassword);
  EXPECT_EQ(structureReplies->fetches, 2);
  EXPECT_EQ(structureReplies->lastDefinitions, 0);
  ASSERT_EQ(second->StoredStructure()->Count(), tables);
  schema::TTableInfo* res = second->StoredStructure()->GetTableInfo("RES");
  ASSERT_NE(res, nullptr);
  EXPECT_NE(res->GetFieldInfo("RES_DESCR"), nullptr);
}

TEST_F(EndToEnd, TheDelegatesArriveWithTheLogonAndActingForOneSwitchesTheUser) {
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const appclient::TDelegatesList& delegates = admin->DelegatesList();
  ASSERT_EQ(delegates.Count(), 1);
  EXPECT_EQ(delegates.DelegateID(0), 2);
  EXPECT_EQ(delegates.DelegateName(0), "Smith, John");

  // The argument is a resource ID, not a user ID: resource 2 belongs to user 3. The connection
  // then reports that user's IDs, while the originating resource stays at 1.
  admin->SetDelegate(2);
  EXPECT_EQ(admin->ResID(), 2);
  EXPECT_EQ(admin->UserID(), kSmithID);
  EXPECT_EQ(admin->OriginatingResID(), 1);

  auto smith = LogOn("jsmith", kSmithPassword);
  EXPECT_EQ(smith->DelegatesList().Count(), 0);
  // With an empty delegates list, acting for resource 1 is refused, and the failed attempt leaves
  // the connection at resource 2.
  EXPECT_THROW(smith->SetDelegate(1), Exception);
  EXPECT_EQ(smith->ResID(), 2);
}

TEST_F(EndToEnd, ARemoteIniSectionIsReadFromTheConfigurationFolder) {
  {
    // The inner block closes the stream, which flushes the file before the server reads it. The
    // name is asked for in another case below and must still be found.
    std::ofstream ini(folder / "PwdPolicies.Ini");
    ini << "[Policy]\nMinLength=10\nPattern=[A-Z]\n[Other]\nX=1\n";
  }
  auto connection = LogOn("jsmith", kSmithPassword);
  const auto current = connection->MakeCurrentConnection();
  appclient::TDistIniFile ini("pwdpolicies.ini", connection->ConnectionCommunicator());
  core::TStringList values;
  ini.ReadSectionValues("Policy", values, false);
  ASSERT_EQ(values.Count(), 3);
  EXPECT_EQ(values[0], "[Policy]");
  EXPECT_EQ(values[1], "MinLength=10");
  EXPECT_EQ(values[2], "Pattern=[A-Z]");
  EXPECT_EQ(ini.ReadInteger("Policy", "MinLength", 0), 10);
  EXPECT_EQ(ini.ReadInteger("Policy", "Missing", 7), 7);

  // A missing file has empty sections; a name that leads out of the folder
  // is refused.
  appclient::TDistIniFile missing("Missing.Ini", connection->ConnectionCommunicator());
  core::TStringList none;
  missing.ReadSectionValues("Policy", none, false);
  ASSERT_EQ(none.Count(), 1);
  EXPECT_EQ(none[0], "[Policy]");
  EXPECT_THROW(
      {
        appclient::TDistIniFile outside("../demo.db", connection->ConnectionCommunicator());
        outside.ReadSectionValues("Policy", none, false);
      },
      Exception);
}

// This server's link is plain TCP: the new password's hash is what a logon
// proves knowledge of, so it is not sent and the old password stays (the
// change over TLS and in process: datapath/password_policy_test.cpp).
TEST_F(EndToEnd, APasswordChangeOverAPlainConnectionIsNotSentAndTheOldPasswordStays) {
  auto connection = LogOn("jsmith", kSmithPassword);
  std::string error;
  // The refusal comes back as false with a text, not as an exception, so a caller has to look at
  // the result.
  EXPECT_FALSE(connection->ChangePassWordTo("n3w-secret", error));
  EXPECT_EQ(error,
            "A new password is sent only over TLS, a sealed link or in process; this connection "
            "is plain, so the password is not sent");
  connection.reset();

  // The new password being refused and the old one accepted show together that the server still
  // holds the old one.
  EXPECT_EQ(ErrorOf<appclient::EConnectionFailed>([&] { LogOn("jsmith", "n3w-secret"); }),
            "Could not connect to database: login failed");
  EXPECT_EQ(LogOn("jsmith", kSmithPassword)->UserID(), kSmithID);
}

TEST_F(EndToEnd, ANamedScriptRunsOnTheServerWithTheClientsParameterValues) {
  test_support::TempFolder::Write(folder / "Rename.sql",
                                  "/*SCRIPTDETAILS\n"
                                  "Description=Rename a job\n"
                                  "PARAMETER\n{\nName=Descr\nDataType=QuotedString\n}\n"
                                  "*/\n"
                                  "UPDATE JOB SET JOB_DESCR = prm(Descr) WHERE JOB_ID = 1;\n");
  auto connection = LogOn("Administrator", kAdministratorPassword);
  // The script is run by its position in this list, so a script that was not listed would show
  // here as a negative index.
  const int32_t index = connection->ScriptStrings().IndexOf("Rename.sql");
  ASSERT_GE(index, 0);
  core::TStringList values;
  // The apostrophe tests the quoting: put into the SQL unescaped, it would end the literal early.
  // Job 2 is queried as well, to show that only job 1 was renamed.
  values.Add("O'Brien's move");
  connection->RunScript(index, values);
  EXPECT_EQ(Query("SELECT JOB_DESCR FROM JOB WHERE JOB_ID IN (1, 2) ORDER BY JOB_ID"),
            "O'Brien's move\nData Migration");
  // A script the server does not list is refused.
  EXPECT_THROW(connection->RunScript(index + 100, values), Exception);
}

}  // namespace
}  // namespace kov::appserver::e2e
