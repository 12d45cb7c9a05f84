/*
 * Serves a client's attribute updater, which sends updates and fetches single attribute values.
 * Each command decodes its request from the parameter stream; the two fetching commands then check
 * the right on the table, next the visibility of the one value, and only after that read it and
 * write the reply. The servant holds no state between commands, as the session comes from a scope
 * opened for each call.
 */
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
#include "database/attributes/attribute_value_read.h"
#include "database/attributes/html_markup.h"
#include "protocol/attribute_update_stream.h"
#include "protocol/command_stream.h"
#include "protocol/commands/updates_passer_codec.h"

namespace kov::appserver {

namespace {


class TUpdatesPasserServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    switch (commandId) {
      case protocol::cmdApplyUpdates: {
        protocol::TApplyUpdatesRequest request;
        request.Read(params);
        // Nothing goes into the reply here, so a failure reaches the client only as an exception.
        // The flag depends on the client's stream version, not on the content.
        ApplyClientAttributeUpdates(session, request.content,
                                    context.streamVersion >= protocol::kUpdateBaseVersion);
        return;
      }
      case protocol::cmdGetStringData: {
        protocol::TAttributeValueRequest request;
        request.Read(params);
        const database::RAttributeValueRetrieval value =
            database::ParseRetrievalString(request.retrieval);
        // The table to check comes out of the retrieval string, so parsing has to come first.
        TRowAccess(session).RequireRight(value.Table, core::scRead);
        RequireVisibleAttributeValue(session, value.SetID, value.TblID, value.AttrID);
        const std::string bytes = database::ReadAttributeValue(session, value);
        protocol::TAttributeValueReply{bytes}.Write(reply);
        return;
      }
      case protocol::cmdGetHTMLBlobAttribute: {
        protocol::THTMLBlobRequest request;
        request.Read(params);
        // The request names no table, so the right is checked on a fixed one.
        TRowAccess(session).RequireRight("AVB", core::scRead);
        RequireVisibleAttributeValue(session, request.setID, request.tableID, request.attributeID);
        // The table ID comes before the set ID here, the reverse of the visibility check above.
        protocol::THTMLBlobReply{database::GetHTMLBlobAttribute(session, request.tableID,
                                                                request.setID, request.attributeID,
                                                                request.fieldID, request.markup)}
            .Write(reply);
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
        // The returned session is dropped, since Command takes its own from the scope.
        context.RequireSession();
        return std::make_unique<TUpdatesPasserServant>();
      },
      {{{protocol::cmdApplyUpdates, "ApplyUpdates", CommandGuard::LoggedOn},
        {protocol::cmdGetStringData, "GetStringData", CommandGuard::LoggedOn},
        {protocol::cmdGetHTMLBlobAttribute, "GetHTMLBlobAttribute", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
