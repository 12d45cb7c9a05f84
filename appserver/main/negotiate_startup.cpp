#include "appserver/main/negotiate_startup.h"

#include <exception>
#include <string>

#include "appserver/main/server_database.h"
#include "platform/gss/gss_context.h"
#include "platform/gss/replay_cache.h"

namespace kov::appserver {

void CheckNegotiateAtStartup(const NegotiateLogonSettings& settings) {
  if (!settings.LinksMayAuthenticate()) return;
  const std::string what = settings.enabled                    ? "[Logon] Negotiate=1"
                           : settings.requireAuthenticatedLink ? "[Logon] RequireAuthenticatedLink=1"
                                                               : "[Logon] LinkAuthentication=1";
  // Replayed tokens are refused only by the library's replay cache.
  const std::string off = platform::gss::ReplayCacheOffReason();
  if (!off.empty())
    throw EServerDatabaseError(what + " needs the Kerberos replay cache, but " + off +
                               ": a token seen on the wire could be used again");
  // One credential now, so that an unknown package or a key table without
  // the principal's key stops the start; each exchange acquires its own.
  try {
    platform::gss::GssContext::Acceptor(settings.package, settings.principal, settings.keytab);
  } catch (const std::exception& e) {
    throw EServerDatabaseError(what + ": the credential of " + settings.principal +
                               " (package " + settings.package + ", key table " +
                               (settings.keytab.empty() ? "the default" : settings.keytab) +
                               ") could not be acquired: " + e.what());
  }
}

}  // namespace kov::appserver
