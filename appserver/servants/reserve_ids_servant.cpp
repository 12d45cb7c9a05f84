/*
 * Answers a client's request for new record IDs in several tables by listing each ID it was given.
 * A request passes through two loops: the first turns every entry into a checked Reservation, the
 * second takes the ranges and fills the reply from them. The servant has no fields, so one call
 * leaves nothing in it for the next.
 */
#include "appserver/servants/reserve_ids_servant.h"

#include <memory>
#include <string>
#include <vector>

#include "appserver/db/client_ids.h"
#include "appserver/db/client_session.h"
#include "appserver/db/row_access.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "protocol/command_stream.h"
#include "protocol/commands/reserve_ids_codec.h"
#include "protocol/remote_classes.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// The table name here is the one the schema lookup returned, not the client's text.
struct Reservation {
  std::string table;
  int32_t count = 0;
};

class TReserveIDsServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    if (commandId != protocol::cmdReserveIDs)
      throw EUnknownCommand(UnknownCommandMessage(protocol::kReserveIDsClass, commandId));
    TSqliteDatabase& session = scope.Session();

    // Every entry is read and checked before any ID is taken.
    protocol::TReserveIDsRequest request;
    request.Read(params);
    std::vector<Reservation> reservations;
    reservations.reserve(request.entries.size());
    const TRowAccess access(session);
    for (const protocol::TReserveIDsRequest::TEntry& entry : request.entries) {
      Reservation r;
      schema::TTableInfo& table = access.Table(entry.table);
      access.RequireRight(table.TableName(), core::scInsert);
      r.table = table.TableName();
      r.count = entry.count;
      CheckIdReservationCount(context, r.table, r.count);
      reservations.push_back(std::move(r));
    }

    protocol::TReserveIDsReply answer;
    // Reply entries follow the request's order; a table named twice gets two entries, each from
    // its own call.
    for (const Reservation& r : reservations) {
      int32_t low = 0;
      int32_t high = 0;
      // Both ends belong to the range: low 101 and high 103 give 101, 102 and 103.
      ReserveClientIds(session, context, r.table, r.count, low, high);
      answer.entries.push_back({r.table, {}});
      std::vector<int32_t>& ids = answer.entries.back().ids;
      // Counted in 64 bits: a range may end at the largest ID.
      for (int64_t id = low; id <= high; ++id) ids.push_back(static_cast<int32_t>(id));
    }
    // Written last, so an exception in either loop leaves no partial answer in the reply.
    answer.Write(reply);
  }
};

}  // namespace

void RegisterReserveIDsServant(ServantRegistry& registry) {
  registry.Register(protocol::kReserveIDsClass,
                    [](protocol::TCommandStream&, ClientContext& context) {
                      context.RequireSession();
                      return std::make_unique<TReserveIDsServant>();
                    },
                    {{{protocol::cmdReserveIDs, "ReserveIDs", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
