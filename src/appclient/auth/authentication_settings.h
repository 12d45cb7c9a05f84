#pragma once

// The settings of the client's Negotiate authentication, read once from the
// layered configuration (for each key the later section wins).

#include <cstdint>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

struct TAuthenticationSettings {
  // [Global|Communication|Connect] AuthenticationPackage, then
  // [Global] AuthenticationCLIENTPackage: the package of the client role.
  std::string ClientPackage = "Negotiate";
  // [Global] AuthenticationTARGET: the service principal the logon proves
  // itself to.
  std::string Target = "AuthSamp";
  // [Global|Communication|Connect] AUTHENTICATIONCLIENTOVERRIDEREQFLAGS:
  // the context requirements; 0 in the file means the default.
  uint32_t RequestFlags = 0x1003A;

  static TAuthenticationSettings FromIni(core::TCustomIniFile& ini);
};

// The process's settings, read from the configuration on first use.
TAuthenticationSettings AuthenticationSettings();
// Puts settings in force (tests, start-up).
void SetAuthenticationSettings(const TAuthenticationSettings& settings);

}  // namespace kov::appclient
