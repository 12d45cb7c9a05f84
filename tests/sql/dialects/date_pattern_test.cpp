// Date literals written with date patterns, the same in every locale.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// Patterns an administrator sets for SQL Server literals: only the date and
// time letters are read, so the other letters of the date format notation
// ("t", "c", "z", "a/p") reach the literal as written.
TEST(DatePattern, OtherLettersOfTheFormatNotationAreText) {
  const core::TDateTime at = 45358 + (14 * 3600 + 5 * 60 + 9) / 86400.0 + 0.25 / 86400;
  for (auto [pattern, expected] : std::vector<std::pair<std::string, std::string>>{
           // The shipped defaults.
           {"yyyymmdd", "20240307"},
           {"yyyymmdd hh\":\"nn\":\"ss", "20240307 14:05:09"},
           // ISO 8601 forms with the "T" unquoted.
           {"yyyy-mm-ddThh:nn:ss", "2024-03-07T14:05:09"},
           {"yyyy-mm-ddthh:mm:ss", "2024-03-07t14:05:09"},
           {"yyyy-mm-dd\"T\"hh:nn:ss", "2024-03-07T14:05:09"},
           {"yyyymmddTHHnnss", "20240307T140509"},
           // Neither a time-of-day marker nor milliseconds nor a composite.
           {"hh:nn a/p", "14:05 a/p"},
           {"hh:nn:ss.zzz", "14:05:09.zzz"},
           {"c yyyy", "c 2024"},
           // Quotes still quote, an unclosed one to the end.
           {"'T'yyyy 'open", "T2024 open"},
       })
    EXPECT_EQ(FormatSqlDate(pattern, at), expected) << pattern;
}

}  // namespace
}  // namespace kov::sql
