#pragma once

// The demonstration database for tests: copied once per test into its own
// folder, read back through the sqlite3 command-line program.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "appserver/demo/demo_database.h"
#include "demo/demo_template.h"
#include "sql/data_layer_settings.h"
#include "support/sqlite3_program.h"
#include "support/temp_folder.h"

namespace kov::appserver::demo_test {

// The sqlite3 program's reads and checked writes on a test's file.
using test_support::Sqlite3;
using test_support::Sqlite3Write;

// A new demonstration database at the path, as CreateDemoDatabase writes it
// for that day: a copy of the shared template (demo_template.h). Like
// CreateDemoDatabase, it never replaces an existing file.
inline void CopyOfDemoDatabase(const std::string& path, int32_t createdOn) {
  struct Templates {
    std::map<int32_t, std::string> files;
    std::mutex lock;
  };
  static Templates templates;
  // A template unused for days may be removed by another program between
  // two copies: it is then looked for (and written) again.
  for (int attempt = 0;; ++attempt) {
    std::string from;
    {
      std::lock_guard guard(templates.lock);
      auto it = templates.files.find(createdOn);
      if (it == templates.files.end() || attempt > 0)
        it = templates.files.insert_or_assign(createdOn, SharedDemoTemplate(createdOn)).first;
      from = it->second;
    }
    std::error_code error;
    if (std::filesystem::copy_file(from, path, std::filesystem::copy_options::none, error)) return;
    if (attempt > 0 || std::filesystem::exists(from))
      throw EDemoDatabaseError("Cannot copy the demonstration database to " + path + ": " +
                               error.message());
  }
}

// A demonstration database as of the seed's own day, so that its dates are
// those seed.sql writes.
class DemoFile {
 public:
  explicit DemoFile(const std::string& tag) : folder_(tag), path_(folder_ / "demo.db") {
    CopyOfDemoDatabase(path_, kDemoSeedDay);
  }
  const std::string& path() const { return path_; }
  const test_support::TempFolder& folder() const { return folder_; }
  std::string Query(const std::string& sql) const { return Sqlite3(path_, sql); }
  void Sqlite3Write(const std::string& sql) const { demo_test::Sqlite3Write(path_, sql); }

 private:
  test_support::TempFolder folder_;
  std::string path_;
};

// The data layer's settings of a server on the file: the demonstration
// calculated fields, and the file's folder for its scripts and strings.
inline sql::TDataLayerSettings DemoDataLayerSettings(const DemoFile& demo) {
  sql::TDataLayerSettings s;
  s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
  s.StringOverridesFile = demo.folder() / "ReplacementStrings.Txt";
  s.ScriptDirectory = demo.folder().str();
  return s;
}

}  // namespace kov::appserver::demo_test
