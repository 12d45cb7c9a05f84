#pragma once

// A booking record as the booking rules (security/booking_rules.h) read it,
// and the rules' settings as the portal's settings give them.

#include <cstdint>

#include "core/time/date_time.h"
#include "gateway/records/booking_data.h"
#include "security/booking_rules.h"

namespace kov::bookings {

// Not thread-safe: a view of one record on the thread that holds it; the
// record outlives the view.
class TBookingRuleView : public security::IBookingEditData {
 public:
  explicit TBookingRuleView(const gateway::TBookingData& b) : b_(b) {}
  int32_t getID() const override { return b_.getID(); }
  core::TDateTime getStartDate() const override { return b_.getStartDate(); }
  core::TDateTime getEndDate() const override { return b_.getEndDate(); }
  int32_t getResID() const override { return b_.getResID(); }
  int32_t getJobID() const override { return b_.getJobID(); }
  core::TDateTime OrigStart() const override { return b_.OrigStart(); }
  int32_t OrigResID() const override { return b_.OrigResID(); }
  int32_t OrigJobID() const override { return b_.OrigJobID(); }
  bool MakeBrq() const override { return b_.MakeBrq; }
  bool IsBrq() const override { return b_.IsBrq; }
  bool IsGhost() const override { return b_.IsGhost; }
  bool UseNonDiary() const override { return b_.UseNonDiary; }

 private:
  const gateway::TBookingData& b_;
};

// [Global] UseDateOnlyForBkgHistEdit and ApplyHistBkgRuleToBrqs, [Demo]
// Demo and the configured calculated-field names; the defaults without
// settings.
security::TBookingRuleSettings BookingRuleSettings();

}  // namespace kov::bookings
