// Hostile clients against the link that keeps the keys of encrypted cache
// files: a key blob crosses only a link no one else reads, and a user gets
// back, or destroys, only the keys the user stored.

#include <string>

#include "core/stream/value_encoding.h"
#include "hostile/hostile_session.h"
#include "protocol/cache_keys.h"

namespace kov::appserver::hostile {
namespace {

constexpr int32_t kGetKey = 0;
constexpr int32_t kStoreKey = 1;
constexpr int32_t kBurnKeys = 2;

class HostileCacheKeys : public HostileServer {
 protected:
  void SetUp() override { StartServer(); }

  static protocol::AlookupKeyInfo Blob(uint8_t fill) {
    protocol::CacheKey key;
    key.fill(fill);
    return protocol::KeyBlobOf(key);
  }

  // Command 0 or 1 with the byte array; the answer's byte array, or the
  // failure in `failure`.
  protocol::AlookupKeyInfo Transfer(RawClient& client, int32_t link, int32_t command,
                                    const protocol::AlookupKeyInfo& sent, std::string& failure) {
    TCommandStream& reply = Call(client, link, command, [&](TCommandStream& s) {
      protocol::writeluKeyToStream(sent, s);
    });
    failure = Failure(reply);
    if (!failure.empty()) return {};
    return protocol::ReadluKeyFromStream(reply);
  }

  void Burn(RawClient& client, int32_t link, const protocol::AlookupKeyInfo& token) {
    Call(client, link, kBurnKeys, [&](TCommandStream& s) {
      core::writeIntToStream(1, s);
      s.WriteString(protocol::luKeyToString(token));
    });
  }

  bool Secure() const { return GetParam() != Transport::Tcp; }
};

// A plain link is refused both ways before any key moves; on a secure one
// the user's own key comes back.
TEST_P(HostileCacheKeys, KeysMoveOnlyOverASecureLink) {
  std::unique_ptr<RawClient> user = LogOn(kLowRightsUser, kLowRightsPassword);
  const int32_t link = Create(*user, "TDistKeylink");
  std::string failure;
  const protocol::AlookupKeyInfo token = Transfer(*user, link, kStoreKey, Blob(7), failure);
  if (!Secure()) {
    EXPECT_EQ(failure, "ECacheKeyRefused: Cache keys are handed out over TLS or sealed connections only");
    EXPECT_EQ(Sqlite3("SELECT count(*) FROM CEK"), "0");
    // A token made up or seen elsewhere is not answered either.
    Transfer(*user, link, kGetKey, protocol::AlookupKeyInfo(16, 1), failure);
    EXPECT_EQ(failure, "ECacheKeyRefused: Cache keys are handed out over TLS or sealed connections only");
    return;
  }
  ASSERT_EQ(failure, "");
  EXPECT_EQ(Transfer(*user, link, kGetKey, token, failure), Blob(7)) << failure;
}

// The administrator's key, its token seen by jsmith, is neither handed to
// jsmith nor destroyed by him; what is not a key blob is not stored.
TEST_P(HostileCacheKeys, AnotherUsersTokenGivesNothingAndBurnsNothing) {
  if (!Secure()) GTEST_SKIP() << "no key is stored over a plain link";
  std::unique_ptr<RawClient> admin = LogOn(kAdministrator, kAdministratorPassword);
  const int32_t adminLink = Create(*admin, "TDistKeylink");
  std::string failure;
  const protocol::AlookupKeyInfo token = Transfer(*admin, adminLink, kStoreKey, Blob(9), failure);
  ASSERT_EQ(failure, "");

  std::unique_ptr<RawClient> user = LogOn(kLowRightsUser, kLowRightsPassword);
  const int32_t link = Create(*user, "TDistKeylink");
  EXPECT_TRUE(Transfer(*user, link, kGetKey, token, failure).empty());
  EXPECT_EQ(failure, "ECacheKeyUnknown: The server keeps no cache key under this token");
  Burn(*user, link, token);
  EXPECT_EQ(Transfer(*admin, adminLink, kGetKey, token, failure), Blob(9)) << failure;

  struct Case {
    const char* what;
    protocol::AlookupKeyInfo bytes;
  } bad[] = {
      {"empty", {}},
      {"short", protocol::AlookupKeyInfo(43, 8)},
      {"a 128-bit key", [] {
         protocol::AlookupKeyInfo b = Blob(1);
         b[8] = 16;
         b.resize(28);
         return b;
       }()},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    Transfer(*user, link, kStoreKey, c.bytes, failure);
    EXPECT_NE(failure, "");
  }
  EXPECT_EQ(Sqlite3("SELECT count(*) FROM CEK WHERE CEK_USR_ID = 3"), "0");
}

// Every store adds a row that only a later read-and-release removes: a
// user who stores key after key (a loop of command 1) grows the server's
// table without limit. A user's kept keys should be bounded (the oldest
// going first: its files are then refused and fetched afresh, which is
// safe); 64 is far above the one key a connection stores.
TEST_P(HostileCacheKeys, OneUserCannotGrowTheKeyTableWithoutBound) {
  if (!Secure()) GTEST_SKIP() << "no key is stored over a plain link";
  std::unique_ptr<RawClient> user = LogOn(kLowRightsUser, kLowRightsPassword);
  const int32_t link = Create(*user, "TDistKeylink");
  std::string failure;
  for (int i = 0; i < 200; ++i) Transfer(*user, link, kStoreKey, Blob(static_cast<uint8_t>(i)), failure);
  EXPECT_LE(std::stoi(Sqlite3("SELECT count(*) FROM CEK WHERE CEK_USR_ID = 3")), 64);
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostileCacheKeys);

}  // namespace
}  // namespace kov::appserver::hostile
