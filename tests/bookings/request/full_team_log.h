#pragma once

// While it lives, every new team-log entry fails with "The log is full";
// the hooks in force before come back when it goes.

#include <memory>
#include <string>

#include "domain/request/team_log_hook.h"
#include "entity/contract/entity_errors.h"

namespace kov::bookings::request_test_support {

class FullTeamLog {
 public:
  FullTeamLog() : working_(domain::TeamLog()) {
    domain::TTeamLogHooks failing = working_;
    failing.NewEntry = [](const std::shared_ptr<entity::IKovaniTableEntity>&, const std::string&,
                          const std::string&) -> std::shared_ptr<entity::IKovaniTableEntity> {
      throw entity::EEntityError("The log is full");
    };
    domain::SetTeamLogHooks(failing);
  }
  ~FullTeamLog() { domain::SetTeamLogHooks(working_); }
  FullTeamLog(const FullTeamLog&) = delete;
  FullTeamLog& operator=(const FullTeamLog&) = delete;

 private:
  domain::TTeamLogHooks working_;
};

}  // namespace kov::bookings::request_test_support
