#pragma once

// The requests and replies of TDistKeylink, the server's keeping of the
// keys of encrypted cache files, shared by the portal
// (src/appclient/connection/dist_key_provider.cpp) and the servant
// (appserver/servants/dist_keylink_servant.cpp). Tokens and key blobs
// travel in the byte-array form of cache_keys.h.

#include <cstdint>

#include "core/text/string_list.h"
#include "protocol/cache_keys.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Commands 0 and 1 each carry one byte array and answer one: command 0 a
// token and its key blob, command 1 a key blob and its new token.
struct TCacheKeyMessage {
  AlookupKeyInfo bytes;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: the tokens (text form) whose keys the server may destroy. Its
// reply is empty.
struct TBurnKeysRequest {
  static constexpr int32_t kCommand = cmburnkeys;
  core::TStringList tokens;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3 (no request fields): whether the link may carry keys.
struct TKeysEnabledReply {
  bool enabled = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
