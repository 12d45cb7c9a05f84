#pragma once

// What a session reads as it opens besides its rights, as one text to
// compare: the ID multiplier and addition, the cache ID and the filter
// groups, as the session holds them and as the sqlite3 program reads them
// from the demonstration database.

#include <algorithm>
#include <string>

#include "core/text/string_list.h"
#include "database/session.h"
#include "demo_support.h"

namespace kov::appserver::demo_test {

inline std::string OpenedValues(const database::TQ3Database& session) {
  const auto& groups = session.FilterGroups();
  return std::to_string(session.IDMultiplier()) + "|" + std::to_string(session.IDAddition()) + "|" +
         std::to_string(session.CacheID()) + "|" + (groups ? groups->CommaText() : "none");
}

inline std::string StoredOpeningValues(const DemoFile& demo) {
  const auto code = [&](const std::string& category, const std::string& code) {
    return demo.Query("SELECT CAST(CDE_VAL AS INTEGER) FROM CDE WHERE CDE_CAT = '" + category +
                      "' AND UPPER(CDE_CODE) = '" + code + "'");
  };
  std::string groups = demo.Query(
      "SELECT DISTINCT FTG_DESCR FROM FTG JOIN FTT ON FTT_FTG_ID = FTG_ID ORDER BY FTG_DESCR");
  std::replace(groups.begin(), groups.end(), '\n', ',');
  return code("IDC", "MULTIPLY") + "|" + code("IDC", "ADD") + "|" + code("CCH", "ID") + "|" +
         groups;
}

}  // namespace kov::appserver::demo_test
