#pragma once

// The stored version (change count) of a row, as decisions on a row and
// its details need it: a decision made on an object loaded before another
// session changed the row must be refused, and the refusal must hold at
// the commit. A row written in a transaction travels to the server with
// the change count it was read with, and the server refuses the commit
// when the stored count moved meanwhile; so a write whose freshly read row
// still has the version the object was loaded with holds at the commit.

#include <cstdint>
#include <functional>
#include <string>

#include "entity/contract/entity_errors.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TQ3DataSet;
}
namespace kov::entity {
class TTableEntity;
}

namespace kov::domain {

// A write refused because the stored row is no longer the version the
// object was loaded with: another session changed it meanwhile.
class EChangedMeanwhile : public entity::EOperationNotPermitted {
 public:
  KOV_ERROR_NAME("EChangedMeanwhile")
  using EOperationNotPermitted::EOperationNotPermitted;
};

// The rows the session's open transaction wrote through the domain's
// writers (a booking's or a request's store, RewriteStoredRow). A read
// inside the transaction shows a row as stored before it: the server
// applies the transaction's writes only at its commit. NoteRowWritten
// records a write of the row read at that version (nothing outside a
// transaction); VersionAsWritten maps the version a read shows to the one
// the transaction's last write gave the row (any other version, and any
// version once the transaction has ended, stays as it is).
void NoteRowWritten(database::TQ3Database& session, const std::string& table, int32_t id,
                    int32_t readVersion);
int32_t VersionAsWritten(database::TQ3Database& session, const std::string& table, int32_t id,
                         int32_t readVersion);

// The change count the entity was loaded (or last stored) with, from its
// values; -1 when it holds none (a new entity, a table that keeps none).
int32_t HeldRowVersion(entity::TTableEntity& entity);

// The change count of the row the dataset stands on, as the calling
// thread's session's open transaction left it (VersionAsWritten); -1 when
// the dataset has no change-count column of the table.
int32_t RowVersionOf(schema::TQ3DataSet& ds, const std::string& table);
// Notes the write of the row the dataset stands on (a stored row of the
// table, read at its version) in the calling thread's session's open
// transaction.
void NoteRowWritten(schema::TQ3DataSet& ds, const std::string& table);

// The change count of the stored row of the table with that id, read
// through the session as the user sees it; -1 when the user sees no such
// row.
int32_t StoredRowVersion(database::TQ3Database& session, const std::string& table, int32_t id);

// Writes the stored row of the table with that id again, in the session's
// open transaction, so that the commit holds the row at the version read:
// the row is read, put in edit, handed to write (which may check it and
// sets what it writes; nothing writes its values as they are) and posted.
// EChangedMeanwhile with the text `missing` when the user sees no such row.
// The verb checks of the caller stand for the dataset's own.
void RewriteStoredRow(database::TQ3Database& session, const std::string& table, int32_t id,
                      const std::string& missing,
                      const std::function<void(schema::TQ3DataSet& row)>& write);

// Whether the store holds no row of the table with that id, seen by the
// user or not: a row the user cannot see reads as missing to its queries,
// and must not pass for gone. Any failure to tell (no right to delete rows
// of the table, a lost link) answers false, logged at debug level under
// the prefix, so that the caller treats the row as one it may not touch.
bool StoredRowGone(const std::string& table, int32_t id, const std::string& prefix);

// Whether a commit failure is the server's refusal of a row changed or
// deleted by another session since it was read.
bool IsChangedByAnotherSession(const std::string& message);

}  // namespace kov::domain
