#pragma once

// The keys of the server-alias file "Servers.Ini" that its two readers
// share: the logon dialog lists the aliases of [SERVER_ALIAS], and a
// connection for a group tries the servers of the sections GroupName_1,
// GroupName_2, ... Those sections also carry the logon dialog's own keys
// for the alias (the user name, a password, what may be edited), which are
// never servers: a kept password tried as a connect string would reach a
// name resolver and the log.

#include <string_view>

namespace kov::core {
class TCustomIniFile;
class TStringList;
}  // namespace kov::core

namespace kov::appclient {

inline constexpr const char* kServerAliasSection = "SERVER_ALIAS";

// The logon dialog's keys of an alias's section (compared ignoring case).
inline constexpr const char* kAliasUserKey = "USER";
inline constexpr const char* kAliasEditUserKey = "EditUser";
inline constexpr const char* kAliasPasswordKey = "PASSWORD";
inline constexpr const char* kAliasEditPasswordKey = "EditPassword";
inline constexpr const char* kAliasCanChangePasswordKey = "CanChangePassword";
bool IsAliasLogonKey(std::string_view key);

// The keys of the section in file order, each once (ignoring case), without
// empty ones (a line "=value").
void ReadDistinctKeys(core::TCustomIniFile& ini, const std::string& section,
                      core::TStringList& keys);

// The keys of an alias section that name servers: its distinct keys but
// the logon dialog's own.
void ReadServerKeys(core::TCustomIniFile& ini, const std::string& section,
                    core::TStringList& keys);

}  // namespace kov::appclient
