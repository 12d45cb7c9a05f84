#pragma once

// Communicators over a TCP client socket: "TCP" (plain messages), "NPTCP"
// (a recoverable framing that survives lost connections and recognises a
// restarted server) and "LOCALSERVER" (TCP that starts a local server
// program when nothing answers).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "appclient/communicator.h"
#include "platform/socket.h"

namespace kov::appclient {

// What a connect string names: "host[:[S|P]port[..lastport]][>keyfile]".
struct ConnectTarget {
  std::string host;
  int32_t firstPort = 888;
  int32_t lastPort = 888;
  // Set when the string decides (a port part, with or without a letter).
  std::optional<bool> useTLS;
};
ConnectTarget ParseConnectString(const std::string& connectString, bool useSSL);

class TSocketCommunicator : public TCommunicator {
 public:
  TSocketCommunicator() = default;
  ~TSocketCommunicator() override;

  std::string CommunictorCode() const override { return "TCP"; }
  bool InternalConnect(const std::string& connectString) override;
  void InternalSendReceiveData(TCommandStream& send, TCommandStream& receive) override;
  // Both messages go out before the first reply is awaited.
  void InternalSendReceivePair(TCommandStream& first, TCommandStream& firstReply,
                               TCommandStream& second, TCommandStream& secondReply) override;
  void DoDisconnect() override;
  bool Active() override { return ClientSock.IsOpen(); }
  std::string Address() override { return ClientSock.PeerAddress(); }
  std::string GetSPNName() override;

  virtual bool SendNegativeLength() { return false; }
  virtual void InternalSendData(TCommandStream& stream);
  virtual void InternalReceiveData(TCommandStream& stream);

  const std::string& IPString() const { return fIPString; }
  int32_t ConnectedPort() const { return connectedPort_; }

 protected:
  // Opens host:port; false (and the socket closed) on failure.
  bool OpenSocket(const std::string& host, int32_t port);
  void CheckAlive();
  // With more, the message may wait in the socket for the next one.
  void SendMessage(TCommandStream& stream, bool more);

  platform::Socket ClientSock;
  std::string fIPString;
  int32_t connectedPort_ = 0;
};

// The footer that follows every message of the recoverable framing.
enum TRecoveryPoint : int32_t {
  rpNone = 0,
  rpwritePrior = 1,
  rpwriteMid = 2,
  rpreadPrior = 3,
  rpreadMid = 4,
  rpDisconnect = 5,
};
inline constexpr int32_t CommunicationFooterSize = 28;
struct RComunicationfooter {
  int32_t msgid = 0;
  int32_t recoverypoint = rpNone;
  std::array<uint8_t, 16> clientID{};
  int32_t footerident = 0;  // fi1
};
void WriteFooter(const RComunicationfooter& footer, TCommandStream& stream);
// Reads a footer written by WriteFooter from the stream's position.
RComunicationfooter ReadFooter(TCommandStream& stream);
// Delivery status in the ReturnID of a reply.
inline constexpr int32_t ReturnBusy = -1;
inline constexpr int32_t ReturnUnknownClient = -2;

class TNewProtocolSocketCommunicator : public TSocketCommunicator {
 public:
  TNewProtocolSocketCommunicator();

  std::string CommunictorCode() const override { return "NPTCP"; }
  void InternalSendReceiveData(TCommandStream& send, TCommandStream& receive) override;
  // Each message is delivered (and resent) on its own.
  void InternalSendReceivePair(TCommandStream& first, TCommandStream& firstReply,
                               TCommandStream& second, TCommandStream& secondReply) override {
    TCommunicator::InternalSendReceivePair(first, firstReply, second, secondReply);
  }
  void InternalSendData(TCommandStream& stream) override;
  void InternalReceiveData(TCommandStream& stream) override;
  bool SendNegativeLength() override { return true; }
  void DoDisconnect() override;
  void recoverabledisconnect() override { ClientSock.Close(); }
  bool supportsrecoverableDisconnect() override { return true; }
  bool recoverconnection() override;

  const std::array<uint8_t, 16>& GUID() const { return fGUID; }
  int32_t NextMessageID() const { return fnextmsgID; }

 private:
  std::array<uint8_t, 16> fGUID{};
  int32_t fnextmsgID = 0;
};

class TRunServerCommunicator : public TSocketCommunicator {
 public:
  std::string CommunictorCode() const override { return "LOCALSERVER"; }
  bool InternalConnect(const std::string& connectString) override;
};

}  // namespace kov::appclient
