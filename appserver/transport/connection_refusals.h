#pragma once

// Newcomers the server has no room for. Each is told why in a kind-4
// message ("EConnectionRejection") and closed once it has read it or after a
// moment: closing at once, with the client's first request unread, would
// reset the connection and could lose the refusal on its way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "protocol/command_stream.h"
#include "protocol/wire_settings.h"

namespace kov::appserver {

// Writes the refusal as a kind-4 reply "EConnectionRejection" in the string
// mode of a client that has just connected (the code page).
void WriteRefusal(protocol::TCommandStream& reply, const std::string& reason);

// Why a newcomer from `address` finds no room beside the connections being
// served from `peers` (their addresses), or empty when it does: at most
// `total` connections in all and `perAddress` from one address, counted as
// platform::AddressGroup counts it (an IPv6 host holds a whole /64, so its
// addresses in it are one peer). `noun` names the connections in the
// answer.
std::string AdmissionRefusal(const std::vector<std::string>& peers, const std::string& address,
                             int32_t total, int32_t perAddress,
                             const std::string& noun = "connections");

// Not thread-safe: used by the accepting thread alone.
class ConnectionRefusals {
 public:
  // Refused connections waiting for their close at once; beyond this a
  // refused connection is closed as soon as it is told.
  static constexpr size_t kMaxWaiting = 64;
  static constexpr std::chrono::milliseconds kLinger{1000};

  explicit ConnectionRefusals(const protocol::WireSettings& settings) : settings_(settings) {}

  void Refuse(platform::Socket socket, const std::string& reason);
  // Reads away what the waiting peers sent and closes those that closed
  // their end or whose moment has passed.
  void CloseFinished();
  bool Empty() const { return waiting_.empty(); }

 private:
  struct Waiting {
    platform::Socket socket;
    std::chrono::steady_clock::time_point until;
  };
  protocol::WireSettings settings_;
  std::vector<Waiting> waiting_;
};

}  // namespace kov::appserver
