#pragma once

// The sqlite3 command-line program on a database file: the tests' oracle
// for what a file holds and their tool for writing set-up rows behind the
// server's back.

#include <stdexcept>
#include <string>

#include "support/run_command.h"

namespace kov::test_support {

// What the sqlite3 program prints for the SQL on the file, one row a line,
// columns separated by "|"; the trailing line break is dropped.
// With exitStatus, the program's exit status goes there.
inline std::string Sqlite3(const std::string& file, const std::string& sql,
                           int* exitStatus = nullptr) {
  // The busy time-out lets a read wait for a server's write to commit.
  std::string out = RunProgram(
      {"sqlite3", "-batch", "-noheader", "-cmd", ".timeout 10000", file, sql}, exitStatus);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Runs SQL that only writes (or a dot command that prints nothing when it
// works) on the file. A write prints nothing, so anything printed, or a
// failing exit status with nothing printed, raises with the program's
// words, its status and the SQL: a set-up row with a misspelt column or
// against a constraint fails the test where it was meant to be written,
// instead of leaving the test to pass or fail on rows that are not there.
inline void Sqlite3Write(const std::string& file, const std::string& sql) {
  int status = 0;
  const std::string out = Sqlite3(file, sql, &status);
  if (!out.empty() || status != 0)
    throw std::runtime_error("sqlite3 on " + file + " failed (exit status " +
                             std::to_string(status) + "): " + out + "\nin: " + sql);
}

}  // namespace kov::test_support
