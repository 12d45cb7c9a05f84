#include "appserver/servants/distributed_connection_servant.h"

#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/script_rights.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/security/logon_messages.h"
#include "appserver/security/logon_throttle.h"
#include "appserver/security/negotiate_exchange.h"
#include "appserver/security/password_hash_check.h"
#include "appserver/security/password_store.h"
#include "appserver/security/user_directory.h"
#include "appserver/servants/structure_command.h"
#include "appserver/servants/transaction_batch.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/attributes/attribute_catalogue_part.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "platform/gss/negotiation_status.h"
#include "platform/guid.h"
#include "platform/host_identity.h"
#include "protocol/command_stream.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/commands/logon_codec.h"
#include "protocol/portal_logon.h"
#include "protocol/remote_classes.h"
#include "security/password_hash.h"

namespace kov::appserver {

class EUnsupportedCommand : public Exception {
 public:
  KOV_ERROR_NAME("EUnsupportedCommand")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};
class EDelegateRefused : public Exception {
 public:
  KOV_ERROR_NAME("EDelegateRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

namespace {

// No user has this ID: an unknown name's password is looked up under it, so
// that its logon reads the same as a known name's.
constexpr int32_t kNoUserID = INT32_MIN;

constexpr size_t kMaxLogonNameBytes = 1024;
// An IPv6 address with a zone fits in this.
constexpr size_t kMaxAddressBytes = 64;

std::string FreshNonce() {
  std::optional<std::string> guid = platform::NewGuidString();
  if (!guid) throw EConnectionRejection("No random source for a logon nonce");
  return *guid;
}

const ServerEnvironment& RequireEnvironment(const ClientContext& context) {
  if (context.environment == nullptr || context.environment->databasePath.empty())
    throw EConnectionRejection("The server has no database");
  return *context.environment;
}

// Command 10: the catalogue is the server's, loaded under its own rights;
// the client filters what its user sees.
void WriteAttributeCatalogue(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                             const ClientContext& context) {
  protocol::TAttributeCatalogueRequest{}.Read(params);
  if (!RequireEnvironment(context).attributeCatalogue)
    throw EUnsupportedCommand("The server has no attribute catalogue");
  const std::shared_ptr<database::TAttributeCollectionCore> catalogue =
      context.environment->attributeCatalogue();
  database::TAttributeCataloguePart part(std::as_const(*catalogue));
  protocol::TAttributeCatalogueReply(part).Write(reply);
}

// The logon's readers of users and passwords, on the server's kept
// connections where it keeps them.
UserDirectory LogonDirectory(const ServerEnvironment& environment) {
  if (environment.logonConnections) return UserDirectory(environment.logonConnections);
  return UserDirectory(environment.databasePath);
}
PasswordStore LogonPasswords(const ServerEnvironment& environment) {
  if (environment.logonConnections) return PasswordStore(environment.logonConnections);
  return PasswordStore(environment.databasePath);
}

class TDistributedConnectionServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    switch (commandId) {
      case protocol::cmEstablishUnicode:
        protocol::TEstablishUnicodeRequest{}.Read(params);
        context.unicode = true;
        return;
      case protocol::cmConnect:
        throw EConnectionRejection("Stream versions below 120 are not supported");
      case protocol::cmConnect2:
        Logon(params, reply, context);
        return;
      case protocol::CmSendHashedPW:
        CheckPassword(params, reply, context);
        return;
      case protocol::cmSetUpAuthentication:
        protocol::TSetUpAuthenticationRequest{}.Read(params);
        SetUpAuthentication(context);
        return;
      case protocol::cmAuthenticate:
        Authenticate(params, reply, context);
        return;
      default:
        break;
    }
    // Everything else waits for the password check.
    context.RequireSession();
    switch (commandId) {
      case protocol::cmGetStructure:
        AnswerStructureRequest(params, reply, context.RequireSession());
        break;
      case protocol::cmStartTransaction:
        protocol::TStartTransactionRequest{}.Read(params);
        StartBatchTransaction(context);
        break;
      case protocol::cmCommitTransaction:
        CommitBatchTransaction(params, context);
        break;
      case protocol::cmChangePassword:
        ChangePassword(params, reply, context);
        break;
      case protocol::cmSetDelegate:
        SwitchToDelegate(params, reply, context);
        break;
      case protocol::cmRunScript:
        RunNamedScript(params, context);
        break;
      case protocol::cmGetAttributes:
        WriteAttributeCatalogue(params, reply, context);
        break;
      case protocol::cmSetDefaultFilter: {
        // Every client session sends its configured default filter as it
        // opens; the server's session filters with it from now on.
        protocol::TSetDefaultFilterRequest request;
        request.Read(params);
        context.RequireSession().SetDefaultFilter(request.filterName, request.parameters);
        break;
      }
      default:
        throw EUnsupportedCommand("TDistributedConnection command " + std::to_string(commandId) +
                                  " is not supported");
    }
  }

 private:
  // A portal's claim that the server takes, until its proof is checked.
  struct PendingClaim {
    protocol::TPortalLogonClaim claim;
    std::string networkName;
    // The service user's stored password, which the proof hashes with.
    TPasswordRecord service;
  };

  // What one logon request established, until its password is checked.
  struct PendingLogon {
    // The name failures are counted against.
    std::string logonName;
    TDirectoryUser user;
    // The user the name names, with or without a password.
    std::optional<TDirectoryUser> named;
    // None when the name is unknown or its user has no password: every
    // check then fails.
    std::optional<TPasswordRecord> password;
    std::string nonce2;
    std::optional<PendingClaim> portal;
    // Proved by Negotiate (commands 12 and 13) instead of a password.
    bool negotiate = false;
  };

  // Every logon request gets the same kind of answer, whether its name is
  // known, unknown or without a password, and does the same work for it:
  // the reply tells nothing about the name until the password is proved.
  void Logon(protocol::TCommandStream& params, protocol::TCommandStream& reply,
             ClientContext& context) {
    if (context.user.authenticated) throw EConnectionRejection("The connection is logged on");
    pending_.reset();
    negotiation_.reset();
    const ServerEnvironment& environment = RequireEnvironment(context);
    const TLogonRequest request = ReadLogonRequest(params);
    // Names and addresses are kept as the throttle's keys: no user has a
    // longer name and no address is longer text.
    if (request.networkName.size() > kMaxLogonNameBytes)
      throw EConnectionRejection("The logon name is longer than " +
                                 std::to_string(kMaxLogonNameBytes) + " bytes");
    if (request.portalClaim && request.portalClaim->browserAddress.size() > kMaxAddressBytes)
      throw EConnectionRejection("The portal's browser address is not an address");
    context.streamVersion = request.streamVersion;
    context.codePage = request.codePage;
    UserDirectory directory = LogonDirectory(environment);
    PasswordStore passwords = LogonPasswords(environment);
    const std::optional<TDirectoryUser> user = directory.FindUser(
        request.networkName, environment.allowDefaultLogon, environment.dropDomainString);
    // Failures count against the user the name reaches (or, unknown, the
    // name it is looked up as): every domain written before a name is the
    // same user's guess.
    const std::string counted =
        user ? user->logon
             : UserDirectory::LastLookedUpName(request.networkName, environment.dropDomainString);
    std::optional<PendingClaim> claim;
    std::optional<TLogonReply::PortalAnswer> portalAnswer;
    if (request.portalClaim) {
      claim =
          PortalClaim(*request.portalClaim, request.networkName, environment, directory, passwords);
      portalAnswer.emplace();
      if (claim) *portalAnswer = {true, claim->service.salt, claim->service.algorithm};
    }
    // A believed claim is a try at the service user's password from this
    // address; the name's own count is checked, against the browser's
    // address, once the claim is proved.
    if (environment.logonThrottle &&
        environment.logonThrottle->LockedOut(claim ? environment.portalServiceUser : counted,
                                             context.peerAddress))
      throw EConnectionRejection(protocol::kTooManyFailedLogons);
    // A name not found answers as the last name looked up: "DOMAIN\\user"
    // and "user" then get one salt whether or not the user exists, as they
    // do for a known user.
    const PasswordStore::StandIn standInSecret = passwords.StandInFor(
        UserDirectory::LastLookedUpName(request.networkName, environment.dropDomainString));
    const std::optional<TDirectoryUser> standIn = directory.StandInUser(standInSecret);

    PendingLogon pending;
    pending.logonName = counted;
    pending.password = passwords.Find(user ? user->userID : kNoUserID);
    // A user with a password gets its own IDs, since the client works with
    // the IDs of this reply; a logon that cannot succeed gets those of a
    // user with a password, picked by the name with the server's secret, so
    // that the IDs never tell a real name from an invented one.
    pending.user = user && pending.password ? *user : standIn.value_or(TDirectoryUser{});
    pending.named = user;
    pending.nonce2 = FreshNonce();
    pending.portal = std::move(claim);
    // The Kerberos name proves the user, whether or not it has a password;
    // a name that is no user gets a stand-in's IDs as above.
    pending.negotiate = environment.negotiate.enabled && !pending.portal;
    if (pending.negotiate) pending.user = user ? *user : standIn.value_or(TDirectoryUser{});

    TLogonReply answer;
    answer.serverCode = environment.serverCode;
    answer.serverDescription = environment.serverDescription;
    answer.serverMachine = platform::HostName();
    answer.serverName = environment.serverName;
    answer.userID = pending.user.userID;
    answer.resID = pending.user.resourceID;
    answer.cacheID = directory.CacheID();
    answer.maxSend = reply.MaxMessageSize();
    answer.needsPasswordAuthentication = !pending.negotiate;
    answer.nonce1 = pending.password ? pending.password->salt : standInSecret.salt;
    answer.alg1 = pending.password ? pending.password->algorithm : kPasswordHashAlgorithm;
    answer.nonce2 = pending.nonce2;
    answer.alg2 = kPasswordHashAlgorithm;
    answer.sendHashedPassword = true;
    answer.authenticate = pending.negotiate;
    answer.portal = portalAnswer;
    WriteLogonReply(answer, context.streamVersion, reply);
    pending_ = std::move(pending);
  }

  // The claim a portal made, when the server believes portals' claims:
  // a service user is configured and has a password. An act-for-user claim
  // is refused outright unless the server allows such logons.
  static std::optional<PendingClaim> PortalClaim(const protocol::TPortalLogonClaim& claim,
                                                 const std::string& networkName,
                                                 const ServerEnvironment& environment,
                                                 UserDirectory& directory,
                                                 PasswordStore& passwords) {
    if (claim.actForUser && !environment.portalMayActForUsers)
      throw EConnectionRejection("This server does not let a portal log users on for them");
    if (environment.portalServiceUser.empty()) {
      if (claim.actForUser)
        throw EConnectionRejection("This server does not let a portal log users on for them");
      return std::nullopt;
    }
    const std::optional<TDirectoryUser> service =
        directory.FindUser(environment.portalServiceUser, false, environment.dropDomainString);
    std::optional<TPasswordRecord> record =
        service ? passwords.Find(service->userID) : std::nullopt;
    // Never an empty credential: a service user without a password proves
    // nothing.
    if (!record) {
      if (claim.actForUser)
        throw EConnectionRejection("This server does not let a portal log users on for them");
      return std::nullopt;
    }
    return PendingClaim{claim, networkName, std::move(*record)};
  }

  // The portal's proof of the service credential, decided and counted as a
  // logon of the service user from the portal's address: a wrong proof is
  // a guess at that password and is throttled like one. Raises when it
  // fails.
  static void RequirePortalProof(const PendingLogon& pending, const std::string& proof,
                                 const ServerEnvironment& environment,
                                 const ClientContext& context) {
    const PendingClaim& portal = *pending.portal;
    const std::string expected = security::HashPW(
        kPasswordHashAlgorithm, portal.service.hash,
        protocol::PortalProofText(pending.nonce2, portal.networkName, portal.claim), 1);
    const auto matches = [&] {
      return IsHexDigest(proof, kPasswordDigestBytes) && SameDigest(expected, proof);
    };
    TLogonThrottle* throttle = environment.logonThrottle.get();
    const TLogonThrottle::Outcome outcome =
        throttle    ? throttle->Check(environment.portalServiceUser, context.peerAddress, matches)
        : matches() ? TLogonThrottle::Outcome::Accepted
                    : TLogonThrottle::Outcome::Refused;
    if (outcome == TLogonThrottle::Outcome::LockedOut)
      throw EConnectionRejection(protocol::kTooManyFailedLogons);
    if (outcome != TLogonThrottle::Outcome::Accepted)
      throw EConnectionRejection(protocol::kPortalProofRefused);
  }

  void CheckPassword(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                     ClientContext& context) {
    if (context.user.authenticated) throw EConnectionRejection("The connection is logged on");
    if (!pending_) throw ENotLoggedOn("Not logged on");
    // The nonce answers one attempt, a request that does not read too;
    // another needs a new logon request.
    const PendingLogon pending = std::move(*pending_);
    pending_.reset();
    protocol::TSendHashedPasswordRequest request;
    request.Read(params);
    const std::string& sent = request.hash;
    if (pending.negotiate)
      throw EConnectionRejection("This logon is proved by Negotiate, not by a password");
    const ServerEnvironment& environment = RequireEnvironment(context);
    TLogonThrottle* throttle = environment.logonThrottle.get();
    // Whose failures these are: the browser's, once its portal proved
    // itself; else the connection's own.
    std::string address = context.peerAddress;
    if (pending.portal) {
      RequirePortalProof(pending, request.proof.value_or(std::string()), environment, context);
      address = pending.portal->claim.browserAddress;
    }
    bool accepted = false;
    TDirectoryUser who = pending.user;
    if (pending.portal && pending.portal->claim.actForUser) {
      // The portal's proxy vouched for the user: no password of the user's
      // is checked, but the user must exist.
      accepted = pending.named.has_value();
      if (accepted) who = *pending.named;
    } else {
      // The hash is made for a name without a password too, so that its
      // check takes as long. The throttle decides and counts under one
      // lock, so tries sent at once cannot all pass before any is counted;
      // a name locked out for this address meanwhile is refused whatever
      // comes.
      const std::string expected = security::HashPW(
          kPasswordHashAlgorithm, pending.password ? pending.password->hash : std::string(64, '0'),
          pending.nonce2, 1);
      const auto matches = [&] {
        return pending.password && IsHexDigest(sent, kPasswordDigestBytes) &&
               SameDigest(expected, sent);
      };
      const TLogonThrottle::Outcome outcome =
          throttle    ? throttle->Check(pending.logonName, address, matches)
          : matches() ? TLogonThrottle::Outcome::Accepted
                      : TLogonThrottle::Outcome::Refused;
      // A portal's browser learns of its lock-out here, as a direct client
      // does at its logon request.
      if (pending.portal && outcome == TLogonThrottle::Outcome::LockedOut)
        throw EConnectionRejection(protocol::kTooManyFailedLogons);
      accepted = outcome == TLogonThrottle::Outcome::Accepted;
    }
    // The logon reply showed a stand-in's IDs for a user without a
    // password; the user the portal acts for is known only now.
    protocol::TPasswordCheckReply answer(pending.portal && pending.portal->claim.actForUser);
    if (!accepted) {
      answer.Write(reply);
      return;
    }
    const OpenedLogon opened = OpenLogonSession(who, context);
    answer.accepted = true;
    answer.userID = context.user.userID;
    answer.resourceID = context.user.resourceID;
    answer.Write(reply);
    WriteLogonTrailer(opened.warning, opened.delegates, context.streamVersion, reply);
  }

  // Command 12: a new exchange for the Negotiate logon under way.
  void SetUpAuthentication(ClientContext& context) {
    if (context.user.authenticated) throw EConnectionRejection("The connection is logged on");
    negotiation_.reset();
    if (!pending_ || !pending_->negotiate)
      throw EConnectionRejection("No Negotiate logon is under way");
    try {
      negotiation_ = std::make_unique<TNegotiateExchange>(RequireEnvironment(context).negotiate);
    } catch (...) {
      pending_.reset();
      throw;
    }
  }

  // Command 13: one client token. The reply is whether the client is
  // authenticated and the server's token; once authenticated, the logon's
  // trailer follows. A failed step ends the logon attempt.
  void Authenticate(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                    ClientContext& context) {
    if (context.user.authenticated) throw EConnectionRejection("The connection is logged on");
    if (!negotiation_ || !pending_) throw ENotLoggedOn("Not logged on");
    platform::gss::StepResult step;
    try {
      protocol::TAuthenticateRequest request;
      request.Read(params);
      step = negotiation_->Step(request.token);
      if (step.complete && !(pending_->named && negotiation_->IsUser(pending_->named->logon)))
        throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
            platform::gss::kSecELogonDenied,
            negotiation_->WhoIsIt() + " may not log on as the user named"));
    } catch (...) {
      negotiation_.reset();
      pending_.reset();
      throw;
    }
    if (!step.complete) {
      protocol::TAuthenticateReply{false, step.output}.Write(reply);
      return;
    }
    const TDirectoryUser who = *pending_->named;
    negotiation_.reset();
    pending_.reset();
    const OpenedLogon opened = OpenLogonSession(who, context);
    protocol::TAuthenticateReply{true, step.output}.Write(reply);
    WriteLogonTrailer(opened.warning, opened.delegates, context.streamVersion, reply);
  }

  struct OpenedLogon {
    std::string warning;
    std::vector<TLogonDelegate> delegates;
  };

  // The session of a user whose logon was proved; the connection is logged
  // on as that user from now on.
  OpenedLogon OpenLogonSession(const TDirectoryUser& who, ClientContext& context) {
    const ServerEnvironment& environment = RequireEnvironment(context);
    if (!environment.openUserSession) throw EConnectionRejection("The server opens no sessions");
    ServerUser user;
    user.userID = who.userID;
    user.resourceID = who.resourceID;
    user.originatorID = who.resourceID;
    user.logon = who.logon;
    user.authenticated = true;
    std::shared_ptr<database::TQ3Database> session = environment.openUserSession(user);
    if (!session) throw EConnectionRejection("The session of " + user.logon + " did not open");

    OpenedLogon opened;
    for (const TDirectoryDelegate& d : LogonDirectory(environment).Delegates(user.resourceID))
      opened.delegates.push_back({d.id, d.name});
    opened.warning = session->GetWarningMessage();
    context.user = user;
    context.session = std::move(session);
    loggedOnUserID_ = user.userID;
    context.compressReplies = true;
    return opened;
  }

  void ChangePassword(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                      ClientContext& context) {
    protocol::TChangeOwnPasswordRequest request;
    request.Read(params);
    std::string refusal;
    if (loggedOnUserID_ < 0) {
      // Another connection object on a logged-on link did not log on
      // itself: it has no user whose password it could change.
      refusal = "The password can be changed only through the connection that logged on";
    } else if (!request.hashed) {
      // The plain form carries only the new password; it is never stored.
      refusal = "Passwords are accepted only hashed";
    } else {
      refusal = PasswordHashRefusal(request.nonce, request.algorithm, request.hash);
      if (refusal.empty())
        LogonPasswords(RequireEnvironment(context))
            .Store(loggedOnUserID_, {request.nonce, kPasswordHashAlgorithm, request.hash});
    }
    protocol::TChangeOwnPasswordReply answer(context.streamVersion);
    answer.accepted = refusal.empty();
    answer.message = refusal;
    answer.Write(reply);
  }

  // One of the server's named SQL scripts (the list the schema fetch sent),
  // with the client's parameter values, in a transaction of its own, for a
  // user with the right to run scripts and under that user's table rights.
  static void RunNamedScript(protocol::TCommandStream& params, ClientContext& context) {
    protocol::TRunScriptRequest request;
    request.Read(params);
    const TClientSessionScope scope(context);
    RunScriptWithUserRights(scope.Session(), request.index, request.values);
  }

  void SwitchToDelegate(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                        ClientContext& context) {
    protocol::TSetDelegateRequest request;
    request.Read(params);
    const int32_t delegateID = request.delegateID;
    database::TQ3Database& session = context.RequireSession();
    const database::CurrentSessionScope current = database::MakeCurrent(session);
    session.SetDelegate(delegateID);
    if (session.DelegateAsID() != delegateID)
      throw EDelegateRefused("You may not act for resource " + std::to_string(delegateID));
    context.user.userID = session.GetUserID();
    context.user.resourceID = session.GetResID();
    protocol::TSetDelegateReply{context.user.resourceID, context.user.userID}.Write(reply);
  }

  std::optional<PendingLogon> pending_;
  // The Negotiate exchange of the pending logon, from command 12 on.
  std::unique_ptr<TNegotiateExchange> negotiation_;
  // The user who logged on: a delegate switch changes the acting user, but
  // a password change is always the logged-on user's own.
  int32_t loggedOnUserID_ = -1;
};

}  // namespace

void RegisterDistributedConnectionServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kDistributedConnectionClass,
      [](protocol::TCommandStream&, ClientContext&) {
        return std::make_unique<TDistributedConnectionServant>();
      },
      {{{protocol::cmConnect, "Connect", CommandGuard::BeforeLogon},
        {protocol::cmConnect2, "Connect2", CommandGuard::BeforeLogon},
        {protocol::CmSendHashedPW, "SendHashedPW", CommandGuard::BeforeLogon},
        {protocol::cmSetUpAuthentication, "SetUpAuthentication", CommandGuard::BeforeLogon},
        {protocol::cmAuthenticate, "Authenticate", CommandGuard::BeforeLogon},
        {protocol::cmEstablishUnicode, "EstablishUnicode", CommandGuard::BeforeLogon},
        {protocol::cmGetStructure, "GetStructure", CommandGuard::LoggedOn},
        {protocol::cmStartTransaction, "StartTransaction", CommandGuard::LoggedOn},
        {protocol::cmCommitTransaction, "CommitTransaction", CommandGuard::LoggedOn},
        // The new password's verifier is what a logon proves
        // knowledge of: whoever reads it can log on as the user.
        {protocol::cmChangePassword, "ChangePassword", CommandGuard::Secret},
        {protocol::cmSetDelegate, "SetDelegate", CommandGuard::LoggedOn},
        {protocol::cmRunScript, "RunScript", CommandGuard::LoggedOn},
        {protocol::cmGetAttributes, "GetAttributes", CommandGuard::LoggedOn},
        {protocol::cmSetDefaultFilter, "SetDefaultFilter", CommandGuard::LoggedOn}},
       ServantAccess::BeforeLogon,
       [](int32_t commandId, CommandRefusal why) {
         if (why == CommandRefusal::Undeclared)
           throw EUnsupportedCommand("TDistributedConnection command " + std::to_string(commandId) +
                                     " is not supported");
       }});
}

}  // namespace kov::appserver
