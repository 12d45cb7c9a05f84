// kovanisession: opens a portal session on the embedded default and says
// what it did (see apps/embedded_session.h).
//
// It takes no arguments. Anything else on the command line is refused before
// the session opens, so a mistyped option never runs it by accident (the
// first run creates the demonstration database and its passwords).

#include <cstdio>
#include <exception>
#include <string>

#include "apps/embedded_session.h"

namespace {

constexpr const char kUsage[] =
    "usage: kovanisession\n"
    "       opens a session on the embedded default, reads a few tables and\n"
    "       says what it did\n"
    "       kovanisession --help\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "kovanisession: unknown argument \"%s\"\n%s", argv[1], kUsage);
    return 2;
  }
  try {
    kov::apps::RunEmbeddedSession();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovanisession: %s\n", e.what());
    return 1;
  }
}
