#pragma once

// Runs a shell command and answers what it printed, for tests that ask an
// independent program (Python's zlib, struct, datetime) to check bytes.

#include <cstdio>
#include <string>

namespace kov::test_support {

// The text as one shell word: inside single quotes, where only a single
// quote itself needs care, so SQL or data with quotes, brackets or $ reaches
// the program unchanged.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

}  // namespace kov::test_support
