/*
 * Sets up what is needed to work a booking out before it is stored: a booking writer over the
 * gateway's session and diaries, and a scratch BKG row.
 */
#include "bookingdata/working_time/booking_row.h"

#include "bookingdata/read_support/booking_query.h"
#include "bookings/updater/booking_updater.h"
#include "database/session.h"
#include "domain/module/working_days.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/q3_dataset.h"
#include "server/settings/server_globals.h"

namespace kov::bookingdata {

std::unique_ptr<bookings::TKovBookingUpdater> MakeGatewayBookingUpdater(
    gateway::TGetDbData& AGateway) {
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  domain::TResourceDiarys* diaries = AGateway.ResDiarys();
  // Checked here because the writer is given a reference to the diaries, which cannot be null.
  if (diaries == nullptr) throw domain::EResourceDiarysMissing();
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const int32_t defaultLoading = globals != nullptr ? globals->FDefaultNoDiaryTimeLoading : 0;
  return std::make_unique<bookings::TKovBookingUpdater>(session, *diaries, defaultLoading, true);
}

// The condition "(1=0)" matches no booking, so the appended row is the only one.
TNewBookingRow::TNewBookingRow(gateway::TGetDbData& AGateway)
    : query_(read_support::RequireSession(AGateway), "BKG", "(1=0)"), row_(&query_.Open()) {
  row_->Append();
}

TNewBookingRow::~TNewBookingRow() {
  // A row still being inserted is cancelled, not posted.
  if (row_->State() != schema::dsBrowse) row_->Cancel();
}

}  // namespace kov::bookingdata
