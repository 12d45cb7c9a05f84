/*
 * Builds the client's authentication settings from the configuration and keeps one copy for the
 * process. Both public functions reach that copy under the same mutex, and readers get their own
 * copy, so a later replacement does not change settings already handed out.
 */
#include "appclient/auth/authentication_settings.h"

#include <mutex>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "platform/gss/gss_context.h"

namespace kov::appclient {

namespace {

// The value of the last of the sections that has the key.
std::string LastOf(core::TCustomIniFile& ini, std::initializer_list<const char*> sections,
                   const char* key, std::string value) {
  for (const char* section : sections)
    if (ini.ValueExists(section, key)) value = ini.ReadString(section, key, value);
  return value;
}

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

TAuthenticationSettings TAuthenticationSettings::FromIni(core::TCustomIniFile& ini) {
  TAuthenticationSettings s;
  const std::string package =
      LastOf(ini, {"Global", "Communication", "Connect"}, "AuthenticationPackage", "Negotiate");
  // The general package is the fallback: with only [Connect] AuthenticationPackage set, the client
  // role uses that one.
  s.ClientPackage = LastOf(ini, {"Global"}, "AuthenticationCLIENTPackage", package);
  s.Target = LastOf(ini, {"Global"}, "AuthenticationTARGET", s.Target);
  int32_t flags = 0;
  for (const char* section : {"Global", "Communication", "Connect"})
    if (ini.ValueExists(section, "AUTHENTICATIONCLIENTOVERRIDEREQFLAGS"))
      flags = ini.ReadInteger(section, "AUTHENTICATIONCLIENTOVERRIDEREQFLAGS", flags);
  // An absent key and a written 0 both choose the default; a negative number keeps its bit
  // pattern, so -1 becomes 0xFFFFFFFF.
  s.RequestFlags =
      flags == 0 ? platform::gss::kDefaultContextRequirements : static_cast<uint32_t>(flags);
  return s;
}

namespace {
// Call only with Lock() held: the mutex guards the object after its first use.
TAuthenticationSettings& Current() {
  static TAuthenticationSettings settings = TAuthenticationSettings::FromIni(core::ConfigIni());
  return settings;
}
}  // namespace

TAuthenticationSettings AuthenticationSettings() {
  std::lock_guard guard(Lock());
  return Current();
}

void SetAuthenticationSettings(const TAuthenticationSettings& settings) {
  std::lock_guard guard(Lock());
  Current() = settings;
}

}  // namespace kov::appclient
