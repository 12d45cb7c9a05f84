// A portal's claim on a logon (the browser's address, acting for a user),
// sent as raw messages: the server believes it only with the proof of the
// service credential, and then counts the logon's failures against the
// browser's address; anything else is refused and counted as a guess at
// the service password.

#include <string>

#include "core/stream/value_encoding.h"
#include "hostile/hostile_session.h"
#include "protocol/portal_logon.h"

namespace kov::appserver::hostile {
namespace {

class HostilePortalClaim : public HostileServer {
 protected:
  struct ClaimAnswer {
    LogonAnswer logon;
    bool trusted = false;
    std::string serviceSalt, serviceAlg;
  };

  // A logon request for the name carrying the claim.
  ClaimAnswer RequestClaimedLogon(RawClient& client, const std::string& name,
                                  const protocol::TPortalLogonClaim& claim) {
    client.connection = Create(client, "TDistributedConnection");
    Call(client, client.connection, 16);
    client.SwitchToUnicode();
    TCommandStream& reply = Call(client, client.connection, 15, [&](TCommandStream& r) {
      WriteLogon(r, name);
      r.WriteString(claim.browserAddress);
      core::writeBoolToStream(claim.actForUser, r);
    });
    ClaimAnswer a;
    a.logon.failure = Failure(reply);
    if (!a.logon.failure.empty()) return a;
    core::ReadByteFromStream(reply);
    for (int i = 0; i < 4; ++i) reply.ReadString();
    a.logon.userID = core::ReadIntFromStream(reply);
    a.logon.resID = core::ReadIntFromStream(reply);
    reply.ReadString();
    reply.ReadString();
    core::ReadByteFromStream(reply);
    core::ReadIntFromStream(reply);
    core::ReadIntFromStream(reply);
    core::ReadBoolFromStream(reply);
    EXPECT_TRUE(core::ReadBoolFromStream(reply));
    a.logon.nonce1 = reply.ReadString();
    a.logon.alg1 = reply.ReadString();
    a.logon.nonce2 = reply.ReadString();
    a.logon.alg2 = reply.ReadString();
    core::ReadBoolFromStream(reply);
    core::ReadBoolFromStream(reply);
    a.trusted = core::ReadBoolFromStream(reply);
    if (a.trusted) {
      a.serviceSalt = reply.ReadString();
      a.serviceAlg = reply.ReadString();
    }
    return a;
  }

  // The proof made with the service password.
  static std::string Proof(const ClaimAnswer& a, const std::string& name,
                           const protocol::TPortalLogonClaim& claim,
                           const std::string& servicePassword) {
    const std::string serviceHash =
        security::HashPW(a.serviceAlg, servicePassword, a.serviceSalt, 1);
    return security::HashPW(a.logon.alg2, serviceHash,
                            protocol::PortalProofText(a.logon.nonce2, name, claim), 1);
  }

  // Command 11 with the user's password (none: empty) and the proof (none:
  // not sent): "accepted", "refused" or the failure; `ids` gets the IDs an
  // act-for logon's reply carries.
  std::string SendClaimedPassword(RawClient& client, const ClaimAnswer& a,
                                  const std::string* password, const std::string* proof,
                                  std::pair<int32_t, int32_t>* ids = nullptr) {
    std::string hashed;
    if (password != nullptr)
      hashed = security::HashPW(
          a.logon.alg2, security::HashPW(a.logon.alg1, *password, a.logon.nonce1, 1),
          a.logon.nonce2, 1);
    TCommandStream& reply = Call(client, client.connection, 11, [&](TCommandStream& r) {
      r.WriteString(hashed);
      if (proof != nullptr) r.WriteString(*proof);
    });
    const std::string failure = Failure(reply);
    if (!failure.empty()) return failure;
    if (!core::ReadBoolFromStream(reply)) return "refused";
    if (ids != nullptr) {
      ids->first = core::ReadIntFromStream(reply);
      ids->second = core::ReadIntFromStream(reply);
    }
    return "accepted";
  }

  // A whole claimed logon with the user's password and a right proof.
  std::string ClaimedLogon(const std::string& address, const std::string& name,
                           const std::string& password) {
    const protocol::TPortalLogonClaim claim{address, false};
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, name, claim);
    if (!a.logon.failure.empty()) return a.logon.failure;
    const std::string proof = Proof(a, name, claim, kAdministratorPassword);
    return SendClaimedPassword(*client, a, &password, &proof);
  }

  void StopServer() {
    if (server.tcp) server.tcp->Stop();
    server.tcp.reset();
  }

  static constexpr const char* kRefusedProof =
      "EConnectionRejection: The portal's service credential was refused";
  static constexpr const char* kLocked =
      "EConnectionRejection: Too many failed logons: try again later";
};

// Twenty made-up names from one browser lock out that browser only: the
// other browsers behind the same portal, and the portal's own direct
// logons, go on.
TEST_P(HostilePortalClaim, FailuresCountAgainstTheBrowsersAddress) {
  StartServer([](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 5;
    s.logon.maxFailuresPerAddress = 20;
  });
  for (int i = 0; i < 25; ++i) {
    const std::string outcome =
        ClaimedLogon("198.51.100.7", "madeup" + std::to_string(i), "guess");
    EXPECT_EQ(outcome, i < 20 ? "refused" : kLocked) << i;
  }
  EXPECT_EQ(ClaimedLogon("198.51.100.8", kAdministrator, kAdministratorPassword), "accepted");
  LogOn(kAdministrator, kAdministratorPassword);
  // Five wrong passwords of jsmith from one browser lock the name out of
  // that browser, not out of the browser its owner logged on from.
  EXPECT_EQ(ClaimedLogon("198.51.100.20", kLowRightsUser, kLowRightsPassword), "accepted");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ClaimedLogon("198.51.100.21", kLowRightsUser, "guess"), "refused") << i;
  EXPECT_EQ(ClaimedLogon("198.51.100.21", kLowRightsUser, kLowRightsPassword), kLocked);
  EXPECT_EQ(ClaimedLogon("198.51.100.20", kLowRightsUser, kLowRightsPassword), "accepted");
}

// A claim without the right proof is refused whatever the user's password,
// and each such try is a failed logon of the service user from the
// sender's address.
TEST_P(HostilePortalClaim, AClaimWithoutTheServiceProofIsRefusedAndCounted) {
  StartServer([](ServerDatabaseSettings& s) {
    s.logon.maxFailuresPerUser = 3;
    s.logon.maxFailuresPerAddress = 0;
  });
  const protocol::TPortalLogonClaim claim{"203.0.113.5", false};
  const std::string password = kLowRightsPassword;
  struct Case {
    const char* what;
    std::string servicePassword;
    bool sendProof;
  };
  const Case cases[] = {
      {"a wrong service password", "not the service password", true},
      {"no proof at all", "", false},
      {"an empty service password", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, kLowRightsUser, claim);
    ASSERT_EQ(a.logon.failure, "");
    ASSERT_TRUE(a.trusted);
    const std::string proof = Proof(a, kLowRightsUser, claim, c.servicePassword);
    EXPECT_EQ(SendClaimedPassword(*client, a, &password, c.sendProof ? &proof : nullptr),
              kRefusedProof);
  }
  // The three refused proofs locked the service name out for this sender:
  // its next claim is refused before any proof.
  auto client = NewClient();
  EXPECT_EQ(RequestClaimedLogon(*client, kLowRightsUser, claim).logon.failure, kLocked);
}

// A proof made for another claim (its address changed on the way) or for
// another logon's nonce does not prove this one.
TEST_P(HostilePortalClaim, AProofAnswersItsOwnLogonAndClaimOnly) {
  StartServer();
  const protocol::TPortalLogonClaim claim{"203.0.113.5", false};
  const std::string password = kLowRightsPassword;
  auto earlier = NewClient();
  const ClaimAnswer first = RequestClaimedLogon(*earlier, kLowRightsUser, claim);
  ASSERT_EQ(first.logon.failure, "");
  for (const bool otherNonce : {false, true}) {
    SCOPED_TRACE(otherNonce ? "another logon's nonce" : "another address");
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, kLowRightsUser, claim);
    ASSERT_EQ(a.logon.failure, "");
    const std::string proof =
        otherNonce ? Proof(first, kLowRightsUser, claim, kAdministratorPassword)
                   : Proof(a, kLowRightsUser, {"203.0.113.6", false}, kAdministratorPassword);
    EXPECT_EQ(SendClaimedPassword(*client, a, &password, &proof), kRefusedProof);
  }
}

// A portal acting for a user (its single-sign-on proxy vouched for the
// user) needs the server's consent and the proof; the user's own IDs come
// only with the accepted proof.
TEST_P(HostilePortalClaim, ActingForAUserNeedsTheSettingAndTheProof) {
  const protocol::TPortalLogonClaim claim{"192.0.2.44", true};
  {
    StartServer();
    auto client = NewClient();
    EXPECT_EQ(RequestClaimedLogon(*client, kLowRightsUser, claim).logon.failure,
              "EConnectionRejection: This server does not let a portal log users on for them");
  }
  StopServer();
  StartServer([](ServerDatabaseSettings& s) { s.portalMayActForUsers = true; });
  {
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, kLowRightsUser, claim);
    ASSERT_EQ(a.logon.failure, "");
    const std::string wrong = Proof(a, kLowRightsUser, claim, "guess");
    EXPECT_EQ(SendClaimedPassword(*client, a, nullptr, &wrong), kRefusedProof);
  }
  {
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, kLowRightsUser, claim);
    ASSERT_EQ(a.logon.failure, "");
    const std::string proof = Proof(a, kLowRightsUser, claim, kAdministratorPassword);
    std::pair<int32_t, int32_t> ids{-1, -1};
    EXPECT_EQ(SendClaimedPassword(*client, a, nullptr, &proof, &ids), "accepted");
    EXPECT_EQ(ids.first, kLowRightsID);
    EXPECT_EQ(std::to_string(ids.second),
              Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = " + std::to_string(kLowRightsID)));
    // The connection works as that user.
    EXPECT_EQ(Failure(TryCreate(*client, "TCSReserveIDs")), "");
  }
  {
    // A name no user has is refused, proof or not.
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, "nobody", claim);
    ASSERT_EQ(a.logon.failure, "");
    const std::string proof = Proof(a, "nobody", claim, kAdministratorPassword);
    EXPECT_EQ(SendClaimedPassword(*client, a, nullptr, &proof), "refused");
  }
}

// A server whose service user is not configured, or has no password,
// believes no claim: the logon goes on as an old client's, counted against
// the connection's own address.
TEST_P(HostilePortalClaim, WithoutAServiceCredentialNoClaimIsBelieved) {
  struct Case {
    const char* what;
    std::string serviceUser;
  };
  const Case cases[] = {{"no service user", ""}, {"a service user without a password", "Default"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer([&](ServerDatabaseSettings& s) { s.portalServiceUser = c.serviceUser; });
    const protocol::TPortalLogonClaim claim{"192.0.2.1", false};
    auto client = NewClient();
    const ClaimAnswer a = RequestClaimedLogon(*client, kLowRightsUser, claim);
    ASSERT_EQ(a.logon.failure, "");
    EXPECT_FALSE(a.trusted);
    const std::string password = kLowRightsPassword;
    EXPECT_EQ(SendClaimedPassword(*client, a, &password, nullptr), "accepted");
    StopServer();
  }
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostilePortalClaim);

}  // namespace
}  // namespace kov::appserver::hostile
