#pragma once

// The plain requests and replies of TDistributedConnection, shared by the
// portal (src/appclient/connection/) and the servant
// (appserver/servants/distributed_connection_servant.cpp). The logon's
// messages have codecs of their own (protocol/portal_logon.h,
// appserver/security/logon_messages.*). The schema fetch's reply, the
// commit's data events and the attribute catalogue carry the schema's and
// the database layer's own forms, which go in as parts (stream_part.h)
// that those layers fill.

#include <cstdint>
#include <memory>
#include <string>

#include "core/fn_access.h"
#include "core/text/string_list.h"
#include "protocol/commands/stream_part.h"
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

// Command 1: the schema fetch, naming the definitions the portal has
// cached with their structure hashes (from stream version 73 each name has
// its list flag byte). Read refuses a count the rest of the request cannot
// hold with EReadError, as the schema fetch always has. The reply is the
// schema layer's: the new or changed definitions, the scripts, the user's
// rights and the names no longer in the schema.
struct TStructureRequest {
  static constexpr int32_t kCommand = cmGetStructure;
  static constexpr int32_t kFlaggedVersion = 73;
  struct CachedTable {
    std::string name;
    int32_t hash = 0;
  };
  std::vector<CachedTable> cached;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1's reply after the schema layer's parts: the user's rights (an
// empty list when the session has none) and the names of the tables no
// longer in the schema (no objects).
struct TStructureRightsAndDeletions {
  std::shared_ptr<core::TFunctionalAccessList> rights;
  core::TStringList deleted;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1's reply: the new or changed table definitions and the schema's
// scripts, each a string list with its objects in the schema's and the
// database layer's forms, then the rights and the deleted names.
struct TStructureReply {
  TStructureReply(TStreamPart& definitions, TStreamPart& scripts)
      : definitions(definitions), scripts(scripts) {}

  TStreamPart& definitions;
  TStreamPart& scripts;
  TStructureRightsAndDeletions rest;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2 (no fields, no reply read): a transaction batch begins.
struct TStartTransactionRequest {
  static constexpr int32_t kCommand = cmStartTransaction;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

// Command 3's flag: whether the data event list follows it.
struct TCommitTransactionFlag {
  bool withEvents = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3: the batch's transaction commits; with events, the data event
// list (the database layer's stream form) follows the flag to the end of
// the request.
struct TCommitTransactionRequest {
  static constexpr int32_t kCommand = cmCommitTransaction;
  explicit TCommitTransactionRequest(TStreamPart& events) : events(events) {}

  TCommitTransactionFlag flag;
  TStreamPart& events;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 10 (no fields): the attribute catalogue.
struct TAttributeCatalogueRequest {
  static constexpr int32_t kCommand = cmGetAttributes;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};
// Its reply: the catalogue alone, in the database layer's stream form.
struct TAttributeCatalogueReply {
  explicit TAttributeCatalogueReply(TStreamPart& catalogue) : catalogue(catalogue) {}

  TStreamPart& catalogue;

  void Write(TCommandStream& stream) const { catalogue.WritePart(stream); }
  void Read(TCommandStream& stream) { catalogue.ReadPart(stream); }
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
