/*
 * Holds the state of a logon form: which server is chosen, what the user may edit and what was
 * entered. The constructor reads the server aliases and the remembered choice, and
 * ServerAliasCBChange then applies the alias's own settings, as it does again whenever SelectAlias
 * or TypeServer changes the server. itemIndex_ points into aliases_ or is -1 when the server text
 * was not picked from the list. On OK, OKBtnClick stores the server for the next logon, and
 * TakeLogonChoice turns the fields into the result.
 */
#include "appclient/logon/logon_dialog.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "appclient/communicator.h"
#include "appclient/connection/servers_ini.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "platform/exception.h"

namespace kov::appclient {

namespace {

constexpr const char* kDefaults = "DefaultLoginSettings";
constexpr const char* kNetworkUser = "%NETWORK";

std::string MemorySection() { return core::getCompanySettingsKeyName("Logon"); }

}  // namespace

// ---------------------------------------------------------------- memory

TIniLogonMemory::TIniLogonMemory(std::string fileName) : fileName_(std::move(fileName)) {}

// A memory file that raises when read counts as no earlier logon: the memory is a convenience and
// must not keep anyone from logging on. FromList does the same.
std::string TIniLogonMemory::LastLogon() {
  try {
    core::TIniFile file(fileName_);
    return file.ReadString(MemorySection(), "LastLogon", "");
  } catch (const std::exception&) {
    return {};
  }
}

bool TIniLogonMemory::FromList() {
  try {
    core::TIniFile file(fileName_);
    return file.ReadBool(MemorySection(), "FromList", false);
  } catch (const std::exception&) {
    return false;
  }
}

void TIniLogonMemory::Remember(const std::string& lastLogon, bool fromList) {
  try {
    std::error_code ec;
    // The error code keeps a failed folder creation from raising here, so the writes below are
    // still tried; an exception from them is logged and goes no further.
    std::filesystem::create_directories(std::filesystem::path(fileName_).parent_path(), ec);
    core::TIniFile file(fileName_);
    file.WriteString(MemorySection(), "LastLogon", lastLogon);
    file.WriteBool(MemorySection(), "FromList", fromList);
  } catch (const std::exception& e) {
    core::Log(std::string("The logon choice was not remembered: ") + e.what());
  }
}

// A variable that is set but empty counts as unset. With no XDG_CONFIG_HOME and HOME as
// "/home/user", the folder is looked for under "/home/user/.config"; with neither, under the
// current directory.
std::string DefaultLogonMemoryFile() {
  std::string home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    home = xdg;
  else if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0')
    home = std::string(user) + "/.config";
  else
    home = ".";
  return home + "/Kovani International/Registry.ini";
}

// ---------------------------------------------------------------- the dialog

TDistLogonForm::TDistLogonForm(core::TCustomIniFile& serversIni, TLogonMemory& memory,
                               core::TCustomIniFile& config)
    : ini_(serversIni), memory_(memory) {
  const std::string lastLogon = memory_.LastLogon();
  const bool fromList = memory_.FromList();
  GetServersList(ini_, aliases_, fknownCodes);
  const bool changePasswordAllowed = ini_.ReadBool(kDefaults, "ChangePasswordAllowed", true);
  const bool chooseUser = config.ReadBool("CONNECT", "ChooseUser", false);
  // These three defaults have to be in place before ServerAliasCBChange runs at the end, which
  // falls back on them where an alias has no setting of its own.
  CanTypePasswordByDefault = true;
  CanChangePasswordByDefault = changePasswordAllowed;
  // The servers ini has the last word; the CONNECT setting of the configuration applies only where
  // it says nothing.
  CanChangeUserByDefault = ini_.ReadBool(kDefaults, "ChooseUser", chooseUser);
  networkName_.text = core::GetNetworkName();
  dbUser_.text = ini_.ReadString("User", "UserName", "");
  changePasswordVisible_ = changePasswordAllowed;
  networkName_.enabled = chooseUser;
  // A remembered alias is restored only if it is still listed, and a typed server name comes back
  // as text without an index. An alias that has since been removed falls through to the first one
  // in the list; with no aliases the server stays as it was.
  if (fromList && IsListed(lastLogon)) {
    itemIndex_ = aliases_.IndexOf(lastLogon);
    server_.text = aliases_[itemIndex_];
  } else if (!fromList && !lastLogon.empty()) {
    server_.text = lastLogon;
  } else if (aliases_.Count() > 0) {
    itemIndex_ = 0;
    server_.text = aliases_[0];
  }
  ServerAliasCBChange();
}

void TDistLogonForm::GetServersList(core::TCustomIniFile& serversIni,
                                    core::TStringList& IntoStrings,
                                    const core::TStringList* KnownCodes) {
  // An alias written twice is offered once, and a key without a name not
  // at all.
  core::TStringList names;
  ReadDistinctKeys(serversIni, kServerAliasSection, names);
  // Without known codes the target list is replaced. With them matching names are only appended,
  // so the caller empties the list first, as SetKnownCodes does.
  if (KnownCodes == nullptr) {
    IntoStrings.Clear();
    IntoStrings.AddStrings(names);
    return;
  }
  for (int32_t i = 0; i < names.Count(); ++i) {
    // The code is the alias's value in upper case: an alias whose value is "abc" is offered when
    // the known codes contain "ABC".
    const std::string code = core::UpperAscii(serversIni.ReadString(kServerAliasSection, names[i], ""));
    if (KnownCodes->IndexOf(code) >= 0) IntoStrings.Add(names[i]);
  }
}

void TDistLogonForm::SetKnownCodes(const core::TStringList* codes) {
  // Kept as a pointer, not copied, so the caller's list must stay alive while the form may use it.
  fknownCodes = codes;
  aliases_.Clear();
  GetServersList(ini_, aliases_, fknownCodes);
  itemIndex_ = aliases_.IndexOf(server_.text);
  // Only an exact match counts as picked, as in IsListed: if the look-up answers "Main" for the
  // text "MAIN", the index goes back to -1. The server text itself is kept either way.
  if (itemIndex_ >= 0 && aliases_[itemIndex_] != server_.text) itemIndex_ = -1;
}

void TDistLogonForm::SetGroup(const std::string& GroupName) {
  server_.text = GroupName;
  itemIndex_ = -1;
  for (int32_t i = 0; i < aliases_.Count(); ++i) {
    if (!core::SameText(aliases_[i], GroupName)) continue;
    itemIndex_ = i;
    // Takes the list's spelling, because the alias's settings are looked up by this text; the
    // server is then fixed. A name that matches no alias stays as given, with no index, and leaves
    // the field's enabled state alone.
    server_.text = aliases_[i];
    server_.enabled = false;
    return;
  }
}

void TDistLogonForm::SetChooseUser(bool ABool) {
  // For the network name this holds until the next server change, when ServerAliasCBChange sets it
  // again; the database user is not touched there.
  networkName_.enabled = ABool;
  dbUser_.enabled = ABool;
}

void TDistLogonForm::SetChooseServer(bool ABool) { server_.enabled = ABool; }

void TDistLogonForm::SelectAlias(int32_t index) {
  if (index < 0 || index >= aliases_.Count())
    throw Exception("No server alias at position " + std::to_string(index));
  itemIndex_ = index;
  server_.text = aliases_[index];
  ServerAliasCBChange();
}

void TDistLogonForm::TypeServer(const std::string& text) {
  // Cleared even if the text equals an alias: ChosenAlias still recognises it by comparing the
  // text.
  itemIndex_ = -1;
  server_.text = text;
  ServerAliasCBChange();
}

bool TDistLogonForm::IsListed(const std::string& text) const {
  for (int32_t i = 0; i < aliases_.Count(); ++i)
    if (aliases_[i] == text) return true;
  return false;
}

// Empty when the server text is not an alias, which sends ServerAliasCBChange to the general
// defaults. The index is only used unchecked because every method that rebuilds or changes the
// choice resets it.
std::string TDistLogonForm::ChosenAlias() const {
  if (itemIndex_ >= 0) return aliases_[itemIndex_];
  return IsListed(server_.text) ? server_.text : std::string();
}

void TDistLogonForm::ServerAliasCBChange() {
  if (ChosenAlias().empty()) {
    networkName_.enabled = CanChangeUserByDefault;
    password_.enabled = CanTypePasswordByDefault;
    changePasswordEnabled_ = CanChangePasswordByDefault;
    return;
  }
  // The settings of the alias "Main" are in the section "Main_1".
  const std::string section = server_.text + "_1";
  // An alias that names no user leaves the name already in the field.
  networkName_.text = ini_.ReadString(section, kAliasUserKey, networkName_.text);
  if (networkName_.text == kNetworkUser) networkName_.text = core::GetNetworkName();
  networkName_.enabled = ini_.ReadBool(section, kAliasEditUserKey, CanChangeUserByDefault);
  // Unlike the user name, the password does not fall back on the field's text: an alias without
  // one empties it, so a password typed for another server is not carried over.
  password_.text = ini_.ReadString(section, kAliasPasswordKey, "");
  if (!password_.text.empty())
    ConnectionWarning("the server alias " + server_.text +
                      " fills in a password kept in clear in \"Servers.Ini\"");
  password_.enabled = ini_.ReadBool(section, kAliasEditPasswordKey, true);
  // A request to change the password belongs to the server it was made for, so choosing another
  // alias drops it.
  changePasswordTicked_ = false;
  changePasswordEnabled_ = ini_.ReadBool(section, kAliasCanChangePasswordKey, CanChangePasswordByDefault);
}

void TDistLogonForm::SetChangePassword(bool ticked) {
  // Ignored while the box is hidden or disabled; the earlier tick then stands.
  if (changePasswordVisible_ && changePasswordEnabled_) changePasswordTicked_ = ticked;
}

// Whether the text is listed is stored with it, since the constructor restores a listed alias and
// a typed name in different ways.
void TDistLogonForm::OKBtnClick() { memory_.Remember(server_.text, IsListed(server_.text)); }

// Cancelling raises, whereas a missing server name answers nullopt with a message, so that the
// caller can show it and ask again. The message is cleared first, so one from an earlier attempt
// does not linger.
std::optional<TLogonChoice> TakeLogonChoice(TDistLogonForm& form, TLogonModalResult result,
                                            std::string& message) {
  message.clear();
  if (result != TLogonModalResult::mrOk) throw Exception("Logon Cancelled");
  if (form.Server().text.empty()) {
    message = "Please select a server name";
    return std::nullopt;
  }
  TLogonChoice choice;
  choice.serverAlias = form.Server().text;
  choice.networkName = form.NetworkName().text;
  choice.password = form.Password().text;
  choice.dbUser = form.DBUser().text;
  choice.dbPassword = form.DBPassword().text;
  choice.changePassword = form.ChangePasswordTicked();
  return choice;
}

}  // namespace kov::appclient
