// Splitting a booking: the booking splitter places the two halves; the
// first half rewrites the booking and the second is a new booking, each
// written directly or raised as a booking request as the user's rights on
// that half allow, in one transaction of the split's own.

#include <exception>
#include <memory>
#include <string>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/deletion/booking_deletion.h"
#include "bookingdata/forecast_writes/forecast_booking_writes.h"
#include "bookingdata/request_actions/request_actions.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookings/loading/max_loading.h"
#include "bookings/updater/booking_rule_view.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "security/user_security.h"

namespace kov::bookingdata {

namespace {

void TakeHalf(gateway::TBookingData& ABooking, const bookings::RKovSplitBooking& AHalf) {
  ABooking.setStartDate(AHalf.StartDate);
  ABooking.setEndDate(AHalf.EndDate);
  ABooking.setBookTime(AHalf.Time);
  ABooking.UseNonDiary = AHalf.NonDiary;
}

// The half's time and loading from the diary, and what the user may do
// with it.
security::TBkgEditableAction PrepareHalf(gateway::TGetDbData& AGateway,
                                         gateway::TBookingData& AHalf) {
  CalcBkgTimeLoading(AGateway, AHalf, false);
  return RequireUserSec(AGateway).IsBkgEditableAction(bookings::TBookingRuleView(AHalf),
                                                      bookings::BookingRuleSettings());
}

}  // namespace

void SplitBooking(gateway::TGetDbData& AGateway, int32_t ABkgId, core::TDateTime ACutoffDate,
                  core::TDateTime AStartTime, core::TDateTime AEndTime, std::string& AResultMsg) {
  (void)ACutoffDate;
  (void)AStartTime;
  (void)AEndTime;
  int32_t ghostRequestLine = -1;
  try {
    TOwnTransaction transaction(AGateway, true);
    std::unique_ptr<gateway::TBookingData> first = GetBooking(AGateway, ABkgId, true);
    std::unique_ptr<gateway::TBookingData> second = GetBooking(AGateway, ABkgId, true);
    if (first == nullptr || second == nullptr) {
      AResultMsg = "Booking record for id: " + std::to_string(ABkgId) + " could not be found";
    } else {
      {
        bookings::TKovBookingSplitter splitter(*AGateway.Database(), ABkgId);
        splitter.SplitBooking();
        TakeHalf(*first, splitter.BkgFirst());
        second->setID(-1);
        TakeHalf(*second, splitter.BkgSecond());
      }

      const security::TBkgEditableAction firstAction = PrepareHalf(AGateway, *first);
      if (!firstAction.Editable) throw Exception(kNotEditableText);
      bool requested = false;
      if ((firstAction.AsBooking && !first->IsBrq) || (firstAction.AsRequest && first->IsBrq)) {
        UpdateBooking(AGateway, *first, requested, 0);
      } else if (firstAction.AsRequest) {
        RaiseBookingRequest(AGateway, *first, "", 0);
        requested = true;
      } else {
        throw Exception(kFirstPartRefusedText);
      }
      if (requested) AResultMsg = kSplitRequestsText;

      const security::TBkgEditableAction secondAction = PrepareHalf(AGateway, *second);
      if (secondAction.AsRequest && (second->IsBrq || !secondAction.AsBooking)) {
        const bool wasGhost = second->IsGhost;
        second->IsGhost = false;
        RaiseBookingRequest(AGateway, *second, "", 0);
        if (wasGhost) ghostRequestLine = second->getID();
      } else if (secondAction.AsBooking && !second->IsBrq) {
        bool created = false;
        CreateBooking(AGateway, *second, created, 0);
        if (created) AResultMsg = kSplitRequestsText;
      } else {
        throw Exception(kSecondPartRefusedText);
      }
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
  // The second half of a ghost goes to ghosting as a request of its own,
  // once the split is stored: the workflow reads the request from the
  // server, which holds a transaction's writes only from its commit.
  if (ghostRequestLine >= 1) SendRaisedBrqToGhost(AGateway, ghostRequestLine);
}

}  // namespace kov::bookingdata
