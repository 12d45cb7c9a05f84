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
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/remote_classes.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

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
    const int32_t count = ReadCount(params, 8, "reservations");
    std::vector<Reservation> reservations;
    reservations.reserve(static_cast<size_t>(count));
    const TRowAccess access(session);
    for (int32_t i = 0; i < count; ++i) {
      Reservation r;
      schema::TTableInfo& table = access.Table(params.ReadString());
      access.RequireRight(table.TableName(), core::scInsert);
      r.table = table.TableName();
      r.count = core::ReadIntFromStream(params);
      CheckIdReservationCount(context, r.table, r.count);
      reservations.push_back(std::move(r));
    }

    core::writeIntToStream(count, reply);
    for (const Reservation& r : reservations) {
      int32_t low = 0;
      int32_t high = 0;
      ReserveClientIds(session, context, r.table, r.count, low, high);
      reply.WriteString(r.table);
      core::writeIntToStream(r.count, reply);
      // Counted in 64 bits: a range may end at the largest ID.
      for (int64_t id = low; id <= high; ++id)
        core::writeIntToStream(static_cast<int32_t>(id), reply);
    }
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
