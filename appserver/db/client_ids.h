#pragma once

// Record IDs handed to a client: reserved from the table's counter, no more
// at once than the server allows, and noted on the client's connection so
// that only that connection may append rows with them.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::appserver {

struct ClientContext;
class TSqliteDatabase;

// A reservation larger than the server allows, or an ID the connection may
// not use.
class EIdReservationRefused : public Exception {
 public:
  KOV_ERROR_NAME("EIdReservationRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// Raises EIdReservationRefused for a count below 0 or above the
// environment's maxIdReservation.
void CheckIdReservationCount(const ClientContext& context, const std::string& table,
                             int32_t count);

// Reserves Count IDs of the table for the client and answers them as
// Low..High. Raises EIdReservationRefused for a count below 0 or above the
// environment's maxIdReservation (CheckIdReservationCount).
void ReserveClientIds(TSqliteDatabase& session, ClientContext& context, const std::string& table,
                      int32_t count, int32_t& low, int32_t& high);

// Takes an ID the client brings for a new row of the table out of the
// connection's reserved IDs; raises EIdReservationRefused when this
// connection did not reserve it (or used it already).
void TakeClientId(ClientContext& context, const std::string& table, int32_t id);

}  // namespace kov::appserver
