/*
 * Loads, saves and deletes stored objects, each kept as one POB row with its class and one POP row
 * per property. A command opens a session scope and wraps its session in a TRowAccess, which the
 * helpers then use for table rights and row security. Loads pass through ReadRows, which runs a
 * secured SELECT and hands decoded values to a callback. Saves and deletes run inside a
 * TWriteScope: existing rows are checked before they are touched, new rows after they are written,
 * and Commit comes last.
 */
#include "appserver/servants/dos_passer_servant.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/read_only_select.h"
#include "appserver/db/row_access.h"
#include "appserver/db/write_scope.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/text/ascii_case.h"
#include "database/object_store/db_obj_streamer.h"
#include "database/object_store/pop_rows.h"
#include "protocol/command_stream.h"
#include "protocol/commands/dos_passer_codec.h"
#include "protocol/remote_classes.h"
#include "schema/security_violation.h"
#include "sql/sql_object.h"

namespace kov::appserver {

namespace {

// A null or empty variant is bound as SQL NULL before the kind is looked at, so the conversions
// below never see one. A kind without a case of its own is bound as text.
void BindValue(SqliteStatement& statement, int index, const core::Variant& value, int kind) {
  if (value.IsNull() || value.IsEmpty()) {
    statement.BindNull(index);
    return;
  }
  switch (kind) {
    case SQLITE_INTEGER:
      statement.BindInteger(index, value.AsInt64());
      break;
    case SQLITE_FLOAT:
      statement.BindDouble(index, value.AsDouble());
      break;
    case SQLITE_BLOB:
      statement.BindBlob(index, value.AsString());
      break;
    default:
      statement.BindText(index, value.AsString());
      break;
  }
}

// No value means there is no such POB row, while an empty string means the row exists with a NULL
// class. The query applies no row security, so the caller has to check that the user may read the
// object first.
std::optional<std::string> ClassOf(TSqliteDatabase& session, int32_t id) {
  SqliteStatement read =
      session.Connection().Prepare("SELECT POB_CLASS FROM main.POB WHERE POB_ID = ?1");
  read.BindInteger(1, id);
  if (!read.Step()) return std::nullopt;
  return read.ColumnText(0).value_or(std::string());
}

// The values of those objects (IDs each once) whose own row the user may
// read under POB's row security, and only the value rows POP's row security
// lets the user read, by ID then property name; Each is handed the ID and
// the decoded value.
template <class Each>
void ReadRows(const TRowAccess& access, const std::vector<int32_t>& requested, Each each) {
  TSqliteDatabase& session = access.Session();
  const std::vector<int32_t> ids = access.Reachable("POB", requested, {core::scRead});
  // With nothing reachable the callback is never run, and the ID condition below is never built
  // from an empty list.
  if (ids.empty()) return;
  const std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("POP", "POP", true);
  // The order of these fields fixes the column numbers 0 to 6 read in the loop below, so a change
  // here needs the same change there.
  for (const char* field :
       {"POP_POB_ID", "POP_PROP", "POP_STR", "POP_DATE", "POP_INT", "POP_FLOAT", "POP_BLOB"})
    object->AddSQLField("POP", field);
  std::vector<std::string> idTexts;
  idTexts.reserve(ids.size());
  for (int32_t id : ids) idTexts.push_back(std::to_string(id));
  object->SetCondition("POP.POP_POB_ID in " + object->IDArray(idTexts));
  // LoadArray groups neighbouring rows by ID and depends on this sort.
  object->AddSQLSortField("POP", "POP_POB_ID");
  object->AddSQLSortField("POP", "POP_PROP");
  object->SetSecuritySet({core::scRead});
  object->AddSecurityToSQLObject();
  TSqliteDataSet rows;
  RunSqlObject(session, *object, rows);
  for (size_t r = 0; r < rows.RowCount(); ++r) {
    database::RPopRow row;
    const core::Variant prop = rows.Value(r, 1);
    row.Prop = prop.IsNull() ? std::string() : prop.AsString();
    row.Str = rows.Value(r, 2);
    row.Date = rows.Value(r, 3);
    row.Int = rows.Value(r, 4);
    row.Float = rows.Value(r, 5);
    row.Blob = rows.Value(r, 6);
    each(rows.Value(r, 0).AsInteger(), database::DecodePopRow(row));
  }
}

// A save or delete replaces every stored row of the object, so each must
// pass POP's row security for reading and for the rights given: the store
// never rewrites rows a query of POP would keep from the user.
void RequireChangeableRows(const TRowAccess& access, int32_t id, core::TSecurity rights,
                           const char* change) {
  // The IDs are read straight from the table without row security, so that rows hidden from the
  // user are in the list as well. If rows 11, 12 and 13 are stored and the user reaches only 11
  // and 12, AllReach fails and the change is refused.
  std::vector<int32_t> stored;
  {
    SqliteStatement read =
        access.Session().Connection().Prepare("SELECT POP_ID FROM main.POP WHERE POP_POB_ID = ?1");
    read.BindInteger(1, id);
    while (read.Step()) stored.push_back(static_cast<int32_t>(read.ColumnInteger(0)));
  }
  if (!access.AllReach("POP", stored, rights))
    throw schema::ETableSecurityViolation("Stored object " + std::to_string(id) +
                                          " holds values the user may not " + change);
}

// The object's own row must pass POB's row security with the rights given.
// An object that is missing, that the user may not read or (a class named)
// of another class gets one answer, never a silent success, so that the
// answer tells nothing of objects the user may not see.
void RequireChangeableObject(const TRowAccess& access, int32_t id, const std::string& className,
                             core::TSecurity rights, const char* change) {
  // The class is looked up only once the object is known to be readable, so an unreadable object
  // and a missing one both end as no value.
  const std::optional<std::string> stored =
      access.Reaches("POB", id, {core::scRead}) ? ClassOf(access.Session(), id) : std::nullopt;
  // An empty class name accepts an object of any class, which is how Delete calls this. Otherwise
  // the classes are compared without regard to case.
  if (!stored || (!className.empty() && !core::SameText(*stored, className)))
    throw schema::ETableSecurityViolation("No stored object " + std::to_string(id) +
                                          (className.empty() ? "" : " of class " + className));
  // Only an object the user may read gets this far, so this message may admit that it exists.
  if (!access.Reaches("POB", id, rights))
    throw schema::ETableSecurityViolation("Stored object " + std::to_string(id) +
                                          " is not one the user may " + change);
}

// The statement must take the object's ID as its only parameter. Nothing is checked here: callers
// first run the two Require functions, or have just created the object, and hold a write scope
// open.
void DeleteRows(TSqliteDatabase& session, const char* sql, int32_t id) {
  SqliteStatement remove = session.Connection().Prepare(sql);
  remove.BindInteger(1, id);
  remove.Step();
}

class TDOSPasserServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    // The scope is declared before the access object that uses its session, so it is also
    // destroyed after it.
    const TClientSessionScope scope(context);
    const TRowAccess access(scope.Session());
    switch (commandId) {
      case protocol::cmdLoadPVA: {
        access.RequireRight("POP", core::scRead);
        protocol::TLoadObjectRequest request;
        request.Read(params);
        protocol::TLoadObjectReply answer;
        // An object that is missing or unreadable yields no rows, so the client gets a reply
        // without values and no error.
        ReadRows(access, {request.objectID}, [&](int32_t, core::RPropertyValue value) {
          answer.values.push_back(std::move(value));
        });
        answer.Write(reply);
        break;
      }
      case protocol::cmdSavePVA: {
        protocol::TSaveObjectRequest request;
        request.Read(params);
        protocol::TSaveObjectReply{Save(access, std::move(request))}.Write(reply);
        break;
      }
      case protocol::cmdDeleteObj: {
        protocol::TDeleteObjectRequest request;
        request.Read(params);
        // Nothing is written to the reply; a refused delete shows as an exception.
        Delete(access, request.objectID);
        break;
      }
      case protocol::cmdLoadPVAArray:
        LoadArray(access, params, reply);
        break;
      default:
        throw EUnknownCommand(UnknownCommandMessage(protocol::kDOSPasserClass, commandId));
    }
  }

 private:
  static int32_t Save(const TRowAccess& access, protocol::TSaveObjectRequest request) {
    TSqliteDatabase& session = access.Session();
    const std::string& className = request.className;
    int32_t id = request.objectID;
    const bool forceNew = request.forceNew;
    // Encoding comes before the write scope opens, so a failure here happens before any row is
    // touched. The values are moved out of the request and must not be read from it afterwards.
    const std::vector<database::RPopRow> rows = database::EncodePopRows(std::move(request.values));
    // Both rights are needed even for a new object, because every save runs the same delete and
    // inserts on POP.
    access.RequireRight("POP", core::scInsert);
    access.RequireRight("POP", core::scDelete);
    TWriteScope writes(session);
    // The force flag wins over a given ID: a request for object 57 with the flag set gets a
    // freshly reserved ID and leaves 57 alone.
    if (forceNew || id == 0) {
      if (className.empty()) throw EServantInput("A new stored object needs its class name");
      access.RequireRight("POB", core::scInsert);
      id = session.ReserveSingleTableID("POB");
      SqliteStatement insert =
          session.Connection().Prepare("INSERT INTO main.POB (POB_ID, POB_CLASS) VALUES (?1, ?2)");
      insert.BindInteger(1, id);
      insert.BindText(2, className);
      insert.Step();
      // The new row is checked after the insert, since row security is judged on stored rows. A
      // refusal throws before Commit, so the insert does not last.
      access.RequireWritten(
          "POB", {id}, {core::scRead, core::scInsert},
          "A stored object of class " + className + " is not one the user may add");
    } else {
      // Values go only under an object that exists, of the class the caller
      // names.
      RequireChangeableObject(access, id, className, {core::scRead, core::scUpdate}, "change");
      RequireChangeableRows(access, id, {core::scRead, core::scUpdate, core::scDelete}, "change");
    }
    // A save replaces the values and does not merge them. If A and B are stored and the request
    // holds only B, A is gone afterwards; a request without values leaves the object with no POP
    // rows.
    DeleteRows(session, "DELETE FROM main.POP WHERE POP_POB_ID = ?1", id);
    SqliteStatement insert = session.Connection().Prepare(
        "INSERT INTO main.POP (POP_ID, POP_POB_ID, POP_PROP, POP_STR, POP_DATE, POP_INT, "
        "POP_FLOAT, POP_BLOB) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // Collects the IDs of the rows written here, so that the check after the loop covers exactly
    // these.
    std::vector<int32_t> added;
    added.reserve(rows.size());
    for (const database::RPopRow& row : rows) {
      added.push_back(session.ReserveSingleTableID("POP"));
      // SQLite needs a statement reset after a step before it can be bound again. All eight
      // parameters are then bound anew, nulls included, so no value carries over from the row
      // before.
      insert.Reset();
      insert.BindInteger(1, added.back());
      insert.BindInteger(2, id);
      insert.BindText(3, row.Prop);
      BindValue(insert, 4, row.Str, SQLITE_TEXT);
      BindValue(insert, 5, row.Date, SQLITE_FLOAT);
      BindValue(insert, 6, row.Int, SQLITE_INTEGER);
      BindValue(insert, 7, row.Float, SQLITE_FLOAT);
      BindValue(insert, 8, row.Blob, SQLITE_BLOB);
      insert.Step();
    }
    // The values as written must pass POP's row rules for adding them; the
    // scope rolls the whole save back when one does not.
    access.RequireWritten(
        "POP", added, {core::scRead, core::scInsert},
        "Stored object " + std::to_string(id) + " would hold values the user may not add");
    writes.Commit();
    return id;
  }

  static void Delete(const TRowAccess& access, int32_t id) {
    TSqliteDatabase& session = access.Session();
    access.RequireRight("POP", core::scDelete);
    access.RequireRight("POB", core::scDelete);
    TWriteScope writes(session);
    // The object is checked before its values, so a missing or unreadable object gets the common
    // answer before its POP rows are looked at.
    RequireChangeableObject(access, id, std::string(), {core::scRead, core::scDelete}, "delete");
    RequireChangeableRows(access, id, {core::scRead, core::scDelete}, "delete");
    // Both deletes share one write scope, so the values and their object row disappear together or
    // not at all.
    DeleteRows(session, "DELETE FROM main.POP WHERE POP_POB_ID = ?1", id);
    DeleteRows(session, "DELETE FROM main.POB WHERE POB_ID = ?1", id);
    writes.Commit();
  }

  static void LoadArray(const TRowAccess& access, protocol::TCommandStream& params,
                        protocol::TCommandStream& reply) {
    access.RequireRight("POP", core::scRead);
    protocol::TLoadObjectsRequest request;
    request.Read(params);
    std::vector<int32_t>& ids = request.objectIDs;
    // ReadRows wants each ID once, and unique removes only neighbouring duplicates, hence the
    // sort: 7, 3, 7 becomes 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    protocol::TLoadObjectsReply answer;
    std::vector<protocol::TLoadObjectsReply::TObject>& result = answer.objects;
    ReadRows(access, ids, [&](int32_t id, core::RPropertyValue value) {
      // A change of ID starts a new object. Rows with IDs 3, 3, 7 give two objects, with two
      // values and one. An ID without readable values gets no entry, so a client must match
      // objects by ID and not by position.
      if (result.empty() || result.back().objectID != id) result.push_back({id, {}});
      result.back().values.push_back(std::move(value));
    });
    answer.Write(reply);
  }
};

}  // namespace

void RegisterDOSPasserServant(ServantRegistry& registry) {
  // The guard asks only for a logon; the finer rights on POB and POP are checked while the command
  // runs.
  registry.Register(protocol::kDOSPasserClass,
                    [](protocol::TCommandStream&, ClientContext&) {
                      return std::make_unique<TDOSPasserServant>();
                    },
                    {{{protocol::cmdLoadPVA, "LoadPVA", CommandGuard::LoggedOn},
                      {protocol::cmdSavePVA, "SavePVA", CommandGuard::LoggedOn},
                      {protocol::cmdDeleteObj, "DeleteObj", CommandGuard::LoggedOn},
                      {protocol::cmdLoadPVAArray, "LoadPVAArray", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
