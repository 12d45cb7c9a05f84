#pragma once

// The remote tables of one session: each table of the schema that has an ID
// becomes a TDistributedTable linked to its server object, and the session
// answers its record-layer table look-ups from them. The schema names every
// table the user may see, most of which a session never reads, so a table is
// noted while the schema is fetched and set up (linked, its fields list
// asked for, its record cache loaded) only when it is first looked up: a
// logon then costs no round trips per table. The server object answers from
// the session the server opened at logon, so a late set-up sees the same
// definitions, rights and row rules as one at logon. A table without an ID
// has no record cache and no server object; it is kept unlinked, on first
// use, so that queries can still name it. A connection fetches its schema
// during logon, before the session holds it, so the session collects the
// tables noted on its thread through a scope around the logon.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kov::schema {
class TInternalTable;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appclient {

class TDistributedConnection;
class TDistributedTable;

// Thread-safe: threads that look up the same table at once set it up once.
class TRemoteTables {
 public:
  TRemoteTables();
  ~TRemoteTables();
  TRemoteTables(const TRemoteTables&) = delete;
  TRemoteTables& operator=(const TRemoteTables&) = delete;

  // Notes the table for set-up through the connection on first look-up.
  void Note(TDistributedConnection& connection, schema::TTableInfo& table);
  // The table of a definition without an ID, made unlinked on first use
  // and answering the connection's user, resource and originator.
  TDistributedTable& KeepWithoutLink(TDistributedConnection& connection,
                                     schema::TTableInfo& table);
  // The table of that definition, or of that name (letter case ignored),
  // set up now if it was only noted; null when it was neither noted nor
  // kept. A set-up that fails raises its error, at this and every later
  // look-up of the table.
  TDistributedTable* Find(const schema::TTableInfo* table);
  TDistributedTable* FindByName(const std::string& name);
  // The table only if it has been set up: what a session's close writes.
  TDistributedTable* FindSetUp(const schema::TTableInfo* table) const;
  void Clear();

 private:
  struct Entry {
    TDistributedConnection* connection = nullptr;
    std::unique_ptr<TDistributedTable> table;
  };
  TDistributedTable* SetUpOnce(const schema::TTableInfo* info, Entry& entry);

  // Recursive: loading a table's cache may look up another table.
  mutable std::recursive_mutex lock_;
  std::map<const schema::TTableInfo*, Entry> tables_;
};

// Routes the tables that connections set up on the calling thread into the
// given collection, to be set up on first use, for the scope's lifetime;
// outside any scope tables are used as fetched. The first scope made installs the connection's hook.
class [[nodiscard]] TRemoteTableCollectScope {
 public:
  explicit TRemoteTableCollectScope(TRemoteTables& tables);
  ~TRemoteTableCollectScope();
  TRemoteTableCollectScope(const TRemoteTableCollectScope&) = delete;
  TRemoteTableCollectScope& operator=(const TRemoteTableCollectScope&) = delete;

 private:
  TRemoteTables* previous_;
};

}  // namespace kov::appclient
