#pragma once

// The logon dialog's logic: which server aliases it offers (from the alias
// file "Servers.Ini"), what each alias fills in and allows, the choice it
// remembers for the next time, and what the caller takes from it when it
// closes. This process has no desktop: the dialog is its state and its
// handlers, driven by whoever stands in for the user (a test, or a portal
// page that asks the same questions); nothing here draws.

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/string_list.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

// Where the dialog remembers the last confirmed server, per user (the
// "Logon" key of the product's settings): LastLogon and FromList.
// Not thread-safe: one thread at a time.
class TLogonMemory {
 public:
  virtual ~TLogonMemory() = default;
  // Empty and false when missing or unreadable.
  virtual std::string LastLogon() = 0;
  virtual bool FromList() = 0;
  // A failure to store is passed over.
  virtual void Remember(const std::string& lastLogon, bool fromList) = 0;
};

// The remembered choice in a per-user INI file, under the section of the
// key's path.
class TIniLogonMemory : public TLogonMemory {
 public:
  explicit TIniLogonMemory(std::string fileName);
  std::string LastLogon() override;
  bool FromList() override;
  void Remember(const std::string& lastLogon, bool fromList) override;

 private:
  std::string fileName_;
};
// The per-user file the settings keys live in:
// $XDG_CONFIG_HOME (else ~/.config) + "/Kovani International/Registry.ini".
std::string DefaultLogonMemoryFile();

// One field of the dialog: its text and whether the user may change it.
// Not thread-safe: one thread at a time. A value.
struct TLogonField {
  std::string text;
  bool enabled = true;
};

// Not thread-safe: one thread at a time, the thread that shows it.
class TDistLogonForm {
 public:
  // FormCreate: reads the remembered choice, lists the aliases, fills the
  // fields from the alias file and the configuration, preselects the last
  // choice (or the first alias) and applies it.
  TDistLogonForm(core::TCustomIniFile& serversIni, TLogonMemory& memory,
                 core::TCustomIniFile& config);

  // Fills IntoStrings with the aliases of [SERVER_ALIAS]: all of them,
  // replacing the list's content, when KnownCodes is null; else, in file
  // order, those whose server code (upper-cased) is in KnownCodes.
  static void GetServersList(core::TCustomIniFile& serversIni, core::TStringList& IntoStrings,
                             const core::TStringList* KnownCodes);

  // Lists only the aliases with these server codes (null: all); the list
  // is not owned and must outlive the dialog.
  void SetKnownCodes(const core::TStringList* codes);
  // Puts the name in the server box; a listed alias (any case) is selected
  // and the server box locked.
  void SetGroup(const std::string& GroupName);
  void SetChooseUser(bool ABool);
  void SetChooseServer(bool ABool);

  // The user picks a listed alias, or types into the server box; either
  // runs ServerAliasCBChange.
  void SelectAlias(int32_t index);
  void TypeServer(const std::string& text);
  void ServerAliasCBChange();
  // OK: remembers the server box's text and whether it is a listed alias.
  void OKBtnClick();

  const core::TStringList& ServerAliases() const { return aliases_; }
  int32_t ItemIndex() const { return itemIndex_; }
  const TLogonField& Server() const { return server_; }
  TLogonField& NetworkName() { return networkName_; }
  TLogonField& Password() { return password_; }
  TLogonField& DBUser() { return dbUser_; }
  TLogonField& DBPassword() { return dbPassword_; }
  // The "Change Password" box.
  bool ChangePasswordVisible() const { return changePasswordVisible_; }
  bool ChangePasswordEnabled() const { return changePasswordEnabled_; }
  bool ChangePasswordTicked() const { return changePasswordTicked_; }
  // Ticks or unticks the box; a hidden or disabled box does not change.
  void SetChangePassword(bool ticked);

 private:
  // The alias the server box stands for, or empty when it stands for none.
  std::string ChosenAlias() const;
  bool IsListed(const std::string& text) const;

  core::TCustomIniFile& ini_;
  TLogonMemory& memory_;
  const core::TStringList* fknownCodes = nullptr;
  bool CanChangeUserByDefault = false;
  bool CanTypePasswordByDefault = true;
  bool CanChangePasswordByDefault = true;

  core::TStringList aliases_;
  int32_t itemIndex_ = -1;
  TLogonField server_;
  TLogonField networkName_{{}, false};
  TLogonField password_{{}, false};
  TLogonField dbUser_;
  TLogonField dbPassword_;
  bool changePasswordVisible_ = true;
  bool changePasswordEnabled_ = false;
  bool changePasswordTicked_ = false;
};

// How the dialog was closed.
enum class TLogonModalResult { mrOk, mrCancel };

// What a connection takes from a dialog closed with a server chosen.
// Not thread-safe: one thread at a time. A value.
struct TLogonChoice {
  std::string serverAlias;
  std::string networkName;
  std::string password;
  std::string dbUser;
  std::string dbPassword;
  bool changePassword = false;
};

// Closing otherwise than with OK raises "Logon Cancelled". OK with an empty
// server name answers nothing and sets message to "Please select a server
// name": the caller shows it and shows the dialog again.
std::optional<TLogonChoice> TakeLogonChoice(TDistLogonForm& form, TLogonModalResult result,
                                            std::string& message);

}  // namespace kov::appclient
