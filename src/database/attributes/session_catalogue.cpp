/*
 * Gives each session its view of the attribute catalogue, built on first use and kept in a session
 * property. The core beneath it is obtained by source name, and a loader is passed along for when
 * it has to be read. Registered drivers are asked in order for both the source and the loader,
 * with the session's own database as the default. The driver list is process-wide and guarded by a
 * mutex.
 */
#include "database/attributes/session_catalogue.h"

#include <vector>
#include <mutex>

#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/shared_catalogue.h"
#include "database/driver_registry.h"
#include "database/session.h"

namespace kov::database {

namespace {

constexpr const char* kCatalogueProperty = "AttributeCollection";

// The per-session property that holds the session's view.
class TCatalogueProperty : public TDatabaseProperty {
 public:
  std::shared_ptr<TAttributeCollection> view;
};

class TCatalogueFactory : public TDatabasePropertyCreateFactory {
 public:
  std::unique_ptr<TDatabaseProperty> CreateProperty(TQ3Database&) override {
    return std::make_unique<TCatalogueProperty>();
  }
};

TCatalogueProperty& PropertyOf(TQ3Database& DB) {
  static std::once_flag once;
  // The property must be registered before GetDBProperty asks for it; call_once keeps simultaneous
  // first sessions from registering it twice.
  std::call_once(once, [] {
    RegisterDatabaseProperty(kCatalogueProperty, std::make_unique<TCatalogueFactory>());
  });
  auto* property = DB.GetDBProperty<TCatalogueProperty>(kCatalogueProperty);
  if (property == nullptr)
    throw EAttributeCatalogueError("The session keeps no attribute catalogue");
  return *property;
}

struct CatalogueDrivers {
  std::mutex lock;
  std::vector<TAttributeCatalogueDriver> drivers;
};

CatalogueDrivers& Drivers() {
  static CatalogueDrivers drivers;
  return drivers;
}

// The driver serving the session and the session's source by it; none and
// the default source when no registered driver answers.
TAttributeCatalogueDriver DriverOf(TQ3Database& DB, std::string& Source) {
  // Works on a copy so that the callbacks run without the lock; one that registered a driver would
  // otherwise block on the mutex its own thread holds.
  std::vector<TAttributeCatalogueDriver> drivers;
  {
    CatalogueDrivers& registry = Drivers();
    std::lock_guard<std::mutex> guard(registry.lock);
    drivers = registry.drivers;
  }
  for (const TAttributeCatalogueDriver& driver : drivers) {
    Source = driver.Source ? driver.Source(DB) : std::string();
    if (!Source.empty()) return driver;
  }
  Source = "database " + DB.DriverCode() + ":" + DB.GetDatabaseName();
  return TAttributeCatalogueDriver();
}

}  // namespace

TAttributeCollection& SessionAttributeCollection(TQ3Database& DB) {
  TCatalogueProperty& property = PropertyOf(DB);
  if (!property.view) {
    // The loader captures DB by reference, so it may only run while this session exists.
    std::shared_ptr<TAttributeCollectionCore> core = SharedAttributeCore(
        AttributeCatalogueSource(DB), [&DB] { return LoadAttributeCore(DB); });
    property.view = std::make_shared<TAttributeCollection>(&DB, std::move(core));
  }
  return *property.view;
}

bool HasSessionAttributeCollection(TQ3Database& DB) { return PropertyOf(DB).view != nullptr; }

sql::SqlAttributeCatalogue* TQ3Database::AttrCollection() {
  return &SessionAttributeCollection(*this).SqlCatalogue();
}

std::unique_ptr<TAttributeUpdater> TQ3Database::GetAttrUpdater(const std::string& Tbl,
                                                               int32_t TblID) {
  return std::make_unique<TDirectDBAttributeUpdater>(*this, Tbl, TblID);
}

// The view is tied to this session before it is stored. A null View empties the property, and the
// next SessionAttributeCollection call builds a new view. References obtained earlier may dangle,
// since the session gives up its share of the old view.
void SetSessionAttributeCollection(TQ3Database& DB, std::shared_ptr<TAttributeCollection> View) {
  if (View) View->SetDb(&DB);
  PropertyOf(DB).view = std::move(View);
}

void RegisterAttributeCatalogueDriver(TAttributeCatalogueDriver Driver) {
  CatalogueDrivers& registry = Drivers();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.drivers.push_back(std::move(Driver));
}

std::string AttributeCatalogueSource(TQ3Database& DB) {
  std::string source;
  DriverOf(DB, source);
  return source;
}

std::shared_ptr<TAttributeCollectionCore> LoadAttributeCore(TQ3Database& DB) {
  std::string source;
  const TAttributeCatalogueDriver driver = DriverOf(DB, source);
  // A driver may supply only a Source; its sessions then load through FillFromDB like the default.
  if (driver.Load) return driver.Load(DB);
  auto core = std::make_shared<TAttributeCollectionCore>();
  core->FillFromDB(DB);
  return core;
}

}  // namespace kov::database
