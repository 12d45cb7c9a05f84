#pragma once

// The plain requests and replies of TDistributedConnection, shared by the
// portal (src/appclient/connection/) and the servant
// (appserver/servants/distributed_connection_servant.cpp). The logon's
// messages have codecs of their own (protocol/portal_logon.h,
// appserver/security/logon_messages.*), and the schema fetch and the
// transaction batch carry the schema's and the batch's own forms.

#include <cstdint>
#include <string>

#include "core/text/string_list.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Command 16 (nothing either way): from the next message on both sides use
// UTF-16 strings.
struct TEstablishUnicodeRequest {
  static constexpr int32_t kCommand = cmEstablishUnicode;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

// Command 5: an audit bracket begins. This server does not take it.
struct TConnectionStartAuditRequest {
  static constexpr int32_t kCommand = cmStartAudit;
  std::string text;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 6 (no fields): the bracket ends. This server does not take it.
struct TConnectionEndAuditRequest {
  static constexpr int32_t kCommand = cmEndAudit;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

// Command 8: one of the schema's named scripts, by its index in the list
// the schema fetch sent, with its parameter values (no objects). Its reply
// is empty.
struct TRunScriptRequest {
  static constexpr int32_t kCommand = cmRunScript;
  int32_t index = 0;
  core::TStringList values;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 14: the session's default filter from now on. Its reply is empty.
struct TSetDefaultFilterRequest {
  static constexpr int32_t kCommand = cmSetDefaultFilter;
  std::string filterName;
  std::string parameters;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 17: act for the delegate resource; the reply names the resource
// and the user acted for.
struct TSetDelegateRequest {
  static constexpr int32_t kCommand = cmSetDelegate;
  int32_t delegateID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TSetDelegateReply {
  int32_t resourceID = 0;
  int32_t userID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 9: the logged-on user's own new password, as its hash over the
// nonce by the algorithm. A request with the nonce alone is the plain form
// (the new password itself), which the server refuses unread.
struct TChangeOwnPasswordRequest {
  static constexpr int32_t kCommand = cmChangePassword;
  std::string nonce;
  // False for the plain form: no algorithm and hash follow the nonce.
  bool hashed = true;
  std::string algorithm;
  std::string hash;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
// Whether the change was taken and, from kMessageVersion on, the server's
// message.
struct TChangeOwnPasswordReply {
  static constexpr int32_t kMessageVersion = 102;
  explicit TChangeOwnPasswordReply(int32_t version = kMessageVersion) : version(version) {}

  int32_t version;
  bool accepted = false;
  std::string message;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
