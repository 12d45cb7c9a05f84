#pragma once

// The operator's command "kovaniserver --set-password USER": reads the new
// password from standard input (without echo when that is a terminal, and
// then twice; never from the command line, where other users could see
// it), checks it against the password policy and stores its salted hash
// for the user in the server database named by [Database] Path.

#include <cstdio>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

// Runs the command on the server database file `databasePath`, which must
// exist; answers the process's exit code (0 when stored). The password must
// satisfy the password policy "PwdPolicies.Ini" of the server's
// configuration folder `configFolder` (none when the file is missing).
// Messages go to `messages`.
int RunSetPasswordCommand(const std::string& logonName, const std::string& databasePath,
                          const std::string& configFolder, std::FILE* in, std::FILE* messages);

}  // namespace kov::appserver
