// The caller's order of a page of ids as an SQL expression.

#include "bookingdata/wall_chart/id_order.h"

namespace kov::bookingdata {

namespace {

constexpr size_t kIdsPerDecode = 60;

}  // namespace

std::string IdOrderExpression(const std::string& ATable, const std::vector<int32_t>& AIds) {
  if (AIds.empty()) return {};
  const std::string column = ATable + "." + ATable + "_ID";
  std::string text;
  size_t open = 0;
  for (size_t i = 0; i < AIds.size(); ++i) {
    if (i % kIdsPerDecode == 0) {
      text += "_DECODE(" + column + ",";
      ++open;
    }
    text += std::to_string(AIds[i]) + "," + std::to_string(i) + ",";
  }
  text += "0";
  text.append(open, ')');
  return text;
}

}  // namespace kov::bookingdata
