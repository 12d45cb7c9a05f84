#pragma once

// The requests and replies of TCSPasswordMaintainer, shared by the portal
// (src/appclient/connection/password_maintainer.cpp) and the servant
// (appserver/servants/password_maintainer_servant.cpp).

#include <cstdint>
#include <string>

#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Every request begins with the record whose password it is about.
struct TPasswordRecord {
  std::string table;
  int32_t id = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 0: a nonce for one change of the record's password.
struct TPasswordNonceRequest : TPasswordRecord {
  static constexpr int32_t kCommand = cmdGetTblIDNonce;
};

// Command 1: the new password's hash over the nonce, by the algorithm.
struct TChangePasswordRequest : TPasswordRecord {
  static constexpr int32_t kCommand = cmdChangePwd;
  std::string nonce;
  std::string algorithm;
  std::string hash;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: forget the counted logon failures of the record's user.
struct TUnlockPasswordRequest : TPasswordRecord {
  static constexpr int32_t kCommand = cmdUnlockPwd;
};

// Command 3: whether the record has a password, and whether it is locked.
struct TPasswordStatusRequest : TPasswordRecord {
  static constexpr int32_t kCommand = cmdGetPwdStatus;
};

// The reply of commands 0 to 2: whether the server did it, and the nonce
// (command 0, done) or the server's message (the refusal otherwise).
struct TPasswordOutcomeReply {
  bool ok = false;
  std::string text;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// The reply of command 3: a TPasswordStatusByte; EMessageFormatError
// "Invalid reply: password status <n>" for a byte past pwsLocked.
struct TPasswordStatusReply {
  uint8_t status = pwsNotSet;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
