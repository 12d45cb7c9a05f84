#pragma once

// Structure security: the field access levels, mandatory flags, row-level
// rules and per-table logic of the session's user, read from the security
// tables and laid onto the session's own schema after it is loaded and
// before the session is used. The schema must not be shared with another
// user's session while this runs, nor afterwards: it then carries this
// user's rules.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::database {

class TRecordSecurityHost;

// A schema secured for one user asked to take another user's rules.
class EStructureSecurity : public kov::Exception {
 public:
  KOV_ERROR_NAME("EStructureSecurity")
  KOV_ERROR_CATEGORY(kRefused)
  using kov::Exception::Exception;
};

// ---- process-wide values, set at start-up or by the schema load
// Names the default-user sub-select's user table TablePrepend + ".USR" when
// not empty. Start-up only.
void SetTablePrepend(const std::string& Value);
std::string TablePrepend();
// True until a query filtering on ROL_TYPE first fails; then cleared for
// the rest of the process (it only goes from true to false). Thread-safe.
bool RoleTypeFieldExists();
void ClearRoleTypeFieldExists();
// Start-up and tests: sets the flag back.
void ResetRoleTypeFieldExists();
// Whether the field-access rows name their table in FAC_TBL_CODE (when the
// query has that column) rather than FAC_TBL; set by the schema load.
bool TableCodeInFieldName();
void SetTableCodeInFieldName(bool Value);

// Applies the field-access, row-level and logic rules of the user to the
// host's schema. The default user's roles count for every user in the
// field-access and row-level passes. Raises when the mandatory switch in
// CDE cannot be read, when the direct field-access query fails also without
// the role-type filter, or when its rows cannot be applied; every other
// pass swallows its failure (a failure in the middle of a pass keeps the
// rows applied before it).
void AddSecurityToStructure(TRecordSecurityHost& Host, int32_t UserID);

// The session's guard around AddSecurityToStructure: its schema is secured
// once, for one user. A second request for that user does nothing; a
// request for another user raises, since the schema already carries the
// first user's rules and must not be handed to anyone else.
class TSessionStructureSecurity {
 public:
  void ModifyStructure(TRecordSecurityHost& Host, int32_t UserID);
  bool Applied() const { return fApplied; }

 private:
  bool fApplied = false;
  int32_t fUserID = -1;
};

// The value of a row-level formula (upper-cased first): "%USERID" the user
// ID, "%RESID" the resource ID, otherwise the column named after the first
// character, read from the user's USR row, else the resource's RES row,
// else its RESRES row, whichever table has the column; "NotFound" when no
// table has it or no row is found. Query failures reach the caller.
std::string ExpandFormula(TRecordSecurityHost& Host, const std::string& Formula);

}  // namespace kov::database
