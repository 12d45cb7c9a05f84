// Free-text search input turned into full-text query literals.

#include <gtest/gtest.h>

#include "sql/dialects/search_text.h"

namespace kov::sql {
namespace {

TEST(SearchText, OracleTextQueries) {
  // Words are split at other characters and joined by commas, with query operators in braces. Text
  // after "ADV:", in either case, is passed through with only its quotes doubled. Input without
  // any word gives a fixed term, so the query never becomes empty.
  for (auto [input, expected] : std::vector<std::pair<std::string, std::string>>{
           {"java and sql", "'java,{and},sql'"},
           {"c++ developer", "'c,developer'"},
           {"ADV:near((java, sql), 5)", "'near((java, sql), 5)'"},
           {"adv:it's", "'it''s'"},
           {"!?.,;", "'ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE'"},
           {"", "'ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE'"},
           {"''", "'ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE'"},
           {"ADV:", "'ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE'"},
           {"NOT near", "'{NOT},{near}'"},
           {"  'Or within'  ", "'{Or},{within}'"},
           {"caf\xC3\xA9 snake_case", "'caf,snake,case'"},
       })
    EXPECT_EQ(orclDeGoogle(input), expected) << input;
}

TEST(SearchText, UnicodeWordsKeepTheirLetters) {
  // Unlike the Oracle form, accented and Cyrillic letters stay in their words; the underscore
  // still separates.
  EXPECT_EQ(SQLDeGoogle("caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80 x_y"),
            "'caf\xC3\xA9,\xD0\xBC\xD0\xB8\xD1\x80,x,y'");
  // A combining mark has to count, or a word with a decomposed accent would be cut in two.
  EXPECT_TRUE(AlphaNumeric(u'\u0301'));   // combining acute accent
  EXPECT_TRUE(AlphaNumeric(u'\u0663'));   // Arabic-Indic digit three
  EXPECT_FALSE(AlphaNumeric(u'\u00A0'));  // no-break space
  EXPECT_FALSE(AlphaNumeric(u'\xD83D'));  // a lone surrogate unit
}

}  // namespace
}  // namespace kov::sql
