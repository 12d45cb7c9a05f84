/*
 * Keeps a marketplace date range beside the values it was loaded with, compares the two sets to
 * tell whether it must be written back, and projects the current set into a booking record for
 * display. Each range owns its own TBookingData. Copying and stream reading carry over the plain
 * values while the target holds on to its record, so that record shows the new values only after
 * the next SetBookingData. WriteToStream and ReadFromStream form a pair whose field order must
 * stay identical.
 */
#include "gateway/models/date_range_model.h"

#include "core/stream/value_encoding.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_dates.h"
#include "gateway/models/stream_fields.h"

namespace kov::gateway {

namespace {

// The date is read once, so start and end are the same day even when the call runs across
// midnight.
std::unique_ptr<TBookingData> NewRangeBooking() {
  const core::TDateTime today = core::TodayDate();
  auto booking = std::make_unique<TBookingData>(0, 0, today, today);
  booking->IsRoleDRange = true;
  return booking;
}

// The notes with every carriage return and line feed read as a blank.
std::string OneLine(std::string_view ANotes) {
  // Works on a copy and replaces character by character, so the length stays the same: a "\r\n"
  // pair becomes two blanks.
  std::string out(ANotes);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

TMarketDateRange::TMarketDateRange() : Booking(NewRangeBooking()) {}

// A copy gets a booking record of its own, as a new range does: the record is
// made again from the range by SetBookingData whenever it is shown.
TMarketDateRange::TMarketDateRange(const TMarketDateRange& other) : Booking(NewRangeBooking()) {
  *this = other;
}

// Copies field by field because the unique_ptr cannot be copied; a field added to the class must
// be added here too, or copies silently lose it.
TMarketDateRange& TMarketDateRange::operator=(const TMarketDateRange& other) {
  if (this == &other) return *this;
  std::unique_ptr<TBookingData> keep = std::move(Booking);
  DateRangeID = other.DateRangeID;
  ResID = other.ResID;
  ChUpdated = other.ChUpdated;
  Change_Count = other.Change_Count;
  OrigStart = other.OrigStart;
  OrigEnd = other.OrigEnd;
  OrigNotes = other.OrigNotes;
  OrigResID = other.OrigResID;
  OrigHours = other.OrigHours;
  OrigUseHours = other.OrigUseHours;
  OrigIsFlexibleDate = other.OrigIsFlexibleDate;
  StartDate = other.StartDate;
  EndDate = other.EndDate;
  Notes = other.Notes;
  ResName = other.ResName;
  Hours = other.Hours;
  UseHours = other.UseHours;
  IsFlexibleDate = other.IsFlexibleDate;
  CmpID = other.CmpID;
  CmpName = other.CmpName;
  Deleted = other.Deleted;
  // Puts the target's own record back. It is null only when the target was moved from earlier, and
  // then a new one is made.
  Booking = keep ? std::move(keep) : NewRangeBooking();
  return *this;
}

// ResName, CmpID and CmpName have no loaded counterpart and do not count. Hours are compared
// exactly, without a tolerance. A newly made range already reports changes, since its ResID is -1
// while OrigResID is 0.
bool TMarketDateRange::ChangesMade() const {
  const bool same = StartDate == OrigStart && EndDate == OrigEnd &&
                    core::Trim(Notes) == core::Trim(OrigNotes) && ResID == OrigResID &&
                    Hours == OrigHours && UseHours == OrigUseHours &&
                    IsFlexibleDate == OrigIsFlexibleDate && !Deleted;
  return !same;
}

void TMarketDateRange::SetBookingData(const std::string& ARoleName) {
  Booking->setID(-1);
  Booking->setStartDate(StartDate);
  Booking->setEndDate(EndDate);
  if (UseHours) {
    // Hours become minutes: 7.5 hours are passed as 450. Loading is left as it was in this branch,
    // just as the book time is left in the other.
    Booking->setBookTime(Hours * 60);
    Booking->FixedTime = true;
  } else {
    Booking->FixedTime = false;
    Booking->Loading = 100;
  }
  Booking->UseNonDiary = false;
  const std::string notes(core::Trim(Notes));
  Booking->Notes = OneLine(notes);
  // Emptied first so that repeated calls do not pile up bar text. The bar takes the trimmed notes
  // with their line breaks, unlike Booking->Notes, and nothing separates them from the role:
  // "(Role: Tester)Bring laptop".
  Booking->BookingBar.clear();
  Booking->AddBookingBar("(Role: " + ARoleName + ")" + notes);
}

// The values go out by position, without field names, so adding or moving one means the same
// change in ReadFromStream.
void TMarketDateRange::WriteToStream(core::TStream& AStream) const {
  core::writeIntToStream(DateRangeID, AStream);
  core::writeIntToStream(ResID, AStream);
  core::writeBoolToStream(ChUpdated, AStream);
  core::writeIntToStream(Change_Count, AStream);
  core::writeDateToStream(OrigStart, AStream);
  core::writeDateToStream(OrigEnd, AStream);
  core::writeStringToStream(OrigNotes, AStream);
  core::writeIntToStream(OrigResID, AStream);
  core::writeDoubleToStream(OrigHours, AStream);
  core::writeBoolToStream(OrigUseHours, AStream);
  core::writeBoolToStream(OrigIsFlexibleDate, AStream);
  core::writeDateToStream(StartDate, AStream);
  core::writeDateToStream(EndDate, AStream);
  core::writeStringToStream(Notes, AStream);
  core::writeStringToStream(ResName, AStream);
  core::writeDoubleToStream(Hours, AStream);
  core::writeBoolToStream(UseHours, AStream);
  core::writeBoolToStream(IsFlexibleDate, AStream);
  core::writeIntToStream(CmpID, AStream);
  core::writeStringToStream(CmpName, AStream);
  core::writeBoolToStream(Deleted, AStream);
}

void TMarketDateRange::ReadFromStream(core::TStream& AStream) {
  // Everything is read into a local range first, so an exception part-way leaves this one
  // untouched.
  TMarketDateRange r;
  r.DateRangeID = core::ReadIntFromStream(AStream);
  r.ResID = core::ReadIntFromStream(AStream);
  r.ChUpdated = core::ReadBoolFromStream(AStream);
  r.Change_Count = core::ReadIntFromStream(AStream);
  r.OrigStart = core::ReadDateFromStream(AStream);
  r.OrigEnd = core::ReadDateFromStream(AStream);
  r.OrigNotes = ReadStreamString(AStream);
  r.OrigResID = core::ReadIntFromStream(AStream);
  r.OrigHours = core::ReadDoubleFromStream(AStream);
  r.OrigUseHours = core::ReadBoolFromStream(AStream);
  r.OrigIsFlexibleDate = core::ReadBoolFromStream(AStream);
  r.StartDate = core::ReadDateFromStream(AStream);
  r.EndDate = core::ReadDateFromStream(AStream);
  r.Notes = ReadStreamString(AStream);
  r.ResName = ReadStreamString(AStream);
  r.Hours = core::ReadDoubleFromStream(AStream);
  r.UseHours = core::ReadBoolFromStream(AStream);
  r.IsFlexibleDate = core::ReadBoolFromStream(AStream);
  r.CmpID = core::ReadIntFromStream(AStream);
  r.CmpName = ReadStreamString(AStream);
  r.Deleted = core::ReadBoolFromStream(AStream);
  // Done only after the last read has succeeded. The record travels through r and comes back with
  // the move below, so the range ends up with the same TBookingData object it had before.
  r.Booking = std::move(Booking);
  *this = std::move(r);
}

}  // namespace kov::gateway
