#pragma once

// The portal's translations: one process-wide controller holding a text
// store (texts per language, key and category, with one active language)
// filled from the translation table, which renders each session's
// JavaScript dictionary and translates templates' "##key##Name##"
// placeholders. SIL files are read only from the controller's own folder.

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kov::server {

class TI18nModel;

// A session's language; country and variant are kept but not used.
struct TI18nLocale {
  std::string Language, Country, Variant;
};

// Thread-safe: look-ups hold the controller's lock from choosing the
// language to reading the text; loads take it too.
class TI18nController {
 public:
  // `AI18nPath`: the folder of the SIL files and templates.
  explicit TI18nController(std::string AI18nPath);

  const std::string& I18nPath() const { return I18N_PATH; }
  // Makes the locale's language active when the model's language list
  // names it (without regard to case); otherwise the active one stays.
  void SetLanguage(const TI18nModel& model, const TI18nLocale& locale);
  std::string GetLanguage() const;
  // The active language's text of the key; empty when there is none.
  std::string GetText(const TI18nModel& model, const std::string& key, const TI18nLocale& locale);
  std::string GetTextOrDefault(const TI18nModel& model, const std::string& def,
                               const std::string& key, const TI18nLocale& locale);

  // The file of the folder as text with CR LF after every line, cleaned.
  // Raises for a name that leaves the folder or a file that cannot be read.
  std::string LoadFile(const std::string& fileName) const;
  // Cuts whatever follows the last "*" of each line.
  static std::string CleanSilFile(const std::string& text);
  // Stores the SIL file's entries as rows with its name.
  void LoadFromFileToDB(TI18nModel& model, const std::string& fileName);
  void DeleteTableData(TI18nModel& model);
  // Fills the store from the table's rows of the file, category by category
  // (or the one category given).
  void LoadFromDB(TI18nModel& model, bool mayOverwrite, const std::string& file,
                  const std::string& section, const std::string& category,
                  const std::string& key, const std::string& language);
  // Loads SIL text into the store under the category.
  void LoadAllFromString(const std::string& text, bool mayOverwrite, const std::string& category);
  static std::vector<std::string> GetListSilFilesToRenderToJS();
  // The dictionary script for the language (upper-cased).
  std::string RenderJSDictionary(TI18nModel& model, const std::string& language,
                                 const std::string& category, bool allLanguages);
  std::string TranslateTemlate(TI18nModel& model, const std::string& templateFile,
                               const std::string& silFile, const TI18nLocale& locale);
  // Replaces each "##key##Name##" by the text of Name (empty when none).
  std::string ReplaceAllKeysWithValue(const TI18nModel& model, const std::string& text,
                                      const TI18nLocale& locale);

 private:
  std::string I18N_PATH;
  mutable std::recursive_mutex CritSect;
  std::string activeLanguage_;
  // language -> key -> text; the category of each text beside it.
  std::map<std::string, std::map<std::string, std::string>> texts_;
};

// Start-up with translation on, over a connection of the default
// administrator: when the folder holds SIL files, the table's rows are
// replaced by theirs in one transaction (a failure keeps the old rows);
// without SIL files the rows stay. The store is then filled from the table,
// also after a failed load, whose error then passes on. The number of files
// loaded.
int32_t StartTranslations(TI18nController& controller, TI18nModel& model);

}  // namespace kov::server
