/*
 * Connects a client's command session with the notification hub. The client asks for the
 * listener's port, then hands back a token, and Register claims the waiting connection for the
 * session along with the set of tables it may hear about. The servant holds the resulting
 * subscription and drops it when it is replaced or when the servant is destroyed.
 */
#include "appserver/servants/notification_socket_servant.h"

#include <set>
#include <string>

#include "appserver/db/client_session.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/servants/servant_input.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "protocol/command_stream.h"
#include "protocol/commands/notification_socket_codec.h"
#include "protocol/notification_wire.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver {

namespace {

class ENotificationSocket : public Exception {
 public:
  KOV_ERROR_NAME("ENotificationSocket")
  using Exception::Exception;
};

// The tables of the user's schema whose every row the user may read: an
// event tells of rows of the tables its commit touched.
std::set<std::string> ReadableTables(database::TQ3Database& session) {
  std::set<std::string> readable;
  const auto& structure = session.DatabaseStructure();
  // Without a structure the set is empty, so the subscription is made with no tables.
  if (!structure) return readable;
  for (int32_t i = 0; i < structure->Count(); ++i) {
    schema::TTableInfo* info = structure->GetTable(i);
    // Partial access to a table is not enough. Names are stored in upper case, so lookups in the
    // set must use upper case too.
    if (info != nullptr && MayReachWholeTable(*info, core::scRead))
      readable.insert(core::UpperAscii(info->TableName()));
  }
  return readable;
}

class TNotificationSocketServant : public TServant {
 public:
  explicit TNotificationSocketServant(std::shared_ptr<NotificationHub> hub)
      : hub_(std::move(hub)) {}
  // The subscription is still 0 here when no registration succeeded.
  ~TNotificationSocketServant() override {
    if (hub_) hub_->Drop(subscription_);
  }

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    switch (commandId) {
      case protocol::cmGetNotificationPort:
        protocol::TNotificationPortReply{RequirePort()}.Write(reply);
        return;
      case protocol::cmRegisterNotificationSocket:
        Register(params, context);
        return;
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kNotificationSocketClass, commandId));
    }
  }

 private:
  int32_t RequirePort() const {
    // Port 0 stands both for a missing hub and for a hub without a port, and both give the same
    // error.
    const uint16_t port = hub_ ? hub_->Port() : 0;
    if (port == 0) throw ENotificationSocket("This server has no notification socket");
    return port;
  }

  void Register(protocol::TCommandStream& params, ClientContext& context) {
    if (!hub_) throw ENotificationSocket("This server has no notification socket");
    database::TQ3Database& session = context.RequireSession();
    protocol::TRegisterNotificationRequest request;
    request.Read(params);
    // A reconnected socket replaces the one before.
    hub_->Drop(subscription_);
    // The table set is worked out once, at this call; rights that change later take effect only
    // when the client registers again.
    subscription_ = hub_->Claim(request.token, &session, ReadableTables(session));
    // A result of 0 means the claim failed. The earlier subscription has already been dropped by
    // then, so the client is left without one.
    if (subscription_ == 0)
      throw ENotificationSocket("No notification connection waits with that token");
  }

  // Shared ownership keeps the hub alive until the destructor has dropped the subscription.
  std::shared_ptr<NotificationHub> hub_;
  uint64_t subscription_ = 0;
};

}  // namespace

void RegisterNotificationSocketServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kNotificationSocketClass,
      [](protocol::TCommandStream&, ClientContext& context) {
        // Without an environment the hub stays null and the servant is still created; its commands
        // then throw.
        std::shared_ptr<NotificationHub> hub;
        if (context.environment) hub = context.environment->notifications;
        return std::make_unique<TNotificationSocketServant>(std::move(hub));
      },
      {{{protocol::cmGetNotificationPort, "GetNotificationPort", CommandGuard::LoggedOn},
        {protocol::cmRegisterNotificationSocket, "RegisterNotificationSocket",
         CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
