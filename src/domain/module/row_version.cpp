/*
 * Remembers, for each session, the change counts its open transaction has given to the rows it
 * wrote, and translates the count a read shows into that one. NoteRowWritten fills gOwnWrites and
 * VersionAsWritten looks it up; RowVersionOf and StoredRowVersion answer through that lookup,
 * while HeldRowVersion takes the entity's own value untranslated. The map is shared by the threads
 * under gOwnWritesLock. An entry counts only while its ticker equals the session's transaction
 * ticker, so the end of a transaction needs no clean-up here.
 */
#include "domain/module/row_version.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "database/session.h"
#include "database/thread_state.h"
#include "entity/attributes/table_records.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"

namespace kov::domain {

namespace {

std::string VersionColumn(const std::string& table) { return table + "_CHANGE_COUNT"; }

// The rows one session's open transaction wrote: the version each was
// read at before the transaction's first write, and the version its last
// write gave it.
struct TOwnWrites {
  int32_t ticker = 0;
  // Keyed by table code and row id, since ids of different tables may coincide.
  std::map<std::pair<std::string, int32_t>, std::pair<int32_t, int32_t>> rows;
};

// Sessions run on several threads at once; each session's entry is
// replaced at its next transaction. Past kMaxSessions entries the others
// are dropped: a dropped entry only makes its session's own rows read as
// another's writes, which refuses more, never less.
constexpr size_t kMaxSessions = 256;
std::mutex gOwnWritesLock;
std::map<std::string, TOwnWrites> gOwnWrites;

// The object's address is part of the key, so two session objects with the same GUID keep separate
// entries.
std::string SessionKey(database::TQ3Database& session) {
  return session.GUIDSession() + "@" + std::to_string(reinterpret_cast<uintptr_t>(&session));
}

// The count as the dataset shows it, without the transaction's own writes; a null count gives -1
// just as a missing column does.
int32_t RawRowVersion(schema::TQ3DataSet& ds, const std::string& table) {
  schema::TField* field = ds.FindField(VersionColumn(table));
  if (field == nullptr || field->IsNull()) return -1;
  return field->AsInteger();
}

// 0 stands for no id, which NoteRowWritten ignores.
int32_t RowIdOf(schema::TQ3DataSet& ds, const std::string& table) {
  schema::TField* field = ds.FindField(table + "_ID");
  return field == nullptr || field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

void NoteRowWritten(database::TQ3Database& session, const std::string& table, int32_t id,
                    int32_t readVersion) {
  if (id < 1 || readVersion < 0 || !session.GetInTransaction()) return;
  // Must come before the guard: VersionAsWritten takes the same mutex, which is not recursive, so
  // calling it with the lock held would deadlock.
  const int32_t version = VersionAsWritten(session, table, id, readVersion);
  const std::lock_guard guard(gOwnWritesLock);
  const std::string key = SessionKey(session);
  if (!gOwnWrites.contains(key) && gOwnWrites.size() >= kMaxSessions) gOwnWrites.clear();
  TOwnWrites& own = gOwnWrites[key];
  // The entry is left from an earlier transaction; its rows must not translate versions read in
  // this one.
  if (own.ticker != session.TransactionTicker()) {
    own.ticker = session.TransactionTicker();
    own.rows.clear();
  }
  // try_emplace keeps the first read version when the row is already noted. For example, a row
  // read at 5 and written is kept as 5, 6; read again in the same transaction it still shows 5,
  // which VersionAsWritten turns into 6, so a second write leaves 5, 7.
  const auto it =
      own.rows.try_emplace(std::pair<std::string, int32_t>(table, id), readVersion, 0).first;
  // The count wraps to 0 after ChangeCountMod - 1, so versions can be compared for equality but
  // not for order.
  it->second.second = (version + 1) % schema::ChangeCountMod;
}

int32_t VersionAsWritten(database::TQ3Database& session, const std::string& table, int32_t id,
                         int32_t readVersion) {
  if (!session.GetInTransaction()) return readVersion;
  const std::lock_guard guard(gOwnWritesLock);
  const auto own = gOwnWrites.find(SessionKey(session));
  if (own == gOwnWrites.end() || own->second.ticker != session.TransactionTicker())
    return readVersion;
  const auto row = own->second.rows.find({table, id});
  // Only the version noted at the first write is translated: with 5, 7 noted, 5 becomes 7, but 8
  // stays 8 and so still differs from what the transaction wrote.
  if (row == own->second.rows.end() || row->second.first != readVersion) return readVersion;
  return row->second.second;
}

void NoteRowWritten(schema::TQ3DataSet& ds, const std::string& table) {
  if (database::TQ3Database* session = database::CurrentSession())
    NoteRowWritten(*session, table, RowIdOf(ds, table), RawRowVersion(ds, table));
}

int32_t HeldRowVersion(entity::TTableEntity& entity) {
  if (entity.getId() < 1) return -1;
  try {
    const core::Variant value = entity.getAttributeValue(VersionColumn(entity.getTable()));
    if (value.IsNull() || value.IsEmpty()) return -1;
    return value.AsInteger();
  } catch (const std::exception&) {
    // A table without a change count: nothing to compare.
    return -1;
  }
}

int32_t RowVersionOf(schema::TQ3DataSet& ds, const std::string& table) {
  const int32_t read = RawRowVersion(ds, table);
  database::TQ3Database* session = database::CurrentSession();
  if (read < 0 || session == nullptr) return read;
  return VersionAsWritten(*session, table, RowIdOf(ds, table), read);
}

int32_t StoredRowVersion(database::TQ3Database& session, const std::string& table, int32_t id) {
  entity::TRowQuery row(session, table, table + "_ID=_PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& ds = row.Open();
  // The version is taken while the dataset is still open and on its row, hence before Close.
  const int32_t version = ds.Eof() ? -1 : RowVersionOf(ds, table);
  row.Close();
  return version;
}

void RewriteStoredRow(database::TQ3Database& session, const std::string& table, int32_t id,
                      const std::string& missing,
                      const std::function<void(schema::TQ3DataSet& row)>& write) {
  entity::TRowQuery row(session, table, table + "_ID=_PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& ds = row.Open();
  // Set only after Open, so the row is still looked up under the user's rights; both the failure
  // path and the normal one set it back to false.
  ds.IgnoreSecurity = true;
  try {
    if (ds.Eof()) throw EChangedMeanwhile(missing);
    ds.Edit();
    write(ds);
    // Noted after write has run, so a refusal thrown from write leaves no version recorded for a
    // row that was not written.
    NoteRowWritten(ds, table);
    ds.Post();
  } catch (...) {
    ds.IgnoreSecurity = false;
    row.Close();
    throw;
  }
  ds.IgnoreSecurity = false;
  row.Close();
}

bool StoredRowGone(const std::string& table, int32_t id, const std::string& prefix) {
  try {
    database::TQ3Database* session = database::CurrentSession();
    schema::TTableInfo* info = session ? session->GetSchemaTableInfo(table) : nullptr;
    schema::TInternalTable* rows = info ? entity::TableRecords(*session, *info) : nullptr;
    // Without a session, table info or records the answer is false, as it is after an exception:
    // only a definite absence counts as gone.
    return rows != nullptr && !rows->StoredRowExists(id);
  } catch (const std::exception& e) {
    entity::EntityLogDebug(prefix + "Cannot tell whether " + table + " id = " +
                           std::to_string(id) + " is stored: " + e.what());
    return false;
  }
}

// The refusal is recognised by its message text, so these phrases must match the wording of the
// messages passed in, including case.
bool IsChangedByAnotherSession(const std::string& message) {
  return message.find("was changed by another user") != std::string::npos ||
         message.find("no longer exists") != std::string::npos;
}

}  // namespace kov::domain
