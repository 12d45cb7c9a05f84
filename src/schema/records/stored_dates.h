#pragma once

// The dates a record block can hold. A date outside 0001-01-01 to
// 9999-12-31 (or not a number) has no stored form: converting it
// (DateTimeToTimeStampMSecs, DateTimeToDateDays, DateTimeToTimeMSecs) raises
// EConvertError, and a stored time stamp outside that range reads as NaN (no
// date, written as null).

#include "core/time/date_time.h"

namespace kov::schema {

bool IsStorableDate(core::TDateTime value);

}  // namespace kov::schema
