#pragma once

// The fixed values of the notification socket, the second connection on
// which the server pushes data events to a logged-on client. The client
// opens it with a one-byte greeting (plain or TLS), the server answers with
// an 8-byte token that the client hands back over its own connection to
// claim it, and from then on the server sends kind-3 messages. Byte layout:
// docs/formats.md, "The notification socket".

#include <cstdint>

namespace kov::protocol {

// The remote object that arranges the connection: command 0 answers the
// port (int32) to connect to; command 1 takes the 8-byte token and ties the
// connection that received it to the calling client.
inline constexpr const char* kNotificationSocketClass = "TNotificationSocket";
enum TNotificationSocketCommand : int32_t {
  cmGetNotificationPort = 0,
  cmRegisterNotificationSocket = 1,
};

inline constexpr uint8_t kNotificationGreetingPlain = 'P';
inline constexpr uint8_t kNotificationGreetingTls = 'S';
inline constexpr int32_t kNotificationTokenSize = 8;
// The command id of a kind-3 message whose body is a data-event list.
inline constexpr int32_t kNotifyDataEvents = 1;

}  // namespace kov::protocol
