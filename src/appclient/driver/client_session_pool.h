#pragma once

// The pool of application-server sessions that the portal's background work
// (report schedules, translations) borrows: a TSemaphorePoolDBProvider whose
// sessions log on to a server group through the "DST" driver as a
// configured service user. The service user's password comes from the
// portal's configuration; the pool refuses to be made without one, so that
// no background session logs on as an administrator with an empty password.

#include <cstdint>
#include <memory>
#include <string>

#include "database/session_pool.h"

namespace kov::appclient {

// Thread-safe, as its base.
class TClientSemaphorePoolDBProvider : public database::TSemaphorePoolDBProvider {
 public:
  // Sessions of the group (a server group or connect string) logged on as
  // NetworkName with Password; raises EDatabaseSessionError when the user
  // or the password is empty, and for the bounds of the base.
  TClientSemaphorePoolDBProvider(const std::string& GroupName, int32_t MaxPoolSize,
                                 const std::string& Password, bool ShowLogon,
                                 const std::string& NetworkName, int32_t TimeOut);

  const std::string& GroupName() const { return fGroupName; }
  const std::string& NetworkName() const { return fNetworkName; }

 protected:
  // A Tq3DistDatabase logged on at once (no delegation), then opened.
  std::unique_ptr<database::TQ3Database> InternalCreateDb() override;

 private:
  const std::string fGroupName;
  const std::string fPassword;
  const bool fShowLogon;
  const std::string fNetworkName;
};

}  // namespace kov::appclient
