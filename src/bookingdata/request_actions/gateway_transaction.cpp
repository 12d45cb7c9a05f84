#include "bookingdata/request_actions/gateway_transaction.h"

#include <exception>

#include "bookingdata/read_support/booking_query.h"
#include "database/session.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"

namespace kov::bookingdata {

void RunInGatewayTransaction(gateway::TGetDbData& AGateway, TTransactionUse AUse,
                             const std::function<void()>& AWork) {
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  const bool own = AUse == TTransactionUse::Own || !session.GetInTransaction();
  try {
    if (own) AGateway.StartTransaction();
    AWork();
    if (own) AGateway.Commit();
  } catch (const std::exception& e) {
    if (own && session.GetInTransaction()) {
      try {
        AGateway.Rollback();
      } catch (const std::exception&) {
        // The failure that made the roll-back is the one the caller sees.
      }
    }
    gateway::RaiseWithExpMessage(e);
  }
}

}  // namespace kov::bookingdata
