/*
 * Sets one user's password from a terminal or a pipe. The database file, the user, the entered
 * password and the policy are checked in that order, and the store is written only after all of
 * them pass. Exit code 2 means the database file is missing, 1 another refusal or failure, and 0
 * that the password was stored.
 */
#include "appserver/security/set_password_command.h"

#include <termios.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>

#include "appserver/security/config_file_path.h"
#include "appserver/security/password_store.h"
#include "appserver/security/user_directory.h"
#include "core/ini/mem_ini.h"
#include "protocol/remote_classes.h"
#include "security/password_policy.h"

namespace kov::appserver {

namespace {

// Turns the terminal's echo off for its lifetime.
class NoEcho {
 public:
  explicit NoEcho(int fd) : fd_(fd) {
    // active_ stays false when the settings cannot be read, so the destructor never writes back
    // the zeroed saved_.
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so nothing entered while echo was on
    // becomes part of the password.
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// One line without its line end; none at the end of the input.
std::optional<std::string> ReadLine(std::FILE* in) {
  std::string line;
  // An int, since a char could not tell EOF from the byte 0xFF.
  int c = 0;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // Text that ends without a newline still counts as a line; a bare newline gives "", which
  // RunSetPasswordCommand refuses as empty.
  if (c == EOF && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> ReadNewPassword(std::FILE* in, std::FILE* messages) {
  const int fd = fileno(in);
  // Piped input is read once, with no prompt and no repeat.
  if (!isatty(fd)) return ReadLine(in);
  NoEcho quiet(fd);
  std::fputs("New password: ", messages);
  std::fflush(messages);
  const std::optional<std::string> first = ReadLine(in);
  // The leading newline stands in for the Enter that was not echoed.
  std::fputs("\nRepeat the new password: ", messages);
  std::fflush(messages);
  const std::optional<std::string> second = ReadLine(in);
  std::fputs("\n", messages);
  if (!first || !second) return std::nullopt;
  if (*first != *second) {
    std::fputs("The passwords differ\n", messages);
    return std::nullopt;
  }
  return first;
}

}  // namespace

int RunSetPasswordCommand(const std::string& logonName, const std::string& database,
                          const std::string& configFolder, std::FILE* in, std::FILE* messages) {
  try {
    // Opening a missing file would create an empty database.
    if (!std::filesystem::exists(database)) {
      std::fprintf(messages, "The server database %s does not exist\n", database.c_str());
      return 2;
    }
    std::optional<TDirectoryUser> user = UserDirectory(database).FindUser(logonName, false);
    if (!user) {
      std::fprintf(messages, "Unknown user %s\n", logonName.c_str());
      return 1;
    }
    const std::optional<std::string> password = ReadNewPassword(in, messages);
    if (!password) {
      std::fputs("No password was given\n", messages);
      return 1;
    }
    if (password->empty()) {
      std::fputs("An empty password is not allowed\n", messages);
      return 1;
    }
    core::TMemIniFile policy(ConfinedConfigPath(configFolder, protocol::kPasswordPolicyFileName));
    std::string refusal;
    // Judged against the logon stored in the directory, not the spelling the operator typed.
    if (!security::PasswordMeetsPolicy(policy, user->logon, *password, refusal)) {
      std::fprintf(messages, "Password refused: %s\n",
                   refusal.empty() ? "it does not meet the password policy" : refusal.c_str());
      return 1;
    }
    PasswordStore(database).SetPassword(user->userID, *password);
    std::fprintf(messages, "Password set for %s\n", user->logon.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(messages, "Setting the password failed: %s\n", e.what());
    return 1;
  }
}

}  // namespace kov::appserver
