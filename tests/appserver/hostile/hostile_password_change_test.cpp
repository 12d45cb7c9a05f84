// Hostile clients and eavesdroppers against password changes. A new
// password arrives as its salted hash, and that hash is the very verifier a
// logon proves knowledge of: whoever reads one change on the link can log
// on as the user without knowing the password. So the server takes a change
// only over TLS or in process (or sealed); over plain TCP it takes none,
// whichever of the two commands carries it, even from a client that sends
// it anyway.

#include <functional>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "hostile/hostile_session.h"
#include "protocol/remote_classes.h"
#include "security/password_hash.h"

namespace kov::appserver::hostile {
namespace hostile_password_change_test {

constexpr const char* kNewPassword = "taken over 9";

// What a change put on the wire: its salt and hash, and the server's answer
// ("" when it took the change).
struct SentChange {
  std::string salt;
  std::string hash;
  std::string failure;
};

class HostilePasswordChange : public HostileServer {
 protected:
  void SetUp() override { StartServer(); }

  bool PlainLink() const { return GetParam() == Transport::Tcp; }

  // A logon that proves knowledge of the verifier alone, as an eavesdropper
  // who read it would: "accepted", "refused" or the failure.
  std::string LogOnWithVerifier(const std::string& name, const std::string& verifier) {
    std::unique_ptr<RawClient> client = NewClient();
    const LogonAnswer answer = RequestLogon(*client, name);
    if (!answer.failure.empty()) return answer.failure;
    const std::string proof = security::HashPW(answer.alg2, verifier, answer.nonce2, 1);
    TCommandStream& reply =
        Call(*client, client->connection, 11, [&](TCommandStream& r) { r.WriteString(proof); });
    const std::string failure = Failure(reply);
    if (!failure.empty()) return failure;
    return core::ReadBoolFromStream(reply) ? "accepted" : "refused";
  }

  // The boolean-and-text answer of a change: "" when taken.
  static std::string Answer(TCommandStream& reply) {
    std::string failure = Failure(reply);
    if (failure.empty() && !core::ReadBoolFromStream(reply))
      failure = "refused: " + core::ReadStringFromStream(reply);
    return failure;
  }

  static void WriteChange(TCommandStream& r, const SentChange& change) {
    r.WriteString(change.salt);
    r.WriteString("SHA256");
    r.WriteString(change.hash);
  }

  // jsmith's own change through the connection that logged on (command 9).
  SentChange ThroughTheConnection(RawClient& client) {
    SentChange change{"A7C3E5F1B2D4968877665544332211FF", "", ""};
    change.hash = security::HashPW("SHA256", kNewPassword, change.salt, 1);
    change.failure = Answer(Call(client, client.connection, protocol::cmChangePassword,
                                 [&](TCommandStream& r) { WriteChange(r, change); }));
    return change;
  }

  // jsmith's own change through the password maintainer: a nonce for USR 3,
  // then the change with it.
  SentChange ThroughTheMaintainer(RawClient& client) {
    const int32_t maintainer = Create(client, protocol::kPasswordMaintainerClass);
    const auto record = [](TCommandStream& r) {
      r.WriteString(protocol::kPasswordTable);
      core::writeIntToStream(kLowRightsID, r);
    };
    TCommandStream& issued = Call(client, maintainer, protocol::cmdGetTblIDNonce, record);
    SentChange change;
    change.failure = Failure(issued);
    if (!change.failure.empty()) return change;
    EXPECT_TRUE(core::ReadBoolFromStream(issued));
    change.salt = core::ReadStringFromStream(issued);
    change.hash = security::HashPW("SHA256", kNewPassword, change.salt, 1);
    change.failure =
        Answer(Call(client, maintainer, protocol::cmdChangePwd, [&](TCommandStream& r) {
          record(r);
          WriteChange(r, change);
        }));
    return change;
  }

  std::string StoredRow() {
    return Sqlite3("SELECT PWH_SALT || '|' || PWH_HASH FROM PWH WHERE PWH_USR_ID = 3;");
  }
};

TEST_P(HostilePasswordChange, AChangeIsTakenOnlyWhereNoOneElseReadsItsVerifier) {
  struct Path {
    const char* name;
    std::function<SentChange(RawClient&)> send;
    const char* plainRefusal;
  };
  const std::vector<Path> paths = {
      {"the connection's own change", [this](RawClient& c) { return ThroughTheConnection(c); },
       "ESecretOnPlainLink: TDistributedConnection ChangePassword carries a secret and is taken "
       "only over TLS, a sealed link or in process; this connection is plain"},
      {"the password maintainer", [this](RawClient& c) { return ThroughTheMaintainer(c); },
       "ESecretOnPlainLink: TCSPasswordMaintainer ChangePwd carries a secret and is taken only "
       "over TLS, a sealed link or in process; this connection is plain"},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    const std::string before = StoredRow();
    std::unique_ptr<RawClient> jsmith = LogOn(kLowRightsUser, kLowRightsPassword);
    const SentChange change = path.send(*jsmith);
    // What an eavesdropper makes of the change it read: the hash is the
    // verifier, so it logs on with that alone.
    const std::string eavesdropper = LogOnWithVerifier(kLowRightsUser, change.hash);
    if (PlainLink()) {
      EXPECT_EQ(change.failure, path.plainRefusal);
      EXPECT_EQ(StoredRow(), before);
      EXPECT_EQ(eavesdropper, "refused");
      LogOn(kLowRightsUser, kLowRightsPassword);
    } else {
      // Where no one else reads the link, the change is taken (and the
      // verifier does work: that is why it must not travel in the clear).
      EXPECT_EQ(change.failure, "");
      EXPECT_NE(StoredRow(), before);
      EXPECT_EQ(eavesdropper, "accepted");
      LogOn(kLowRightsUser, kNewPassword);
      // Back to the fixture's password for the next path.
      const size_t bar = before.find('|');
      Sqlite3Write("UPDATE PWH SET PWH_SALT = '" + before.substr(0, bar) + "', PWH_HASH = '" +
                   before.substr(bar + 1, 64) + "' WHERE PWH_USR_ID = 3;");
    }
  }
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostilePasswordChange);

}  // namespace hostile_password_change_test
}  // namespace kov::appserver::hostile
