#include "appserver/servants/attach_updater_servant.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/db/attachment_rows.h"
#include "appserver/db/client_session.h"
#include "appserver/db/row_access.h"
#include "appserver/db/write_scope.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/read_snapshot.h"
#include "appserver/sqlite/sqlite_blob.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"
#include "core/stream/file_blob.h"
#include "database/attachments/attachment_list.h"
#include "platform/files/temp_file_stream.h"
#include "protocol/command_stream.h"
#include "protocol/commands/attach_updater_codec.h"
#include "protocol/remote_classes.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// The piece in which an uploaded content is copied in: the most memory one
// copy takes, whatever the file's size.
constexpr int32_t kCopyPiece = 256 * 1024;

// Where a stored attachment belongs.
struct TAttachmentOwner {
  std::string table;
  int32_t id = 0;
};

std::optional<TAttachmentOwner> OwnerOf(TSqliteDatabase& session, int32_t attachmentID) {
  SqliteStatement read =
      session.Connection().Prepare("SELECT ATT_TBL, ATT_TBL_ID FROM main.ATT WHERE ATT_ID = ?1");
  read.BindInteger(1, attachmentID);
  if (!read.Step()) return std::nullopt;
  return TAttachmentOwner{read.ColumnText(0).value_or(std::string()),
                          static_cast<int32_t>(read.ColumnInteger(1))};
}

[[noreturn]] void RefuseAttachment(const std::string& message) {
  throw schema::ETableSecurityViolation(message);
}

void RequireOwnedBy(TSqliteDatabase& session, int32_t attachmentID, const std::string& table,
                    int32_t recordID) {
  const std::optional<TAttachmentOwner> owner = OwnerOf(session, attachmentID);
  if (!owner || owner->table != table || owner->id != recordID)
    RefuseAttachment("No attachment " + std::to_string(attachmentID) + " of record " +
                     std::to_string(recordID) + " of table " + table);
}

// A stored attachment the user may read: ATT's guard (its row security and
// its owning record's) applies.
void RequireReadableAttachment(const TRowAccess& rows, int32_t id) {
  if (!rows.Readable(kAttachmentTable, id))
    RefuseAttachment("No attachment " + std::to_string(id) + " that the user may reach");
}

// A stored file's content is read and written in place by its row's rowid:
// ATT_ID has to be that rowid, or another row's content would be reached.
void RequireContentByRowID(SqliteConnection& connection) {
  if (!IsRowIDColumn(connection, kAttachmentTable, "ATT_ID"))
    throw EServantInput(
        "The attachments cannot be stored or read in pieces: ATT_ID is not "
        "the INTEGER PRIMARY KEY of table ATT");
}

void RequireAttachmentSize(int64_t size, const ClientContext& context) {
  const int32_t limit = context.environment != nullptr ? context.environment->maxAttachmentSize
                                                       : ServerEnvironment().maxAttachmentSize;
  if (size > limit)
    throw EServantInput("An attachment of " + std::to_string(size) +
                        " bytes is larger than the server's limit of " + std::to_string(limit) +
                        " bytes");
}

// A content sent in chunks, kept in a temporary file until a save takes it.
struct TUpload {
  std::unique_ptr<platform::TTempFileStream> file;
  int32_t size = 0;
  int32_t written = 0;
};

// One entry of a save request: the content is either in the request (seen
// where it lies in the request's body) or an upload of the same object.
struct TAttachmentChange {
  int32_t storedID = 0;
  std::string fileName;
  bool deleted = false;
  std::string_view content;
  TUpload* upload = nullptr;

  int64_t Size() const {
    return upload != nullptr ? upload->size : static_cast<int64_t>(content.size());
  }
};

class TAttachUpdaterServant : public TServant {
 public:
  explicit TAttachUpdaterServant(ClientContext& context) : context_(context) {}
  // The uploads no save took go with the object: their files are removed
  // and their bytes no longer count against the client.
  ~TAttachUpdaterServant() override {
    for (const auto& [number, upload] : uploads_) Release(upload);
  }

  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    switch (commandId) {
      case protocol::cmdSaveAttachments:
        SaveChanges(session, params, reply, context, false);
        break;
      case protocol::cmdSaveUploadedAttachments:
        SaveChanges(session, params, reply, context, true);
        break;
      case protocol::cmdGetAttachmentData: {
        protocol::TGetAttachmentDataRequest request;
        request.Read(params);
        const std::string content = Content(TRowAccess(session), request.storedID);
        protocol::TGetAttachmentDataReply{content}.Write(reply);
        break;
      }
      case protocol::cmdBeginAttachmentUpload: {
        protocol::TBeginAttachmentUploadRequest request;
        request.Read(params);
        protocol::TBeginAttachmentUploadReply{BeginUpload(request.size, context)}.Write(reply);
        break;
      }
      case protocol::cmdWriteAttachmentUpload:
        WriteUpload(params);
        break;
      case protocol::cmdReadAttachmentData:
        ReadPiece(session, params, reply);
        break;
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kAttachUpdaterClass, commandId));
    }
  }

 private:
  int32_t BeginUpload(int32_t size, const ClientContext& context) {
    if (size < 0)
      throw EServantInput("An attachment upload cannot have " + std::to_string(size) + " bytes");
    RequireAttachmentSize(size, context);
    const int64_t limit = context.environment != nullptr
                              ? context.environment->maxAttachmentUploadBytesPerClient
                              : ServerEnvironment().maxAttachmentUploadBytesPerClient;
    if (context_.attachmentUploadBytes + size > limit)
      throw EServantInput(
          "The attachment uploads waiting for their save would exceed the "
          "server's limit of " +
          std::to_string(limit) + " bytes");
    const int32_t most = context.environment != nullptr
                             ? context.environment->maxAttachmentUploadsPerClient
                             : ServerEnvironment().maxAttachmentUploadsPerClient;
    if (context_.attachmentUploads >= most)
      throw EServantInput("The client already has " + std::to_string(context_.attachmentUploads) +
                          " attachment uploads waiting for their save, the server's limit");
    // The temporary file is opened by the first chunk: an upload that never
    // sends one holds none.
    TUpload upload;
    upload.size = size;
    const int32_t number = ++lastUpload_;
    uploads_.emplace(number, std::move(upload));
    context_.attachmentUploadBytes += size;
    ++context_.attachmentUploads;
    return number;
  }

  void Release(const TUpload& upload) {
    context_.attachmentUploadBytes -= upload.size;
    --context_.attachmentUploads;
  }

  TUpload& RequireUpload(int32_t number) {
    const auto it = uploads_.find(number);
    if (it == uploads_.end())
      throw EServantInput("No attachment upload " + std::to_string(number) + " on this object");
    return it->second;
  }

  // Removes an upload's file and its count against the client.
  void Drop(int32_t number) {
    const auto it = uploads_.find(number);
    if (it == uploads_.end()) return;
    Release(it->second);
    uploads_.erase(it);
  }

  // A chunk must begin where the last one ended and stay within the size
  // the upload was begun with. An upload whose chunk is refused can never
  // be completed: it goes at once, also when the chunk does not fit the
  // request.
  void WriteUpload(protocol::TCommandStream& params) {
    protocol::TWriteAttachmentUploadRequest request;
    try {
      request.Read(params);
    } catch (const EServantInput&) {
      Drop(request.upload);
      throw;
    }
    RequireUpload(request.upload);
    try {
      WriteChunk(request);
    } catch (...) {
      Drop(request.upload);
      throw;
    }
  }

  void WriteChunk(const protocol::TWriteAttachmentUploadRequest& request) {
    const int32_t number = request.upload;
    const int32_t offset = request.offset;
    const auto length = static_cast<int32_t>(request.chunk.size());
    TUpload& upload = RequireUpload(number);
    if (offset != upload.written)
      throw EServantInput("The chunk at offset " + std::to_string(offset) +
                          " of attachment upload " + std::to_string(number) +
                          " does not follow its last byte at " + std::to_string(upload.written));
    if (length > upload.size - upload.written)
      throw EServantInput("The chunk of " + std::to_string(length) + " bytes at offset " +
                          std::to_string(offset) + " runs past the size " +
                          std::to_string(upload.size) + " of attachment upload " +
                          std::to_string(number));
    // Written from the request's buffer: the chunk is not copied again.
    if (!upload.file) upload.file = std::make_unique<platform::TTempFileStream>();
    upload.file->WriteBuffer(request.chunk.data(), length);
    upload.written += length;
  }

  TAttachmentChange TakeChange(const protocol::TSaveAttachmentsRequest::TEntry& entry) {
    TAttachmentChange change;
    change.storedID = entry.storedID;
    change.fileName = core::LastPathComponent(entry.fileName);
    change.deleted = entry.deleted;
    if (change.deleted && change.storedID == protocol::kNewAttachmentID)
      throw EServantInput("An attachment that was never stored cannot be deleted");
    // A deletion goes by the stored ID alone, so a stored name that would be
    // refused today can still be deleted.
    if (!change.deleted) database::RequireAttachmentName(change.fileName);
    const int32_t number = entry.upload;
    const auto length = static_cast<int64_t>(entry.content.size());
    if (number != 0) {
      if (change.deleted || length != 0)
        throw EServantInput("Attachment upload " + std::to_string(number) +
                            " is named by an entry that is deleted or carries its content");
      change.upload = &RequireUpload(number);
      if (change.upload->written != change.upload->size)
        throw EServantInput("Attachment upload " + std::to_string(number) +
                            " is incomplete: " + std::to_string(change.upload->written) + " of " +
                            std::to_string(change.upload->size) + " bytes");
      taken_.push_back(number);
    }
    change.content = entry.content;
    RequireAttachmentSize(change.Size(), context_);
    return change;
  }

  // The uploads a save named are gone after it, whether it stored them or
  // not: the client sends them again for another save. A save that fails
  // takes every upload of the object with it, also those of entries it
  // never came to read: the client makes one object for each save, so
  // they were all meant for this one.
  void DropTaken(bool failed) {
    if (failed) {
      while (!uploads_.empty()) Drop(uploads_.begin()->first);
    } else {
      for (int32_t number : taken_) Drop(number);
    }
    taken_.clear();
  }

  // Answers the stored IDs of the new files, in the order they came.
  void SaveChanges(TSqliteDatabase& session, protocol::TCommandStream& params,
                   protocol::TCommandStream& reply, ClientContext& context, bool uploaded) {
    struct DropAfter {
      TAttachUpdaterServant& servant;
      const int exceptions = std::uncaught_exceptions();
      ~DropAfter() { servant.DropTaken(std::uncaught_exceptions() > exceptions); }
    } dropAfter{*this};
    protocol::TSaveAttachmentsRequest request(uploaded);
    request.Read(params);
    const int32_t recordID = request.recordID;
    const std::string& tableName = request.table;
    const TRowAccess rows(session);
    // The table as the user's schema spells it. Files are part of their
    // record: changing them needs the right to change the record.
    const std::string table = rows.Table(tableName).TableName();
    if (!rows.Changeable(table, recordID))
      RefuseAttachment("No record " + std::to_string(recordID) + " of table " + table +
                       " that the user may change");
    rows.RequireWritable(kAttachmentTable, protocol::kAttachUpdaterClass);
    if (uploaded) RequirePieceAccess(session);
    TWriteScope writes(session);
    std::vector<int32_t> addedIDs;
    for (const protocol::TSaveAttachmentsRequest::TEntry& entry : request.entries) {
      const TAttachmentChange change = TakeChange(entry);
      if (change.storedID == protocol::kNewAttachmentID) {
        rows.RequireRight(kAttachmentTable, core::scInsert);
        const int32_t added = Insert(session, table, recordID, change, context.user.logon);
        addedIDs.push_back(added);
        // The new row as written must pass ATT's guard for adding it; the
        // scope rolls it back when it does not.
        rows.RequireWritten(kAttachmentTable, {added}, {core::scRead, core::scInsert},
                            "The file " + change.fileName +
                                " is not one the user may add to record " +
                                std::to_string(recordID) + " of table " + table);
        continue;
      }
      RequireOwnedBy(session, change.storedID, table, recordID);
      // ATT's own row rules hold for the file besides its record's.
      const core::TSecurityMember right = change.deleted ? core::scDelete : core::scUpdate;
      rows.RequireRight(kAttachmentTable, right);
      if (!rows.Reaches(kAttachmentTable, change.storedID, {core::scRead, right}))
        RefuseAttachment("No attachment " + std::to_string(change.storedID) +
                         " that the user may " + (change.deleted ? "delete" : "change"));
      if (change.deleted) {
        SqliteStatement remove =
            session.Connection().Prepare("DELETE FROM main.ATT WHERE ATT_ID = ?1");
        remove.BindInteger(1, change.storedID);
        remove.Step();
      } else {
        SqliteStatement update = session.Connection().Prepare(
            "UPDATE main.ATT SET ATT_FILENAME = ?1, ATT_FILESIZE = ?2, ATT_UPDATEDBY = ?3, "
            "ATT_UPDATEDON = ?4, ATT_VALUE = " +
            ValueOf(change) +
            ", "
            "ATT_CHANGE_COUNT = (COALESCE(ATT_CHANGE_COUNT, 0) + 1) % 9999 WHERE ATT_ID = ?6");
        BindFile(update, change, context.user.logon);
        update.BindInteger(6, change.storedID);
        update.Step();
        CopyUpload(session, change.storedID, change);
        // The changed row must still pass ATT's guard for a change.
        rows.RequireWritten(kAttachmentTable, {change.storedID}, {core::scRead, right},
                            "No attachment " + std::to_string(change.storedID) +
                                " that the user may change to " + change.fileName);
      }
    }
    writes.Commit();
    protocol::TSaveAttachmentsReply{std::move(addedIDs)}.Write(reply);
  }

  // An uploaded content is stored as zeros of its size first and then
  // copied in place, piece by piece.
  static std::string ValueOf(const TAttachmentChange& change) {
    return change.upload != nullptr ? "zeroblob(?5)" : "?5";
  }

  // Parameters 1 to 5: name, size, who, when and the bytes (or their count).
  static void BindFile(SqliteStatement& statement, const TAttachmentChange& change,
                       const std::string& who) {
    statement.BindText(1, change.fileName);
    statement.BindInteger(2, change.Size());
    statement.BindText(3, who);
    statement.BindDouble(4, core::LocalNow());
    if (change.upload != nullptr)
      statement.BindInteger(5, change.upload->size);
    else
      statement.BindBlob(5, change.content);
  }

  static void CopyUpload(TSqliteDatabase& session, int32_t id, const TAttachmentChange& change) {
    if (change.upload == nullptr || change.upload->size == 0) return;
    SqliteBlob value(session.Connection(), kAttachmentTable, "ATT_VALUE", id, true);
    std::string piece(static_cast<size_t>(std::min(kCopyPiece, change.upload->size)), '\0');
    change.upload->file->SetPosition(0);
    for (int32_t offset = 0; offset < change.upload->size;) {
      const int32_t n = std::min(kCopyPiece, change.upload->size - offset);
      change.upload->file->ReadBuffer(piece.data(), n);
      value.Write(piece.data(), n, offset);
      offset += n;
    }
  }

  // Answers the new row's stored ID.
  static int32_t Insert(TSqliteDatabase& session, const std::string& table, int32_t recordID,
                        const TAttachmentChange& change, const std::string& who) {
    const int32_t id = session.ReserveSingleTableID(kAttachmentTable);
    SqliteStatement insert = session.Connection().Prepare(
        "INSERT INTO main.ATT (ATT_FILENAME, ATT_FILESIZE, ATT_UPDATEDBY, ATT_UPDATEDON, "
        "ATT_VALUE, ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_CHANGE_COUNT) "
        "VALUES (?1, ?2, ?3, ?4, " +
        ValueOf(change) + ", ?6, ?7, ?8, 1)");
    BindFile(insert, change, who);
    insert.BindInteger(6, id);
    insert.BindText(7, table);
    insert.BindInteger(8, recordID);
    insert.Step();
    CopyUpload(session, id, change);
    return id;
  }

  static std::string Content(const TRowAccess& rows, int32_t id) {
    RequireReadableAttachment(rows, id);
    SqliteStatement read =
        rows.Session().Connection().Prepare("SELECT ATT_VALUE FROM main.ATT WHERE ATT_ID = ?1");
    read.BindInteger(1, id);
    if (!read.Step()) return std::string();
    return read.ColumnText(0).value_or(std::string());
  }

  // What command 5 reads of a stored attachment besides its bytes.
  struct TStoredState {
    int32_t id = 0;
    int32_t changeCount = 0;
    bool null = true;
    // What tells whether the database changed since: commits of other
    // connections, and the changes of the session's own.
    int64_t dataVersion = 0;
    int64_t ownChanges = 0;
  };

  // The change count lies after the content in the row, so reading it walks
  // the whole content on the disk: the pieces after the first reuse what
  // the last read found while nothing was committed by another connection
  // and nothing changed by the session's own. Only a read in a transaction
  // of its own is kept (reuse): what a read in the session's transaction
  // finds goes if that transaction rolls back, which changes neither
  // figure. typeof() tells a null from a value without reading the value,
  // as "IS NULL" would.
  TStoredState StateOf(TSqliteDatabase& session, int32_t id, bool reuse) {
    if (!reuse) lastRead_.reset();
    SqliteStatement version = session.Connection().Prepare("PRAGMA data_version");
    version.Step();
    TStoredState state;
    state.id = id;
    state.dataVersion = version.ColumnInteger(0);
    state.ownChanges = sqlite3_total_changes64(session.Connection().Handle());
    if (reuse && lastRead_ && lastRead_->id == id && lastRead_->dataVersion == state.dataVersion &&
        lastRead_->ownChanges == state.ownChanges)
      return *lastRead_;
    SqliteStatement row = session.Connection().Prepare(
        "SELECT COALESCE(ATT_CHANGE_COUNT, 0), typeof(ATT_VALUE) = 'null' FROM main.ATT "
        "WHERE ATT_ID = ?1");
    row.BindInteger(1, id);
    if (!row.Step())
      RefuseAttachment("No attachment " + std::to_string(id) + " that the user may reach");
    state.changeCount = static_cast<int32_t>(row.ColumnInteger(0));
    state.null = row.ColumnInteger(1) != 0;
    if (reuse) lastRead_ = state;
    return state;
  }

  // Command 5: the content's size, its change count and the bytes from the
  // offset on, at most the length asked for, read in place.
  void ReadPiece(TSqliteDatabase& session, protocol::TCommandStream& params,
                 protocol::TCommandStream& reply) {
    protocol::TReadAttachmentPieceRequest request;
    request.Read(params);
    const int32_t id = request.storedID;
    const int32_t offset = request.offset;
    const int32_t length = request.length;
    RequirePieceAccess(session);
    // Outside a transaction of the session, one read transaction for the
    // whole piece: the change count answered is the one of the bytes read.
    const TReadSnapshot snapshot(session.Connection(), "An attachment read");
    RequireReadableAttachment(TRowAccess(session), id);
    const TStoredState state = StateOf(session, id, snapshot.Own());
    const int32_t changeCount = state.changeCount;
    std::optional<SqliteBlob> value;
    if (!state.null) value.emplace(session.Connection(), kAttachmentTable, "ATT_VALUE", id, false);
    const int64_t size = value ? value->Size() : 0;
    if (offset < 0 || offset > size)
      throw EServantInput("The offset " + std::to_string(offset) + " lies outside attachment " +
                          std::to_string(id) + " of " + std::to_string(size) + " bytes");
    const auto count = static_cast<int32_t>(std::min<int64_t>(length, size - offset));
    // Read straight into the reply: the piece is in memory once.
    char* room = protocol::TReadAttachmentPieceReply::WriteWithRoom(static_cast<int32_t>(size),
                                                                    changeCount, count, reply);
    if (count > 0) value->Read(room, count, offset);
  }

  // Checked once, by the first read or save in pieces.
  void RequirePieceAccess(TSqliteDatabase& session) {
    if (contentByRowID_) return;
    RequireContentByRowID(session.Connection());
    contentByRowID_ = true;
  }

  ClientContext& context_;
  bool contentByRowID_ = false;
  std::map<int32_t, TUpload> uploads_;
  int32_t lastUpload_ = 0;
  // The uploads the save under way named.
  std::vector<int32_t> taken_;
  // What the last read of command 5 found.
  std::optional<TStoredState> lastRead_;
};

}  // namespace

void RegisterAttachUpdaterServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kAttachUpdaterClass,
      [](protocol::TCommandStream&, ClientContext& context) {
        return std::make_unique<TAttachUpdaterServant>(context);
      },
      {{{protocol::cmdSaveAttachments, "SaveAttachments", CommandGuard::LoggedOn},
        {protocol::cmdGetAttachmentData, "GetAttachmentData", CommandGuard::LoggedOn},
        {protocol::cmdBeginAttachmentUpload, "BeginAttachmentUpload", CommandGuard::LoggedOn},
        {protocol::cmdWriteAttachmentUpload, "WriteAttachmentUpload", CommandGuard::LoggedOn},
        {protocol::cmdSaveUploadedAttachments, "SaveUploadedAttachments", CommandGuard::LoggedOn},
        {protocol::cmdReadAttachmentData, "ReadAttachmentData", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
