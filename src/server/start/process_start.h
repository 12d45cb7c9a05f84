#pragma once

#include <string>

namespace kov::server {

// Where the start-up settings file lies.
// Thread-safe.
class TKvpGetFilePath {
 public:
  // "<program folder>/Config/Kovani.ini", the folder being the running
  // executable's; the file is not opened here.
  static std::string KovaniIni();
  // The same under another program folder (one "/" between the parts
  // whether or not the folder ends in one).
  static std::string KovaniIniIn(const std::string& programFolder);
};

// The application module code and title.
inline constexpr const char* kApplicationModuleCode = "KVP";
inline constexpr const char* kApplicationTitle = "Kovani Web";

// Number, currency, date and time formats from the user's locale (the
// environment's LANG and LC_* settings), not the machine's.
// Start-up only.
void SetFormatSettings();

// The process start before anything else runs: the application module code
// "KVP" (which database sessions report), the title "Kovani Web" and the
// user's locale formats.
// Start-up only.
void PrepareProcess();

}  // namespace kov::server
