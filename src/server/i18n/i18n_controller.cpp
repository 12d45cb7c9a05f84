/*
 * Fills an in-memory store of texts per language from the translation table and answers key
 * look-ups from it. At start-up the folder's .sil files are cleaned and saved as rows; the rows
 * are then read back as SIL text, split into tokens and put into texts_. Look-ups and loads share
 * texts_ and activeLanguage_ under one recursive lock. The JavaScript dictionary is built from the
 * table and not from texts_, so it does not depend on the store being filled.
 */
#include "server/i18n/i18n_controller.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>

#include "core/ini/ini_file_text.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/text/web_encoding.h"
#include "database/session.h"
#include "platform/exception.h"
#include "server/i18n/i18n_model.h"

namespace kov::server {

namespace {

std::string UpperText(std::string text) {
  for (char& c : text) c = core::UpperAsciiChar(c);
  return text;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

TI18nController::TI18nController(std::string AI18nPath) : I18N_PATH(std::move(AI18nPath)) {
  for (char& c : I18N_PATH)
    if (c == '\\') c = '/';
  // LoadFile joins folder and name directly, so a non-empty path must end in a slash: "texts\sil"
  // becomes "texts/sil/". An empty path stays empty, and names are then relative to the working
  // directory.
  if (!I18N_PATH.empty() && I18N_PATH.back() != '/') I18N_PATH += '/';
}

void TI18nController::SetLanguage(const TI18nModel& model, const TI18nLocale& locale) {
  const std::string wanted = UpperText(locale.Language);
  std::lock_guard<std::recursive_mutex> lock(CritSect);
  for (const auto& [name, language] : model.Languages())
    if (UpperText(language) == wanted) {
      // Takes the spelling of the list, not the caller's, because GetText looks the language up in
      // texts_ with exact case.
      activeLanguage_ = language;
      return;
    }
}

std::string TI18nController::GetLanguage() const {
  std::lock_guard<std::recursive_mutex> lock(CritSect);
  return activeLanguage_;
}

std::string TI18nController::GetText(const TI18nModel& model, const std::string& key,
                                     const TI18nLocale& locale) {
  // The lock spans both steps, so another session cannot switch the active language between
  // choosing it and reading the text. SetLanguage locks again on the same thread, which needs a
  // recursive mutex.
  std::lock_guard<std::recursive_mutex> lock(CritSect);
  SetLanguage(model, locale);
  const auto language = texts_.find(activeLanguage_);
  if (language == texts_.end()) return std::string();
  const auto text = language->second.find(key);
  return text == language->second.end() ? std::string() : text->second;
}

std::string TI18nController::GetTextOrDefault(const TI18nModel& model, const std::string& def,
                                              const std::string& key,
                                              const TI18nLocale& locale) {
  std::string text = GetText(model, key, locale);
  return text.empty() ? def : text;
}

std::string TI18nController::LoadFile(const std::string& fileName) const {
  // Only plain names of the folder: a name from a template or a caller
  // never reaches another folder.
  if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos ||
      fileName == "." || fileName == ".." || fileName.find('\0') != std::string::npos)
    throw Exception("Not a translation file name: \"" + fileName + "\"");
  const std::string path = I18N_PATH + fileName;
  core::TStringList lines;
  core::TIniEncoding encoding = core::TIniEncoding::ansi;
  if (!core::ReadIniTextFile(path, lines, encoding))
    throw Exception("Cannot find the translation file " + path);
  std::string joined;
  // The last line gets its CR LF too: ProcessSILStringToList never examines the final character,
  // which is then only a line feed.
  for (int32_t i = 0; i < lines.Count(); ++i) joined += lines[i] + "\r\n";
  return CleanSilFile(joined);
}

std::string TI18nController::CleanSilFile(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out += text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    // The star itself stays: "a.b=x*y* note" becomes "a.b=x*y*". A line without a star, or with a
    // lone CR or LF after the last one, is left whole.
    const size_t star = line.rfind('*');
    if (star != std::string::npos && star + 1 < line.size() &&
        line.find_first_of("\r\n", star) == std::string::npos)
      line.resize(star + 1);
    out += line + "\r\n";
    start = end + 2;
  }
  return out;
}

void TI18nController::LoadFromFileToDB(TI18nModel& model, const std::string& fileName) {
  const std::string text = LoadFile(fileName);
  if (!text.empty()) model.ProcessListAndSaveToDB(TI18nModel::ProcessSILStringToList(text), fileName);
}

void TI18nController::DeleteTableData(TI18nModel& model) { model.DeleteTableData(); }

void TI18nController::LoadFromDB(TI18nModel& model, bool mayOverwrite, const std::string& file,
                                 const std::string& section, const std::string& category,
                                 const std::string& key, const std::string& language) {
  const std::string upper = UpperText(language);
  const std::vector<std::string> categories =
      category.empty() ? model.GetCategoriesFromDB(file) : std::vector<std::string>{category};
  bool first = true;
  for (const std::string& each : categories) {
    // texts_ has no category level, so only the first category may replace stored texts: if A and
    // B both hold the key Title, A's text replaces the old one and B's does not replace A's.
    LoadAllFromString(model.GetDataFromDBAsString(file, section, each, key, upper),
                      first && mayOverwrite, each);
    first = false;
  }
}

void TI18nController::LoadAllFromString(const std::string& text, bool mayOverwrite,
                                        const std::string& category) {
  if (text.empty()) return;
  const std::vector<std::string> tokens = TI18nModel::ProcessSILStringToList(text);
  const std::vector<std::string> languages = TI18nModel::GetLanguages(tokens);
  const size_t delimiterLength = TI18nModel::GetDelimiter(tokens).size();
  std::lock_guard<std::recursive_mutex> lock(CritSect);
  std::string currentCategory, key;
  size_t index = 0;
  for (const std::string& t : tokens) {
    const std::string body = t.size() >= kTagLength ? t.substr(kTagLength) : std::string();
    if (t.rfind(CAT_CODE, 0) == 0) {
      currentCategory = body;
    } else if (t.rfind(KEY_CODE, 0) == 0) {
      key = body;
      index = 0;
    } else if (t.rfind(VAL_CODE, 0) == 0) {
      // index is the value's position after its key and picks the language: the second value goes
      // to the second language. Surplus values are skipped.
      if (index < languages.size() && (category.empty() || currentCategory == category)) {
        // The token still ends in its delimiter: with a delimiter length of 1, a body of 6
        // characters is stored as 5.
        std::string value = body.substr(0, body.size() >= delimiterLength ? body.size() - delimiterLength : 0);
        const std::string language = languages[index].substr(kTagLength);
        std::map<std::string, std::string>& texts = texts_[language];
        if (mayOverwrite || texts.find(key) == texts.end()) texts[key] = std::move(value);
      }
      ++index;
    }
  }
}

std::vector<std::string> TI18nController::GetListSilFilesToRenderToJS() {
  return {"templates.sil", "xml.sil", "bkgDialog.sil", "interactiveReports.sil"};
}

std::string TI18nController::RenderJSDictionary(TI18nModel& model, const std::string& language,
                                                const std::string& category, bool allLanguages) {
  const std::string upper = UpperText(language);
  std::string text = "\r\ndictionarySetLanguage('" + core::JSStringEscape(upper) + "');";
  for (const std::string& file : GetListSilFilesToRenderToJS()) {
    // An empty language sets no filter, so the rows of all languages are read.
    const std::string sil = model.GetDataFromDBAsString(file, std::string(), category,
                                                        std::string(),
                                                        allLanguages ? std::string() : upper);
    text += "\r\n" + TI18nModel::ProcessListAndRenderDictionaryData(
                         TI18nModel::ProcessSILStringToList(sil), upper, allLanguages);
  }
  return text;
}

std::string TI18nController::TranslateTemlate(TI18nModel& model, const std::string& templateFile,
                                              const std::string& silFile,
                                              const TI18nLocale& locale) {
  // Each call reads the file's rows again, so that a text changed in the table can reach the
  // template; LoadFromDB limits the overwriting to the first category.
  LoadFromDB(model, true, silFile, std::string(), std::string(), std::string(), std::string());
  return ReplaceAllKeysWithValue(model, LoadFile(templateFile), locale);
}

std::string TI18nController::ReplaceAllKeysWithValue(const TI18nModel& model,
                                                     const std::string& text,
                                                     const TI18nLocale& locale) {
  static const std::string kOpen = "##key##";
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, from)) {
    size_t end = at + kOpen.size();
    while (end < text.size() && IsWordChar(text[end])) ++end;
    // Without a closing "##" one character is copied and the search goes on just behind it, since
    // markers can overlap. In "##key###key##Name##" the first try fails and the marker at position
    // 6 is then found.
    if (text.compare(end, 2, "##") != 0) {
      result += text.substr(from, at + 1 - from);
      from = at + 1;
      continue;
    }
    result += text.substr(from, at - from);
    // The search runs over text and not result, so a placeholder inside an inserted text is not
    // replaced again.
    result += GetText(model, text.substr(at + kOpen.size(), end - at - kOpen.size()), locale);
    from = end + 2;
  }
  return result + text.substr(from);
}

int32_t StartTranslations(TI18nController& controller, TI18nModel& model) {
  namespace fs = std::filesystem;
  std::set<std::string> files;
  std::error_code ec;
  // A folder that cannot be opened sets ec and leaves files empty, so the table's rows are not
  // touched.
  for (fs::directory_iterator it(controller.I18nPath(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && core::SameText(it->path().extension().string(), ".sil"))
      files.insert(it->path().filename().string());
  database::TQ3Database& db = model.Database();
  // A failed load rolls back to the rows there were; those are loaded all
  // the same before the failure is passed on.
  std::exception_ptr failure;
  if (!files.empty()) {
    // InsertTranslationData joins this open transaction instead of committing each row, so the
    // delete and the inserts take effect together.
    db.StartTransaction(true);
    try {
      controller.DeleteTableData(model);
      for (const std::string& file : files) controller.LoadFromFileToDB(model, file);
      db.Commit();
    } catch (...) {
      failure = std::current_exception();
      if (db.GetInTransaction()) db.Rollback();
    }
  }
  TI18nModel fresh(db);
  std::set<std::string> stored;
  for (const TI18nRow& row : fresh.GetData("", "", "", "", "")) stored.insert(row.file);
  // Nothing is overwritten here: the set gives the files in name order, and the first one holding
  // a key for a language keeps it.
  for (const std::string& file : stored)
    controller.LoadFromDB(fresh, false, file, "", "", "", "");
  if (failure) std::rethrow_exception(failure);
  return static_cast<int32_t>(files.size());
}

}  // namespace kov::server
