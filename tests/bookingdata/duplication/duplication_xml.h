#pragma once

// The booking dialog's duplication document, as the dialog posts it, for
// the duplication tests.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bookingdata::testing {

// The resources, the mode's attribute ("week-mode", "month-mode" or
// "year-mode"), the interval element's attributes, the weekday codes, the
// first date and the range (d/m/yyyy; occurrences="n" or
// end-date="d/m/yyyy").
inline std::string DuplicationXml(const std::vector<int32_t>& AResources,
                                  const std::string& AMode, const std::string& AInterval,
                                  const std::vector<int32_t>& AWeekDays,
                                  const std::string& AFirst, const std::string& ARange) {
  std::string xml = "<x enabled=\"true\"><resources><history>";
  for (int32_t id : AResources) xml += "<hist><id>" + std::to_string(id) + "</id></hist>";
  xml += "</history></resources><date-options " + AMode + "=\"true\"><booking-interval><interval " +
         AInterval + "/><days>";
  for (int32_t code : AWeekDays) xml += "<d code=\"" + std::to_string(code) + "\"/>";
  xml += "</days></booking-interval><booking-start date=\"" + AFirst +
         "\"/><date-range-options start-date=\"" + AFirst + "\" " + ARange +
         "/></date-options></x>";
  return xml;
}

}  // namespace kov::bookingdata::testing
