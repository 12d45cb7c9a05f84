#include "bookingdata/saving/own_transaction.h"

#include <exception>

#include "bookingdata/read_support/booking_query.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "platform/exception.h"

namespace kov::bookingdata {

TOwnTransaction::TOwnTransaction(gateway::TGetDbData& AGateway, bool AAlways)
    : gateway_(AGateway), session_(read_support::RequireSession(AGateway)) {
  if (AAlways || !session_.GetInTransaction()) {
    gateway_.StartTransaction();
    own_ = true;
  }
}

TOwnTransaction::~TOwnTransaction() { Rollback(); }

void TOwnTransaction::Commit() {
  if (!own_) return;
  // A commit that fails is rolled back by the destructor when still open.
  gateway_.Commit();
  own_ = false;
}

void TOwnTransaction::Rollback() noexcept {
  if (!own_) return;
  own_ = false;
  try {
    if (session_.GetInTransaction()) gateway_.Rollback();
  } catch (const std::exception&) {
    // The failure that made the roll-back is the one reported.
  }
}

}  // namespace kov::bookingdata
