/*
 * Stores, returns and destroys cache keys per user. The factory turns away a client that is not
 * logged on, then gives the servant a CacheKeyStore built from the environment's database path and
 * key limit. The key commands pass the acting user's ID to that store: storing a blob yields a
 * token, and the token later fetches or burns it. Commands refused before they run go through
 * RefuseKeyCommand.
 */
#include "appserver/servants/dist_keylink_servant.h"

#include <memory>

#include "appserver/dispatch/client_context.h"
#include "appserver/security/cache_key_store.h"
#include "core/text/string_list.h"
#include "protocol/cache_keys.h"
#include "protocol/command_stream.h"
#include "protocol/commands/dist_keylink_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appserver {

// A key asked for where it may not go.
class ECacheKeyRefused : public Exception {
 public:
  KOV_ERROR_NAME("ECacheKeyRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// A token under which the server keeps no key for this user.
class ECacheKeyUnknown : public Exception {
 public:
  // The name comes from the protocol's constant, not a literal, so code sharing that constant can
  // tell a missing key from a refusal.
  KOV_ERROR_NAME(protocol::kUnknownCacheKeyClass)
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

namespace {

class TDistKeylinkServant : public TServant {
 public:
  explicit TDistKeylinkServant(const ServerEnvironment& environment)
      : store_(environment.databasePath, environment.maxCacheKeysPerUser) {}

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    // Taken from the connection, not from the request, so a client has no way to name another
    // user's keys.
    const int32_t user = context.user.userID;
    switch (commandId) {
      // Both key commands are declared secret: the dispatcher runs them only
      // over TLS, sealed or in process.
      case protocol::cmGetKey: {
        protocol::TCacheKeyMessage token;
        token.Read(params);
        std::optional<protocol::AlookupKeyInfo> blob = store_.Find(user, token.bytes);
        if (!blob) throw ECacheKeyUnknown("The server keeps no cache key under this token");
        protocol::TCacheKeyMessage{std::move(*blob)}.Write(reply);
        break;
      }
      case protocol::cmStorekey: {
        protocol::TCacheKeyMessage blob;
        blob.Read(params);
        // One message type serves both ways: the request's bytes are the blob, the reply's are its
        // token.
        protocol::TCacheKeyMessage{store_.Store(user, blob.bytes)}.Write(reply);
        break;
      }
      case protocol::cmburnkeys: {
        protocol::TBurnKeysRequest request;
        request.Read(params);
        // An empty list burns nothing. No reply is written, so the client is not told which tokens
        // matched a key.
        for (int32_t i = 0; i < request.tokens.Count(); ++i) store_.Burn(user, request.tokens[i]);
        break;
      }
      // Answers false on a link that may not carry secrets; being declared LoggedOn rather than
      // Secret, it lets a client ask there before trying a key command.
      case protocol::cmEnabled:
        protocol::TKeysEnabledReply{context.SecretsMayTravel()}.Write(reply);
        break;
      default:
        throw ECacheKeyRefused("TDistKeylink has no command " + std::to_string(commandId));
    }
  }

 private:
  CacheKeyStore store_;
};

// The class's refusals in the errors its clients know.
void RefuseKeyCommand(int32_t commandId, CommandRefusal why) {
  switch (why) {
    case CommandRefusal::Undeclared:
      throw ECacheKeyRefused("TDistKeylink has no command " + std::to_string(commandId));
    case CommandRefusal::NotLoggedOn:
      throw ENotLoggedOn("Log on before using cache keys");
    case CommandRefusal::PlainLink:
      throw ECacheKeyRefused("Cache keys are handed out over TLS or sealed connections only");
  }
}

}  // namespace

void RegisterDistKeylinkServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kDistKeylinkClass,
      [](protocol::TCommandStream&, ClientContext& context) -> std::unique_ptr<TServant> {
        // Must come before the environment is dereferenced: the connection servant's logon passes
        // RequireEnvironment before it marks a user authenticated, so a context logged on that way
        // has one.
        if (!context.user.authenticated) throw ENotLoggedOn("Log on before using cache keys");
        return std::make_unique<TDistKeylinkServant>(*context.environment);
      },
      {{{protocol::cmGetKey, "GetKey", CommandGuard::Secret},
        {protocol::cmStorekey, "Storekey", CommandGuard::Secret},
        {protocol::cmburnkeys, "burnkeys", CommandGuard::LoggedOn},
        {protocol::cmEnabled, "Enabled", CommandGuard::LoggedOn}},
       ServantAccess::AfterLogon,
       RefuseKeyCommand});
}

}  // namespace kov::appserver
