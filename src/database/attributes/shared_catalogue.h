#pragma once

// The process's shared attribute catalogues: the first session that needs
// the catalogue of a source (a database, or an application server) loads
// it, and every later session of that source shares the same core. A load
// that fails is logged and never shared: its session works with an empty
// catalogue, and the next session tries again.
//
// Thread safety: choosing a shared core runs under one process-wide lock
// (SharedAttrLock); the load of one source runs under that source's own
// lock, so a source is loaded once and loads of different sources do not
// wait for each other.

#include <cstdint>
#include <memory>
#include <string>

#include "database/attributes/attribute_core.h"
#include "platform/callback.h"

namespace kov::database {

using TAttributeCoreLoader = Callback<std::shared_ptr<TAttributeCollectionCore>()>;

// The core shared for Source, loaded by Load when none is shared yet. When
// the load fails the answer is a new empty core that is not shared, and
// Shared (when given) is set false.
std::shared_ptr<TAttributeCollectionCore> SharedAttributeCore(const std::string& Source,
                                                              const TAttributeCoreLoader& Load,
                                                              bool* Shared = nullptr);

// How many loads were started since the process began (failed ones too).
int64_t AttributeCatalogueLoadCount();

// Drops every shared core (sessions keep the ones they hold). For tests,
// which must not leave a catalogue of theirs to the next test.
void ForgetSharedAttributeCores();

}  // namespace kov::database
