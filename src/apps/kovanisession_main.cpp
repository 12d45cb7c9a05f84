// kovanisession: opens a portal session on the embedded default and says
// what it did (see apps/embedded_session.h).

#include <cstdio>
#include <exception>

#include "apps/embedded_session.h"

int main() {
  try {
    kov::apps::RunEmbeddedSession();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovanisession: %s\n", e.what());
    return 1;
  }
}
