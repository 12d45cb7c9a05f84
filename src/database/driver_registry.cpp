/*
 * Keeps two process-wide tables behind one mutex, drivers in registration order and property
 * factories by name, both keyed by upper-cased name. Start-up code fills them; sessions are then
 * made from a driver's factory, and property factories are handed out as plain pointers.
 * ConnectedDB stands apart from the tables and only probes the session it is given.
 */
#include "database/driver_registry.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/text/ascii_case.h"
#include "database/session.h"
#include "database/session_types.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Registrations happen at start-up; the lock only keeps a late one from
// corrupting a concurrent look-up.
struct Registries {
  std::mutex lock;
  std::vector<std::pair<std::string, TDatabaseDriverFactory>> drivers;
  std::map<std::string, std::unique_ptr<TDatabasePropertyCreateFactory>> properties;
};

Registries& TheRegistries() {
  // Built on the first call, so a registration made during static initialisation of another source
  // file finds it ready.
  static Registries registries;
  return registries;
}

}  // namespace

void RegisterDatabaseDriver(const std::string& DriverName, TDatabaseDriverFactory DriverClass) {
  Registries& r = TheRegistries();
  std::lock_guard guard(r.lock);
  r.drivers.emplace_back(core::UpperAscii(DriverName), std::move(DriverClass));
}

std::unique_ptr<TQ3Database> GenericCreateDatabase(const std::string& DatabaseDriver) {
  const std::string key = core::UpperAscii(DatabaseDriver);
  TDatabaseDriverFactory factory;
  {
    Registries& r = TheRegistries();
    std::lock_guard guard(r.lock);
    for (const auto& [name, driver] : r.drivers) {
      if (name == key) {
        // Copied so that the factory runs after the lock is released; one that used the registry
        // itself would otherwise block on this non-recursive mutex.
        factory = driver;
        break;
      }
    }
  }
  if (!factory)
    throw EDatabaseSessionError("Database  Driver  - <" + DatabaseDriver + "> not registered");
  return factory();
}

bool ConnectedDB(TQ3Database* ADB) {
  if (!ADB) return false;
  try {
    if (!ADB->GetConnected()) return false;
    // The driver's own test, where there is one, decides alone and the query below is not run.
    if (ADB->HasConnectionTest()) return ADB->ConnectionTest();
    std::unique_ptr<sql::Tq3SQL> sqlObject = ADB->GetSQLObject();
    std::unique_ptr<sql::Tq3Query> query = ADB->GetQuery();
    const sql::TQueryReturn release{query};
    query->SQL().Clear();
    query->SQL().Add(sqlObject->GetConectionTestQuery());
    query->Open();
    sql::Tq3Query::FreeToCache(std::move(query));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RegisterDatabaseProperty(const std::string& PropName,
                              std::unique_ptr<TDatabasePropertyCreateFactory> CreateFactory) {
  if (!CreateFactory) return;
  Registries& r = TheRegistries();
  std::lock_guard guard(r.lock);
  std::unique_ptr<TDatabasePropertyCreateFactory>& held = r.properties[core::UpperAscii(PropName)];
  // With version 1 held, another version 1 is discarded and a version 2 takes its place. Replacing
  // destroys the old factory, so pointers already given out by FindDatabasePropertyFactory would
  // dangle.
  if (!held || held->Version() < CreateFactory->Version()) held = std::move(CreateFactory);
}

TDatabasePropertyCreateFactory* FindDatabasePropertyFactory(const std::string& PropName) {
  Registries& r = TheRegistries();
  std::lock_guard guard(r.lock);
  const auto found = r.properties.find(core::UpperAscii(PropName));
  return found == r.properties.end() ? nullptr : found->second.get();
}

std::shared_ptr<schema::TTableStructure> GetBlankStructure() {
  return std::make_shared<schema::TTableStructure>();
}

void NothingEvent(TQ3Database&) {}

}  // namespace kov::database
