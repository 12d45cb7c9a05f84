#pragma once

// The server program run by the tests of its command line (test_appserver
// names it in KOV_SERVER_PROGRAM).

#include <string>

#include "support/run_command.h"

namespace kov::appserver::demo_test {

// Runs the server program (a process of its own, given at most 20 s to
// end, so that one that serves instead of exiting fails rather than
// hangs); its output and its exit code after "exit=".
inline std::string RunServer(const std::string& args) {
  return test_support::RunCommand(std::string("timeout 20 '") + KOV_SERVER_PROGRAM + "' " + args +
                                  " 2>&1; echo exit=$?");
}

}  // namespace kov::appserver::demo_test
