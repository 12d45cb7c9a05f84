#pragma once

// The database session behind a data gateway, for the booking data access's
// operations that work on it directly.

#include "database/session.h"
#include "gateway/get_db_data.h"
#include "platform/exception.h"

namespace kov::bookingdata {

// The gateway's session; raises when the gateway is not connected.
inline database::TQ3Database& RequireSession(gateway::TGetDbData& AGateway) {
  database::TQ3Database* session = AGateway.Database();
  if (session == nullptr) throw Exception("The data gateway is not connected");
  return *session;
}

}  // namespace kov::bookingdata
