#pragma once

// The demonstration database for tests: written once per test into its own
// folder, read back through the sqlite3 command-line program.

#include <string>

#include "appserver/demo/demo_database.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver::demo_test {

// What the sqlite3 program prints for the SQL on the file, one row a line,
// columns separated by "|"; the trailing line break is dropped.
inline std::string Sqlite3(const std::string& file, const std::string& sql) {
  std::string out = test_support::RunCommand("sqlite3 -batch -noheader " +
                                             test_support::ShellQuoted(file) + " " +
                                             test_support::ShellQuoted(sql) + " 2>&1");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A demonstration database as of the seed's own day, so that its dates are
// those seed.sql writes.
class DemoFile {
 public:
  explicit DemoFile(const std::string& tag) : folder_(tag), path_(folder_ / "demo.db") {
    CreateDemoDatabase(path_, kDemoSeedDay);
  }
  const std::string& path() const { return path_; }
  const test_support::TempFolder& folder() const { return folder_; }
  std::string Query(const std::string& sql) const { return Sqlite3(path_, sql); }

 private:
  test_support::TempFolder folder_;
  std::string path_;
};

}  // namespace kov::appserver::demo_test
