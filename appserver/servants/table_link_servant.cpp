#include "appserver/servants/table_link_servant.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/db/client_ids.h"
#include "appserver/db/client_session.h"
#include "appserver/db/deciding_columns.h"
#include "appserver/db/linked_masters.h"
#include "appserver/db/linked_value_writes.h"
#include "appserver/db/linked_values.h"
#include "appserver/db/notebook_rows.h"
#include "appserver/db/row_access.h"
#include "appserver/db/row_write_plan.h"
#include "appserver/db/sent_cells.h"
#include "appserver/db/table_rows.h"
#include "appserver/db/table_writes.h"
#include "appserver/db/write_scope.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/reserve_ids_servant.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/table_link_codec.h"
#include "protocol/remote_classes.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_block_bytes.h"
#include "schema/records/internal_table.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

// A change the stored row no longer allows (it is gone, or another client
// changed it first); inside a client's transaction it fails the batch.
class EChangeConflict : public Exception {
 public:
  KOV_ERROR_NAME("EChangeConflict")
  KOV_ERROR_CATEGORY(kConflict)
  using Exception::Exception;
};

namespace {

struct TSentChange {
  int32_t id = 0;
  int32_t changeCount = 0;
  uint8_t kind = protocol::tckUpdate;
  schema::TRecordBlock block;
};

class TTableLinkServant : public TServant {
 public:
  explicit TTableLinkServant(std::string table) : table_(std::move(table)) {}

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    schema::TTableInfo& table = TableOf(session);
    const int32_t version = context.streamVersion;
    switch (commandId) {
      case protocol::cmdRefreshRecords:
        RefreshRecords(session, table, params, reply, version);
        break;
      case protocol::cmdSetUpFieldsList: {
        protocol::TTableDataSizeReply answer;
        for (int32_t i = 0; i < table.FieldCount(); ++i)
          answer.size += table.Field(i)->GetDataSize();
        answer.Write(reply);
        break;
      }
      case protocol::cmdMakeTableChanges:
        MakeTableChanges(session, table, params, reply, context);
        break;
      case protocol::cmdGetUndoRecords:
        // No undo history is kept: the undo stream is empty.
        protocol::TUndoRecordsRequest{}.Read(params);
        protocol::TUndoRecordsReply{}.Write(reply);
        break;
      case protocol::cmdCompleteUndo:
        // Completing the empty undo stream changes nothing.
        break;
      case protocol::cmdStartAudit: {
        protocol::TStartAuditRequest request;
        request.Read(params);
        auditDescription_ = std::move(request.description);
        break;
      }
      case protocol::cmdEndAudit:
        protocol::TEndAuditRequest(version).Read(params);
        auditDescription_.clear();
        break;
      case protocol::cmdGetInsertIDs:
        GetInsertIDs(session, table, params, reply, context);
        break;
      case protocol::cmdRowExists:
        RowExists(session, table, params, reply);
        break;
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kTableLinkClass, commandId));
    }
  }

 private:
  // The servant's table in the session's schema, looked up again only for
  // another schema (another object): a schema's tables are only ever
  // added to, each where it was made.
  schema::TTableInfo& TableOf(TSqliteDatabase& session) {
    const std::shared_ptr<schema::TTableStructure>& structure = session.DatabaseStructure();
    const bool sameStructure = tableInfo_ != nullptr && !tableStructure_.expired() &&
                               !tableStructure_.owner_before(structure) &&
                               !structure.owner_before(tableStructure_);
    if (!sameStructure) {
      tableInfo_ = nullptr;
      tableInfo_ = &TRowAccess(session).Table(table_);
      tableStructure_ = structure;
    }
    return *tableInfo_;
  }

  void RefreshRecords(TSqliteDatabase& session, schema::TTableInfo& table,
                      protocol::TCommandStream& params, protocol::TCommandStream& reply,
                      int32_t version) {
    TRowAccess(session).RequireRight(table.TableName(), core::scRead);
    protocol::TRefreshRecordsRequest request;
    request.Read(params);
    const std::vector<int32_t>& ids = request.ids;
    if (ids.empty()) return;
    // A fetch's refresh sends its IDs ascending, each once: they are the
    // distinct list as they stand.
    const bool ascending =
        std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int32_t>()) == ids.end();
    std::vector<int32_t> sortedCopy;
    if (!ascending) {
      sortedCopy = ids;
      std::sort(sortedCopy.begin(), sortedCopy.end());
      sortedCopy.erase(std::unique(sortedCopy.begin(), sortedCopy.end()), sortedCopy.end());
    }
    const std::vector<int32_t>& distinct = ascending ? ids : sortedCopy;

    TSqliteDataSet rows;
    TRowAccess(session).SelectRows(table.TableName(), distinct, {core::scRead}, rows);
    const int32_t idColumn = ColumnOf(rows, table.IDFieldName());
    const int32_t countColumn =
        table.HasChangeCount() ? ColumnOf(rows, table.TableName() + "_CHANGE_COUNT") : -1;
    // The result's rows by ID, sorted for look-up; the first row of an ID
    // answers it. Rows read by ranges of IDs come sorted already.
    std::vector<std::pair<int32_t, size_t>> found;
    found.reserve(rows.RowCount());
    for (size_t r = 0; r < rows.RowCount(); ++r) found.emplace_back(rows.AsInteger(r, idColumn), r);
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(found.begin(), found.end(), byId))
      std::stable_sort(found.begin(), found.end(), byId);

    const TRowBlockWriter writer(table, rows, version);
    const TLinkedValues linkedValues(session, table, distinct);
    const protocol::TRefreshReplyForm form(version);
    // The rows gather in one buffer that goes to the reply when it passes
    // kRowFlushBytes and at the end, not a stream write or two and an
    // allocation per row. (A failing row fails the whole reply.)
    constexpr size_t kRowFlushBytes = 64 * 1024;
    std::vector<uint8_t> out;
    out.reserve(std::min<size_t>(kRowFlushBytes * 2, ids.size() * 64));
    // The first rows foretell the reply's size: it grows once to that (up
    // the steps its doubling would take) instead of at every step with a
    // copy of all it holds. The foretelling is held to kMaxForetold times
    // the rows already made, so that a request of a few wide rows and many
    // IDs that name none cannot buy a large buffer with a small request.
    constexpr double kMaxForetold = 16;
    size_t done = 0;
    bool reserved = false;
    auto flush = [&] {
      if (out.empty()) return;
      if (!reserved && done < ids.size()) {
        reserved = true;
        const double perId = static_cast<double>(out.size()) / static_cast<double>(done);
        const double foretold = std::min(perId * static_cast<double>(ids.size()),
                                         kMaxForetold * static_cast<double>(out.size()));
        reply.Reserve(static_cast<int64_t>(foretold));
      }
      reply.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
      out.clear();
    };
    // Ascending IDs meet the sorted rows in one walk: each ID's row lies at
    // or after the previous ID's.
    auto next = found.begin();
    for (int32_t id : ids) {
      ++done;
      auto it = next;
      if (ascending) {
        while (it != found.end() && it->first < id) ++it;
        next = it;
      } else {
        it = std::lower_bound(found.begin(), found.end(), id,
                              [](const auto& entry, int32_t key) { return entry.first < key; });
      }
      if (it == found.end() || it->first != id) {
        // The row is gone, or hidden from this user.
        form.AppendGone(out);
      } else {
        writer.AppendBlock(it->second, &linkedValues, id, out);
        form.AppendChangeCount(
            countColumn >= 0 ? rows.AsIntegerOrZero(it->second, countColumn) : -1, out);
      }
      if (out.size() >= kRowFlushBytes) flush();
    }
    flush();
  }

  std::vector<TSentChange> ReadChanges(schema::TTableInfo& table, protocol::TCommandStream& params,
                                       int32_t version) {
    const int width = schema::OffsetWidthFor(version);
    protocol::TTableChangesRequest request(version);
    request.Read(params);
    std::vector<TSentChange> changes;
    changes.reserve(request.changes.size());
    for (const protocol::TTableChangesRequest::Change& sent : request.changes) {
      TSentChange change;
      change.id = sent.id;
      change.changeCount = sent.changeCount;
      change.kind = sent.kind;
      if (change.kind != protocol::tckDelete) {
        // The codec took the block's bytes; the schema layer reads them.
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(sent.block.data()),
                                       sent.block.size());
        if (!schema::ReadTableData(bytes, change.block, width))
          throw EServantInput("The change of record " + std::to_string(change.id) + " has no data");
        if (schema::BlockFieldCount(change.block, width) != table.FieldCount())
          throw EServantInput("The data of record " + std::to_string(change.id) +
                              " does not fit table " + table.TableName());
      }
      changes.push_back(std::move(change));
    }
    return changes;
  }

  void MakeTableChanges(TSqliteDatabase& session, schema::TTableInfo& table,
                        protocol::TCommandStream& params, protocol::TCommandStream& reply,
                        ClientContext& context) {
    // Rows noted by a transaction that has ended since are not this one's.
    if (context.pendingCheck.owner != this) pendingInserts_.clear();
    ++commands_;
    std::vector<TSentChange> changes;
    try {
      TRowAccess(session).RequireWritable(table.TableName(), protocol::kTableLinkClass);
      changes = ReadChanges(table, params, context.streamVersion);
    } catch (...) {
      // A row an earlier list of the run wrote that the user may not reach
      // failed the transaction first.
      CheckPendingInserts(session, table, context);
      throw;
    }
    // The plan answers for this schema and table before its memo is lent.
    plan_.Columns(session, table);
    TTableWriter writer(session, table, &plan_.CountTextMemo());
    TWriteScope scope(session);
    std::vector<int32_t> newIDs;
    std::string conflict;
    try {
      for (const TSentChange& change : changes) {
        // Only a run of inserts waits for its check: any other change
        // sees every row before it checked.
        if (change.kind != protocol::tckAppend) CheckPendingInserts(session, table, context);
        switch (change.kind) {
          case protocol::tckUpdate:
            conflict = Update(session, table, writer, change, context);
            break;
          case protocol::tckAppend:
            newIDs.push_back(Append(session, table, writer, change, context));
            break;
          default:
            conflict = Delete(session, table, writer, change);
        }
        if (!conflict.empty()) break;
      }
      // Only a transaction the client sends as one batch goes on past this
      // list: the dispatcher sees its every member and its commit.
      if (!context.inTransaction) CheckPendingInserts(session, table, context);
    } catch (...) {
      // A row written before the failing change that the user may not
      // reach failed the list first.
      CheckPendingInserts(session, table, context);
      throw;
    }
    if (!conflict.empty()) {
      if (scope.InClientTransaction()) throw EChangeConflict(conflict);
      core::Log("Changes to table " + table.TableName() + " refused: " + conflict);
      protocol::TTableChangesReply{}.Write(reply);
      return;  // the scope rolls every change of the list back
    }
    // Inside the client's transaction the run of inserts may go on in its
    // next member: checked when it ends.
    if (!pendingInserts_.empty()) {
      context.pendingCheck.owner = this;
      context.pendingCheck.continuingCommand = protocol::cmdMakeTableChanges;
      context.pendingCheck.run = [this, &context] {
        const TClientSessionScope checkScope(context);
        TSqliteDatabase& checked = checkScope.Session();
        CheckPendingInserts(checked, TRowAccess(checked).Table(table_), context);
      };
    }
    scope.Commit();
    protocol::TTableChangesReply answer(static_cast<int32_t>(newIDs.size()));
    answer.accepted = true;
    answer.newIDs = std::move(newIDs);
    answer.Write(reply);
  }

  // The row's columns the change writes, with the columns the server keeps
  // itself: the ID, the change count and who changed the row when. Each
  // sent value is bound from the block's bytes as it lies, located once
  // (SentColumnCell); the cells are this servant's, made again for each row.
  const TColumnCells& CellsOf(schema::TTableInfo& table, const std::vector<TWriteColumn>& columns,
                              const TSentChange& change, core::TSecurityMember right, int32_t id,
                              int32_t changeCount, const schema::TRecordBlock* stored,
                              const ClientContext& context) {
    const TBlockColumns sent(change.block);
    const std::optional<TBlockColumns> storedColumns =
        stored ? std::optional<TBlockColumns>(*stored) : std::nullopt;
    cells_.clear();
    texts_.Clear();
    cells_.reserve(columns.size());
    for (const TWriteColumn& column : columns) {
      schema::TTableFieldInfo* field = column.field;
      const core::TFieldType type = field->FieldType();
      TSqliteCell cell;
      switch (column.kind) {
        case TWriteColumnKind::ID:
          cell = SqliteIntegerCell(type, id);
          break;
        case TWriteColumnKind::ChangeCount:
          cell = SqliteIntegerCell(type, changeCount);
          break;
        case TWriteColumnKind::ChangeUser:
          cell = SqliteIntegerCell(type, context.user.userID);
          break;
        case TWriteColumnKind::ChangeResource:
          cell = SqliteIntegerCell(type, context.user.resourceID);
          break;
        case TWriteColumnKind::ChangeOriginator:
          cell = SqliteIntegerCell(type, context.user.originatorID);
          break;
        case TWriteColumnKind::ChangeDate:
          // A date binds as its day number whatever the column's type.
          cell = TSqliteCell::OfReal(core::LocalNow());
          break;
        case TWriteColumnKind::Sent: {
          const std::string_view bytes = sent.Bytes(*field);
          // A new row leaves out its null columns (below): one without
          // bytes is known null without reading its value, and keeps what a
          // column the user may not write holds (nothing), so its right is
          // not asked either.
          if (right == core::scInsert && bytes.empty()) continue;
          // The user's field rights may change while the session lives:
          // read for every row.
          if (!field->GetFieldUserSecurity().Contains(right)) {
            // A column the user may not write keeps what it holds.
            if (bytes != (storedColumns ? storedColumns->Bytes(*field) : std::string_view()))
              throw schema::ETableSecurityViolation("The field " + field->FieldName() +
                                                    " of table " + table.TableName() +
                                                    " may not be changed");
            continue;
          }
          // A column sent back as the stored row reads keeps its stored
          // value: the block carries dates to the millisecond, so rewriting
          // it would move a date stored with finer bits on every unchanged
          // save.
          if (storedColumns && bytes == storedColumns->Bytes(*field)) continue;
          cell = SentColumnCell(change.block, *field, column.form, bytes, texts_);
          break;
        }
      }
      if (right == core::scInsert && cell.kind == TSqliteCell::Null) continue;
      cells_.emplace_back(field, cell);
    }
    return cells_;
  }

  // The stored row as the user may reach it with the right; none when the
  // row is hidden from the user.
  static std::optional<schema::TRecordBlock> SecuredRow(TSqliteDatabase& session,
                                                        schema::TTableInfo& table, int32_t id,
                                                        core::TSecurityMember right,
                                                        int32_t version) {
    TSqliteDataSet rows;
    TRowAccess(session).SelectRows(table.TableName(), {id}, {core::scRead, right}, rows);
    if (rows.RowCount() == 0) return std::nullopt;
    return TRowBlockWriter(table, rows, version).Block(0);
  }
  // Whether the user may reach the stored row with the right: SecuredRow's
  // test without building the row's block, for the checks that only ask.
  static bool RowIsSecured(TSqliteDatabase& session, schema::TTableInfo& table, int32_t id,
                           core::TSecurityMember right) {
    TSqliteDataSet rows;
    TRowAccess(session).SelectRows(table.TableName(), {id}, {core::scRead, right}, rows);
    return rows.RowCount() != 0;
  }

  // Whether the sent change count allows the write: the stored count, or
  // one the open transaction gave the row itself (a client sends each
  // write of a row in one transaction with the count it read before).
  static bool CountHolds(TSqliteDatabase& session, schema::TTableInfo& table,
                         const TSentChange& change, int32_t storedCount) {
    return !table.HasChangeCount() || change.changeCount == storedCount ||
           session.OwnCount(table.TableName(), change.id, change.changeCount);
  }

  // The notebook a share's link row names in the sent data; 0 for none.
  static int64_t SentLink(schema::TTableInfo& table, const TNotebookRowCheck& notebook,
                          const schema::TRecordBlock& block) {
    schema::TTableFieldInfo* field = table.GetFieldInfo(notebook.LinkColumn());
    if (field == nullptr) return 0;
    const core::Variant value = ColumnValue(block, *field);
    return value.IsNull() || value.IsEmpty() ? 0 : value.AsInt64();
  }

  static std::string Missing(schema::TTableInfo& table, int32_t id) {
    return "Record " + std::to_string(id) + " of table " + table.TableName() + " no longer exists";
  }
  static std::string Stale(schema::TTableInfo& table, int32_t id) {
    return "Record " + std::to_string(id) + " of table " + table.TableName() +
           " was changed by another user";
  }

  std::string Update(TSqliteDatabase& session, schema::TTableInfo& table, TTableWriter& writer,
                     const TSentChange& change, const ClientContext& context) {
    TRowAccess(session).RequireRight(table, core::scUpdate);
    const std::optional<int32_t> storedCount = writer.StoredChangeCount(change.id);
    if (!storedCount) return Missing(table, change.id);
    const std::optional<schema::TRecordBlock> stored =
        SecuredRow(session, table, change.id, core::scUpdate, context.streamVersion);
    if (!stored)
      throw schema::ETableSecurityViolation(
          "Attempted to edit a record for which permission was not granted");
    if (!CountHolds(session, table, change, *storedCount)) return Stale(table, change.id);
    TNotebookRowCheck notebook(session, table);
    notebook.BeforeChange(change.id, false);
    if (notebook.IsLinkTable()) notebook.BeforeInsert(SentLink(table, notebook, change.block));
    RequireDecidedDetailsVisible(session, table, change.id, *stored, change.block);
    RequireDetailLinkValid(session, plan_.DetailLinks(), &*stored, change.block);
    TouchLinkedMasters(session, plan_.MasterLinks(), table, change.id, &change.block);
    // A row the open transaction wrote before, sent again with a count the
    // transaction gave it, goes one past that count: the client counts its
    // writes of the row from the count it sent, and every count other
    // sessions may hold lies before it.
    const int32_t base = table.HasChangeCount() ? change.changeCount : *storedCount;
    const int32_t next = (base + 1) % schema::ChangeCountMod;
    session.NoteOwnCount(table.TableName(), change.id, *storedCount);
    session.NoteOwnCount(table.TableName(), change.id, next);
    writer.Update(change.id, CellsOf(table, plan_.Columns(session, table), change,
                                     core::scUpdate, change.id, next, &*stored, context));
    LinkedValueWriter(session, table)
        .Write(change.id, change.block, schema::OffsetWidthFor(context.streamVersion),
               core::scUpdate, plan_.LinkedFields());
    // The row as changed (its links too) must still be one the user may
    // update, as a new row must be one it may insert: otherwise an edit
    // could move a row out of the user's reach. The write scope rolls the change back.
    if (!RowIsSecured(session, table, change.id, core::scUpdate))
      throw schema::ETableSecurityViolation(
          "Attempted to post a record without appropriate security for that record");
    notebook.AfterUpdate(change.id);
    return {};
  }

  int32_t Append(TSqliteDatabase& session, schema::TTableInfo& table, TTableWriter& writer,
                 const TSentChange& change, ClientContext& context) {
    TRowAccess(session).RequireRight(table, core::scInsert);
    int32_t id = change.id;
    if (id <= 0) {
      // The reservation raises a counter that lies behind the table's rows.
      id = session.ReserveSingleTableID(table.TableName());
    } else {
      // An ID the client brings must be one this connection reserved and
      // has not used: another connection's reservation, or the ID of a row
      // deleted since, would collide with a later append or revive a gone
      // record.
      TakeClientId(context, table.TableName(), id);
      try {
        InsertNew(session, table, writer, change, context, id);
      } catch (...) {
        // The row was not stored: the ID stays the connection's to use.
        context.idReservations.Add(table.TableName(), id, id);
        throw;
      }
      pendingInserts_.push_back({id, true, commands_});
      return id;
    }
    InsertNew(session, table, writer, change, context, id);
    pendingInserts_.push_back({id, false, commands_});
    return id;
  }

  // The check of the rows the run of inserts wrote: each must be one the
  // user may reach as written, or the whole list (and so the transaction)
  // is refused, as if the insert of the first such row had failed, so
  // that the scope rolls the rows back. One read for the whole run. The
  // first refused row's ID, and those the same list brought after it, stay
  // the connection's, as they would had that insert failed at once.
  void CheckPendingInserts(TSqliteDatabase& session, schema::TTableInfo& table,
                           ClientContext& context) {
    if (context.pendingCheck.owner == this) context.pendingCheck = {};
    if (pendingInserts_.empty()) return;
    const std::vector<TPendingInsert> rows = std::move(pendingInserts_);
    pendingInserts_.clear();
    std::vector<int32_t> ids;
    ids.reserve(rows.size());
    for (const TPendingInsert& row : rows) ids.push_back(row.id);
    std::vector<int32_t> reached =
        TRowAccess(session).Reachable(table.TableName(), ids, {core::scRead, core::scInsert});
    if (reached.size() == ids.size()) return;
    std::sort(reached.begin(), reached.end());
    const auto refused = std::find_if(rows.begin(), rows.end(), [&](const TPendingInsert& row) {
      return !std::binary_search(reached.begin(), reached.end(), row.id);
    });
    for (auto row = refused; row != rows.end(); ++row)
      if (row->clientId && row->command == refused->command)
        context.idReservations.Add(table.TableName(), row->id, row->id);
    throw schema::ETableSecurityViolation(
        "Attempted to insert a record without appropriate security for that record");
  }

  void InsertNew(TSqliteDatabase& session, schema::TTableInfo& table, TTableWriter& writer,
                 const TSentChange& change, const ClientContext& context, int32_t id) {
    // A table whose rowid is the ID (with no conflict clause and no
    // trigger, RefusesTakenId) refuses a taken ID in the insert's own
    // look-up of the rowid; the stored row is looked for only once the row
    // was refused, so that a taken ID is still the refusal named, whatever
    // else refused the row, and what the steps before the insert did is
    // rolled back with the list (and its transaction, which fails with it).
    const bool refusesTaken = writer.RefusesTakenId(plan_.InsertMemo());
    if (!refusesTaken && writer.StoredChangeCount(id)) throw Taken(table, id);
    try {
      RequireDetailLinkValid(session, plan_.DetailLinks(), nullptr, change.block);
      TNotebookRowCheck notebook(session, table);
      if (notebook.IsLinkTable()) notebook.BeforeInsert(SentLink(table, notebook, change.block));
      // No row of the ID is stored (or the insert below is refused): it
      // named no master.
      TouchLinkedMasters(session, plan_.MasterLinks(), table, id, &change.block, false);
      writer.Insert(CellsOf(table, plan_.Columns(session, table), change, core::scInsert, id, 1,
                            nullptr, context),
                    &plan_.InsertMemo());
    } catch (...) {
      if (refusesTaken && StoredAfterRefusal(writer, id)) throw Taken(table, id);
      throw;
    }
    session.NoteOwnCount(table.TableName(), id, 1);
    LinkedValueWriter(session, table)
        .Write(id, change.block, schema::OffsetWidthFor(context.streamVersion), core::scInsert,
               plan_.LinkedFields());
    // Whether the user may reach the row as written is checked once for
    // the run of inserts it belongs to (CheckPendingInserts).
  }

  static EServantInput Taken(schema::TTableInfo& table, int32_t id) {
    return EServantInput("Record " + std::to_string(id) + " of table " + table.TableName() +
                         " already exists");
  }
  // Whether a row of the ID is stored, asked after the new row's insert
  // failed; a look-up that fails itself leaves the first failure standing.
  static bool StoredAfterRefusal(TTableWriter& writer, int32_t id) {
    try {
      return writer.StoredChangeCount(id).has_value();
    } catch (...) {
      return false;
    }
  }

  std::string Delete(TSqliteDatabase& session, schema::TTableInfo& table, TTableWriter& writer,
                     const TSentChange& change) {
    TRowAccess(session).RequireRight(table, core::scDelete);
    const std::optional<int32_t> storedCount = writer.StoredChangeCount(change.id);
    if (!storedCount) return Missing(table, change.id);
    if (!RowIsSecured(session, table, change.id, core::scDelete))
      throw schema::ETableSecurityViolation(
          "Attempted to delete a record for which permission was not granted");
    if (!CountHolds(session, table, change, *storedCount)) return Stale(table, change.id);
    RequireRemovedDetailsVisible(session, table, change.id);
    TNotebookRowCheck(session, table).BeforeChange(change.id, true);
    TouchLinkedMasters(session, plan_.MasterLinks(), table, change.id, nullptr);
    writer.Delete(change.id);
    return {};
  }

  // Tells a gone row from one the user cannot see. Asked only with the
  // table's delete right: a delete of the row answers the same ("no longer
  // exists" before any row rule), and nothing of the row is read or
  // written.
  static void RowExists(TSqliteDatabase& session, schema::TTableInfo& table,
                        protocol::TCommandStream& params, protocol::TCommandStream& reply) {
    TRowAccess(session).RequireWritable(table.TableName(), protocol::kTableLinkClass);
    TRowAccess(session).RequireRight(table.TableName(), core::scDelete);
    protocol::TRowExistsRequest request;
    request.Read(params);
    TTableWriter writer(session, table);
    protocol::TRowExistsReply{writer.StoredChangeCount(request.id).has_value()}.Write(reply);
  }

  void GetInsertIDs(TSqliteDatabase& session, schema::TTableInfo& table,
                    protocol::TCommandStream& params, protocol::TCommandStream& reply,
                    ClientContext& context) {
    TRowAccess(session).RequireRight(table.TableName(), core::scInsert);
    protocol::TInsertIDsRequest request;
    request.Read(params);
    int32_t low = 0;
    int32_t high = 0;
    ReserveClientIds(session, context, table.TableName(), request.count, low, high);
    protocol::TInsertIDsReply answer(request.count);
    // Counted in 64 bits: a range may end at the largest ID.
    for (int64_t id = low; id <= high; ++id) answer.ids.push_back(static_cast<int32_t>(id));
    answer.Write(reply);
  }

  // A row a run of inserts wrote whose check waits (CheckPendingInserts):
  // its ID, whether the client brought it, and the list that sent it.
  struct TPendingInsert {
    int32_t id = 0;
    bool clientId = false;
    int64_t command = 0;
  };

  std::string table_;
  // The table as TableOf last found it, and the schema it lies in.
  schema::TTableInfo* tableInfo_ = nullptr;
  std::weak_ptr<schema::TTableStructure> tableStructure_;
  // The table's write columns and last insert text, for the rows to come.
  TRowWritePlan plan_;
  // The last row's cells and the texts they refer to (CellsOf), their room
  // kept from row to row.
  TColumnCells cells_;
  TCellTexts texts_;
  std::string auditDescription_;
  std::vector<TPendingInsert> pendingInserts_;
  // The change lists served, numbering the pending rows' lists.
  int64_t commands_ = 0;
};

}  // namespace

void RegisterTableLinkServant(ServantRegistry& registry) {
  registry.Register(protocol::kTableLinkClass,
                    [](protocol::TCommandStream& params, ClientContext& context) {
                      const TClientSessionScope scope(context);
                      protocol::TTableLinkCreation creation;
                      creation.Read(params);
                      schema::TTableInfo& table = TRowAccess(scope.Session()).Table(creation.table);
                      return std::make_unique<TTableLinkServant>(table.TableName());
                    },
                    {{{protocol::cmdRefreshRecords, "RefreshRecords", CommandGuard::LoggedOn},
                      {protocol::cmdSetUpFieldsList, "SetUpFieldsList", CommandGuard::LoggedOn},
                      {protocol::cmdMakeTableChanges, "MakeTableChanges", CommandGuard::LoggedOn},
                      {protocol::cmdGetUndoRecords, "GetUndoRecords", CommandGuard::LoggedOn},
                      {protocol::cmdCompleteUndo, "CompleteUndo", CommandGuard::LoggedOn},
                      {protocol::cmdStartAudit, "StartAudit", CommandGuard::LoggedOn},
                      {protocol::cmdEndAudit, "EndAudit", CommandGuard::LoggedOn},
                      {protocol::cmdGetInsertIDs, "GetInsertIDs", CommandGuard::LoggedOn},
                      {protocol::cmdRowExists, "RowExists", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
