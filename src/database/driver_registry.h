#pragma once

// The process-wide registries of the database layer: drivers by code, and
// factories of per-session property objects by name; the base of pooled
// session providers; the connection check every pool uses.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kov::schema {
class TTableStructure;
}  // namespace kov::schema

namespace kov::database {

class TQ3Database;

// ---- drivers

// Makes a new, unopened session of one driver.
using TDatabaseDriverFactory = std::function<std::unique_ptr<TQ3Database>()>;

// Start-up only: registers the driver under the upper-cased name. A second
// registration of a name adds a second entry; look-ups find the first.
void RegisterDatabaseDriver(const std::string& DriverName, TDatabaseDriverFactory DriverClass);
template <class TDriver>
void RegisterDatabaseDriver(const std::string& DriverName) {
  RegisterDatabaseDriver(DriverName, [] { return std::make_unique<TDriver>(); });
}

// Thread-safe. A new session of the driver registered under the name (any
// case); raises EDatabaseSessionError "Database  Driver  - <name> not
// registered" (the name as given) for an unknown name.
std::unique_ptr<TQ3Database> GenericCreateDatabase(const std::string& DatabaseDriver);

// Requires: the calling thread uses the session. Whether the session is
// usable: connected and, by the driver's own test or by opening the
// dialect's connection-test query, answering. Any failure answers false; a
// null session is not connected.
bool ConnectedDB(TQ3Database* ADB);

// ---- per-session properties

// The base of per-session property objects; the session owns them.
// Not thread-safe: one thread at a time (the session's).
class TDatabaseProperty {
 public:
  virtual ~TDatabaseProperty() = default;
};

// The factory of one per-session property.
// Requires: registered at start-up, read-only afterwards.
class TDatabasePropertyCreateFactory {
 public:
  virtual ~TDatabasePropertyCreateFactory() = default;
  virtual std::unique_ptr<TDatabaseProperty> CreateProperty(TQ3Database& DB) = 0;
  // A registration replaces an earlier one only with a higher version.
  virtual int32_t Version() { return 1; }
};

// Start-up only: registers the factory under the name (any case). A name
// already registered keeps its factory unless the new one's version is
// higher. The registry owns the factories.
void RegisterDatabaseProperty(const std::string& PropName,
                              std::unique_ptr<TDatabasePropertyCreateFactory> CreateFactory);
// Thread-safe. The factory registered under the name (any case), or null.
TDatabasePropertyCreateFactory* FindDatabasePropertyFactory(const std::string& PropName);

// ---- pooled sessions

// A provider of opened sessions from a pool, shared by reference
// (std::shared_ptr).
// Requires: the pool's GetDB and ReleaseDB are thread-safe when threads
// share the provider.
class TPTDBProvider {
 public:
  virtual ~TPTDBProvider() = default;
  // Lends a session; Data carries the provider's own bookkeeping to ReleaseDB.
  virtual TQ3Database* GetDB(void*& Data) = 0;
  virtual void ReleaseDB(TQ3Database* DB, void*& Data) = 0;
};

// Hooks a pool may install on its sessions: an empty schema, and nothing.
std::shared_ptr<schema::TTableStructure> GetBlankStructure();
void NothingEvent(TQ3Database& Sender);

}  // namespace kov::database
