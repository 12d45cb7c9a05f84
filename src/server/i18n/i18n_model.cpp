/*
 * Keeps translations in one table and converts them between three forms: rows, SIL text and a flat
 * list of tagged tokens. SIL text is split into tokens, which WalkTokens hands on to become rows
 * or dictionary lines; the other way, GetDataFromDBAsString writes rows as SIL text for the same
 * tokenizer. In that text a value does not name its language: its position after the key points
 * into the language list, so languages and delimiter are written first. Table failures are raised
 * with the user's message, except in the language query, which gives an empty list.
 */
#include "server/i18n/i18n_model.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "database/session.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "server/errors/exp_message.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::server {

namespace {

constexpr const char* kTable = "LTD";

std::string Column(const char* suffix) { return std::string(kTable) + "." + kTable + suffix; }

// A column that holds text: not null, not empty, not a lone blank.
std::string NotBlank(const char* suffix) {
  const std::string c = Column(suffix);
  return "(" + c + " IS NOT NULL AND " + c + " <> '' AND " + c + " <> ' ')";
}

std::string Untagged(const std::string& token) {
  // A token shorter than a tag gives an empty text, where substr alone could throw.
  return token.size() >= kTagLength ? token.substr(kTagLength) : std::string();
}

bool Tagged(const std::string& token, const char* tag) { return token.rfind(tag, 0) == 0; }

// A query over the table built from an SQL object; gives the query back to
// the session's cache however it ends.
class TableQuery {
 public:
  // Over all the table's fields, or over the table alone for the caller's.
  TableQuery(database::TQ3Database& db, bool allFields) : db_(db), object_(db.GetSQLObject()) {
    if (allFields)
      object_->AddSQLTableandAllFields(kTable, "", false, "", false, "", "");
    else
      object_->AddSQLTable(kTable, kTable);
  }
  sql::Tq3SQL& Object() { return *object_; }
  // A bound text parameter; its place in the SQL.
  std::string Param(const std::string& name, const std::string& value) {
    // The value travels as a parameter and not as part of the SQL text, so quotes in it need no
    // escaping here.
    return object_->AddParameter(name, core::Variant(value), core::ftWideString);
  }
  // Adds "AND (column = :param)" for a non-empty value.
  void Filter(std::string& condition, const char* suffix, const std::string& value) {
    if (value.empty()) return;
    // suffix + 1 drops the underscore: "_FILE" filters LTD.LTD_FILE through a parameter named
    // pFILE. Filtering one column twice in a query would repeat the parameter name.
    condition += " AND (" + Column(suffix) + " = " + Param(std::string("p") + (suffix + 1), value) + ")";
  }
  schema::TQ3DataSet& Open() {
    query_ = db_.GetQuery();
    // Set before the SQL is generated and opened, so that a failure in either still gives the
    // query back.
    giveBack_.emplace(query_);
    query_->GenerateSQLFromSqlObject(*object_);
    query_->Open();
    auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query_->DS());
    if (ds == nullptr) throw Exception("The translation query gives no dataset");
    return *ds;
  }
  void Close() {
    if (query_) query_->Close();
  }

 private:
  database::TQ3Database& db_;
  std::unique_ptr<sql::Tq3SQL> object_;
  std::unique_ptr<sql::Tq3Query> query_;
  // Declared after query_, so it is destroyed first, while query_ is still there.
  std::optional<sql::TQueryReturn> giveBack_;
};

std::string Text(schema::TQ3DataSet& ds, const char* suffix) {
  schema::TField& field = ds.FieldByName(std::string(kTable) + suffix);
  return field.IsNull() ? std::string() : field.AsString();
}

// Runs a table operation, reporting its failure with the user's message.
template <typename Work>
auto Reported(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

}  // namespace

TI18nModel::TI18nModel(database::TQ3Database& database) : FDatabase(database) {
  FLanguages = GetLanguagesAndDelimiterAsStringList(true, false);
}

std::vector<TI18nRow> TI18nModel::GetData(const std::string& file, const std::string& section,
                                          const std::string& category, const std::string& key,
                                          const std::string& language) {
  return Reported([&] {
    TableQuery q(FDatabase, true);
    // Single entries such as the language names and the delimiter are stored without category and
    // language, so these two tests keep them out; GetDataFromDBAsString adds those two sections
    // from their own query.
    std::string condition = NotBlank("_CATEGORY") + " AND " + NotBlank("_LANG");
    q.Filter(condition, "_FILE", file);
    q.Filter(condition, "_SECTION", section);
    q.Filter(condition, "_CATEGORY", category);
    q.Filter(condition, "_KEY", key);
    q.Filter(condition, "_LANG", language);
    q.Object().SetCondition(condition);
    // GetDataFromDBAsString needs the rows of one section, and within it of one key, next to each
    // other. The ID orders rows that agree in both, and there the last one for a language wins.
    q.Object().AddSQLSortField(kTable, "LTD_SECTION");
    q.Object().AddSQLSortField(kTable, "LTD_KEY");
    q.Object().AddSQLSortField(kTable, "LTD_ID");
    std::vector<TI18nRow> rows;
    for (schema::TQ3DataSet& ds = q.Open(); !ds.Eof(); ds.Next())
      rows.push_back({Text(ds, "_FILE"), Text(ds, "_SECTION"), Text(ds, "_CATEGORY"),
                      Text(ds, "_KEY"), Text(ds, "_LANG"), Text(ds, "_VALUE")});
    q.Close();
    return rows;
  });
}

std::vector<std::string> TI18nModel::GetCategoriesFromDB(const std::string& file) {
  return Reported([&] {
    TableQuery q(FDatabase, false);
    q.Object().AddSQLField(kTable, "LTD_CATEGORY");
    std::string condition = NotBlank("_CATEGORY");
    q.Filter(condition, "_FILE", file);
    q.Object().SetCondition(condition);
    q.Object().AddSQLSortField(kTable, "LTD_CATEGORY");
    q.Object().SetSortType(sql::ssGroup);
    std::vector<std::string> categories;
    for (schema::TQ3DataSet& ds = q.Open(); !ds.Eof(); ds.Next()) {
      std::string category = Text(ds, "_CATEGORY");
      // Comparing with the last name is enough, because the sort brings equal names together.
      if (categories.empty() || categories.back() != category)
        categories.push_back(std::move(category));
    }
    q.Close();
    return categories;
  });
}

// With both flags the two sections are joined by OR; with neither, no condition is set and the
// whole table is read.
TNameValueList TI18nModel::GetLanguagesAndDelimiterAsStringList(bool languages, bool delimiter) {
  try {
    TableQuery q(FDatabase, true);
    std::string sections;
    auto add = [&](const char* name, const char* section) {
      const std::string c = "(" + Column("_SECTION") + " = " + q.Param(name, section) + ")";
      sections = sections.empty() ? c : sections + " OR " + c;
    };
    if (languages) add("plangnames", kLanguageNamesSection);
    if (delimiter) add("poptions", kOptionsSection);
    if (!sections.empty()) q.Object().SetCondition(sections);
    // The key order decides the order of the languages, and with it the order in which
    // GetDataFromDBAsString writes the values.
    q.Object().AddSQLSortField(kTable, "LTD_KEY");
    TNameValueList list;
    for (schema::TQ3DataSet& ds = q.Open(); !ds.Eof(); ds.Next())
      list.emplace_back(Text(ds, "_KEY"), Text(ds, "_VALUE"));
    q.Close();
    return list;
  } catch (const std::exception&) {
    // A model whose language query failed has an empty language list.
    return {};
  }
}

namespace {

std::string SectionText(const char* section, const TNameValueList& rows) {
  if (rows.empty()) return std::string();
  std::string text = std::string("\r\n[") + section + "]";
  for (const auto& [key, value] : rows) text += "\r\n" + key + "=" + value;
  return text;
}

}  // namespace

std::string TI18nModel::GetLanguagesAsString() {
  return SectionText(kLanguageNamesSection, GetLanguagesAndDelimiterAsStringList(true, false));
}

std::string TI18nModel::GetDelimiterAsString() {
  return SectionText(kOptionsSection, GetLanguagesAndDelimiterAsStringList(false, true));
}

std::string TI18nModel::GetDataFromDBAsString(const std::string& file, const std::string& section,
                                              const std::string& category,
                                              const std::string& key,
                                              const std::string& language) {
  // A reader needs the languages and the delimiter to make sense of the values, so they come
  // first, even when no row matches.
  std::string text = GetLanguagesAsString() + GetDelimiterAsString();
  TNameValueList order = GetLanguagesAndDelimiterAsStringList(true, true);
  std::string delimiter;
  for (auto it = order.begin(); it != order.end(); ++it)
    if (it->first == DELIMITER_KEY) {
      delimiter = it->second;
      // The delimiter's row must leave the list, or writeGroup would write a value for it as if it
      // were a language. Erasing invalidates the iterator, so the loop ends here.
      order.erase(it);
      break;
    }
  std::string currentSection, groupKey, groupCategory;
  std::map<std::string, std::string> groupValues;
  bool inGroup = false;
  auto writeGroup = [&] {
    if (!inGroup) return;
    text += "\r\n" + groupCategory + "." + groupKey + "=";
    // A language without a text still gets its delimiter, so that later values keep their
    // position: with languages EN and DE, a delimiter ";" and only a German text, the line ends in
    // "=;Hallo;".
    for (const auto& [name, lang] : order) {
      const auto found = groupValues.find(lang);
      text += (found == groupValues.end() ? std::string() : found->second) + delimiter;
    }
    groupValues.clear();
    inGroup = false;
  };
  bool first = true;
  for (const TI18nRow& row : GetData(file, section, category, key, language)) {
    // first covers a leading row with an empty section, which equals the initial currentSection
    // and would otherwise get no header. The open group is written before the new header, because
    // it belongs to the section above.
    if (first || row.section != currentSection) {
      writeGroup();
      text += "\r\n[" + row.section + "]";
      currentSection = row.section;
      first = false;
    } else if (row.key != groupKey) {
      writeGroup();
    }
    groupKey = row.key;
    groupCategory = row.category;
    groupValues[row.lang] = row.value;
    inGroup = true;
  }
  // No later row closes the last group, so it is written here.
  writeGroup();
  return text;
}

void TI18nModel::InsertTranslationData(const std::string& section, const std::string& category,
                                       const std::string& key, const std::string& value,
                                       const std::string& language, const std::string& file) {
  // Without a connection nothing is stored and no error is raised.
  if (!FDatabase.GetConnected()) return;
  // A transaction already open belongs to the caller, such as StartTranslations, which then
  // commits or rolls back all its rows together. Only one started here is ended here.
  const bool own = !FDatabase.GetInTransaction();
  try {
    if (own) FDatabase.StartTransaction(true);
    TableQuery q(FDatabase, true);
    // No row meets this condition, so the dataset opens empty but with its fields, ready for
    // Append.
    q.Object().SetCondition("1=0");
    schema::TQ3DataSet& ds = q.Open();
    ds.Append();
    // Empty texts are stored as no value, as the blank tests above expect.
    auto set = [&](const char* suffix, const std::string& text) {
      schema::TField& field = ds.FieldByName(std::string(kTable) + suffix);
      if (text.empty())
        field.Clear();
      else
        field.SetAsString(text);
    };
    set("_SECTION", section);
    set("_CATEGORY", category);
    set("_KEY", key);
    set("_VALUE", value);
    set("_LANG", language);
    set("_FILE", file);
    ds.Post();
    q.Close();
    if (own && FDatabase.GetInTransaction()) FDatabase.Commit();
  } catch (const std::exception& e) {
    // StartTransaction itself may have failed, or the transaction may have ended already, so its
    // state is asked again before the rollback.
    if (own && FDatabase.GetInTransaction()) {
      try {
        FDatabase.Rollback();
      } catch (...) {
        // The first error is the one to report.
      }
    }
    RaiseWithExpMessage(e);
  }
}

void TI18nModel::DeleteTableData() {
  Reported([&] {
    // Deletes row by row without calling Next, relying on Delete to leave the following row
    // current. No transaction is started, so a caller that must be able to undo this opens one
    // first.
    TableQuery q(FDatabase, true);
    schema::TQ3DataSet& ds = q.Open();
    while (!ds.Eof()) ds.Delete();
    q.Close();
    return 0;
  });
}

std::vector<std::string> TI18nModel::ProcessSILStringToList(const std::string& text) {
  std::vector<std::string> tokens;
  const size_t L = text.size();
  // inSection is set by the first "[" and stays set, so text before it is ignored. inValues runs
  // from "=" to the end of the line. singleValue marks a key without a category, whose value is
  // the rest of the line and is not split at delimiters.
  bool inSection = false, inValues = false, singleValue = false;
  // Positions run from 1 to L; the character at L is never examined here.
  auto at = [&](size_t i) { return text[i - 1]; };
  // Leaves i on the stop character, or on L when none is found; the caller steps back where the
  // loop's own ++i would skip a character it needs.
  auto collectUntil = [&](size_t& i, const std::string& stops) {
    std::string collected;
    while (i < L && stops.find(at(i)) == std::string::npos) collected += at(i++);
    return collected;
  };
  for (size_t i = 1; i < L; ++i) {
    const char c = at(i);
    if (c == '[') {
      ++i;
      tokens.push_back(SEC_CODE + collectUntil(i, "]"));
      inSection = true;
    } else if (c == '=') {
      inValues = true;
    } else if (c == '\r' || c == '\n') {
      if (inSection && inValues) inValues = false;
    } else if (inSection && !inValues) {
      // In "menu.Save=" the name stops at the dot, giving "menu" as the category token and "Save"
      // as the key token. In "Size=5" it stops at "=", and "Size" becomes a single-value key.
      std::string name = collectUntil(i, "=.");
      std::string token;
      if (i < L && at(i) == '.') {
        tokens.push_back(CAT_CODE + name);
        ++i;
        token = KEY_CODE + collectUntil(i, "=");
      } else if (i < L && at(i) == '=') {
        singleValue = true;
        token = SGK_CODE + name;
      } else {
        token = name;
      }
      tokens.push_back(token);
      --i;  // the "=" is seen next
    } else if (inSection && inValues) {
      if (singleValue) {
        std::string value = collectUntil(i, "\r\n");
        --i;
        tokens.push_back(SGV_CODE + value);
        singleValue = false;
        inValues = false;
      } else {
        std::string value = collectUntil(i, DELIMITER_VALUE);
        // The stop character stays on the token, and the readers cut it off by the delimiter's
        // length. When the text ends first, its last character takes that place; after a group
        // written by GetDataFromDBAsString this is the end of the final delimiter.
        tokens.push_back(VAL_CODE + value + at(i));
      }
    }
  }
  return tokens;
}

std::vector<std::string> TI18nModel::GetLanguages(const std::vector<std::string>& tokens) {
  std::vector<std::string> languages;
  for (size_t n = 1; n < tokens.size(); ++n) {
    // The numbers must run from 1 without a gap: with entries 1, 2 and 4 the list has two
    // languages. The returned tokens keep their tag, which the callers remove.
    const std::string wanted = std::string(SGK_CODE) + SIL_LANG_KEY + std::to_string(n);
    const auto found = std::find_if(tokens.begin(), tokens.end(), [&](const std::string& t) {
      return core::SameText(t, wanted);
    });
    if (found == tokens.end() || found + 1 == tokens.end()) break;
    languages.push_back(*(found + 1));
  }
  return languages;
}

std::string TI18nModel::GetDelimiter(const std::vector<std::string>& tokens) {
  const std::string wanted = std::string(SGK_CODE) + DELIMITER_KEY;
  const auto found = std::find(tokens.begin(), tokens.end(), wanted);
  // A missing entry gives an empty delimiter and so a length of 0, and the readers then leave the
  // stop character on each value.
  if (found == tokens.end() || found + 1 == tokens.end() || !Tagged(*(found + 1), SGV_CODE))
    return std::string();
  return Untagged(*(found + 1));
}

namespace {

// Walks a token list the way both the loader and the dictionary read it,
// handing each translation value to `value` with its section, category,
// key, language and text, and each single-value entry to `single`.
template <typename OnValue, typename OnSingle>
void WalkTokens(const std::vector<std::string>& tokens, OnValue value, OnSingle single) {
  const std::vector<std::string> languages = TI18nModel::GetLanguages(tokens);
  const size_t delimiterLength = TI18nModel::GetDelimiter(tokens).size();
  std::string section, category, key;
  size_t index = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (Tagged(t, SEC_CODE)) {
      section = Untagged(t);
      category.clear();
      key.clear();
    } else if (Tagged(t, CAT_CODE)) {
      category = Untagged(t);
    } else if (Tagged(t, KEY_CODE)) {
      key = Untagged(t);
      index = 0;
    } else if (Tagged(t, SGK_CODE)) {
      key = Untagged(t);
      category.clear();
    } else if (Tagged(t, VAL_CODE)) {
      // LoadAllFromString skips surplus values, but here they raise, which ends the saving or
      // rendering midway.
      if (index >= languages.size())
        throw Exception("The SIL text has more values than languages (key \"" + key + "\")");
      std::string text = Untagged(t);
      // The tokenizer adds one character to each value, so this cut is exact for a delimiter one
      // character long.
      text.resize(text.size() >= delimiterLength ? text.size() - delimiterLength : 0);
      value(section, category, key, Untagged(languages[index]), text);
      ++index;
    } else if (Tagged(t, SGV_CODE) && i > 0 && Tagged(tokens[i - 1], SGK_CODE)) {
      // key still holds the name from the token just before, where the category was cleared as
      // well.
      single(section, key, Untagged(t));
      key.clear();
    }
  }
}

}  // namespace

void TI18nModel::ProcessListAndSaveToDB(const std::vector<std::string>& tokens,
                                        const std::string& file) {
  // Each entry is inserted as soon as it is reached, so an error midway leaves the earlier rows
  // stored unless the caller has a transaction open to roll back.
  WalkTokens(
      tokens,
      [&](const std::string& section, const std::string& category, const std::string& key,
          const std::string& language, const std::string& value) {
        InsertTranslationData(section, category, key, value, language, file);
      },
      [&](const std::string& section, const std::string& key, const std::string& value) {
        InsertTranslationData(section, std::string(), key, value, std::string(), file);
      });
}

std::string TI18nModel::ProcessListAndRenderDictionaryData(const std::vector<std::string>& tokens,
                                                           const std::string& language,
                                                           bool allLanguages) {
  std::string lines;
  WalkTokens(
      tokens,
      [&](const std::string&, const std::string& category, const std::string& key,
          const std::string& lang, const std::string& value) {
        // The comparison is exact, so language must be spelled as in the tokens' language list;
        // RenderJSDictionary passes it in upper case.
        if (!allLanguages && lang != language) return;
        lines += "\r\ndictionaryAdd( '" + core::JSStringEscape(lang) + "','" +
                 core::JSStringEscape(key) + "','" + core::JSStringEscape(value) + "','" +
                 core::JSStringEscape(category) + "');";
      },
      [](const std::string&, const std::string&, const std::string&) {});
  return lines;
}

}  // namespace kov::server
