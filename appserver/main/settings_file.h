#pragma once

// The server's own settings file beside the program: made with the default
// settings when it is missing, readable and writable by the operator alone
// (it names the database and may come to hold more), and never written over.

#include <string>

namespace kov::appserver {

// Creates the file exclusively with mode 0600 and the default settings when
// it does not exist. Answers a warning for the log when the file (made now
// or before) can be read by group or others, or could not be made; "" when
// all is well.
std::string EnsurePrivateSettingsFile(const std::string& path);

}  // namespace kov::appserver
