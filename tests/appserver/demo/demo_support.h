#pragma once

// The demonstration database for tests: copied once per test into its own
// folder, read back through the sqlite3 command-line program.

#include <unistd.h>

#include <cstdint>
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

// The day every test's demonstration database is built as of: the seed's
// own, so that its dates are those seed.sql writes whatever day the suite
// runs. The tests name dates among the seed's (its bookings, holidays and
// generated diary days); a database built as of the run's day would move
// those rows under the tests' dates by whole weeks, and from some day on
// onto them. The server built by ./run.sh keeps building its database as
// of today.
inline constexpr int32_t kSuiteDemoDay = kDemoSeedDay;

// The suite's calendar (core::LocalNow), set for the whole test program
// before its tests run, so that no test's order changes the day it sees:
// today moved by the whole weeks to the week of the suite's day, as a
// database built today moves the seed's dates by the whole weeks to today's
// week. A test then sees its data and "now" as a server saw them in the
// seed's week, on the same weekday and time of day, whatever day it runs.
inline const bool kSuiteCalendarInstalled = [] {
  static_assert(kSuiteDemoDay == kDemoSeedDay, "the calendar moves into the seed's week");
  UseDemoSeedCalendar();
  return true;
}();

// A new demonstration database at the path, as CreateDemoDatabase writes it
// for that day: a copy of the shared template (demo_template.h). Like
// CreateDemoDatabase, it never replaces an existing file.
inline void CopyOfDemoDatabase(const std::string& path, int32_t createdOn) {
  // Named here so that every program with a test database sets the calendar
  // before its tests.
  (void)kSuiteCalendarInstalled;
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

// A demonstration database as of the suite's day.
class DemoFile {
 public:
  explicit DemoFile(const std::string& tag) : folder_(tag), path_(folder_ / "demo.db") {
    CopyOfDemoDatabase(path_, kSuiteDemoDay);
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
