#pragma once

#include <iosfwd>
#include <string>

namespace kov::server {

// Reads every settings file of the program folder as the start-up does,
// without logging, and writes to out what it found wrong: the file, section,
// key, value and why, one line each, then a summary. Returns the process
// exit status: 0 when nothing is an error, 1 otherwise. Secrets are never
// written.
// Start-up only: it builds a settings object.
int CheckConfiguration(const std::string& programFolder, std::ostream& out);

}  // namespace kov::server
