#pragma once

// The server database at start-up: the SQLITE driver registered, the
// server's own session opened on the configured file (the demonstration
// database created first when the default file is missing), and the
// environment every client shares, whose opener gives each logged-on user
// a session of their own on the same file. The file is kept in write-ahead
// logging mode, so that one user's long read never holds up another user's
// write or logon.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/dispatch/server_environment.h"
#include "appserver/main/data_version_watch.h"
#include "appserver/main/kept_opening.h"
#include "appserver/main/kept_rights.h"
#include "appserver/main/script_files_watch.h"
#include "appserver/security/logon_throttle.h"
#include "appserver/sqlite/statement_limits.h"
#include "database/security/user_identity.h"
#include "platform/exception.h"
#include "platform/mutex.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::schema {
class TTableStructure;
}

namespace kov::database {
class TAttributeCollectionCore;
}  // namespace kov::database

namespace kov::appserver {

class SqliteConnection;
class SqliteConnectionPool;
class SqliteOwnConnections;
struct SecuredViewPlan;

// The server database could not be opened; the message says why.
class EServerDatabaseError : public kov::Exception {
 public:
  KOV_ERROR_NAME("EServerDatabaseError")
  using kov::Exception::Exception;
};

struct ServerDatabaseSettings {
  // [Database] Path: the SQLite file; default "KovaniDemo.db" in the
  // program's folder.
  std::string path;
  // True when no path is configured: only the default file is created as
  // the demonstration database when it is missing; a configured file that
  // is missing is an error.
  bool defaultPath = true;
  // [Database] ServerLogon: the user the server's own session logs on as.
  std::string serverLogon = "Administrator";
  // [Server] ConfigFolder: remote INI files, scripts and the
  // calculated-fields script are found here; default the program's folder.
  std::string configFolder;
  // [GLOBAL] DropDomainString and AllowDefaultLogon: how logon names are
  // found in USR.
  database::TIdentitySettings identity;
  // [Logon]: when repeated failed logons lock a name or an address out.
  LogonThrottleSettings logon;
  // [Logon] PortalServiceUser and PortalMayActForUsers: see
  // ServerEnvironment.
  std::string portalServiceUser = "Administrator";
  bool portalMayActForUsers = false;
  // [Logon] Negotiate and its companions.
  NegotiateLogonSettings negotiate;
  // [Server] MaxIdReservation: the most IDs one reservation may ask for.
  int32_t maxIdReservation = ServerEnvironment().maxIdReservation;
  // [Server] MaxCacheKeysPerUser: the cache keys kept for one user.
  int32_t maxCacheKeysPerUser = ServerEnvironment().maxCacheKeysPerUser;
  // [Server] MaxAttachmentSize and MaxAttachmentUploadBytesPerClient.
  int32_t maxAttachmentSize = ServerEnvironment().maxAttachmentSize;
  int32_t maxAttachmentUploadBytesPerClient = ServerEnvironment().maxAttachmentUploadBytesPerClient;
  // [Server] MaxAttachmentUploadsPerClient.
  int32_t maxAttachmentUploadsPerClient = ServerEnvironment().maxAttachmentUploadsPerClient;
  // [Server] StatementTimeLimit, MaxQueryRows, QueryBatchRows: the bounds on
  // the statements of every user's session.
  StatementLimits statementLimits;

  static ServerDatabaseSettings FromIni(core::TCustomIniFile& ini);
};

// Start-up: the process-wide settings and registrations the database
// layers need before the first session opens (record and data layer
// settings, the security logic language, column defaults, the SQLITE
// driver). Later calls do nothing.
void PrepareServerDataLayers(core::TCustomIniFile& ini);

// Thread-safe: sessions open side by side, each on a connection of its
// own; each session returned is then its caller's alone.
class TServerDatabase {
 public:
  // Opens the base session; raises EServerDatabaseError saying why when the
  // file is missing, cannot be created or does not open.
  static std::shared_ptr<TServerDatabase> Open(const ServerDatabaseSettings& settings);
  ~TServerDatabase();
  TServerDatabase(const TServerDatabase&) = delete;
  TServerDatabase& operator=(const TServerDatabase&) = delete;

  // The environment handed to the dispatcher; its opener keeps only a weak
  // link to this object and raises once it is gone.
  std::shared_ptr<const ServerEnvironment> Environment() const { return environment_; }
  // Whether the demonstration database was created by this start-up.
  bool CreatedDemo() const { return createdDemo_; }
  // The server's own session, logged on as the server logon. Requires: the
  // caller holds BaseLock() while using it.
  database::TQ3Database& BaseSession() REQUIRES(lock_) { return *base_; }
  platform::RecursiveMutex& BaseLock() RETURN_CAPABILITY(lock_) { return lock_; }

  // A new session of the logged-on user on the same file. The user's
  // schema, with that user's security laid on it, is built by the first
  // session of the user and handed to every later one while the table and
  // field definitions and the security rules it was built from stay the
  // same (structure_fingerprint.h).
  std::shared_ptr<database::TQ3Database> OpenUserSession(const ServerUser& user);

  // The attribute catalogue, loaded through the base session (the server's
  // own rights, not a user's) once for every client; a catalogue that fails
  // to load raises and is tried again next time.
  std::shared_ptr<database::TAttributeCollectionCore> AttributeCatalogue();

 private:
  explicit TServerDatabase(const ServerDatabaseSettings& settings);

  using TTableStructure = schema::TTableStructure;
  using ViewPlan = std::shared_ptr<const SecuredViewPlan>;
  // The schema built for the user from the rules of this fingerprint, or
  // none (a schema of other rules is forgotten), with the plan of its
  // secured views when one was kept.
  std::shared_ptr<TTableStructure> KnownStructure(int32_t userID, const std::string& fingerprint,
                                                  ViewPlan& views);
  void KeepStructure(int32_t userID, const std::string& fingerprint,
                     std::shared_ptr<TTableStructure> structure);
  // Keeps the plan with the user's schema while that schema is still the
  // one kept.
  void KeepViewPlan(int32_t userID, const std::shared_ptr<TTableStructure>& structure,
                    ViewPlan views);

  // The digest of what the user's schema is built from. The database's
  // part is read again only after a commit to the file, on a connection
  // kept between logons (opening one reads the file's whole schema).
  std::string FingerprintOf(const ServerUser& user);
  std::string DatabaseFingerprintOf(const ServerUser& user);
  // The script files every schema load reads.
  static std::vector<std::string> ScriptFiles();
  // Notes the files and folders the build of the schema read beyond the
  // named script files.
  void LearnReadFiles(const TTableStructure& structure);
  // The keys under which the process's servers share their schemas
  // (shared_schemas.h): the user's with the user's fingerprint, and the
  // base session's of everything its load reads.
  static std::string UserSchemaKey(int32_t userID, const std::string& fingerprint);
  std::string BaseSchemaKey();
  // An idle read-only connection for the fingerprints, or a new one; given
  // back once used without a failure.
  std::unique_ptr<SqliteConnection> TakeRulesConnection();
  void GiveBackRulesConnection(std::unique_ptr<SqliteConnection> rules);

  ServerDatabaseSettings settings_;
  platform::RecursiveMutex lock_;
  // Idle read-only connections for the fingerprints, each used by one logon
  // at a time; at most kKeptRuleConnections are kept.
  static constexpr size_t kKeptRuleConnections = 8;
  platform::Mutex rulesLock_;
  std::vector<std::unique_ptr<SqliteConnection>> idleRules_ GUARDED_BY(rulesLock_);
  // The database's part of each user's fingerprint, with the file's data
  // version read before it.
  struct DatabaseFingerprint {
    TDataVersionWatch::Stamp stamp;
    int32_t resourceID = 0;
    std::string digest;
  };
  std::map<int32_t, DatabaseFingerprint> databaseFingerprints_ GUARDED_BY(rulesLock_);
  std::unique_ptr<TDataVersionWatch> commits_;
  std::unique_ptr<TKeptRights> rights_;
  std::unique_ptr<TKeptOpening> opening_;
  TScriptFilesWatch scriptFiles_;
  // Users' sessions take their connections from here and give them back
  // as they close: opening one reads the file's whole schema.
  std::shared_ptr<SqliteConnectionPool> userConnections_;
  // The logon's reads of users and passwords run on connections of their
  // own, which no user's session ever gets: their statements stay compiled.
  std::shared_ptr<SqliteOwnConnections> logonConnections_;
  std::shared_ptr<database::TQ3Database> base_;
  struct UserStructure {
    std::string fingerprint;
    std::shared_ptr<TTableStructure> structure;
    // What the secured views of the schema are made from, shared by the
    // user's sessions instead of being worked out at every logon.
    ViewPlan views;
  };
  platform::Mutex structuresLock_;
  std::map<int32_t, UserStructure> userStructures_ GUARDED_BY(structuresLock_);
  std::shared_ptr<const ServerEnvironment> environment_;
  bool createdDemo_ = false;
};

}  // namespace kov::appserver
