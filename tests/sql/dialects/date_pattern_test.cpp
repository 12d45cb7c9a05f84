// Date literals written with date patterns, the same in every locale.

#include <gtest/gtest.h>

#include "sql/dialects/date_pattern.h"

namespace kov::sql {
namespace {

TEST(DatePattern, PatternLettersSeparatorsAndQuotedText) {
  const core::TDateTime at = 45358 + (14 * 3600 + 5 * 60 + 9) / 86400.0;  // 7 March 2024
  for (auto [pattern, expected] : std::vector<std::pair<std::string, std::string>>{
           {"yyyymmdd hh\":\"nn\":\"ss", "20240307 14:05:09"},
           {"dd/mm/yy", "07/03/24"},
           {"d/m/yyyy", "7/3/2024"},
           {"hh:mm", "14:05"},
           {"mm hh mm", "03 14 05"},
           {"YYYY-MM-DD", "2024-03-07"},
           {"'at' hh.nn.ss.000000", "at 14.05.09.000000"},
           // Month names are the invariant English ones.
           {"d mmm yyyy", "7 Mar 2024"},
           {"", ""},
       })
    EXPECT_EQ(FormatSqlDate(pattern, at), expected) << pattern;
}

}  // namespace
}  // namespace kov::sql
