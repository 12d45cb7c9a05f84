/*
 * Ties attribute handling to the application server: sessions get their updater here, and two
 * registered callbacks name a session's server and fetch its catalogue over the session's own
 * connection.
 */
#include "appclient/driver/dist_attributes.h"

#include <string>

#include "appclient/connection/attribute_fetch.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_attribute_updater.h"
#include "appclient/driver/dist_database.h"
#include "database/attributes/session_catalogue.h"

namespace kov::appclient {

namespace {

// Null when the session belongs to another driver, since the pointer form of the cast does not
// throw.
Tq3DistDatabase* DistSession(database::TQ3Database& DB) {
  return dynamic_cast<Tq3DistDatabase*>(&DB);
}

}  // namespace

std::unique_ptr<database::TAttributeUpdater> Tq3DistDatabase::GetAttrUpdater(const std::string& Tbl,
                                                                           int32_t TblID) {
  return std::make_unique<TDistAttributeUpdater>(*this, Tbl, TblID);
}

// Runs inside the call_once of RegisterDistDatabaseDrivers, so repeated driver registration does
// not register the catalogue again.
void RegisterDistAttributeCatalogue() {
  database::TAttributeCatalogueDriver driver;
  driver.Source = [](database::TQ3Database& DB) {
    Tq3DistDatabase* session = DistSession(DB);
    // Server code "A1" gives "application server A1"; another driver's session gives an empty
    // string.
    return session ? "application server " + session->Connection().ServerCode() : std::string();
  };
  driver.Load = [](database::TQ3Database& DB) {
    return FetchAttributeCatalogue(DistSession(DB)->Connection());
  };
  database::RegisterAttributeCatalogueDriver(std::move(driver));
}

}  // namespace kov::appclient
