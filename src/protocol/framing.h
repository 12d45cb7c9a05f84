#pragma once

// The recoverable framing ("NPTCP"): the footer that follows every message a
// client sends, and the delivery statuses a server answers in a reply's
// ReturnID instead of a result.

#include <array>
#include <cstdint>

#include "protocol/command_stream.h"

namespace kov::protocol {

enum TRecoveryPoint : int32_t {
  rpNone = 0,
  rpwritePrior = 1,
  rpwriteMid = 2,
  rpreadPrior = 3,
  rpreadMid = 4,
  rpDisconnect = 5,
};

inline constexpr int32_t CommunicationFooterSize = 28;

// Not thread-safe: one thread at a time.
struct RComunicationfooter {
  int32_t msgid = 0;
  int32_t recoverypoint = rpNone;
  std::array<uint8_t, 16> clientID{};
  int32_t footerident = 0;  // fi1
};

void WriteFooter(const RComunicationfooter& footer, TCommandStream& stream);
// Reads a footer written by WriteFooter from the stream's position.
RComunicationfooter ReadFooter(TCommandStream& stream);

// Delivery statuses in the ReturnID of a reply; a result is never negative.
// The client's previous message is still running: try again.
inline constexpr int32_t ReturnBusy = -1;
// The server does not know the client (it restarted, or forgot the client).
inline constexpr int32_t ReturnUnknownClient = -2;
// The message is older than the last one answered: the client has moved on.
inline constexpr int32_t ReturnStaleMessage = -3;

}  // namespace kov::protocol
