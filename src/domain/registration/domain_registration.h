#pragma once

// Makes the domain entity classes known to the entity framework's
// registries: their classes by table code, their entity names with table
// codes, model identifiers and dependent-list properties, and their verbs.
// The framework's own classes (NED, NLK, TRN and LTY) are registered first,
// by the framework; this unit registers none of those codes.

namespace kov::domain {

// Start-up only, once per process (later calls do nothing); before
// requests run, after the security logic is registered.
void RegisterDomainEntities();

}  // namespace kov::domain
