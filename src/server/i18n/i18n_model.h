#pragma once

// The translation table ("LTD": one row per text and language) and the SIL
// text format its rows travel in: SIL text to tagged tokens, tokens to rows,
// rows back to SIL text, tokens to the lines of the browser's JavaScript
// dictionary. Every value reaches the SQL as a bound parameter.

#include <string>
#include <utility>
#include <vector>

namespace kov::database {
class TQ3Database;
}

namespace kov::server {

// The token tags, each seven characters.
inline constexpr const char* SEC_CODE = "##sec##";
inline constexpr const char* CAT_CODE = "##cat##";
inline constexpr const char* KEY_CODE = "##key##";
inline constexpr const char* SGK_CODE = "##sgk##";
inline constexpr const char* VAL_CODE = "##val##";
inline constexpr const char* SGV_CODE = "##sgv##";
inline constexpr size_t kTagLength = 7;
inline constexpr const char* SIL_LANG_KEY = "Language_";
inline constexpr const char* DELIMITER_KEY = "DELIMITER";
inline constexpr const char* DELIMITER_VALUE = "*";
inline constexpr const char* kLanguageNamesSection = "Language names - for internal use only!";
inline constexpr const char* kOptionsSection = "OPTIONS";

using TNameValueList = std::vector<std::pair<std::string, std::string>>;

// One row of the table.
struct TI18nRow {
  std::string file, section, category, key, lang, value;
};

// Not thread-safe: used by one thread at a time (its session's request or
// start-up), over a session it does not own.
class TI18nModel {
 public:
  // Reads the language list; a failure leaves it empty.
  explicit TI18nModel(database::TQ3Database& database);

  database::TQ3Database& Database() { return FDatabase; }
  // The language-names rows as name=value pairs in key order.
  const TNameValueList& Languages() const { return FLanguages; }

  // The translation rows (category and language not blank) matching every
  // non-empty filter, sorted by section then key.
  std::vector<TI18nRow> GetData(const std::string& file, const std::string& section,
                                const std::string& category, const std::string& key,
                                const std::string& language);
  // The SIL text of the language names, the options and the matching rows.
  std::string GetDataFromDBAsString(const std::string& file, const std::string& section,
                                    const std::string& category, const std::string& key,
                                    const std::string& language);
  // The distinct non-blank categories (of the file when given), ascending.
  std::vector<std::string> GetCategoriesFromDB(const std::string& file);
  // The rows of the language-names and/or options sections as key=value
  // pairs in key order; a failure yields an empty list.
  TNameValueList GetLanguagesAndDelimiterAsStringList(bool languages, bool delimiter);
  std::string GetLanguagesAsString();
  std::string GetDelimiterAsString();

  // Appends one row, in a transaction of its own unless the caller holds
  // one; nothing without a connection.
  void InsertTranslationData(const std::string& section, const std::string& category,
                             const std::string& key, const std::string& value,
                             const std::string& language, const std::string& file);
  // Deletes every row of the table.
  void DeleteTableData();

  // The tagged tokens of a SIL text.
  static std::vector<std::string> ProcessSILStringToList(const std::string& text);
  // Stores the token list as rows with the file name. Raises "The SIL text
  // has more values than languages" for a line with too many values.
  void ProcessListAndSaveToDB(const std::vector<std::string>& tokens, const std::string& file);
  // The dictionary lines of the token list for `language` (exact), or for
  // every language; keys, values and names are escaped for the script.
  static std::string ProcessListAndRenderDictionaryData(const std::vector<std::string>& tokens,
                                                        const std::string& language,
                                                        bool allLanguages);
  // The language tokens (tag kept) and the delimiter of a token list.
  static std::vector<std::string> GetLanguages(const std::vector<std::string>& tokens);
  static std::string GetDelimiter(const std::vector<std::string>& tokens);

 private:
  database::TQ3Database& FDatabase;
  TNameValueList FLanguages;
};

}  // namespace kov::server
