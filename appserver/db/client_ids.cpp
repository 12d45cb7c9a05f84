/*
 * Hands out record IDs and accepts them back, with the connection's idReservations as the shared
 * ledger: a range is added on reserving, and a single ID must be found there when taken.
 */
#include "appserver/db/client_ids.h"

#include "appserver/dispatch/client_context.h"
#include "appserver/sqlite/sqlite_driver.h"

namespace kov::appserver {

void CheckIdReservationCount(const ClientContext& context, const std::string& table,
                             int32_t count) {
  const int32_t limit = context.environment ? context.environment->maxIdReservation
                                            : ServerEnvironment().maxIdReservation;
  // Both ends pass: with a limit of 100, 0 and 100 are accepted, -1 and 101 refused.
  if (count < 0 || count > limit)
    throw EIdReservationRefused("Cannot reserve " + std::to_string(count) + " IDs for table " +
                                table + ": one reservation holds 0 to " + std::to_string(limit) +
                                " IDs");
}

void ReserveClientIds(TSqliteDatabase& session, ClientContext& context, const std::string& table,
                      int32_t count, int32_t& low, int32_t& high) {
  // Checked before the counter is touched, so a refused count reserves nothing and leaves low and
  // high unset.
  CheckIdReservationCount(context, table, count);
  session.ReserveIdRange(table, count, low, high);
  context.idReservations.Add(table, low, high);
}

void TakeClientId(ClientContext& context, const std::string& table, int32_t id) {
  if (!context.idReservations.Take(table, id))
    throw EIdReservationRefused("ID " + std::to_string(id) + " of table " + table +
                                " was not reserved by this connection");
}

}  // namespace kov::appserver
