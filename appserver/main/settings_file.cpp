/*
 * Makes the settings file on a first start and checks the permissions of whatever file is then
 * there. Both outcomes come back as text for the caller to log; nothing here throws on a failed
 * system call.
 */
#include "appserver/main/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "appserver/main/server_settings.h"

namespace kov::appserver {

namespace {

std::string DefaultSettingsText() {
  // Values come from a default-constructed ServerSettings, so the written file matches the
  // built-in defaults, such as Port=11372.
  const ServerSettings s;
  return "; Settings of the stand-in application server (kovaniserver), made with\r\n"
         "; the defaults at its first start. Any key can be given on the command\r\n"
         "; line too (Port=12000, Logon.LockoutSeconds=600).\r\n"
         "[Server]\r\n"
         "ListenAddress=" + s.listenAddress + "\r\n"
         "Port=" + std::to_string(s.port) + "\r\n"
         "MaxConnections=" + std::to_string(s.maxConnections) + "\r\n"
         "IdleTimeout=" + std::to_string(s.idleTimeout) + "\r\n"
         "SessionIdleLimit=" + std::to_string(s.sessionIdleLimit) + "\r\n";
}

}  // namespace

std::string EnsurePrivateSettingsFile(const std::string& path) {
  // O_EXCL joins the existence check and the creation in one step: a file already there fails with
  // EEXIST and keeps its contents.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string text = DefaultSettingsText();
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) return "The settings file " + path + " could not be written";
  } else if (errno != EEXIST) {
    return "The settings file " + path + " could not be made: " + std::strerror(errno);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Any group or other bit counts: 0644 leaves 044 and warns, 0600 leaves 0.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return "The settings file " + path +
           " can be read by other users: it should be readable by the operator only (mode 0600)";
  return {};
}

}  // namespace kov::appserver
