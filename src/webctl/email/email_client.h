#pragma once

#include <cstdint>
#include <string>

namespace kov::webctl {

// How the portal reaches its mail server: section [Email] of the global
// settings (KovaniGlobal.ini). Booleans are integers, 0 false.
struct TEmailSettings {
  // SmtpServer, SmtpPort: the mail server (default localhost, 25).
  std::string SmtpServer = "localhost";
  int SmtpPort = 25;
  // Sender: the From address (default kovani@localhost).
  std::string Sender = "kovani@localhost";
  // StartTLS (default 1): the connection must turn to TLS before anything
  // is sent; a server that cannot is not used.
  bool StartTLS = true;
  // CAFile: the certificates the server's is checked against (default:
  // the system's).
  std::string CAFile;
  // User, Password: the log-on at the server; none when User is empty.
  // The password is never logged.
  std::string User;
  std::string Password;
  // TimeoutSeconds (default 30): the most one sending may take.
  int TimeoutSeconds = 30;
};

// [Email] of the global settings; the defaults above without settings.
TEmailSettings ReadEmailSettings();

// Sends e-mail through the mail server of the settings.
class TEmailClient {
 public:
  // Sends one e-mail: UTF-8 text (no body part when the body is empty), a
  // subject encoded for any text, and the file at attachmentFile attached
  // when it is not empty. True when the server took the message; false
  // when it did not, with the reason logged (the recipient, subject and
  // server, never the body or the log-on). logHandle is kept for callers
  // that pass one; it has no effect.
  static bool SendEmail(const std::string& recipient, const std::string& subject,
                        const std::string& body, const std::string& attachmentFile,
                        uint32_t logHandle);
  static bool SendEmail(const TEmailSettings& settings, const std::string& recipient,
                        const std::string& subject, const std::string& body,
                        const std::string& attachmentFile, std::string* error = nullptr);
};

}  // namespace kov::webctl
