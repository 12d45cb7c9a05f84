#include "appserver/servants/updates_passer_servant.h"

#include <cstdint>
#include <memory>
#include <string>

#include "appserver/db/attribute_access.h"
#include "appserver/db/client_session.h"
#include "appserver/db/row_access.h"
#include "appserver/db/server_attribute_updater.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/stream/value_encoding.h"
#include "database/attributes/attribute_value_read.h"
#include "database/attributes/html_markup.h"
#include "protocol/attribute_update_stream.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

namespace {

// The most staged values and list positions one apply may carry.
constexpr size_t kMaxStagedEntries = 10000;

class TUpdatesPasserServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    switch (commandId) {
      case protocol::cmdApplyUpdates: {
        const protocol::TAttributeUpdateStream content =
            protocol::ReadAttributeUpdateStream(params, kMaxStagedEntries);
        ApplyClientAttributeUpdates(session, content,
                                    context.streamVersion >= protocol::kUpdateBaseVersion);
        return;
      }
      case protocol::cmdGetStringData: {
        const database::RAttributeValueRetrieval value =
            database::ParseRetrievalString(params.ReadString());
        TRowAccess(session).RequireRight(value.Table, core::scRead);
        RequireVisibleAttributeValue(session, value.SetID, value.TblID, value.AttrID);
        const std::string bytes = database::ReadAttributeValue(session, value);
        core::writeIntToStream(static_cast<int32_t>(bytes.size()), reply);
        reply.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return;
      }
      case protocol::cmdGetHTMLBlobAttribute: {
        int32_t ids[4];
        for (int32_t& id : ids) id = core::ReadIntFromStream(params);
        const std::string markup = params.ReadString();
        TRowAccess(session).RequireRight("AVB", core::scRead);
        RequireVisibleAttributeValue(session, ids[1], ids[0], ids[2]);
        reply.WriteString(
            database::GetHTMLBlobAttribute(session, ids[0], ids[1], ids[2], ids[3], markup));
        return;
      }
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kUpdatesPasserClass, commandId));
    }
  }
};

}  // namespace

void RegisterUpdatesPasserServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kUpdatesPasserClass,
      [](protocol::TCommandStream&, ClientContext& context) {
        context.RequireSession();
        return std::make_unique<TUpdatesPasserServant>();
      },
      {{{protocol::cmdApplyUpdates, "ApplyUpdates", CommandGuard::LoggedOn},
        {protocol::cmdGetStringData, "GetStringData", CommandGuard::LoggedOn},
        {protocol::cmdGetHTMLBlobAttribute, "GetHTMLBlobAttribute", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
