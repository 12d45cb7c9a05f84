#pragma once

// The operator's command "kovaniserver --set-password USER": reads the new
// password from standard input (without echo when that is a terminal, and
// then twice; never from the command line, where other users could see
// it) and stores its salted hash for the user in the server database
// named by [Server] Database.

#include <cstdio>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

// The server database file of the settings ([Server] Database); empty when
// none is configured.
std::string ServerDatabasePath(core::TCustomIniFile& ini);

// Runs the command; answers the process's exit code (0 when stored).
// Messages go to `messages`.
int RunSetPasswordCommand(const std::string& logonName, core::TCustomIniFile& ini, std::FILE* in,
                          std::FILE* messages);

}  // namespace kov::appserver
