#pragma once

// A table of global settings files, each with the checks its settings must
// pass.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "settings/portal_folder.h"

namespace kov::server::test {

struct SectionCase {
  const char* name;
  const char* global;
  std::function<void(const TKovServerGlobals&)> check;
};

inline void RunSectionCases(const std::vector<SectionCase>& cases) {
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortalFolder portal;
    c.check(*portal.StartWith(c.global));
  }
}

}  // namespace kov::server::test
