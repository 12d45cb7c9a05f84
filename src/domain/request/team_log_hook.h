#pragma once

// The team log as a booking request needs it: status entries and the notes
// of rejections and splits, each a row of TRL linked to the request. The
// team log itself belongs to the booking logic, a layer above this one,
// which installs these hooks at start-up; this layer only calls them.

#include <memory>
#include <string>

#include "entity/contract/entity_interfaces.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::domain {

struct TTeamLogHooks {
  // A new, unstored entry of the kind ("S", "C", ...) and text about the
  // parent; storing it writes the TRL row and, when the parent then has an
  // id, its link row. It starts a transaction only when none is open.
  Callback<std::shared_ptr<entity::IKovaniTableEntity>(
      const std::shared_ptr<entity::IKovaniTableEntity>& parent, const std::string& type,
      const std::string& text)>
      NewEntry;
  // A stored status entry "Status - " and the text, only for a parent with
  // an id above 0.
  Callback<void(const std::shared_ptr<entity::IKovaniTableEntity>& parent,
                const std::string& statusText)>
      LogStatusChange;
};

// No team log is installed.
class ETeamLogMissing : public kov::Exception {
 public:
  KOV_ERROR_NAME("ETeamLogMissing")
  ETeamLogMissing() : kov::Exception("No team log is installed") {}
};

// Start-up only (and tests, which restore the ones they replaced): installs
// the hooks; returns the ones they replace.
TTeamLogHooks SetTeamLogHooks(TTeamLogHooks hooks);
// The installed hooks; ETeamLogMissing when either is not installed.
const TTeamLogHooks& TeamLog();

}  // namespace kov::domain
