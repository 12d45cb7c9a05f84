#pragma once

#include <iosfwd>
#include <string>

namespace kov::server {

class TKovServerGlobals;
class TSettingsProblems;

// The checks of the settings that the readers do not make themselves, which
// the start and the check share so that they agree: files that exist or
// not, the proxy lists, the log configuration, plain HTTP blocked with no
// HTTPS to serve instead, and the form of the connect string [Global]
// Server (its communicator, host and ports; nothing is connected). Each
// finding is added to problems.
void CheckStartSettings(const TKovServerGlobals& globals, TSettingsProblems& problems);

// Reads every settings file of the program folder as the start-up does,
// without logging, and writes to out what it found wrong: the file, section,
// key, value and why, one line each, then a summary. Returns the process
// exit status: 0 when nothing is an error, 1 otherwise. Secrets are never
// written.
// Start-up only: it builds a settings object.
int CheckConfiguration(const std::string& programFolder, std::ostream& out);

}  // namespace kov::server
