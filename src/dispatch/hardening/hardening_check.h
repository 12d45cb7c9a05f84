#pragma once

#include <iosfwd>
#include <string>

namespace kov::dispatch {

// Checks the hardening settings file as the page-action registry reads it:
// the version, the Boolean keys (integers), and every other section, which
// must be a page action's (its keys naming validator codes) or the settings
// section of one of those keys. Writes one line per finding to out and
// answers the number of errors; a missing file is no error (every default
// applies).
int CheckHardeningFile(const std::string& path, std::ostream& out);

}  // namespace kov::dispatch
