#pragma once

// A session's attribute catalogue: its view, kept as a per-session property,
// over the core shared by every session of the same source. Where a
// driver's catalogue comes from is registered per driver code; the default
// reads the metadata tables through the session's own queries.

#include <memory>
#include <string>

#include "database/attributes/attribute_core.h"
#include "platform/callback.h"

namespace kov::database {

class TAttributeCollection;
class TQ3Database;

// The session's view, made on first use over the shared core of the
// session's source (loaded by the first session of that source).
TAttributeCollection& SessionAttributeCollection(TQ3Database& DB);
// Whether the session has made or been given its view.
bool HasSessionAttributeCollection(TQ3Database& DB);
// Replaces the session's view (a catalogue received from elsewhere).
void SetSessionAttributeCollection(TQ3Database& DB, std::shared_ptr<TAttributeCollection> View);

// Where the sessions of one driver get their catalogue: which sessions
// share it (Source answers empty for a session of another driver), and how
// it is loaded (failures pass on).
struct TAttributeCatalogueDriver {
  Callback<std::string(TQ3Database& DB)> Source;
  Callback<std::shared_ptr<TAttributeCollectionCore>(TQ3Database& DB)> Load;
};
// Start-up only: a driver's catalogue; the first registered driver whose
// Source answers for a session serves it.
void RegisterAttributeCatalogueDriver(TAttributeCatalogueDriver Driver);

// The session's source and a newly loaded core, as its driver says; the
// default source is the driver code with the database name, the default
// load FillFromDB through the session.
std::string AttributeCatalogueSource(TQ3Database& DB);
std::shared_ptr<TAttributeCollectionCore> LoadAttributeCore(TQ3Database& DB);

}  // namespace kov::database
