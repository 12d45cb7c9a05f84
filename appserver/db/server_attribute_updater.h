#pragma once

// The server's side of a client's attribute updater: the staged changes a
// client sends (the update stream of "TDistUpdatesPasser" command 0) are
// staged again on the user's own session, so that every value passes the
// user's skill logic and table rights here, whatever the client decided;
// approvals take the requested value as stored, never the client's. Then
// all of them are written together: a refusal or failure writes nothing.

#include "platform/exception.h"

namespace kov::protocol {
struct TAttributeUpdateStream;
}

namespace kov::appserver {

class TSqliteDatabase;

// A staged value whose stored row changed since the client loaded it.
class EAttributeValueChanged : public Exception {
 public:
  KOV_ERROR_NAME("EAttributeValueChanged")
  KOV_ERROR_CATEGORY(kConflict)
  using Exception::Exception;
};

// Stages and writes the stream's values and list positions in one write
// scope of the session (a savepoint inside the client's transaction, or a
// transaction of its own), which is open while the stored values are loaded
// and compared. Raises, with nothing written, on the first value or list
// position the user may not change (ESkillSecurityViolation; also a record
// that does not exist, that the user may not see, or, for a resource,
// whose skills the user may not edit), a value of the wrong kind or size
// (EAttributeValueInvalid), an unknown attribute,
// field, field type or set (the catalogue's errors), a value that changed
// since the client loaded it (EAttributeValueChanged), or a missing right
// on a value table. CheckBase: the stream carries the rows' IDs and change
// counts the client loaded (stream version 50 on).
void ApplyClientAttributeUpdates(TSqliteDatabase& session,
                                 const protocol::TAttributeUpdateStream& content, bool CheckBase);

}  // namespace kov::appserver
