#pragma once

// The requests and replies of TNotificationSocket, shared by the portal
// (src/appclient/notification/notification_socket.cpp) and the servant
// (appserver/servants/notification_socket_servant.cpp).

#include <array>
#include <cstdint>

#include "protocol/notification_wire.h"

namespace kov::protocol {

class TCommandStream;

// Command 0 (no request fields): the port of the notification listener.
struct TNotificationPortReply {
  int32_t port = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1: the token the notification connection received, which ties
// it to the calling client. Its reply is empty. EServantInput "The
// notification token is missing" for a request shorter than a token.
struct TRegisterNotificationRequest {
  static constexpr int32_t kCommand = cmRegisterNotificationSocket;
  std::array<uint8_t, kNotificationTokenSize> token{};

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
