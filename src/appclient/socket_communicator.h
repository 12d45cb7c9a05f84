#pragma once

// Communicators over a TCP client socket: "TCP" (plain messages), "NPTCP"
// (a recoverable framing that survives lost connections and recognises a
// restarted server) and "LOCALSERVER" (TCP that starts a local server
// program when nothing answers).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appclient/communicator.h"
#include "platform/socket.h"
#include "protocol/framing.h"

namespace kov::appclient {

// What a connect string names: "host[:[S|P]port[..lastport]][>keyfile]".
// Not thread-safe: one thread at a time. A value.
struct ConnectTarget {
  std::string host;
  int32_t firstPort = 888;
  int32_t lastPort = 888;
  // Set when the string decides (a port part, with or without a letter).
  std::optional<bool> useTLS;
};
// With `problems`, notes each part of the string that is not of its form
// (a port that is no number from 1 to 65535, which is taken as 888; a range
// that holds no port; no host), as the start-up's check reports them.
ConnectTarget ParseConnectString(const std::string& connectString, bool useSSL,
                                 std::vector<std::string>* problems = nullptr);

// Requires: as TCommunicator.
class TSocketCommunicator : public TCommunicator {
 public:
  TSocketCommunicator() = default;
  ~TSocketCommunicator() override;

  std::string CommunictorCode() const override { return "TCP"; }
  bool InternalConnect(const std::string& connectString) override;
  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override;
  // Both messages go out before the first reply is awaited.
  void InternalSendReceivePair(protocol::TCommandStream& first,
                               protocol::TCommandStream& firstReply,
                               protocol::TCommandStream& second,
                               protocol::TCommandStream& secondReply) override;
  void DoDisconnect() override;
  bool Active() override { return ClientSock.IsOpen(); }
  std::string Address() override { return ClientSock.PeerAddress(); }
  std::string GetSPNName() override;
  bool LinkIsSecure() const override {
    return ClientSock.IsTls() || TCommunicator::LinkIsSecure();
  }

  virtual bool SendNegativeLength() { return false; }
  virtual void InternalSendData(protocol::TCommandStream& stream);
  virtual void InternalReceiveData(protocol::TCommandStream& stream);

  const std::string& IPString() const { return fIPString; }
  int32_t ConnectedPort() const { return connectedPort_; }
  bool UsesTLS() const { return useTLS_; }
  // The protocol version of the TLS session ("TLSv1.3"); empty while plain.
  std::string TlsVersion() const { return ClientSock.TlsVersionName(); }

 protected:
  // Opens host:port, then TLS when the connect string asked for it; false
  // (and the socket closed) when nothing answers there. A server that does
  // not speak TLS, or whose certificate is refused, raises.
  bool OpenSocket(const std::string& host, int32_t port);
  // The plain header exchange, then the TLS handshake.
  void StartTls(const std::string& host);
  void CheckAlive();
  // With more, the message may wait in the socket for the next one.
  void SendMessage(protocol::TCommandStream& stream, bool more);

  platform::Socket ClientSock;
  std::string fIPString;
  int32_t connectedPort_ = 0;
  bool useTLS_ = false;
};

// Requires: as TCommunicator.
class TNewProtocolSocketCommunicator : public TSocketCommunicator {
 public:
  TNewProtocolSocketCommunicator();

  std::string CommunictorCode() const override { return "NPTCP"; }
  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override;
  // Each message is delivered (and resent) on its own.
  void InternalSendReceivePair(protocol::TCommandStream& first,
                               protocol::TCommandStream& firstReply,
                               protocol::TCommandStream& second,
                               protocol::TCommandStream& secondReply) override {
    TCommunicator::InternalSendReceivePair(first, firstReply, second, secondReply);
  }
  void InternalSendData(protocol::TCommandStream& stream) override;
  void InternalReceiveData(protocol::TCommandStream& stream) override;
  bool SendNegativeLength() override { return true; }
  void DoDisconnect() override;
  void recoverabledisconnect() override { ClientSock.Close(); }
  bool supportsrecoverableDisconnect() override { return true; }
  bool recoverconnection() override;
  void ResendSealedAs(int32_t msgid) override { resendSealedAs_ = msgid; }

  const std::array<uint8_t, 16>& GUID() const { return fGUID; }
  int32_t NextMessageID() const { return fnextmsgID; }

 private:
  std::array<uint8_t, 16> fGUID{};
  int32_t fnextmsgID = 0;
  int32_t resendSealedAs_ = -1;
};

// Requires: as TCommunicator.
class TRunServerCommunicator : public TSocketCommunicator {
 public:
  std::string CommunictorCode() const override { return "LOCALSERVER"; }
  bool InternalConnect(const std::string& connectString) override;
};

}  // namespace kov::appclient
