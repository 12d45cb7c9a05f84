#include "appserver/db/table_guards.h"

#include "appserver/db/attachment_rows.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

TableGuard UnderOwner(const char* table, const char* ownerTable, const char* ownerTableColumn,
                      const char* ownerIdColumn, core::TSecurity ownerChangeRights) {
  TableGuard guard;
  guard.table = table;
  guard.kind = TableGuardKind::UnderOwner;
  guard.ownerTable = ownerTable;
  guard.ownerTableColumn = ownerTableColumn;
  guard.ownerIdColumn = ownerIdColumn;
  guard.ownerChangeRights = ownerChangeRights;
  return guard;
}

TableGuard WrittenOnlyBy(TableGuard guard, const char* writer, const char* through) {
  guard.writtenOnlyBy = writer;
  guard.writtenThrough = through;
  return guard;
}

TableGuard Bookkeeping(const char* table) {
  TableGuard guard;
  guard.table = table;
  guard.kind = TableGuardKind::Bookkeeping;
  return guard;
}

}  // namespace

const std::vector<TableGuard>& DeclaredTableGuards() {
  static const std::vector<TableGuard> guards = {
      // A record's files: read where the record may be read, changed only
      // by a user who may change it, and written only by the attachment
      // object, which checks the stored owner of every row it touches.
      WrittenOnlyBy(UnderOwner(kAttachmentTable, nullptr, kAttachmentOwnerTable, kAttachmentOwnerID,
                               {core::scRead, core::scUpdate}),
                    "TDistAttachUpdater", "the record's attachments"),
      // A stored object's values: read only where the object's own row may
      // be read. The object store checks the object's own change rights
      // with each command (update for a save, delete for a delete).
      UnderOwner("POP", "POB", nullptr, "POP_POB_ID", {core::scRead}),
      // The ID counters: moved only by the server's reservations.
      Bookkeeping("IDC"),
      // The stored data events: written by a commit, signed with the
      // session's user; a client's own rows would be forged events.
      Bookkeeping("EVT"),
  };
  return guards;
}

const TableGuard& GuardOf(const std::string& table) {
  static const TableGuard unguarded;
  for (const TableGuard& guard : DeclaredTableGuards())
    if (core::SameText(guard.table, table)) return guard;
  return unguarded;
}

}  // namespace kov::appserver
