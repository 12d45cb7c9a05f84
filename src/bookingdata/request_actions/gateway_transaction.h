#pragma once

// How the booking data access's writes run in a transaction: their own
// (waiting at the process-wide transaction gate) when none is open or when
// they always take one, the caller's otherwise. A failure rolls back only a
// transaction of its own and reaches the caller as a plain exception with
// the message the user is shown for it.

#include <functional>

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

enum class TTransactionUse {
  // Joins the caller's transaction when one is open.
  JoinOrOwn,
  // Always starts its own (the operation is never called inside one).
  Own,
};

// Runs the work; commits a transaction it started once the work returned.
void RunInGatewayTransaction(gateway::TGetDbData& AGateway, TTransactionUse AUse,
                             const std::function<void()>& AWork);

}  // namespace kov::bookingdata
