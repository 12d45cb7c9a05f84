#pragma once

// The server program run by the tests of its command line (test_appserver
// names it in KOV_SERVER_PROGRAM).

#include <string>
#include <string_view>

#include "support/run_command.h"

namespace kov::appserver::demo_test {

// The program's output without the line a process whose calendar the
// environment moves prints: the suite moves every process's
// calendar into the demonstration seed's week (KOV_LOCAL_DATE_SHIFT, by
// whole weeks, so none in the seed's own week), and these tests read what
// the program says to a user whose calendar is not moved.
inline std::string WithoutCalendarNote(std::string out) {
  constexpr std::string_view kNote = "KOV_LOCAL_DATE_SHIFT moves this process's calendar by ";
  // The line comes when the process first reads its clock, which need not
  // be before everything else it says.
  size_t at = out.starts_with(kNote) ? 0 : out.find("\n" + std::string(kNote));
  if (at == std::string::npos) return out;
  if (at > 0) ++at;
  const size_t end = out.find('\n', at);
  out.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  return out;
}

// Runs the server program (a process of its own, given at most 20 s to
// end, so that one that serves instead of exiting fails rather than
// hangs); its output and its exit code after "exit=".
inline std::string RunServer(const std::string& args) {
  return WithoutCalendarNote(test_support::RunCommand(std::string("timeout 20 '") +
                                                      KOV_SERVER_PROGRAM + "' " + args +
                                                      " 2>&1; echo exit=$?"));
}

}  // namespace kov::appserver::demo_test
