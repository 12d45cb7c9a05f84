// Hostile clients against ID reservation, the connection object and the
// logon, in-process and over TCP: IDs are a connection's own and bounded,
// a second connection object changes no password, and a failed logon says
// nothing and is slowed to a stop.

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "hostile/hostile_session.h"
#include "platform/mutex.h"
#include "schema/records/record_block.h"
#include "schema/tables/table_info.h"

namespace kov::appserver::hostile {
namespace {

class HostileIds : public HostileServer {
 protected:
  // Reserves IDs of one table through TCSReserveIDs; the IDs, or none
  // after `failure` is set.
  std::vector<int32_t> Reserve(RawClient& client, const std::string& table, int32_t count,
                               std::string* failure = nullptr) {
    const int32_t link = Create(client, "TCSReserveIDs");
    TCommandStream& reply = Call(client, link, 0, [&](TCommandStream& s) {
      core::writeIntToStream(1, s);
      s.WriteString(table);
      core::writeIntToStream(count, s);
    });
    std::vector<int32_t> ids;
    const std::string f = Failure(reply);
    if (failure) *failure = f;
    if (!f.empty()) return ids;
    core::ReadIntFromStream(reply);
    reply.ReadString();
    const int32_t n = core::ReadIntFromStream(reply);
    for (int32_t i = 0; i < n; ++i) ids.push_back(core::ReadIntFromStream(reply));
    return ids;
  }

  // Appends a TAG row with the ID through a table link; "" when stored.
  std::string AppendTag(RawClient& client, int32_t id) {
    const int32_t fields = [&] {
      platform::RecursiveMutexLock guard(database->BaseLock());
      return database->BaseSession().GetSchemaTableInfo("TAG")->FieldCount();
    }();
    const int32_t link =
        Create(client, "TCSTableLink", [](TCommandStream& s) { s.WriteString("TAG"); });
    TCommandStream& reply = Call(client, link, 2, [&](TCommandStream& s) {
      core::writeIntToStream(id, s);
      core::writeIntToStream(1, s);
      core::writeByteToStream(1, s);
      schema::StreamTableData(schema::NewRecordBlock(fields), s);
    });
    const std::string failure = Failure(reply);
    if (!failure.empty()) return failure;
    return core::ReadByteFromStream(reply) == 1 ? "" : "refused";
  }

  std::string TagIds() {
    return Sqlite3("SELECT group_concat(TAG_ID, ',') FROM TAG ORDER BY TAG_ID");
  }
};

TEST_P(HostileIds, AnAppendsIdMustBeOneItsConnectionReservedAndNeverUsed) {
  StartServer();
  auto first = LogOn("Administrator", kAdministratorPassword);
  auto second = LogOn("Administrator", kAdministratorPassword);
  const std::vector<int32_t> ids = Reserve(*first, "TAG", 2);
  ASSERT_EQ(ids.size(), 2u);
  // Another connection can take neither the reservation nor a gone row's
  // ID, nor an ID never handed out.
  Sqlite3Write("DELETE FROM TAG WHERE TAG_ID = 2");
  for (int32_t id : {ids[0], 2, ids[1] + 100}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(AppendTag(*second, id), "EIdReservationRefused: ID " + std::to_string(id) +
                                          " of table TAG was not reserved by this connection");
  }
  EXPECT_EQ(TagIds(), "1");
  // The owner uses it, once.
  EXPECT_EQ(AppendTag(*first, ids[0]), "");
  EXPECT_NE(AppendTag(*first, ids[0]), "");
  EXPECT_EQ(TagIds(), "1," + std::to_string(ids[0]));
}

TEST_P(HostileIds, ReservationsAreCappedAndNeverPassTheIdRange) {
  StartServer();
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const std::string counter = Sqlite3("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'TAG'");
  std::string failure;
  EXPECT_TRUE(Reserve(*admin, "TAG", 16 * 1024 * 1024, &failure).empty());
  EXPECT_EQ(failure,
            "EIdReservationRefused: Cannot reserve 16777216 IDs for table TAG: one reservation "
            "holds 0 to 10000 IDs");
  EXPECT_EQ(Sqlite3("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'TAG'"), counter);

  Sqlite3Write("UPDATE IDC SET IDC_IDCOUNT = 2147483640 WHERE IDC_TABLE = 'TAG'");
  EXPECT_TRUE(Reserve(*admin, "tag", 10, &failure).empty());
  EXPECT_NE(failure.find("The ID counter of table TAG cannot give 10 more IDs: it would pass "
                         "2147483647"),
            std::string::npos)
      << failure;
  EXPECT_EQ(Sqlite3("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'TAG'"), "2147483640");
  EXPECT_EQ(Reserve(*admin, "TAG", 7, &failure).back(), 2147483647) << failure;
}

TEST_P(HostileIds, ASecondConnectionObjectChangesNoPassword) {
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  const std::string before = Sqlite3("SELECT group_concat(PWH_USR_ID || PWH_HASH) FROM PWH");
  const int32_t other = Create(*smith, "TDistributedConnection");
  TCommandStream& reply = Call(*smith, other, 9, [](TCommandStream& s) {
    s.WriteString("{00000000-0000-4000-8000-000000000000}");
    s.WriteString("SHA256");
    s.WriteString(std::string(64, 'A'));
  });
  if (GetParam() == Transport::Tcp) {
    // On a plain link no password change is taken at all.
    EXPECT_EQ(Failure(reply),
              "ESecretOnPlainLink: TDistributedConnection ChangePassword carries a secret and is "
              "taken only over TLS, a sealed link or in process; this connection is plain");
  } else {
    ASSERT_EQ(Failure(reply), "");
    EXPECT_FALSE(core::ReadBoolFromStream(reply));
    EXPECT_EQ(reply.ReadString(),
              "The password can be changed only through the connection that logged on");
  }
  EXPECT_EQ(Sqlite3("SELECT group_concat(PWH_USR_ID || PWH_HASH) FROM PWH"), before);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM PWH WHERE PWH_USR_ID = -1"), "0");
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostileIds);

// Whether the text has the shape of the random identifiers real salts are:
// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case hex, Y one of 8 9 A B.
bool IsRandomGuidText(const std::string& text) {
  const std::string shape = "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool hex = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    if (shape[i] == 'X'   ? !hex
        : shape[i] == 'Y' ? std::string("89AB").find(c) == std::string::npos
                          : c != shape[i])
      return false;
  }
  return true;
}

class HostileLogon : public HostileServer {
 protected:
  // How many users with a password have the reply's user and resource IDs.
  std::string UsersWithPasswordHaving(const LogonAnswer& a) {
    return Sqlite3("SELECT COUNT(*) FROM USR JOIN PWH ON PWH_USR_ID = USR_ID WHERE USR_ID = " +
                   std::to_string(a.userID) + " AND USR_RES_ID = " + std::to_string(a.resID));
  }
};

TEST_P(HostileLogon, EveryFailedLogonGetsTheSameAnswer) {
  StartServer();
  // An unknown name, a user without a password, a known user.
  for (const char* name : {"nobody", "Default", "jsmith"}) {
    SCOPED_TRACE(name);
    auto client = NewClient();
    const LogonAnswer a = RequestLogon(*client, name);
    ASSERT_EQ(a.failure, "");
    EXPECT_TRUE(IsRandomGuidText(a.nonce1)) << a.nonce1;
    EXPECT_EQ(a.alg1, "SHA256");
    // A user with a password gets its own IDs, which the client works with
    // once it has logged on; a name that can never log on (unknown, or a
    // user without a password) those of some user with a password.
    EXPECT_EQ(UsersWithPasswordHaving(a), "1");
    if (std::string(name) == "jsmith") {
      EXPECT_EQ(a.userID, kLowRightsID);
    }
    // The salt and the IDs stay the same.
    auto again = NewClient();
    const LogonAnswer b = RequestLogon(*again, name);
    EXPECT_EQ(b.nonce1, a.nonce1);
    EXPECT_EQ(b.userID, a.userID);
    EXPECT_EQ(b.resID, a.resID);
    EXPECT_EQ(SendPassword(*client, a, "guess"), "refused");
  }
}

// A guesser compares the IDs a name is answered with against those of
// names it made up: they are drawn from the same pairs, so neither a range
// nor an unknown pair marks a real name.
TEST_P(HostileLogon, AGuesserCannotTellARealNameByItsIds) {
  StartServer();
  std::set<std::pair<int32_t, int32_t>> invented;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "probe" + std::to_string(i);
    SCOPED_TRACE(name);
    auto client = NewClient();
    const LogonAnswer a = RequestLogon(*client, name);
    ASSERT_EQ(a.failure, "");
    EXPECT_EQ(UsersWithPasswordHaving(a), "1") << a.userID << "/" << a.resID;
    invented.insert({a.userID, a.resID});
  }
  for (const char* name : {kAdministrator, kLowRightsUser}) {
    SCOPED_TRACE(name);
    auto client = NewClient();
    const LogonAnswer real = RequestLogon(*client, name);
    ASSERT_EQ(real.failure, "");
    // Invented names meet every user with a password (two here), so each
    // real reply is one the guesser has seen for a made-up name.
    EXPECT_EQ(invented.count({real.userID, real.resID}), 1u) << real.userID << "/" << real.resID;
  }
}

// A guesser asks for the same invented names before and after users with
// a password come or go: a name's stand-in may move only to a user that
// came, or away from one that went. Had it moved among the users who stayed,
// the names whose IDs never move would be the real ones.
TEST_P(HostileLogon, AStandInMovesOnlyWithTheUserItBorrowsFrom) {
  StartServer();
  const auto idsOf = [&] {
    std::map<std::string, int32_t> ids;
    for (int i = 0; i < 60; ++i) {
      const std::string name = "probe" + std::to_string(i);
      auto client = NewClient();
      const LogonAnswer a = RequestLogon(*client, name);
      EXPECT_EQ(a.failure, "") << name;
      ids[name] = a.userID;
    }
    return ids;
  };
  const std::map<std::string, int32_t> before = idsOf();
  constexpr int32_t kNewUserID = 90;
  const std::string newUser = std::to_string(kNewUserID);
  struct Change {
    const char* what;
    std::string sql;
  };
  const Change changes[] = {
      {"a user with a password comes",
       "INSERT INTO USR (USR_ID, USR_LOGON, USR_RES_ID, USR_FULLNAME) VALUES (" + newUser +
           ", 'newcomer', 1, 'Newcomer'); INSERT INTO PWH VALUES (" + newUser +
           ", 'salt', 'SHA256', '" + std::string(64, 'A') + "');"},
      {"it goes again", "DELETE FROM PWH WHERE PWH_USR_ID = " + newUser + ";"},
  };
  int movedToNewcomer = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    Sqlite3Write(change.sql);
    const std::map<std::string, int32_t> after = idsOf();
    for (const auto& [name, id] : before) {
      if (after.at(name) == id) continue;
      EXPECT_EQ(after.at(name), kNewUserID) << name << " moved from " << id;
      ++movedToNewcomer;
    }
  }
  // Some of the names went to the newcomer (a third of them on average)
  // and came back when it left.
  EXPECT_GT(movedToNewcomer, 0);
}

TEST_P(HostileLogon, ClassesAreNotNamedBeforeTheLogon) {
  StartServer();
  auto client = NewClient();
  for (const char* name : {"TCSTableLink", "TCSReserveIDs", "TNoSuchClass"})
    EXPECT_EQ(Failure(TryCreate(*client, name)), "ENotLoggedOn: Not logged on") << name;
}

TEST_P(HostileLogon, RepeatedFailuresLockTheNameOutWhateverItIs) {
  StartServer([](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 3;
    s.logon.maxFailuresPerAddress = 0;
  });
  for (const std::string name : {"jsmith", "nobody"}) {
    SCOPED_TRACE(name);
    // A domain before the name, in any case, is a guess at the same user.
    const std::string spellings[] = {name, "CORP\\" + name, "other\\" + core::UpperAscii(name)};
    int refused = 0;
    for (const std::string& spelling : spellings) {
      auto client = NewClient();
      const LogonAnswer a = RequestLogon(*client, spelling);
      ASSERT_EQ(a.failure, "");
      refused += SendPassword(*client, a, "guess " + spelling) == "refused";
    }
    EXPECT_EQ(refused, 3);
    for (const std::string& spelling : {name, "THIRD\\" + name}) {
      auto client = NewClient();
      EXPECT_EQ(RequestLogon(*client, spelling).failure,
                "EConnectionRejection: Too many failed logons: try again later");
    }
  }
  // Another name is not held up by them.
  LogOn("Administrator", kAdministratorPassword);
}

TEST_P(HostileLogon, RepeatedFailuresFromOneAddressLockItOut) {
  if (GetParam() == Transport::InProcess) GTEST_SKIP() << "in-process clients have no address";
  StartServer([](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 0;
    s.logon.maxFailuresPerAddress = 4;
  });
  for (int i = 0; i < 4; ++i) {
    auto client = NewClient();
    const LogonAnswer a = RequestLogon(*client, "guess" + std::to_string(i));
    ASSERT_EQ(a.failure, "");
    EXPECT_EQ(SendPassword(*client, a, "x"), "refused");
  }
  auto client = NewClient();
  EXPECT_EQ(RequestLogon(*client, "Administrator").failure,
            "EConnectionRejection: Too many failed logons: try again later");
}

// A guesser that locks a name out gets no more tries, the right password
// included, while the owner, from an address it logged on from before (the
// other transport: loopback TCP and in-process clients are two addresses),
// still logs on; an owner's logon gives the guesser no new tries, and a
// failure from the owner's address refuses it there too.
TEST_P(HostileLogon, AGuesserStaysBoundedAndTheOwnerStillGetsIn) {
  server.Start(true, [](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 3;
    s.logon.maxFailuresPerUserTotal = 3;
    s.logon.maxFailuresPerAddress = 0;
  });
  const Transport other =
      GetParam() == Transport::InProcess ? Transport::Tcp : Transport::InProcess;
  const std::string locked = "EConnectionRejection: Too many failed logons: try again later";
  // The outcome of a try: "refused" and "accepted" for a checked one,
  // else the logon's failure.
  const auto attempt = [&](Transport transport, const std::string& password) {
    auto client = ClientOn(transport);
    const LogonAnswer a = RequestLogon(*client, kLowRightsUser);
    return a.failure.empty() ? SendPassword(*client, a, password) : a.failure;
  };
  EXPECT_EQ(attempt(other, kLowRightsPassword), "accepted");
  int checked = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string outcome = attempt(GetParam(), "guess " + std::to_string(i));
    checked += outcome == "refused";
    EXPECT_TRUE(outcome == "refused" || outcome == locked) << i << ": " << outcome;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(attempt(GetParam(), kLowRightsPassword), locked);
  EXPECT_EQ(attempt(other, kLowRightsPassword), "accepted");
  EXPECT_EQ(attempt(GetParam(), "guess after the owner"), locked);
  EXPECT_EQ(attempt(other, "guess from elsewhere"), "refused");
  EXPECT_EQ(attempt(other, kLowRightsPassword), locked);
}

// Guesses that lock a name at the guesser's address leave it open at an
// address its owner never logged on from (the other transport).
TEST_P(HostileLogon, ANameLockedAtTheGuessersAddressStaysOpenElsewhere) {
  server.Start(true, [](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 3;
    s.logon.maxFailuresPerAddress = 0;
  });
  const Transport other =
      GetParam() == Transport::InProcess ? Transport::Tcp : Transport::InProcess;
  const auto attempt = [&](Transport transport, const std::string& password) {
    auto client = ClientOn(transport);
    const LogonAnswer a = RequestLogon(*client, kLowRightsUser);
    return a.failure.empty() ? SendPassword(*client, a, password) : a.failure;
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(attempt(GetParam(), "guess " + std::to_string(i)), "refused") << i;
  EXPECT_EQ(attempt(GetParam(), kLowRightsPassword),
            "EConnectionRejection: Too many failed logons: try again later");
  EXPECT_EQ(attempt(other, kLowRightsPassword), "accepted");
}

// A guesser opens many logons of one name, each answered before any
// password is checked, and then sends every guess at once: no more than
// the name's limit of them reach the password check.
TEST_P(HostileLogon, GuessesSentAtOnceReachThePasswordCheckNoMoreThanTheLimit) {
  StartServer([](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 3;
    s.logon.maxFailuresPerAddress = 0;
  });
  constexpr int kGuesses = 16;
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<LogonAnswer> answers;
  for (int i = 0; i < kGuesses; ++i) {
    clients.push_back(NewClient());
    answers.push_back(RequestLogon(*clients.back(), kLowRightsUser));
    ASSERT_EQ(answers.back().failure, "");
  }
  std::atomic<int> ready{0};
  std::vector<std::string> outcomes(kGuesses);
  std::vector<std::thread> guessers;
  for (int i = 0; i < kGuesses; ++i)
    guessers.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kGuesses) std::this_thread::yield();
      outcomes[static_cast<size_t>(i)] =
          SendPassword(*clients[static_cast<size_t>(i)], answers[static_cast<size_t>(i)],
                       "guess " + std::to_string(i));
    });
  for (std::thread& guesser : guessers) guesser.join();
  for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "refused");
  EXPECT_EQ(database->Environment()->logonThrottle->Checked(), 3);
  // The name is locked for this address, the right password included.
  auto late = NewClient();
  EXPECT_EQ(RequestLogon(*late, kLowRightsUser).failure,
            "EConnectionRejection: Too many failed logons: try again later");
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostileLogon);

// Until a client has logged on, a TCP connection lives no longer than the
// logon time-out, however often it talks; once logged on, it may go on
// past it. Only TCP (plain or TLS) holds a connection open.
class LogonDeadline : public HostileServer {
 protected:
  // Sends keep-alives, a short pause after each, until `until` has passed
  // or the connection ends; true when every one was served.
  static bool KeepAlivesServedUntil(RawClient& client, std::chrono::steady_clock::time_point until) {
    try {
      while (std::chrono::steady_clock::now() < until) {
        auto request = client.Message(protocol::ctCreationCommand, 0, 0);
        request->WriteOCString("TKeepAlive");
        if (!Failure(client.Send(*request)).empty()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } catch (const std::exception&) {
      return false;  // The server closed the connection.
    }
    return true;
  }
};

TEST_P(LogonDeadline, AConnectionThatNeverLogsOnIsClosedThoughItKeepsTalking) {
  // The whole logon, its messages and their answers, must fit in the
  // time-out: room for a logon on a busy machine running the sanitizers.
  const auto timeout = std::chrono::milliseconds(5000);
  server.settings.logonTimeout = static_cast<int32_t>(timeout.count());
  StartServer();
  const auto idlerOpened = std::chrono::steady_clock::now();
  auto idler = NewClient();
  EXPECT_FALSE(KeepAlivesServedUntil(*idler, idlerOpened + 4 * timeout));
  // The client may see the close before the server has counted it.
  for (int waits = 0; waits < 500 && server.dispatcher->Counters().timedOutConnections.load() == 0;
       ++waits)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.dispatcher->Counters().timedOutConnections.load(), 1);
  // A client that logs on keeps its connection past the logon time-out,
  // counted from before it connected.
  const auto clientOpened = std::chrono::steady_clock::now();
  auto client = LogOn(kLowRightsUser, kLowRightsPassword);
  EXPECT_TRUE(KeepAlivesServedUntil(*client, clientOpened + timeout + std::chrono::milliseconds(500)));
  EXPECT_EQ(server.dispatcher->Counters().timedOutConnections.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, LogonDeadline,
                         ::testing::Values(Transport::Tcp, Transport::Tls), TransportName);

}  // namespace
}  // namespace kov::appserver::hostile
