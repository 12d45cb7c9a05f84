#pragma once

// Dates of the booking tests written as text: "2027-01-11 15:00" or
// "2027-01-11"; and the same dates in the SQL that the sqlite3 program runs
// on the demonstration database (day numbers since 1899-12-30).

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::bookings::demo_dates {

inline core::TDateTime At(const std::string& text) {
  core::TDateTime value = 0;
  if (!core::TryTextToDateTime(text, value)) throw Exception("Not a date: " + text);
  return value;
}

// The day number of a date, as an SQL expression for the sqlite3 program.
inline std::string SqlDay(const std::string& date) {
  return "julianday('" + date + "') - 2415018.5";
}

// The SQL summing the working minutes of the generated days (DGD) of the
// diary groups a resource's RSD rows put it in on each day from..to-1 (a
// row holds its start day up to, not including, its end day).
inline std::string ResourceDaysSql(int32_t resId, const std::string& from, const std::string& to) {
  return "SELECT COALESCE(SUM(DGD_WORK_MINUTES), 0) FROM DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID "
         "WHERE RSD_RES_ID = " + std::to_string(resId) +
         " AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE) AND DGD_DATE >= " +
         SqlDay(from) + " AND DGD_DATE < " + SqlDay(to);
}

}  // namespace kov::bookings::demo_dates
