#include "appserver/transport/connection_refusals.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include "appserver/dispatch/dispatcher.h"
#include "core/log/core_log.h"
#include "platform/address_group.h"
#include "protocol/protocol_errors.h"

namespace kov::appserver {

namespace {

// Whether the peer is done: it closed its end, or the socket failed.
bool PeerFinished(platform::Socket& socket) {
  try {
    uint8_t discard[4096];
    while (socket.WaitReadable(0))
      if (socket.ReceiveSome(discard, sizeof discard, 1) == 0) return true;
    return false;
  } catch (const platform::ESocketError&) {
    return true;
  }
}

}  // namespace

std::string AdmissionRefusal(const std::vector<std::string>& peers, const std::string& address,
                             int32_t total, int32_t perAddress, const std::string& noun) {
  if (peers.size() >= static_cast<size_t>(total))
    return "The server is serving its limit of " + std::to_string(total) + " " + noun +
           "; try again later";
  const std::string group = platform::AddressGroup(address);
  const auto fromGroup = std::count_if(peers.begin(), peers.end(), [&](const std::string& peer) {
    return platform::AddressGroup(peer) == group;
  });
  if (fromGroup >= perAddress)
    return "The server is serving its limit of " + std::to_string(perAddress) + " " + noun +
           " from " + group + "; try again later";
  return std::string();
}

void WriteRefusal(protocol::TCommandStream& reply, const std::string& reason) {
  reply.Clear();
  reply.SetUnicode(false);
  reply.SetCodePage(0);
  WriteServerException(reply, protocol::kConnectionRejectionClass, reason);
  reply.FillInLength();
}

void ConnectionRefusals::Refuse(platform::Socket socket, const std::string& reason) {
  core::Log("Connection refused: " + reason);
  try {
    protocol::TCommandStream refusal("Server refusal", 256, settings_);
    WriteRefusal(refusal, reason);
    // A new connection's send buffer is empty: the short message leaves at
    // once.
    refusal.SetSocketTimeout(1000);
    refusal.WriteToSocket(socket, false);
    ::shutdown(socket.Handle(), SHUT_WR);
  } catch (const std::exception&) {
    return;  // the peer is gone already
  }
  if (waiting_.size() >= kMaxWaiting) return;
  waiting_.push_back({std::move(socket), std::chrono::steady_clock::now() + kLinger});
}

void ConnectionRefusals::CloseFinished() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(waiting_, [&](Waiting& w) { return now >= w.until || PeerFinished(w.socket); });
}

}  // namespace kov::appserver
