#pragma once

// Oracle's TO_DATE and TO_CHAR over the server database's dates, which are
// day numbers since 1899-12-30 (the fraction the time of day). Only the
// format models the SQL generators write are accepted:
//   TO_DATE and TO_CHAR: "YYYY,MM,DD", "YYYY,MM,DD HH24:MI:SS", "DD-MON-YYYY HH24:MI";
//   TO_CHAR also:        "MM/DD/YYYY", "MM/DD/YY", "DD/MM/YYYY", "DD/MM/YY",
//                        "YYYY/MM/DD", "YY/MM/DD".
// Format models compare without regard to case; MON writes the month in the
// case of the model's letters ("MON" JAN, "Mon" Jan, "mon" jan).

#include <string>
#include <string_view>

namespace kov::appserver {

// Both raise EOracleFunctionError (sqlite_error.h) for a format that is not
// accepted, a text that does not match it or a day number that is no date.

// The day number of the text read by the format; numeric elements take one
// digit up to their full width, month names any case.
double OracleToDate(std::string_view text, std::string_view format);

// The day number written by the format; the time is rounded to the second
// as Oracle dates hold it.
std::string OracleToChar(double dayNumber, std::string_view format);

}  // namespace kov::appserver
