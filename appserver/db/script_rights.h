#pragma once

// A named script run for a client: only by a user who holds the right to
// run scripts, and statement by statement under that user's own table
// rights. Whatever a script's text or its parameters hold, it reads and
// writes only the tables the user may read and write, never a hidden
// security table (PWH, CEK) nor SQLite's internal tables (sqlite_sequence,
// sqlite_stat1, ...), and reads no schema table (sqlite_master and its
// other names), whatever the user's right; it cannot end the run's
// transaction, attach files or change the connection's settings.

#include <cstdint>

#include "platform/exception.h"

namespace kov::core {
class TStringList;
}

namespace kov::appserver {

class TSqliteDatabase;

// The right a user needs to run named scripts: "Yes" of this function
// (values "No", "Yes", "Maintain"). A script of a user whose right is
// "Maintain" may also make lasting tables of its own; others make only
// temporary ones.
inline constexpr const char* kRunScriptsRight = "kvaRunScripts";
inline constexpr const char* kMaintainScriptsLevel = "Maintain";

// The user may not run scripts, or a statement of the script reaches past
// the user's rights.
class EScriptRefused : public Exception {
 public:
  KOV_ERROR_NAME("EScriptRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// Runs the script at Index of the session's list with the values (bound,
// never spliced). Raises EScriptRefused when the user lacks
// kRunScriptsRight; a statement that reaches past the user's rights fails
// the run, which is then rolled back whole.
void RunScriptWithUserRights(TSqliteDatabase& session, int32_t index,
                             const core::TStringList& values);

}  // namespace kov::appserver
