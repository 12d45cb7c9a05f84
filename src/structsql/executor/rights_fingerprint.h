#pragma once

// What the session knows of its user's rights, as one short text: the user
// and resource, every table's rights, security type and row-security logic,
// and every column's rights. The session takes its secured schema afresh
// when the rights change on the server (at the next logon, or on the data
// event of a security table), so two answers read under equal fingerprints
// were read under the same rights.

#include <string>

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

// The hex SHA-256 digest of the rights; the session's schema is not changed.
std::string RightsFingerprint(database::TQ3Database& ADB);

}  // namespace kov::structsql
