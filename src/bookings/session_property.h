#pragma once

// The booking logic's per-session objects (the diary cache, currencies,
// charge rates, sub-booking creators): each registered under its property
// name on first use and made by the session on its first request, over
// that session.

#include <memory>
#include <mutex>
#include <string>

#include "database/driver_registry.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"

namespace kov::bookings {

template <class T>
class TSessionPropertyFactory : public database::TDatabasePropertyCreateFactory {
 public:
  std::unique_ptr<database::TDatabaseProperty> CreateProperty(database::TQ3Database& db) override {
    return std::make_unique<T>(db);
  }
};

// Registers T's factory under the name (idempotent).
template <class T>
void RegisterSessionProperty(const char* name) {
  static std::once_flag once;
  std::call_once(once, [name] {
    database::RegisterDatabaseProperty(name, std::make_unique<TSessionPropertyFactory<T>>());
  });
}

// The session's T, made on its first request.
template <class T>
T& SessionProperty(database::TQ3Database& db, const char* name) {
  RegisterSessionProperty<T>(name);
  auto* property = db.GetDBProperty<T>(name);
  if (property == nullptr)
    throw entity::EEntityError(std::string("The session keeps no \"") + name + "\" object");
  return *property;
}

}  // namespace kov::bookings
