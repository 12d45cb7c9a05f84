#pragma once

// The one command of TKeepAlive, shared by the portal's keep-alive timer
// (src/appclient/remote_object.cpp) and the servant
// (appserver/servants/keep_alive_servant.cpp). The message is its own
// point: it carries nothing either way, it only shows the link is in use.

#include <cstdint>

namespace kov::protocol {

class TCommandStream;

inline constexpr int32_t cmdKeepAlive = 0;

struct TKeepAliveRequest {
  static constexpr int32_t kCommand = cmdKeepAlive;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

struct TKeepAliveReply {
  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

}  // namespace kov::protocol
