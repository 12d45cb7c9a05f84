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
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "platform/guid.h"
#include "protocol/command_stream.h"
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
  return statement.ColumnText(0).value_or(std::string());
}

class TPasswordMaintainerServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const std::string table = core::ReadStringFromStream(params);
    const int32_t id = core::ReadIntFromStream(params);
    switch (commandId) {
      case protocol::cmdGetTblIDNonce: {
        std::string refusal = Refusal(table, id, context, false);
        std::string nonce;
        if (refusal.empty()) {
          std::optional<std::string> guid = platform::NewGuidString();
          if (guid)
            nonce = issued_[id] = *guid;
          else
            refusal = "No random source for a password nonce";
        }
        core::writeBoolToStream(refusal.empty(), reply);
        core::writeStringToStream(refusal.empty() ? nonce : refusal, reply);
        break;
      }
      case protocol::cmdChangePwd: {
        const std::string nonce = core::ReadStringFromStream(params);
        const std::string algorithm = core::ReadStringFromStream(params);
        const std::string hash = core::ReadStringFromStream(params);
        std::string refusal = Refusal(table, id, context, false);
        if (refusal.empty()) refusal = TakeNonce(id, nonce);
        if (refusal.empty()) refusal = PasswordHashRefusal(nonce, algorithm, hash);
        if (refusal.empty())
          PasswordStore(context.environment->databasePath)
              .Store(id, {nonce, kPasswordHashAlgorithm, hash});
        core::writeBoolToStream(refusal.empty(), reply);
        core::writeStringToStream(refusal, reply);
        break;
      }
      case protocol::cmdUnlockPwd: {
        std::string refusal = Refusal(table, id, context, true);
        if (refusal.empty() && context.environment->logonThrottle)
          context.environment->logonThrottle->Unlock(*target_);
        core::writeBoolToStream(refusal.empty(), reply);
        core::writeStringToStream(refusal, reply);
        break;
      }
      case protocol::cmdGetPwdStatus: {
        if (const std::string refusal = Refusal(table, id, context, false); !refusal.empty())
          throw EPasswordRefused(refusal);
        core::writeByteToStream(Status(id, context), reply);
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
    target_.reset();
    if (!core::SameText(table, protocol::kPasswordTable)) return "Only user records have passwords";
    if (context.environment == nullptr || context.environment->databasePath.empty())
      return "The server has no database";
    // Acting for a delegate, the user whose password is "own" is the one who
    // logged on, not the one acted for: a delegate's is someone else's.
    const bool own =
        id == context.user.userID && context.user.resourceID == context.user.originatorID;
    if (maintenanceOnly || !own) {
      const auto& rights = context.RequireSession().FunctionalAccessList();
      if (!rights ||
          !rights->HasRequiredFunctionalAccess(protocol::kMaintainPasswordsRight, "Yes", 0, false))
        return own ? "You may not unlock passwords"
                   : "You may not maintain the passwords of other users";
    }
    target_ = UserLogon(context.environment->databasePath, id);
    if (!target_) return "There is no user " + std::to_string(id);
    return std::string();
  }

  // A nonce is good for one change of the record it was issued for.
  std::string TakeNonce(int32_t id, const std::string& nonce) {
    const auto it = issued_.find(id);
    if (it == issued_.end() || it->second != nonce)
      return "The password nonce was not issued for this record";
    issued_.erase(it);
    return std::string();
  }

  uint8_t Status(int32_t id, ClientContext& context) const {
    if (!PasswordStore(context.environment->databasePath).Find(id)) return protocol::pwsNotSet;
    const auto& throttle = context.environment->logonThrottle;
    return throttle && throttle->NameLocked(*target_) ? protocol::pwsLocked : protocol::pwsUnlocked;
  }

  std::map<int32_t, std::string> issued_;
  std::optional<std::string> target_;
};

}  // namespace

void RegisterPasswordMaintainerServant(ServantRegistry& registry) {
  registry.Register(protocol::kPasswordMaintainerClass,
                    [](protocol::TCommandStream&, ClientContext&) {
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
