// The caller's order of a page of ids as an SQL expression.

#include "bookingdata/wall_chart/id_order.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kov::bookingdata {

namespace {

// Ids decoded by one "_DECODE" at the leaves of the search: 121 arguments
// at most, within SQLite's 127.
constexpr size_t kIdsPerDecode = 60;

using RIdPosition = std::pair<int32_t, size_t>;

// The position of the column's id among AIds[AFrom, ATo) (sorted by id):
// a "_DECODE" of up to kIdsPerDecode ids, or a test against the middle id choosing the
// half that may hold it.
void AppendSearch(std::string& AText, const std::string& AColumn,
                  const std::vector<RIdPosition>& AIds, size_t AFrom, size_t ATo) {
  if (ATo - AFrom <= kIdsPerDecode) {
    AText += "_DECODE(" + AColumn + ",";
    for (size_t i = AFrom; i < ATo; ++i)
      AText += std::to_string(AIds[i].first) + "," + std::to_string(AIds[i].second) + ",";
    AText += "0)";
    return;
  }
  const size_t middle = AFrom + (ATo - AFrom) / 2;
  AText += "CASE WHEN " + AColumn + " < " + std::to_string(AIds[middle].first) + " THEN ";
  AppendSearch(AText, AColumn, AIds, AFrom, middle);
  AText += " ELSE ";
  AppendSearch(AText, AColumn, AIds, middle, ATo);
  AText += " END";
}

}  // namespace

std::string IdOrderExpression(const std::string& ATable, const std::vector<int32_t>& AIds) {
  if (AIds.empty()) return {};
  // Each id once, at its first position, sorted by id for the search.
  std::vector<RIdPosition> ids;
  ids.reserve(AIds.size());
  for (size_t i = 0; i < AIds.size(); ++i) ids.emplace_back(AIds[i], i);
  std::stable_sort(ids.begin(), ids.end(),
                   [](const RIdPosition& a, const RIdPosition& b) { return a.first < b.first; });
  ids.erase(std::unique(ids.begin(), ids.end(),
                        [](const RIdPosition& a, const RIdPosition& b) { return a.first == b.first; }),
            ids.end());
  std::string text;
  AppendSearch(text, ATable + "." + ATable + "_ID", ids, 0, ids.size());
  return text;
}

}  // namespace kov::bookingdata
