#pragma once

// Passwords of user records kept by the application server: a record's
// status, unlocking it, and setting a new password. A new password leaves
// only as its hash with a one-time nonce the server issued for the record,
// made with the algorithm the server named at logon, and only after the
// server's password policy accepted it.
//
//   TDistPasswordMaintainer maintainer(session.Connection());
//   std::string message;
//   if (!maintainer.ChangePwd("USR", userID, newPassword, message)) ...

#include <cstdint>
#include <memory>
#include <string>

#include "appclient/remote_object.h"

namespace kov::appclient {

class TDistributedConnection;

// A record's password status, as the server reports it.
enum TPasswordStatus : uint8_t { pwNotset = 0, pwunlocked = 1, pwlocked = 2 };

// The server's "TCSPasswordMaintainer".
// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TCSPasswordMaintainer : public TBaseCSObject {
 public:
  explicit TCSPasswordMaintainer(std::shared_ptr<TCommunicator> communicator);

  // Command 0: true with a nonce for the record, or false with the server's
  // refusal in ErrText.
  bool GetTblIDNonce(const std::string& Table, int32_t ID, std::string& Nonce,
                     std::string& ErrText);
  // Command 1: the record's new password as its hash with the nonce.
  bool ChangePwd(const std::string& Table, int32_t ID, const std::string& Nonce,
                 const std::string& Algorithm, const std::string& Hash, std::string& ErrText);
  // Command 2.
  bool unlockPwd(const std::string& Table, int32_t ID, std::string& ErrText);
  // Command 3; a refusal raises the server's exception.
  TPasswordStatus Getpwdstatus(const std::string& Table, int32_t ID);

 private:
  // Sends the request under the communication lock and decodes the reply.
  template <class TRequest, class TReply>
  TReply Exchange(const TRequest& request);
};

// The session's password maintainer over its server connection.
// Not thread-safe: one thread at a time, the connection's.
class TDistPasswordMaintainer {
 public:
  // The connection must outlive the maintainer.
  explicit TDistPasswordMaintainer(TDistributedConnection& Connection);
  ~TDistPasswordMaintainer();
  TDistPasswordMaintainer(const TDistPasswordMaintainer&) = delete;
  TDistPasswordMaintainer& operator=(const TDistPasswordMaintainer&) = delete;

  TPasswordStatus Getpwdstatus(const std::string& Table, int32_t ID);
  bool unlockPwd(const std::string& Table, int32_t ID, std::string& ErrText);
  // Fetches a nonce (a refusal ends the change there, nothing else sent),
  // checks the password against the server's policy (for the connection's
  // own logon name when the record is the connection's user, otherwise
  // without a logon name), then sends its hash. Raises as the connection's
  // own password change does when the password cannot be sent hashed.
  bool ChangePwd(const std::string& Table, int32_t ID, const std::string& Password,
                 std::string& ErrText);

 private:
  TDistributedConnection& fConnection;
  std::unique_ptr<TCSPasswordMaintainer> fCSPM;
};

}  // namespace kov::appclient
