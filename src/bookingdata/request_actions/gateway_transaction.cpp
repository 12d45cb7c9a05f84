#include "bookingdata/request_actions/gateway_transaction.h"

#include <exception>

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/saving/own_transaction.h"
#include "gateway/exp_message.h"

namespace kov::bookingdata {

void RunInGatewayTransaction(gateway::TGetDbData& AGateway, TTransactionUse AUse,
                             const std::function<void()>& AWork) {
  read_support::RequireSession(AGateway);
  try {
    // A transaction of its own is rolled back when the work or the commit
    // fails, before the failure is raised again with the user's message.
    TOwnTransaction transaction(AGateway, AUse == TTransactionUse::Own);
    AWork();
    transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

}  // namespace kov::bookingdata
