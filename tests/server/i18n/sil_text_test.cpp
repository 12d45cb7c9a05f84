// The SIL tokenizer, the dictionary lines and the cleaning of SIL files, on
// the worked examples of the format.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/i18n/i18n_controller.h"
#include "server/i18n/i18n_model.h"

namespace kov::server {
namespace {

using Tokens = std::vector<std::string>;

// Two languages and a delimiter, ending in a line break so that tests can append a section
// directly. The order counts: the first value of a key is ENGLISH, the second FRENCH.
const std::string kHeader =
    "[Language names - for internal use only!]\r\nLanguage_1=ENGLISH\r\nLanguage_2=FRENCH\r\n"
    "[OPTIONS]\r\nDELIMITER=*\r\n";

TEST(ProcessSILStringToList, TokensOfTheFormat) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  // Value tokens keep their closing star, so "x**" gives "x*" and a bare "*" that holds the place
  // of an empty value. A name with a dot becomes category and key; one without becomes a single
  // key and value. No case names a delimiter, yet the star still splits.
  const Case cases[] = {
      {"[Main]\r\nButton.Caption=OK*Ok*\r\n",
       {"##sec##Main", "##cat##Button", "##key##Caption", "##val##OK*", "##val##Ok*"}},
      {"[Main]\r\nTitle=Home\r\n", {"##sec##Main", "##sgk##Title", "##sgv##Home"}},
      {"[Main]\r\nA.B=x**\r\n", {"##sec##Main", "##cat##A", "##key##B", "##val##x*", "##val##*"}},
      // A value running over a line end to the next delimiter.
      {"[M]\r\nA.B=one\r\ntwo*\r\n", {"##sec##M", "##cat##A", "##key##B", "##val##one\r\ntwo*"}},
      // A value that begins with "[" is read as a section header.
      {"[M]\r\nA.B=[x]*\r\n", {"##sec##M", "##cat##A", "##key##B", "##sec##x", "##val##*"}},
      {"outside=1\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TI18nModel::ProcessSILStringToList(c.text), c.tokens) << c.text;
}

TEST(ProcessSILStringToList, LanguagesAndDelimiterOfTheTokens) {
  const Tokens tokens = TI18nModel::ProcessSILStringToList(kHeader + "[Main]\r\nB.C=OK*Ok*\r\n");
  // The languages keep their "##sgv##" prefix, while the delimiter comes back bare.
  EXPECT_EQ(TI18nModel::GetLanguages(tokens), (Tokens{"##sgv##ENGLISH", "##sgv##FRENCH"}));
  EXPECT_EQ(TI18nModel::GetDelimiter(tokens), "*");
  // Without a DELIMITER line the answer is empty.
  EXPECT_EQ(TI18nModel::GetDelimiter(TI18nModel::ProcessSILStringToList("[M]\r\nA=b\r\n")), "");
}

TEST(ProcessListAndRenderDictionaryData, LinesOfOneOrAllLanguagesEscaped) {
  const Tokens tokens = TI18nModel::ProcessSILStringToList(
      kHeader + "[Main]\r\nButton.Caption=OK*Ok*\r\nButton.Quote=It's*</script>*\r\n");
  // FRENCH is Language_2 and takes the second value of each key, without its star. The angle
  // brackets are escaped so that "</script>" cannot end a script block.
  EXPECT_EQ(TI18nModel::ProcessListAndRenderDictionaryData(tokens, "FRENCH", false),
            "\r\ndictionaryAdd( 'FRENCH','Caption','Ok','Button');"
            "\r\ndictionaryAdd( 'FRENCH','Quote','\\x3C/script\\x3E','Button');");
  EXPECT_EQ(TI18nModel::ProcessListAndRenderDictionaryData(tokens, "english", false), "")
      << "the language is compared exactly";
  // An empty language together with true renders the lines of all languages.
  const std::string all = TI18nModel::ProcessListAndRenderDictionaryData(tokens, "", true);
  EXPECT_NE(all.find("dictionaryAdd( 'ENGLISH','Quote','It\\'s','Button');"), std::string::npos);
  EXPECT_EQ(all.find("Language_"), std::string::npos) << "single values never reach it";
}

TEST(ProcessListAndSaveToDB, MoreValuesThanLanguagesIsAnError) {
  // Rendering walks the tokens as storing does.
  const Tokens tokens = TI18nModel::ProcessSILStringToList(kHeader + "[M]\r\nA.B=1*2*3*\r\n");
  // The header names two languages, so the third value has none to belong to.
  EXPECT_THROW(TI18nModel::ProcessListAndRenderDictionaryData(tokens, "", true), std::exception);
}

TEST(CleanSilFile, CutsWhatFollowsTheLastStarOfEachLine) {
  // A line without a star stays whole.
  EXPECT_EQ(TI18nController::CleanSilFile("[M]\r\nA.B=x*y*unterminated\r\nC=plain\r\nD.E=a*\r\n"),
            "[M]\r\nA.B=x*y*\r\nC=plain\r\nD.E=a*\r\n");
}

}  // namespace
}  // namespace kov::server
