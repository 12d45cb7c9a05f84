#pragma once

// The table codes of the need entities and their registration.

#include <string>
#include <vector>

namespace kov::entity {

// NED, NLK, TRN and LTY, each with its class.
void RegisterNeedEntityClasses();
// The table codes RegisterNeedEntityClasses binds.
std::vector<std::string> NeedEntityTables();

}  // namespace kov::entity
