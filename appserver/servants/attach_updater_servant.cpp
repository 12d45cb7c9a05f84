#include "appserver/servants/attach_updater_servant.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "appserver/db/attribute_access.h"
#include "appserver/db/client_session.h"
#include "appserver/db/write_scope.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"
#include "core/stream/file_blob.h"
#include "core/stream/value_encoding.h"
#include "database/attachments/attachment_list.h"
#include "protocol/command_stream.h"
#include "protocol/remote_classes.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

constexpr const char* kAttachmentTable = "ATT";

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

// One entry of a save request.
struct TAttachmentChange {
  int32_t storedID;
  std::string fileName;
  bool deleted;
  std::string content;
};

TAttachmentChange ReadChange(protocol::TCommandStream& params) {
  TAttachmentChange change;
  change.storedID = core::ReadIntFromStream(params);
  change.fileName = core::LastPathComponent(core::ReadStringFromStream(params));
  change.deleted = core::ReadBoolFromStream(params);
  if (change.deleted && change.storedID == protocol::kNewAttachmentID)
    throw EServantInput("An attachment that was never stored cannot be deleted");
  // A deletion goes by the stored ID alone, so a stored name that would be
  // refused today can still be deleted.
  if (!change.deleted) database::RequireAttachmentName(change.fileName);
  const int32_t length = core::ReadIntFromStream(params);
  if (length < 0 || length > BytesLeft(params))
    throw EServantInput("The attachment's length " + std::to_string(length) +
                        " does not fit the request");
  if (length > 0) {
    change.content.resize(static_cast<size_t>(length));
    params.ReadBuffer(change.content.data(), length);
  }
  return change;
}

class TAttachUpdaterServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const TClientSessionScope scope(context);
    TSqliteDatabase& session = scope.Session();
    switch (commandId) {
      case protocol::cmdSaveAttachments:
        SaveChanges(session, params, context);
        break;
      case protocol::cmdGetAttachmentData: {
        const int32_t id = core::ReadIntFromStream(params);
        const std::string content = Content(session, id);
        core::writeIntToStream(static_cast<int32_t>(content.size()), reply);
        reply.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
        break;
      }
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kAttachUpdaterClass, commandId));
    }
  }

 private:
  static void SaveChanges(TSqliteDatabase& session, protocol::TCommandStream& params,
                          ClientContext& context) {
    const int32_t recordID = core::ReadIntFromStream(params);
    const std::string tableName = core::ReadStringFromStream(params);
    // The table as the user's schema spells it; its row must be readable.
    const std::string table = RequireUserTable(session, tableName).TableName();
    if (!RecordReadable(session, table, recordID))
      RefuseAttachment("No record " + std::to_string(recordID) + " of table " + table +
             " that the user may reach");
    schema::TTableInfo& attachments = RequireUserTable(session, kAttachmentTable);
    TWriteScope writes(session);
    while (BytesLeft(params) > 0) {
      const TAttachmentChange change = ReadChange(params);
      if (change.storedID == protocol::kNewAttachmentID) {
        RequireTableRight(attachments, core::scInsert);
        Insert(session, table, recordID, change, context.user.logon);
        continue;
      }
      RequireOwnedBy(session, change.storedID, table, recordID);
      if (change.deleted) {
        RequireTableRight(attachments, core::scDelete);
        SqliteStatement remove = session.Connection().Prepare("DELETE FROM main.ATT WHERE ATT_ID = ?1");
        remove.BindInteger(1, change.storedID);
        remove.Step();
      } else {
        RequireTableRight(attachments, core::scUpdate);
        SqliteStatement update = session.Connection().Prepare(
            "UPDATE main.ATT SET ATT_FILENAME = ?1, ATT_FILESIZE = ?2, ATT_UPDATEDBY = ?3, "
            "ATT_UPDATEDON = ?4, ATT_VALUE = ?5, "
            "ATT_CHANGE_COUNT = (COALESCE(ATT_CHANGE_COUNT, 0) + 1) % 9999 WHERE ATT_ID = ?6");
        BindFile(update, change, context.user.logon);
        update.BindInteger(6, change.storedID);
        update.Step();
      }
    }
    writes.Commit();
  }

  // Parameters 1 to 5: name, size, who, when and the bytes.
  static void BindFile(SqliteStatement& statement, const TAttachmentChange& change,
                       const std::string& who) {
    statement.BindText(1, change.fileName);
    statement.BindInteger(2, static_cast<int64_t>(change.content.size()));
    statement.BindText(3, who);
    statement.BindDouble(4, core::LocalNow());
    statement.BindBlob(5, change.content);
  }

  static void Insert(TSqliteDatabase& session, const std::string& table, int32_t recordID,
                     const TAttachmentChange& change, const std::string& who) {
    const int32_t id = session.ReserveSingleTableID(kAttachmentTable);
    SqliteStatement insert = session.Connection().Prepare(
        "INSERT INTO main.ATT (ATT_FILENAME, ATT_FILESIZE, ATT_UPDATEDBY, ATT_UPDATEDON, "
        "ATT_VALUE, ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_CHANGE_COUNT) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)");
    BindFile(insert, change, who);
    insert.BindInteger(6, id);
    insert.BindText(7, table);
    insert.BindInteger(8, recordID);
    insert.Step();
  }

  // The bytes of a stored attachment the user may read, of a record the
  // user may read.
  static std::string Content(TSqliteDatabase& session, int32_t id) {
    if (!RecordReadable(session, kAttachmentTable, id))
      RefuseAttachment("No attachment " + std::to_string(id) + " that the user may reach");
    const std::optional<TAttachmentOwner> owner = OwnerOf(session, id);
    if (!owner || !RecordReadable(session, owner->table, owner->id))
      RefuseAttachment("No attachment " + std::to_string(id) + " that the user may reach");
    SqliteStatement read =
        session.Connection().Prepare("SELECT ATT_VALUE FROM main.ATT WHERE ATT_ID = ?1");
    read.BindInteger(1, id);
    if (!read.Step()) return std::string();
    return read.ColumnText(0).value_or(std::string());
  }
};

}  // namespace

void RegisterAttachUpdaterServant(ServantRegistry& registry) {
  registry.Register(protocol::kAttachUpdaterClass, [](protocol::TCommandStream&, ClientContext&) {
    return std::make_unique<TAttachUpdaterServant>();
  });
}

}  // namespace kov::appserver
