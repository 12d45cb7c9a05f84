/*
 * Issues password nonces, stores new password hashes, unlocks logons and reports a password's
 * status. Each command first calls Refusal, which decides whether the caller may reach the record
 * and leaves its logon name in target_ for the steps that follow. A password change takes two
 * commands on the same servant: one obtains a nonce, the next returns it with the hash made for
 * it. Refusals travel as text, where an empty string means permission.
 */
#include "appserver/servants/password_maintainer_servant.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "appserver/dispatch/client_context.h"
#include "appserver/security/logon_throttle.h"
#include "appserver/security/password_hash_check.h"
#include "appserver/security/password_store.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "core/fn_access.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "platform/guid.h"
#include "protocol/command_stream.h"
#include "protocol/commands/password_maintainer_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appserver {

// A password the caller may not read or change.
class EPasswordRefused : public Exception {
 public:
  KOV_ERROR_NAME("EPasswordRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

namespace {

// The logon name of the user with the ID; none when there is no such user.
std::optional<std::string> UserLogon(const std::string& databasePath, int32_t userID) {
  SqliteConnection connection(databasePath, true);
  SqliteStatement statement = connection.Prepare("SELECT USR_LOGON FROM USR WHERE USR_ID = ?1");
  statement.BindInteger(1, userID);
  if (!statement.Step()) return std::nullopt;
  // A user whose logon name is NULL gives an empty string, which keeps that case apart from a user
  // who does not exist.
  return statement.ColumnText(0).value_or(std::string());
}

template <class TRequest>
TRequest Read(protocol::TCommandStream& params) {
  TRequest request;
  request.Read(params);
  return request;
}

class TPasswordMaintainerServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    switch (commandId) {
      case protocol::cmdGetTblIDNonce: {
        const auto request = Read<protocol::TPasswordNonceRequest>(params);
        protocol::TPasswordOutcomeReply answer;
        std::string refusal = Refusal(request.table, request.id, context, false);
        if (refusal.empty()) {
          // A second request for the same record overwrites the first nonce, so only the latest
          // one is accepted.
          std::optional<std::string> guid = platform::NewGuidString();
          if (guid)
            answer.text = issued_[request.id] = *guid;
          else
            refusal = "No random source for a password nonce";
        }
        // The reply's text holds the nonce on success and the reason on failure; the flag tells
        // the client which.
        answer.ok = refusal.empty();
        if (!answer.ok) answer.text = refusal;
        answer.Write(reply);
        break;
      }
      case protocol::cmdChangePwd: {
        const auto request = Read<protocol::TChangePasswordRequest>(params);
        std::string refusal = Refusal(request.table, request.id, context, false);
        // Each check runs only if the one before it passed. The nonce is used up before the hash
        // is examined, so after a refused hash the client has to ask for a new nonce.
        if (refusal.empty()) refusal = TakeNonce(request.id, request.nonce);
        if (refusal.empty())
          refusal = PasswordHashRefusal(request.nonce, request.algorithm, request.hash);
        // The nonce is stored beside the hash that was checked against it, so the two have to be
        // kept together.
        if (refusal.empty())
          PasswordStore(context.environment->databasePath)
              .Store(request.id, {request.nonce, kPasswordHashAlgorithm, request.hash});
        protocol::TPasswordOutcomeReply{refusal.empty(), refusal}.Write(reply);
        break;
      }
      case protocol::cmdUnlockPwd: {
        const auto request = Read<protocol::TUnlockPasswordRequest>(params);
        // The last argument demands the maintenance right even for the caller's own record.
        std::string refusal = Refusal(request.table, request.id, context, true);
        // Refusal has filled target_ whenever it returns an empty string, so it can be
        // dereferenced here. Without a throttle there is nothing to unlock and the command still
        // succeeds.
        if (refusal.empty() && context.environment->logonThrottle)
          context.environment->logonThrottle->Unlock(*target_);
        protocol::TPasswordOutcomeReply{refusal.empty(), refusal}.Write(reply);
        break;
      }
      case protocol::cmdGetPwdStatus: {
        const auto request = Read<protocol::TPasswordStatusRequest>(params);
        // The status reply is built from a status code alone, so a refusal is thrown here and not
        // put in the answer as in the other commands.
        if (const std::string refusal = Refusal(request.table, request.id, context, false);
            !refusal.empty())
          throw EPasswordRefused(refusal);
        protocol::TPasswordStatusReply{Status(request.id, context)}.Write(reply);
        break;
      }
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kPasswordMaintainerClass, commandId));
    }
  }

 private:
  // Why the caller may not reach the record's password; empty when it may,
  // with target_ then holding the record's logon name.
  std::string Refusal(const std::string& table, int32_t id, ClientContext& context,
                      bool maintenanceOnly) {
    // Cleared first, so that no early return leaves the name from an earlier command behind.
    target_.reset();
    if (!core::SameText(table, protocol::kPasswordTable)) return "Only user records have passwords";
    if (context.environment == nullptr || context.environment->databasePath.empty())
      return "The server has no database";
    // Acting for a delegate, the user whose password is "own" is the one who
    // logged on, not the one acted for: a delegate's is someone else's.
    const bool own =
        id == context.user.userID && context.user.resourceID == context.user.originatorID;
    // When resourceID and originatorID differ, no record counts as own, and the right is needed
    // even for the caller's own user ID.
    if (maintenanceOnly || !own) {
      const auto& rights = context.RequireSession().FunctionalAccessList();
      // A missing rights list counts as not having the right.
      if (!rights ||
          !rights->HasRequiredFunctionalAccess(protocol::kMaintainPasswordsRight, "Yes", 0, false))
        return own ? "You may not unlock passwords"
                   : "You may not maintain the passwords of other users";
    }
    // The user is looked up only after the rights check, so a caller without the right is not told
    // whether an ID exists.
    target_ = UserLogon(context.environment->databasePath, id);
    if (!target_) return "There is no user " + std::to_string(id);
    return std::string();
  }

  // A nonce is good for one change of the record it was issued for.
  std::string TakeNonce(int32_t id, const std::string& nonce) {
    // A wrong nonce leaves the issued one in place. If N1 was issued for user 12, N2 is refused,
    // N1 is then accepted once, and a second N1 is refused because the entry is gone.
    const auto it = issued_.find(id);
    if (it == issued_.end() || it->second != nonce)
      return "The password nonce was not issued for this record";
    issued_.erase(it);
    return std::string();
  }

  uint8_t Status(int32_t id, ClientContext& context) const {
    // A password that was never set is reported as such even if the logon name is locked. Without
    // a throttle a stored password counts as unlocked. Refusal must have succeeded first, as
    // target_ is dereferenced below.
    if (!PasswordStore(context.environment->databasePath).Find(id)) return protocol::pwsNotSet;
    const auto& throttle = context.environment->logonThrottle;
    return throttle && throttle->NameLocked(*target_) ? protocol::pwsLocked : protocol::pwsUnlocked;
  }

  // Holds at most one open nonce per user ID, and only for as long as this servant lives.
  std::map<int32_t, std::string> issued_;
  std::optional<std::string> target_;
};

}  // namespace

void RegisterPasswordMaintainerServant(ServantRegistry& registry) {
  registry.Register(protocol::kPasswordMaintainerClass,
                    [](protocol::TCommandStream&, ClientContext&) {
                      // Nonces are kept in the instance, so the change must reach the same servant
                      // object that issued the nonce.
                      return std::make_unique<TPasswordMaintainerServant>();
                    },
                    {{{protocol::cmdGetTblIDNonce, "GetTblIDNonce", CommandGuard::LoggedOn},
                      // The new password's verifier is what a
                      // logon proves knowledge of.
                      {protocol::cmdChangePwd, "ChangePwd", CommandGuard::Secret},
                      {protocol::cmdUnlockPwd, "unlockPwd", CommandGuard::LoggedOn},
                      {protocol::cmdGetPwdStatus, "Getpwdstatus", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
