#pragma once

// The domain module's own factory of new entities by table code. Unlike the
// entity framework's getNewEntityFromTable it does not consult the registry
// of classes by table code: it makes the domain's classes for their codes,
// compared exactly (case-sensitive), and a plain table entity for any other.

#include <memory>
#include <string>

#include "entity/contract/entity_interfaces.h"

namespace kov::domain {

// A new, empty, unsaved entity: a status for "STA" (no id set, empty name
// and table), a need record for "NED" (empty table code, row id 0), a
// transition for "TRN", a resource for "RES", a need link for "NLK", a
// booking with its column defaults for "BKG", a need-group record for "GRN"
// and entry for "GRE", a link type for "LTY", a job for "JOB", a scenario
// (active, owned by the session) for "SCN"; else a plain
// table entity of the code with id -1, which fails with the framework's
// attribute error for a code the schema lacks.
std::shared_ptr<entity::IKovaniTableEntity> getNewEntityFromTable(const std::string& table);

}  // namespace kov::domain
