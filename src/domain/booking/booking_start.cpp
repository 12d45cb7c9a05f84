// BKG_START written as the name of a part of the resource's working day.

#include <cmath>

#include "core/text/ascii_case.h"
#include "domain/booking/booking.h"
#include "domain/module/working_days.h"

namespace kov::domain {

namespace {

constexpr double kMinutesPerDay = 1440.0;

}  // namespace

core::Variant TBooking::getTranslatedValue(const std::string& name, const core::Variant& value) {
  if (!core::SameText(name, "BKG_START") || !value.IsString()) return value;
  return TranslateStart(value.AsString());
}

// "AM" and "PM" are the first and second half of the start day's working
// minutes (its emergency minutes added when the booking may use non-working
// time), counted from the start day's start of work and back from the end
// day's end of work; any other text, "Full Day" among them, keeps the whole
// window. The days of start and end stay as they are.
core::Variant TBooking::TranslateStart(const std::string& part) {
  FNonDiary = part == "Full Day" ? 0 : 1;
  const core::TDateTime startDay = std::trunc(FStartDate);
  const core::TDateTime endDay = std::trunc(FEndDate);
  TQ3Day startWork, endWork;
  {
    std::unique_ptr<TResourceDiarys> diaries = getResDiaries();
    startWork = diaries->getDay(FResId, startDay);
    endWork = diaries->getDay(FResId, endDay);
  }
  int32_t startTime = startWork.fStartTime;
  int32_t endTime = endWork.fEndTime;
  const int32_t half =
      (FNonWork == 0 ? startWork.fWorkingTime : startWork.FemergencyTime + startWork.fWorkingTime) /
      2;
  if (half != 0) {
    if (part == "AM") endTime = startTime + half;
    if (part == "PM") startTime = endTime - half;
  } else {
    const int32_t midpoint = (startTime + endTime) / 2;
    if (part == "AM") endTime = midpoint;
    if (part == "PM") startTime = midpoint;
  }
  FEndDate = endDay + endTime / kMinutesPerDay;
  setDirty(true);
  return core::Variant::Date(startDay + startTime / kMinutesPerDay);
}

}  // namespace kov::domain
