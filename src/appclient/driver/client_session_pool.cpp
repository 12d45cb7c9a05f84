/*
 * Supplies a session pool with sessions that log on to a server group as one fixed service user.
 * The credentials are checked once, at construction, and reused for every session the pool asks
 * for.
 */
#include "appclient/driver/client_session_pool.h"

#include "appclient/driver/dist_database.h"
#include "database/session_types.h"

namespace kov::appclient {

namespace {

// Hands back the reference it was given, so the check can run inside the initializer list. Members
// initialise in declaration order: with both credentials empty, the error names the password.
const std::string& RequireCredential(const std::string& value, const char* what) {
  if (value.empty())
    throw database::EDatabaseSessionError(std::string("The server session pool needs a ") + what +
                                          ": none is configured");
  return value;
}

}  // namespace

TClientSemaphorePoolDBProvider::TClientSemaphorePoolDBProvider(
    const std::string& GroupName, int32_t MaxPoolSize, const std::string& Password,
    bool ShowLogon, const std::string& NetworkName, int32_t TimeOut)
    : database::TSemaphorePoolDBProvider("DST", GroupName, NetworkName, std::string(),
                                         MaxPoolSize, TimeOut),
      fGroupName(GroupName),
      fPassword(RequireCredential(Password, "service password")),
      fShowLogon(ShowLogon),
      fNetworkName(RequireCredential(NetworkName, "service user")) {}

std::unique_ptr<database::TQ3Database> TClientSemaphorePoolDBProvider::InternalCreateDb() {
  auto session =
      std::make_unique<Tq3DistDatabase>(fGroupName, fPassword, fShowLogon, fNetworkName, -1);
  // If opening throws, the unique_ptr frees the session and the pool receives none.
  session->Open();
  return session;
}

}  // namespace kov::appclient
