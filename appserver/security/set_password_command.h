#pragma once

// The operator's command "kovaniserver --set-password USER": reads the new
// password from standard input (without echo when that is a terminal, and
// then twice; never from the command line, where other users could see
// it) and stores its salted hash for the user in the server database
// named by [Database] Path.

#include <cstdio>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

// Runs the command on the server database file `databasePath`, which must
// exist; answers the process's exit code (0 when stored). Messages go to
// `messages`.
int RunSetPasswordCommand(const std::string& logonName, const std::string& databasePath,
                          std::FILE* in, std::FILE* messages);

}  // namespace kov::appserver
