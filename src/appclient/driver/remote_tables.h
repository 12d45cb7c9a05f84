#pragma once

// The remote tables of one session: each table of the schema that has an ID
// becomes a TDistributedTable linked to its server object while the schema
// is fetched, and the session answers its record-layer table look-ups from
// them. A table without an ID has no record cache and no server object; it
// is kept unlinked, on first use, so that queries can still name it. A connection fetches its schema during logon, before the session
// holds it, so the session collects the tables made on its thread through a
// scope around the logon.

#include <map>
#include <memory>
#include <string>

namespace kov::schema {
class TInternalTable;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appclient {

class TDistributedConnection;
class TDistributedTable;

// Not thread-safe: one thread at a time (the session's).
class TRemoteTables {
 public:
  TRemoteTables();
  ~TRemoteTables();
  TRemoteTables(const TRemoteTables&) = delete;
  TRemoteTables& operator=(const TRemoteTables&) = delete;

  // Opens the table for the connection, links it to its server object,
  // loads the record cache its last session left in the connection's cache
  // folder and keeps it; a failure leaves nothing kept and passes on.
  void SetUp(TDistributedConnection& connection, schema::TTableInfo& table);
  // The table of a definition without an ID, made unlinked on first use
  // and answering the connection's user, resource and originator.
  TDistributedTable& KeepWithoutLink(TDistributedConnection& connection,
                                     schema::TTableInfo& table);
  // The table of that definition, or of that name (letter case ignored);
  // null when none was set up.
  TDistributedTable* Find(const schema::TTableInfo* table) const;
  TDistributedTable* FindByName(const std::string& name) const;
  void Clear();

 private:
  std::map<const schema::TTableInfo*, std::unique_ptr<TDistributedTable>> tables_;
};

// Routes the tables that connections set up on the calling thread into the
// given collection for the scope's lifetime; outside any scope tables are
// used as fetched. The first scope made installs the connection's hook.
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
