#pragma once

// Who may reach an attribute value on the server: the record that carries
// it must be one the user's row security lets the user see (and, for a
// change, change), the attribute must be visible to the user under the
// "Skills.Visible" logic, and a resource's values need the user's skills
// or CV rights for that resource (their own by the "own" rights, anyone's
// by the "all" rights). A client's own checks are advice only.

#include <cstdint>
#include <string>

#include "schema/security_violation.h"

namespace kov::appserver {

class TSqliteDatabase;

// Raises ESkillSecurityViolation unless the record TblID of Table exists,
// the user may read it under the table's row security, and, for a
// resource, the user's skills or CV rights reach it (with Edit, the edit
// rights only).
// Whether the row TblID of the table exists and the user may read it under
// the table's row security; raises EServerTableNotFound for a table the
// user's schema does not hold.
bool RecordReadable(TSqliteDatabase& session, const std::string& Table, int32_t TblID);
// Whether the user may change that row besides: the table grants updates
// and the row passes the table's update row security.
bool RecordChangeable(TSqliteDatabase& session, const std::string& Table, int32_t TblID);

void RequireAttributeRecord(TSqliteDatabase& session, const std::string& Table, int32_t TblID,
                            bool Edit);

// Raises ESkillSecurityViolation unless the user may see the value of
// AttrID that the record TblID carries in SetID (the catalogue's errors
// for an unknown set or attribute).
void RequireVisibleAttributeValue(TSqliteDatabase& session, int32_t SetID, int32_t TblID,
                                  int32_t AttrID);

}  // namespace kov::appserver
