#pragma once

// One requested date range of a team role offered in the marketplace: when
// the role is needed, for how many hours, for which resource, with notes;
// with the values it had when loaded, so that only changed ranges are
// written back, and its form as a booking record for the planner.

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream/stream.h"
#include "core/time/date_time.h"
#include "gateway/records/booking_data.h"

namespace kov::gateway {

// Not thread-safe: belongs to the saved search or role page that made it.
class TMarketDateRange {
 public:
  // A new range: no row (-1), no resource (-1), marked updated, and a
  // booking record for resource 0 and job 0 over today's date.
  TMarketDateRange();
  TMarketDateRange(const TMarketDateRange& other);
  TMarketDateRange& operator=(const TMarketDateRange& other);
  TMarketDateRange(TMarketDateRange&&) noexcept = default;
  TMarketDateRange& operator=(TMarketDateRange&&) noexcept = default;
  ~TMarketDateRange() = default;

  // False only when every value equals its loaded one (notes compared
  // trimmed, letter case kept) and the range is not marked deleted.
  bool ChangesMade() const;
  // Copies the range into Booking, its bar showing "(Role: <name>)" and the
  // trimmed notes.
  void SetBookingData(const std::string& ARoleName);

  // The stream form: every field below in declaration order but Booking.
  void WriteToStream(core::TStream& AStream) const;
  // Reads the stream form into this range; a stream that ends early or
  // holds a damaged value raises EReadError or EStreamEncodingError and
  // leaves the range as it was.
  void ReadFromStream(core::TStream& AStream);

  int32_t DateRangeID = -1;
  int32_t ResID = -1;
  bool ChUpdated = true;
  int32_t Change_Count = 0;
  core::TDateTime OrigStart = 0;
  core::TDateTime OrigEnd = 0;
  std::string OrigNotes;
  int32_t OrigResID = 0;
  double OrigHours = 0;
  bool OrigUseHours = false;
  bool OrigIsFlexibleDate = false;
  core::TDateTime StartDate = 0;
  core::TDateTime EndDate = 0;
  std::string Notes;
  std::string ResName;
  double Hours = 0;
  bool UseHours = false;
  bool IsFlexibleDate = false;
  int32_t CmpID = 0;
  std::string CmpName;
  bool Deleted = false;
  // The range as a booking record; never null.
  std::unique_ptr<TBookingData> Booking;
};

}  // namespace kov::gateway
