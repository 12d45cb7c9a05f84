/*
 * Takes clients through the logon exchange and the connection commands that depend on it. A logon
 * request brings back two nonces, the client answers with a hash made from the password and that
 * reply, and the right hash opens the database session and returns a warning and the delegates.
 * The fixture's `context`, `reply` and `sessionsOpened` show the server's state after each step.
 * Connect must come before SendLogon, and each SendHash needs the reply of the latest SendLogon.
 */
#include <gtest/gtest.h>

#include "logon_fixture.h"
#include "platform/host_identity.h"

namespace kov::appserver::test {
namespace {

using Logon = LogonFixture;

TEST_F(Logon, RightPasswordLogsOnOpensTheSessionAndSendsTheDelegates) {
  Connect();
  const std::optional<ClientLogonReply> r = SendLogon("alice");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, 1);
  EXPECT_EQ(r->serverCode, "KOVANI");
  EXPECT_EQ(r->serverMachine, platform::HostName());
  EXPECT_EQ(r->userID, 1);
  EXPECT_EQ(r->resID, 11);
  // The cache identity is the CDE row of category CCH and code ID, as the table cases further down
  // show.
  EXPECT_EQ(r->cacheID, 77);
  EXPECT_EQ(r->maxSend, protocol::WireSettings{}.maxMessageSize);
  EXPECT_FALSE(r->forceChange);
  EXPECT_TRUE(r->needsAuth);
  EXPECT_EQ(r->alg1, "SHA256");
  EXPECT_EQ(r->alg2, "SHA256");
  // The first nonce is the salt stored with the user's password, so it stays the same from one
  // logon to the next while the password does.
  EXPECT_EQ(r->nonce1, PasswordStore(file).Find(1)->salt);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(r->nonce2.size(), 38u);  // a braced GUID
  EXPECT_TRUE(r->sendHashed);
  EXPECT_FALSE(r->authenticate);
  // The reply already names the user, but nothing is granted yet: the context is not authenticated
  // and no session is open until the hash has been checked.
  EXPECT_FALSE(context.user.authenticated);
  EXPECT_TRUE(sessionsOpened.empty());

  ASSERT_TRUE(SendHash(SecondHash("alice-pw", *r)));
  // The trailer follows the result in the same reply, so it must be read before another request
  // replaces that reply.
  const auto [warning, delegates] = Trailer();
  EXPECT_EQ(warning, "");
  EXPECT_EQ(delegates, (std::vector<ClientDelegate>{{12, "Bob"}, {14, "Carol"}}));
  EXPECT_TRUE(context.user.authenticated);
  EXPECT_EQ(context.user.userID, 1);
  EXPECT_EQ(context.user.resourceID, 11);
  // The originator equals the resource until the client switches to a delegate.
  EXPECT_EQ(context.user.originatorID, 11);
  EXPECT_EQ(context.user.logon, "alice");
  ASSERT_TRUE(context.session);
  EXPECT_EQ(sessionsOpened, std::vector<std::string>{"alice"});
  // 129 is the highest of the versions 120 to 129 the server speaks.
  EXPECT_EQ(context.streamVersion, 129);
}

TEST_F(Logon, EveryNonceIsFreshAndAnswersOneAttempt) {
  Connect();
  const std::optional<ClientLogonReply> first = SendLogon("alice");
  ASSERT_TRUE(first);
  // A wrong hash spends the nonce: the right hash for it is refused after.
  EXPECT_FALSE(SendHash(std::string(64, 'A')));
  // Sent by hand because the kind of refusal matters: a wrong hash is answered with a false
  // result, while a hash without a live nonce raises "Not logged on".
  auto retry = Call(kSendHashedPW);
  retry->WriteString(SecondHash("alice-pw", *first));
  Run(*retry);
  EXPECT_EQ(Failure().second, "Not logged on");
  const std::optional<ClientLogonReply> second = SendLogon("alice");
  ASSERT_TRUE(second);
  // The second nonce changes with every request, so an earlier hash cannot be used again; the
  // first is the stored salt and stays.
  EXPECT_NE(first->nonce2, second->nonce2);
  EXPECT_EQ(first->nonce1, second->nonce1);
  EXPECT_TRUE(SendHash(SecondHash("alice-pw", *second)));
}

// A hash request that does not read spends the nonce as a wrong hash does:
// a second try with the right hash needs a new logon request.
TEST_F(Logon, AHashRequestThatDoesNotReadSpendsTheNonce) {
  Connect();
  const std::optional<ClientLogonReply> first = SendLogon("alice");
  ASSERT_TRUE(first);
  auto damaged = Call(kSendHashedPW);
  core::writeIntToStream(4000, *damaged);  // a string's length with no text behind it
  // The failed read must still use up the nonce, or the right hash sent next would be accepted.
  Run(*damaged);
  EXPECT_EQ(reply.CommandType(), protocol::ctException);
  auto retry = Call(kSendHashedPW);
  retry->WriteString(SecondHash("alice-pw", *first));
  Run(*retry);
  EXPECT_EQ(Failure().second, "Not logged on");
  EXPECT_FALSE(context.user.authenticated);
  const std::optional<ClientLogonReply> second = SendLogon("alice");
  ASSERT_TRUE(second);
  EXPECT_TRUE(SendHash(SecondHash("alice-pw", *second)));
}

TEST_F(Logon, RefusedPasswordsLeaveTheClientLoggedOff) {
  // `mangle` turns the right hash into lower case. It must then fail, since the comparison is by
  // exact text and not by hex value.
  struct Case {
    std::string name, password;
    bool mangle;
  } cases[] = {
      {"alice", "wrong", false},    {"alice", "ALICE-PW", false},
      {"alice", "alice-pw", true},  // lower-case hex of the right hash
      {"carol", "", false},         // no password was ever set
      {"carol", "anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.password);
    // A new client for each row, so that no nonce or logon state of the row before can affect the
    // result.
    NewClient();
    Connect();
    const std::optional<ClientLogonReply> r = SendLogon(c.name);
    ASSERT_TRUE(r);
    std::string hash = SecondHash(c.password, *r);
    if (c.mangle)
      for (char& ch : hash) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(SendHash(hash));
    // A refused hash is answered with the result alone; no warning or delegates follow it.
    EXPECT_EQ(reply.Remaining(), 0);
    EXPECT_FALSE(context.user.authenticated);
    EXPECT_FALSE(context.session);
  }
  // Checked after the loop, so it covers the rows together: not one of them opened a session.
  EXPECT_TRUE(sessionsOpened.empty());
}

TEST_F(Logon, LogonNamesAreFoundIgnoringCaseAndDomainUnknownOnesFailTheCheck) {
  // The rows pair each name with both settings. "CORP\\bob" is user 2 when the domain is dropped
  // and unknown when it is kept. "nobody" becomes user 3 when the default logon is allowed, but
  // "alice" stays user 1, because the default applies to unknown names alone.
  struct Case {
    std::string name;
    bool allowDefault, dropDomain;
    int32_t userID;  // -1: refused
  } cases[] = {
      {"alice", false, true, 1},
      {"ALICE", false, true, 1},
      {"CORP\\bob", false, true, 2},
      {"CORP\\bob", false, false, -1},
      {"CORP\\nobody", false, true, -1},
      {"nobody", false, true, -1},
      {"", false, true, -1},
      {"nobody", true, true, 3},
      {"alice", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.allowDefault ? " (default allowed)" : "") +
                 (c.dropDomain ? "" : " (domain kept)"));
    // Both settings are put in place before the client is made and connects.
    environment.allowDefaultLogon = c.allowDefault;
    environment.dropDomainString = c.dropDomain;
    NewClient();
    Connect();
    const std::optional<ClientLogonReply> r = SendLogon(c.name);
    // An unknown name is answered as a known one, and fails only at the
    // password check, whatever password comes.
    ASSERT_TRUE(r);
    if (c.userID < 0) {
      // Passwords of real users, the default user's among them, must not let an unknown name in.
      // Each try takes a new client and a new logon request, since a try spends its nonce.
      for (const char* password : {"alice-pw", "bob-pw", "default-pw", ""}) {
        NewClient();
        Connect();
        const std::optional<ClientLogonReply> again = SendLogon(c.name);
        ASSERT_TRUE(again);
        EXPECT_FALSE(SendHash(SecondHash(password, *again)));
      }
    } else {
      // For a known name the user ID in the logon reply is enough; no password is sent.
      EXPECT_EQ(r->userID, c.userID);
    }
  }
}

// With the domain dropped, "CORP\\name" is answered as "name" whether the
// name is known or not; with the domain kept, as a name of its own either
// way: the pair's answers never tell whether the user exists.
TEST_F(Logon, ANameWithADomainAnswersAlikeForKnownAndUnknownUsers) {
  for (const bool dropDomain : {true, false}) {
    environment.dropDomainString = dropDomain;
    for (const char* name : {"bob", "nobody"}) {
      SCOPED_TRACE(std::string(name) + (dropDomain ? "" : " (domain kept)"));
      NewClient();
      Connect();
      // The plain name and the one with a domain are asked on separate clients, so their answers
      // can agree only through the name itself.
      const std::optional<ClientLogonReply> plain = SendLogon(name);
      NewClient();
      Connect();
      const std::optional<ClientLogonReply> withDomain = SendLogon(std::string("CORP\\") + name);
      ASSERT_TRUE(plain && withDomain);
      // Equal exactly when the domain is dropped. "CORP\\nobody" then reads as "nobody", so an
      // unknown name must get the same first nonce each time it is asked, just as a stored salt
      // would be.
      EXPECT_EQ(plain->nonce1 == withDomain->nonce1, dropDomain);
      // (Two different names may meet one stand-in user by chance.)
      if (dropDomain) {
        EXPECT_EQ(plain->userID, withDomain->userID);
      }
    }
  }
}

// The logon reads the delegates and the cache identity only from tables the
// database has, named in any case, tables or views alike; an index is no
// table.
struct TablesCase {
  const char* name;
  // Run on the database file before the client connects; an empty list leaves the tables as the
  // fixture made them.
  std::vector<std::string> statements;
  bool delegates;
  int32_t cacheID;
};

class LogonTables : public LogonFixture, public ::testing::WithParamInterface<TablesCase> {};

TEST_P(LogonTables, AreFoundIgnoringCaseAsTablesOrViews) {
  {
    // The block ends the set-up connection before the client logs on, so the server reads a
    // finished file.
    SqliteConnection db(file);
    for (const std::string& statement : GetParam().statements) db.Exec(statement);
  }
  Connect();
  const std::optional<ClientLogonReply> r = SendLogon("alice");
  ASSERT_TRUE(r);
  // The cache identity comes with the logon reply, the delegates after the password check, so the
  // two tables are checked at different steps.
  EXPECT_EQ(r->cacheID, GetParam().cacheID);
  ASSERT_TRUE(SendHash(SecondHash("alice-pw", *r)));
  const std::vector<ClientDelegate> expected =
      GetParam().delegates ? std::vector<ClientDelegate>{{12, "Bob"}, {14, "Carol"}}
                           : std::vector<ClientDelegate>{};
  EXPECT_EQ(Trailer().second, expected);
}

// SQLite compares table names ignoring case, so a change of case alone goes through a temporary
// name. The index and trigger cases put an entry under the wanted name that is not a table: the
// delegates must come out empty, and the cache ID 0 where CDE is gone. The trigger case leaves CDE
// alone and keeps 77. The virtual table holds 78, so its value cannot be mistaken for the one the
// fixture stored.
INSTANTIATE_TEST_SUITE_P(
    Logon, LogonTables,
    ::testing::Values(
        TablesCase{"AsCreated", {}, true, 77},
        TablesCase{
            "RenamedInLowerCase",
            {"ALTER TABLE DELEGATES RENAME TO d_moved", "ALTER TABLE d_moved RENAME TO delegates",
             "ALTER TABLE CDE RENAME TO c_moved", "ALTER TABLE c_moved RENAME TO Cde"},
            true,
            77},
        TablesCase{"ViewsInTheirPlace",
                   {"ALTER TABLE DELEGATES RENAME TO D_ROWS",
                    "CREATE VIEW Delegates AS SELECT * FROM D_ROWS",
                    "ALTER TABLE CDE RENAME TO C_ROWS", "CREATE VIEW cde AS SELECT * FROM C_ROWS"},
                   true,
                   77},
        TablesCase{"Dropped", {"DROP TABLE DELEGATES", "DROP TABLE CDE"}, false, 0},
        TablesCase{"AnIndexUnderTheName",
                   {"DROP TABLE DELEGATES", "CREATE INDEX DELEGATES ON BKG (BKG_ID)",
                    "DROP TABLE CDE", "CREATE INDEX cde ON BKG (BKG_NOTE)"},
                   false,
                   0},
        TablesCase{"ATriggerUnderTheName",
                   {"DROP TABLE DELEGATES",
                    "CREATE TRIGGER Delegates AFTER INSERT ON BKG BEGIN SELECT 1; END"},
                   false,
                   77},
        TablesCase{
            "AVirtualTable",
            {"DROP TABLE CDE", "CREATE VIRTUAL TABLE cde USING fts5(CDE_CAT, CDE_CODE, CDE_VAL)",
             "INSERT INTO cde VALUES ('CCH', 'ID', '78')"},
            true,
            78}),
    [](const ::testing::TestParamInfo<TablesCase>& info) { return std::string(info.param.name); });

// A table the logon reads that SQLite cannot describe (a view over a
// dropped table, a virtual table of a module it lacks) fails the step that
// reads it, with the error of the statement that reads it.
struct BrokenTableCase {
  const char* name;
  std::vector<std::string> statements;
  bool atLogon;  // else at the password check
  // SQLite's own error text, then " in: " and the statement that failed, so a change to the
  // server's SQL has to be made here too.
  std::string message;
};

class LogonBrokenTables : public LogonFixture,
                          public ::testing::WithParamInterface<BrokenTableCase> {};

TEST_P(LogonBrokenTables, FailTheStepThatReadsThem) {
  {
    SqliteConnection db(file);
    for (const std::string& statement : GetParam().statements) db.Exec(statement);
  }
  Connect();
  const std::optional<ClientLogonReply> r = SendLogon("alice");
  // When the logon request itself fails, its exception is already in `reply`. Otherwise the logon
  // must succeed first, and the hash request brings the failure.
  if (!GetParam().atLogon) {
    ASSERT_TRUE(r) << Failure().second;
    auto hash = Call(kSendHashedPW);
    hash->WriteString(SecondHash("alice-pw", *r));
    Run(*hash);
  }
  EXPECT_EQ(Failure(), std::make_pair(std::string("ESqliteError"), GetParam().message));
}

// A view outlives the table it reads, so its name is still found and the error comes when the
// statement is prepared. SQLite refuses to create a virtual table of an unknown module, so that
// entry is written straight into sqlite_master, which needs writable_schema. Users and cache
// identity are read at the logon request, the delegates at the password check.
INSTANTIATE_TEST_SUITE_P(
    Logon, LogonBrokenTables,
    ::testing::Values(
        BrokenTableCase{
            "UsersViewOfADroppedTable",
            {"ALTER TABLE USR RENAME TO U_ROWS", "CREATE VIEW usr AS SELECT * FROM U_ROWS",
             "DROP TABLE U_ROWS"},
            true,
            "no such table: main.U_ROWS in: SELECT USR_ID, USR_RES_ID, USR_LOGON FROM USR "
            "WHERE UPPER(USR_LOGON) = UPPER(?) ORDER BY USR_ID"},
        BrokenTableCase{
            "CacheIdentityViewOfADroppedTable",
            {"ALTER TABLE CDE RENAME TO C_ROWS", "CREATE VIEW Cde AS SELECT * FROM C_ROWS",
             "DROP TABLE C_ROWS"},
            true,
            "no such table: main.C_ROWS in: SELECT CDE_VAL FROM CDE WHERE UPPER(CDE_CAT) "
            "= 'CCH' AND UPPER(CDE_CODE) = 'ID'"},
        BrokenTableCase{"DelegatesViewOfADroppedTable",
                        {"ALTER TABLE DELEGATES RENAME TO D_ROWS",
                         "CREATE VIEW DELEGATES AS SELECT * FROM D_ROWS", "DROP TABLE D_ROWS"},
                        false,
                        "no such table: main.D_ROWS in: SELECT DELEGATEFORID, DELEGATEFORDESC FROM "
                        "DELEGATES WHERE ORIGINATORID = ? ORDER BY DELEGATEFORID"},
        BrokenTableCase{"DelegatesOfAnUnknownModule",
                        {"DROP TABLE DELEGATES", "PRAGMA writable_schema = ON",
                         "INSERT INTO sqlite_master VALUES ('table', 'DELEGATES', 'DELEGATES', 0, "
                         "'CREATE VIRTUAL TABLE DELEGATES USING no_such_module(A)')"},
                        false,
                        "no such module: no_such_module in: SELECT DELEGATEFORID, DELEGATEFORDESC "
                        "FROM DELEGATES WHERE ORIGINATORID = ? ORDER BY DELEGATEFORID"}),
    [](const ::testing::TestParamInfo<BrokenTableCase>& info) {
      // GoogleTest puts this in the test's name, so it must be unique and hold just letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

TEST_F(Logon, RequestsOutsideTheSpokenVersionsAreRejected) {
  // 119 and 130 lie one step outside the range on either side. In the last row 129 would be
  // accepted by itself, so the refusal comes from the second number, 128.
  struct Case {
    int32_t version, second;
    std::string message;
  } cases[] = {
      {119, 0,
       "Stream version 119 is not supported; the server speaks "
       "versions 120 to 129"},
      {130, 0,
       "Stream version 130 is not supported; the server speaks "
       "versions 120 to 129"},
      {129, 128, "The logon request names two different stream versions"},
  };
  Connect();
  for (const Case& c : cases) {
    // The rows share one connection: a rejected request leaves it able to answer the next.
    Run(*LogonRequest("alice", c.version, c.second));
    EXPECT_EQ(Failure(), std::make_pair(std::string("EConnectionRejection"), c.message));
  }
  Run(*Call(0));
  EXPECT_EQ(Failure().second, "Stream versions below 120 are not supported");
  // A request cut short is a read error, not a logon.
  auto cut = Call(kConnect2);
  // Just the version is written; the fields that should follow are absent.
  core::writeIntToStream(129, *cut);
  Run(*cut);
  EXPECT_EQ(reply.CommandType(), protocol::ctException);
  EXPECT_FALSE(context.user.authenticated);
}

TEST_F(Logon, NothingButTheLogonStepsRunsBeforeThePasswordCheck) {
  Connect();
  // The server now knows which user is asking but has no proof yet, the state in which the
  // commands below must be refused.
  ASSERT_TRUE(SendLogon("alice"));
  for (int32_t command : std::vector<int32_t>{kGetStructure, kStartTransaction, kCommitTransaction,
                                              kChangePassword, kSetDelegate, 8, 10, 14}) {
    SCOPED_TRACE(command);
    auto r = Call(command);
    // One integer is enough for every command here, because the refusal comes whatever the
    // parameters are.
    core::writeIntToStream(0, *r);
    Run(*r);
    EXPECT_EQ(Failure(), std::make_pair(std::string("ENotLoggedOn"), std::string("Not logged on")));
  }
  Run(*CreateIni("PwdPolicies.Ini"));
  EXPECT_EQ(Failure().second, "Not logged on");
  // The keep-alive object can be created without a logon, unlike the INI file above.
  Run(*Create("TKeepAlive"));
  EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult);
  // The logon still goes ahead afterwards.
  const std::optional<ClientLogonReply> r = SendLogon("alice");
  ASSERT_TRUE(r);
  EXPECT_TRUE(SendHash(SecondHash("alice-pw", *r)));
  // The same request that was refused above now goes through, so the logon alone made the
  // difference.
  Run(*CreateIni("PwdPolicies.Ini"));
  EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
}

TEST_F(Logon, AHashWithoutALogonRequestAndASecondLogonAreRefused) {
  Connect();
  auto early = Call(kSendHashedPW);
  // 64 characters is the length of a SHA-256 hash in hex, so the form is right and the missing
  // logon request is the reason for the refusal.
  early->WriteString(std::string(64, 'A'));
  Run(*early);
  EXPECT_EQ(Failure().second, "Not logged on");
  ASSERT_TRUE(LogOn("alice", "alice-pw"));
  // A connection carries one logon: a request for another user is refused and the context stays
  // with alice.
  Run(*LogonRequest("bob"));
  EXPECT_EQ(Failure().second, "The connection is logged on");
  EXPECT_EQ(context.user.logon, "alice");
}

TEST_F(Logon, DelegateSwitchOnlyToWhomDelegatesAllows) {
  ASSERT_TRUE(LogOn("alice", "alice-pw"));
  auto refused = Call(kSetDelegate);
  // Resource 13 is not among alice's delegates, which are 12 and 14.
  core::writeIntToStream(13, *refused);
  Run(*refused);
  EXPECT_EQ(Failure(), std::make_pair(std::string("EDelegateRefused"),
                                      std::string("You may not act for resource 13")));
  EXPECT_EQ(context.user.resourceID, 11);

  auto allowed = Call(kSetDelegate);
  core::writeIntToStream(14, *allowed);
  Run(*allowed);
  ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
  // The reply gives the resource first, then the user behind it: 14 belongs to user 4.
  EXPECT_EQ(core::ReadIntFromStream(reply), 14);
  EXPECT_EQ(core::ReadIntFromStream(reply), 4);
  EXPECT_EQ(context.user.resourceID, 14);
  EXPECT_EQ(context.user.userID, 4);
  // The resource and user change to carol's, while the originator stays alice's 11, so it remains
  // known who logged on.
  EXPECT_EQ(context.user.originatorID, 11);
  // The session must follow the switch as well, not just the context.
  EXPECT_EQ(context.session->GetResID(), 14);
}

TEST_F(Logon, PasswordChangeStoresTheHashOfTheLoggedOnUser) {
  ASSERT_TRUE(LogOn("alice", "alice-pw"));
  // Acting for carol does not make the change carol's.
  auto delegate = Call(kSetDelegate);
  core::writeIntToStream(14, *delegate);
  Run(*delegate);
  // User 1's salt, although the context now acts as user 4: the new hash must be made with the
  // salt of the user who logged on.
  const std::string nonce = PasswordStore(file).Find(1)->salt;

  // One field is a plain password; three are nonce, algorithm and hash. The refused rows cover a
  // plain password, a wrong algorithm name, a hash of the wrong form and an empty nonce. An empty
  // password can be told because its hash with a known nonce can be computed and compared. The
  // accepted row stands last, so the old password is in force for the others.
  struct Case {
    std::vector<std::string> fields;
    bool accepted;
    std::string error;
  } cases[] = {
      {{"new-pw"}, false, "Passwords are accepted only hashed"},
      {{nonce, "PlainText", "new-pw" + nonce},
       false,
       "Passwords are accepted only hashed with SHA256"},
      {{nonce, "MD5", security::HashPW("MD5", "new-pw", nonce, 1)},
       false,
       "Passwords are accepted only hashed with SHA256"},
      {{nonce, "SHA256", "abc"}, false, "The password hash is not valid"},
      {{"", "SHA256", security::HashPW("SHA256", "new-pw", "", 1)},
       false,
       "The password hash is not valid"},
      // The one password a hash shows: the empty one.
      {{nonce, "SHA256", security::HashPW("SHA256", "", nonce, 1)},
       false,
       "The password may not be empty"},
      {{nonce, "SHA256", security::HashPW("SHA256", "new-pw", nonce, 1)}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.size() > 1 ? c.fields[1] : c.fields[0]);
    auto r = Call(kChangePassword);
    for (const std::string& f : c.fields) r->WriteString(f);
    Run(*r);
    // A refused password is an ordinary result, false with a text, and not an exception; an
    // accepted one sends true and an empty text.
    ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    EXPECT_EQ(core::ReadBoolFromStream(reply), c.accepted);
    EXPECT_EQ(reply.ReadString(), c.error);
  }
  // User 4 is carol, who had no password and must still have none, so the change went to alice.
  EXPECT_FALSE(PasswordStore(file).Find(4));
  // A new client is needed because a connection that is logged on refuses another logon.
  NewClient();
  EXPECT_FALSE(LogOn("alice", "alice-pw"));
  NewClient();
  EXPECT_TRUE(LogOn("alice", "new-pw"));
}

TEST_F(Logon, TheDefaultFilterReachesTheSession) {
  ASSERT_TRUE(LogOn("alice", "alice-pw"));
  auto r = Call(14);
  r->WriteString("Scenario");
  // Of the two strings sent, this second one is what the session returns as its filter parameters.
  r->WriteString("ID=3");
  Run(*r);
  ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
  EXPECT_EQ(context.session->GetDefaultFilterParams(), "ID=3");
  // Commands the server does not offer are refused by number.
  Run(*Call(4));
  EXPECT_EQ(Failure(), std::make_pair(std::string("EUnsupportedCommand"),
                                      std::string("TDistributedConnection command 4 is not "
                                                  "supported")));
}

TEST_F(Logon, WithoutADatabaseTheLogonIsRejected) {
  // Cleared before connecting; the rejection then comes at the logon request, before any password
  // is asked for.
  environment.databasePath.clear();
  Connect();
  EXPECT_FALSE(SendLogon("alice"));
  EXPECT_EQ(Failure(), std::make_pair(std::string("EConnectionRejection"),
                                      std::string("The server has no database")));
}

}  // namespace
}  // namespace kov::appserver::test
