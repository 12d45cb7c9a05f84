#include "appserver/main/server_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "appserver/db/deciding_columns.h"
#include "appserver/db/secured_views.h"
#include "appserver/demo/demo_database.h"
#include "appserver/main/negotiate_startup.h"
#include "appserver/main/schema_build_key.h"
#include "appserver/main/server_code.h"
#include "appserver/main/shared_schemas.h"
#include "appserver/main/structure_fingerprint.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/sqlite/connection_pool.h"
#include "appserver/sqlite/own_connections.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/text/string_utils.h"
#include "database/attributes/attribute_core.h"
#include "database/attributes/session_catalogue.h"
#include "database/attributes/shared_catalogue.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "platform/gss/gss_context.h"
#include "platform/process_paths.h"
#include "schema/record_settings.h"
#include "schema/records/user_record_expression.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "sql/data_layer_settings.h"

namespace kov::appserver {

namespace {

constexpr const char* kDefaultDatabaseFile = "KovaniDemo.db";

std::unique_ptr<database::TQ3Database> NewSession(const std::string& path) {
  std::unique_ptr<database::TQ3Database> session =
      database::GenericCreateDatabase(kSqliteDriverCode);
  session->SetDatabaseName(path);
  return session;
}

// Only 0 and 1 are taken for a switch of the logon, so that a slip never
// turns one on or off unnoticed.
bool ReadLogonSwitch(core::TCustomIniFile& ini, const char* key, bool value) {
  const std::string text = std::string(core::Trim(ini.ReadString("Logon", key, "")));
  if (text.empty()) return value;
  if (text != "0" && text != "1")
    throw EServerDatabaseError(std::string("[Logon] ") + key + "=" + text +
                               " is neither 0 (off) nor 1 (on)");
  return text == "1";
}

NegotiateLogonSettings ReadNegotiateSettings(core::TCustomIniFile& ini) {
  NegotiateLogonSettings n;
  n.enabled = ReadLogonSwitch(ini, "Negotiate", n.enabled);
  const auto text = [&ini](const char* key, const std::string& value) {
    return std::string(core::Trim(ini.ReadString("Logon", key, value)));
  };
  n.package = text("NegotiatePackage", n.package);
  n.principal = text("NegotiatePrincipal", n.principal);
  n.keytab = text("NegotiateKeytab", n.keytab);
  n.timeoutMs = std::max(1000, ini.ReadInteger("Logon", "NegotiateTimeout", n.timeoutMs));
  n.requireAuthenticatedLink =
      ReadLogonSwitch(ini, "RequireAuthenticatedLink", n.requireAuthenticatedLink);
  n.linkAuthentication = ReadLogonSwitch(ini, "LinkAuthentication", n.linkAuthentication);
  // Comma-separated; blanks around a name are dropped.
  const std::string services = ini.ReadString("Logon", "LinkServicePrincipals", "");
  for (size_t from = 0; from <= services.size();) {
    const size_t comma = std::min(services.find(',', from), services.size());
    const std::string name(core::Trim(std::string_view(services).substr(from, comma - from)));
    if (!name.empty()) n.linkServicePrincipals.push_back(name);
    from = comma + 1;
  }
  if (n.LinksMayAuthenticate() && !platform::gss::Available())
    throw EServerDatabaseError(std::string("[Logon] ") +
                               (n.enabled                    ? "Negotiate"
                                : n.requireAuthenticatedLink ? "RequireAuthenticatedLink"
                                                             : "LinkAuthentication") +
                               "=1 needs a build with the GSS-API library");
  return n;
}

}  // namespace

ServerDatabaseSettings ServerDatabaseSettings::FromIni(core::TCustomIniFile& ini) {
  ServerDatabaseSettings s;
  const std::string folder = platform::ExecutableFolder();
  const std::string path = std::string(core::Trim(ini.ReadString("Database", "Path", "")));
  s.defaultPath = path.empty();
  s.path = s.defaultPath ? folder + kDefaultDatabaseFile : path;
  s.serverLogon = ini.ReadString("Database", "ServerLogon", s.serverLogon);
  s.configFolder = std::string(core::Trim(ini.ReadString("Server", "ConfigFolder", folder)));
  s.identity = database::ReadIdentitySettings(ini);
  s.logon = LogonThrottleSettings::FromIni(ini);
  s.portalServiceUser =
      std::string(core::Trim(ini.ReadString("Logon", "PortalServiceUser", s.portalServiceUser)));
  // Lets the portal log users on without their passwords: only 0 and 1
  // are taken, so that a slip never turns it on.
  s.portalMayActForUsers = ReadLogonSwitch(ini, "PortalMayActForUsers", s.portalMayActForUsers);
  s.negotiate = ReadNegotiateSettings(ini);
  s.maxIdReservation =
      std::max(1, ini.ReadInteger("Server", "MaxIdReservation", s.maxIdReservation));
  s.maxCacheKeysPerUser =
      std::max(1, ini.ReadInteger("Server", "MaxCacheKeysPerUser", s.maxCacheKeysPerUser));
  s.maxAttachmentSize =
      std::max(1024, ini.ReadInteger("Server", "MaxAttachmentSize", s.maxAttachmentSize));
  s.maxAttachmentUploadBytesPerClient =
      std::max(s.maxAttachmentSize, ini.ReadInteger("Server", "MaxAttachmentUploadBytesPerClient",
                                                    s.maxAttachmentUploadBytesPerClient));
  s.maxAttachmentUploadsPerClient = std::max(
      1,
      ini.ReadInteger("Server", "MaxAttachmentUploadsPerClient", s.maxAttachmentUploadsPerClient));
  StatementLimits& limits = s.statementLimits;
  limits.timeLimitMs =
      std::max(0, ini.ReadInteger("Server", "StatementTimeLimit", limits.timeLimitMs));
  limits.maxRows =
      std::max(0, ini.ReadInteger("Server", "MaxQueryRows", static_cast<int32_t>(limits.maxRows)));
  limits.batchRows = std::max(1, ini.ReadInteger("Server", "QueryBatchRows", limits.batchRows));
  limits.batchBytes =
      std::max(1024, ini.ReadInteger("Server", "QueryBatchBytes", limits.batchBytes));
  limits.maxValueBytes =
      std::max(1024, ini.ReadInteger("Server", "MaxValueSize", limits.maxValueBytes));
  limits.maxHeldBytes =
      std::max(1024, ini.ReadInteger("Server", "MaxQueryBytes", limits.maxHeldBytes));
  return s;
}

void PrepareServerDataLayers(core::TCustomIniFile& ini) {
  static std::once_flag once;
  std::call_once(once, [&ini] {
    // Before anything in the process may use SQLite.
    ConfigureSqliteLibrary();
    schema::InitRecordLayerSettings(ini);
    sql::InitialiseDataLayerSettings(ini);
    security::RegisterSecurityLogic();
    schema::RegisterFieldDefaultsEvaluator();
    RegisterSqliteDriver();
  });
}

std::shared_ptr<TServerDatabase> TServerDatabase::Open(const ServerDatabaseSettings& settings) {
  CheckNegotiateAtStartup(settings.negotiate);
  std::shared_ptr<TServerDatabase> database(new TServerDatabase(settings));
  auto environment = std::make_shared<ServerEnvironment>();
  environment->databasePath = settings.path;
  environment->logonConnections = database->logonConnections_;
  environment->configFolder = settings.configFolder;
  environment->allowDefaultLogon = settings.identity.AllowDefaultLogon;
  environment->dropDomainString = settings.identity.DropDomainString;
  try {
    environment->serverCode = EnsureServerCode(settings.path);
  } catch (const std::exception& e) {
    throw EServerDatabaseError("The server code of " + settings.path +
                               " could not be read or made: " + e.what());
  }
  environment->logonThrottle = std::make_shared<TLogonThrottle>(settings.logon);
  environment->maxIdReservation = settings.maxIdReservation;
  environment->maxCacheKeysPerUser = settings.maxCacheKeysPerUser;
  environment->maxAttachmentSize = settings.maxAttachmentSize;
  environment->maxAttachmentUploadBytesPerClient = settings.maxAttachmentUploadBytesPerClient;
  environment->maxAttachmentUploadsPerClient = settings.maxAttachmentUploadsPerClient;
  environment->portalServiceUser = settings.portalServiceUser;
  environment->portalMayActForUsers = settings.portalMayActForUsers;
  environment->negotiate = settings.negotiate;
  environment->notifications =
      std::make_shared<NotificationHub>(settings.negotiate.requireAuthenticatedLink);
  environment->openUserSession =
      [weak = std::weak_ptr<TServerDatabase>(database)](const ServerUser& user) {
        const std::shared_ptr<TServerDatabase> owner = weak.lock();
        if (!owner) throw EServerDatabaseError("The server database is closed");
        return owner->OpenUserSession(user);
      };
  environment->attributeCatalogue = [weak = std::weak_ptr<TServerDatabase>(database)]() {
    const std::shared_ptr<TServerDatabase> owner = weak.lock();
    if (!owner) throw EServerDatabaseError("The server database is closed");
    return owner->AttributeCatalogue();
  };
  database->environment_ = std::move(environment);
  return database;
}

TServerDatabase::TServerDatabase(const ServerDatabaseSettings& settings) : settings_(settings) {
  RegisterSqliteDriver();
  if (::access(settings_.path.c_str(), F_OK) != 0) {
    if (!settings_.defaultPath)
      throw EServerDatabaseError("The server database " + settings_.path + " does not exist");
    try {
      CreateDemoDatabase(settings_.path);
      createdDemo_ = true;
      core::log().write("Created the demonstration database " + settings_.path);
    } catch (const std::exception& e) {
      // Another server starting beside this one may have made it first.
      if (::access(settings_.path.c_str(), F_OK) != 0)
        throw EServerDatabaseError(
            std::string("The demonstration database could not be created: ") + e.what());
    }
  }
  // The file holds password hashes and the keys of the users' cache files.
  struct stat info {};
  if (::stat(settings_.path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    core::log().write("The server database " + settings_.path +
                      " can be read by other users: it holds the cache keys and should be "
                      "readable by the server's user only (mode 0600)");
  userConnections_ = std::make_shared<SqliteConnectionPool>(settings_.path);
  logonConnections_ = std::make_shared<SqliteOwnConnections>(settings_.path);
  commits_ = std::make_unique<TDataVersionWatch>(settings_.path);
  rights_ = std::make_unique<TKeptRights>(*commits_);
  opening_ = std::make_unique<TKeptOpening>(*commits_);
  try {
    base_ = NewSession(settings_.path);
    base_->SetNetworkLogon(settings_.serverLogon);
    // The base session keeps the schema as loaded: users' security is laid
    // on their own schemas.
    base_->fOnModifyStructure = [](database::TQ3Database&) {};
    // Another server of the process over the same definitions, scripts and
    // settings may have built this schema already.
    const std::string baseKey = BaseSchemaKey();
    const std::shared_ptr<TTableStructure> shared = TSharedSchemas::Process().Find(baseKey);
    if (shared) base_->fOnGetStructure = [shared] { return shared; };
    base_->Open();
    // Only the first open takes it: a session opened again reads the file.
    base_->fOnGetStructure = nullptr;
    if (!shared) {
      LearnReadFiles(*base_->DatabaseStructure());
      // As for a user's schema: kept only when what it was built from read
      // the same before and after the build.
      if (BaseSchemaKey() == baseKey)
        TSharedSchemas::Process().Keep(baseKey, base_->DatabaseStructure());
    }
    // In the file's default mode a reader holds off every writer, and a
    // waiting writer every new reader: one user's long query would stall
    // the other users' writes and logons. With a write-ahead log readers
    // and the one writer do not wait for each other. The mode stays with
    // the file.
    base_->Execute("PRAGMA journal_mode=WAL");
  } catch (const std::exception& e) {
    throw EServerDatabaseError("The server database " + settings_.path +
                               " could not be opened: " + e.what());
  }
}

TServerDatabase::~TServerDatabase() = default;

std::shared_ptr<database::TAttributeCollectionCore> TServerDatabase::AttributeCatalogue() {
  platform::RecursiveMutexLock guard(lock_);
  database::TQ3Database& base = BaseSession();
  bool shared = false;
  std::shared_ptr<database::TAttributeCollectionCore> core = database::SharedAttributeCore(
      database::AttributeCatalogueSource(base),
      [&base] { return database::LoadAttributeCore(base); }, &shared);
  // A catalogue that did not load is never handed out: the client would
  // keep it, empty, for all its sessions.
  if (!shared) throw EServerDatabaseError("The attribute catalogue could not be loaded");
  return core;
}

std::shared_ptr<schema::TTableStructure> TServerDatabase::KnownStructure(
    int32_t userID, const std::string& fingerprint, ViewPlan& views) {
  {
    platform::MutexLock guard(structuresLock_);
    auto known = userStructures_.find(userID);
    if (known != userStructures_.end()) {
      if (known->second.fingerprint == fingerprint) {
        views = known->second.views;
        return known->second.structure;
      }
      userStructures_.erase(known);
    }
  }
  // Built for the user by another server of the process from the same
  // definitions, rules, scripts and settings; the plan of its secured
  // views is this server's own to work out.
  std::shared_ptr<TTableStructure> shared =
      TSharedSchemas::Process().Find(UserSchemaKey(userID, fingerprint));
  if (shared) {
    platform::MutexLock guard(structuresLock_);
    userStructures_[userID] = {fingerprint, shared, nullptr};
  }
  return shared;
}

void TServerDatabase::KeepViewPlan(int32_t userID,
                                   const std::shared_ptr<TTableStructure>& structure,
                                   ViewPlan views) {
  platform::MutexLock guard(structuresLock_);
  auto known = userStructures_.find(userID);
  if (known != userStructures_.end() && known->second.structure == structure)
    known->second.views = std::move(views);
}

void TServerDatabase::KeepStructure(int32_t userID, const std::string& fingerprint,
                                    std::shared_ptr<TTableStructure> structure) {
  TSharedSchemas::Process().Keep(UserSchemaKey(userID, fingerprint), structure);
  platform::MutexLock guard(structuresLock_);
  userStructures_[userID] = {fingerprint, std::move(structure), nullptr};
}

std::string TServerDatabase::UserSchemaKey(int32_t userID, const std::string& fingerprint) {
  std::string key = "user ";
  key += std::to_string(userID);
  key += ' ';
  key += fingerprint;
  return key;
}

std::string TServerDatabase::BaseSchemaKey() {
  std::unique_ptr<SqliteConnection> rules = TakeRulesConnection();
  std::string digest = BaseStructureFingerprint(*rules);
  GiveBackRulesConnection(std::move(rules));
  // The base session's schema loads as the server logon, before it knows
  // the logon's user.
  std::string key = "base ";
  key += settings_.serverLogon;
  key += '\n';
  key += digest;
  key += scriptFiles_.Fingerprint(ScriptFiles());
  key += SchemaBuildSettingsKey();
  return key;
}

std::unique_ptr<SqliteConnection> TServerDatabase::TakeRulesConnection() {
  {
    platform::MutexLock guard(rulesLock_);
    if (!idleRules_.empty()) {
      std::unique_ptr<SqliteConnection> rules = std::move(idleRules_.back());
      idleRules_.pop_back();
      return rules;
    }
  }
  return std::make_unique<SqliteConnection>(settings_.path, true);
}

void TServerDatabase::GiveBackRulesConnection(std::unique_ptr<SqliteConnection> rules) {
  platform::MutexLock guard(rulesLock_);
  if (idleRules_.size() < kKeptRuleConnections) idleRules_.push_back(std::move(rules));
}

void TServerDatabase::LearnReadFiles(const TTableStructure& structure) {
  // Files the calculated-fields file pulled in, and the folders its USE
  // lines searched, count from now on; the first schema that read them is
  // not kept, as they were not in its fingerprint.
  const schema::TStructureSig& sig = structure.StructureSig;
  std::vector<std::string> read;
  for (const schema::TDependentFileSig& file : sig.DependentFilesTS) read.push_back(file.FileName);
  scriptFiles_.LearnReadFiles(read, ScriptFiles(), sig.SearchedFolders);
}

std::string TServerDatabase::DatabaseFingerprintOf(const ServerUser& user) {
  // Read before the rows: a commit after it makes the next stamp differ.
  const TDataVersionWatch::Stamp stamp = commits_->Now();
  {
    platform::MutexLock guard(rulesLock_);
    const auto known = databaseFingerprints_.find(user.userID);
    if (known != databaseFingerprints_.end() && known->second.stamp == stamp &&
        known->second.resourceID == user.resourceID)
      return known->second.digest;
  }
  std::unique_ptr<SqliteConnection> rules = TakeRulesConnection();
  // A connection that failed is not kept.
  std::string digest = StructureFingerprint(*rules, user.userID, user.resourceID);
  GiveBackRulesConnection(std::move(rules));
  platform::MutexLock guard(rulesLock_);
  databaseFingerprints_[user.userID] = {stamp, user.resourceID, digest};
  return digest;
}

std::vector<std::string> TServerDatabase::ScriptFiles() {
  const sql::TDataLayerSettings& layer = sql::DataLayerSettings();
  return {layer.StringOverridesFile, layer.CalcFieldsFile};
}

std::string TServerDatabase::FingerprintOf(const ServerUser& user) {
  // Every schema load reads the string overrides and the calculated fields
  // from their files as they are at the time, and the process's settings
  // as they are then.
  return DatabaseFingerprintOf(user) + scriptFiles_.Fingerprint(ScriptFiles()) +
         SchemaBuildSettingsKey();
}

std::shared_ptr<database::TQ3Database> TServerDatabase::OpenUserSession(const ServerUser& user) {
  // Each logon opens a session of its own on a connection of its own, so
  // logons run side by side; only the table of users' schemas is shared.
  std::shared_ptr<database::TQ3Database> session = NewSession(settings_.path);
  if (auto* sqlite = dynamic_cast<TSqliteDatabase*>(session.get()))
    sqlite->SetConnectionPool(userConnections_);
  session->SetNetworkLogon(user.logon);
  session->fOnGetUserID = [id = user.userID] { return id; };
  session->fOnGetResID = [id = user.resourceID] { return id; };
  // A schema built for the user is handed on while the definitions and
  // rules it was built from are unchanged; a change to either gives the
  // next logon a new one.
  const std::string fingerprint = FingerprintOf(user);
  ViewPlan views;
  std::shared_ptr<TTableStructure> known = KnownStructure(user.userID, fingerprint, views);
  std::unique_ptr<TKeptOpening::Opening> opening;
  if (known) {
    // Already carries this user's security.
    session->fOnGetStructure = [known] { return known; };
    session->fOnModifyStructure = [](database::TQ3Database&) {};
    // What the last session of this schema read as it opened, while the
    // file is as it was then.
    if (auto* sqlite = dynamic_cast<TSqliteDatabase*>(session.get()))
      opening = opening_->Open(*sqlite, user.userID, known);
  }
  session->Open();
  if (opening) opening->Opened();
  // The user's rights: every function the database defines, at the values
  // of the user's roles.
  rights_->Give(*session, user.userID, fingerprint);
  // Two first logons of one user at once each build the schema; the later
  // one is kept, either serves. A schema is kept only when what it is built
  // from read the same before and after the build: a change committed by
  // another connection meanwhile may or may not be in it.
  if (!known) {
    LearnReadFiles(*session->DatabaseStructure());
    if (FingerprintOf(user) == fingerprint)
      KeepStructure(user.userID, fingerprint, session->DatabaseStructure());
  }
  // The connection's secured views are made before the first command, and
  // from here on the session runs what the client causes.
  if (auto* sqlite = dynamic_cast<TSqliteDatabase*>(session.get())) {
    // The views stand for the same schema as the plan kept with it (the
    // same rights and row rules); a plan worked out anew is kept for the
    // user's next logon.
    const ViewPlan kept = views;
    // A connection that kept the views of this schema from an earlier
    // session of it is taken only now, once the session's own reads at open
    // (its rights among them) have read the stored tables on a connection
    // without views.
    if (views && !sqlite->GetInTransaction()) {
      sqlite->SetConnected(false);
      sqlite->SetConnectionPool(PoolKeepingViews(*userConnections_, *views));
      sqlite->SetConnected(true);
    }
    EnsureSecuredViews(*sqlite, views);
    if (views != kept) KeepViewPlan(user.userID, session->DatabaseStructure(), views);
    TrackDecidingRowsAdded(*sqlite);
    sqlite->SetLimits(settings_.statementLimits);
  }
  return session;
}

}  // namespace kov::appserver
