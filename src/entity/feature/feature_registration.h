#pragma once

// The feature entities bound to their tables (MRU, FLT, NTB, NTN) and the
// notebook validators, registered once at start-up with the framework.

#include <vector>
#include <string>

namespace kov::entity {

// The table codes the feature entities are bound to.
std::vector<std::string> FeatureEntityTables();
// Start-up only; a second call changes nothing.
void RegisterFeatureEntities();
// Tests: takes the bindings and the validators out again (the entity class
// list is the caller's to trim).
void UnregisterFeatureEntities();

}  // namespace kov::entity
