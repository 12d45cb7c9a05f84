#pragma once

// The raw-bytes extension of the hostile fixture: messages laid out byte by byte
// (not through the client's message class, so that a fault there cannot
// hide one in the server), sent over loopback TCP to the server's listener,
// plain or inside TLS, or handed to an in-process client of the same
// dispatcher. The shared
// dispatcher server runs with the limits a test sets, and reports
// what it holds through its own counters.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/transport/inproc_client.h"
#include "appserver/transport/tcp_server.h"
#include "hostile/hostile_fixture.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "support/test_pki.h"
#include "support/temp_folder.h"

namespace kov::appserver::hostile {

using Bytes = std::vector<uint8_t>;

enum Kind : int32_t { kCreate = 0, kCall = 1, kResult = 2, kError = 4, kFree = 5, kBatch = 6 };

inline void PutInt(Bytes& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}
inline int32_t GetInt(const Bytes& in, size_t at) {
  int32_t v = 0;
  if (at + 4 <= in.size()) std::memcpy(&v, in.data() + at, 4);
  return v;
}

// A whole message: the six header fields, then the body. A declared length
// other than 0 replaces the true one.
inline Bytes Message(int32_t kind, int32_t object, int32_t command, const Bytes& body = {},
                     int32_t compression = 0, int32_t declaredLength = 0) {
  Bytes m;
  PutInt(m, declaredLength != 0 ? declaredLength : static_cast<int32_t>(24 + body.size()));
  PutInt(m, kind);
  PutInt(m, object);
  PutInt(m, command);
  PutInt(m, 0);
  PutInt(m, compression);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// The creation of a class that takes no parameters (its name in the
// single-byte form of class names).
inline Bytes Creation(const std::string& className) {
  Bytes body;
  PutInt(body, static_cast<int32_t>(className.size()));
  body.insert(body.end(), className.begin(), className.end());
  return Message(kCreate, 0, 0, body);
}

inline Bytes Batch(const std::vector<Bytes>& members) {
  Bytes body;
  for (const Bytes& m : members) body.insert(body.end(), m.begin(), m.end());
  return Message(kBatch, 0, 0, body);
}

// A reply as the server sent it; for kind 4 its class name and message (the
// strings of a client that has not asked for Unicode: count, then bytes).
// A message the server would not answer at all has kind -1 and the reason.
struct Reply {
  int32_t kind = -1;
  int32_t object = 0;
  Bytes body;
  std::string errorClass, error;
};

inline Reply ParseReply(const Bytes& message) {
  Reply r;
  r.kind = GetInt(message, 4);
  r.object = GetInt(message, 8);
  r.body.assign(message.begin() + std::min<size_t>(24, message.size()), message.end());
  if (r.kind == kError) {
    size_t at = 0;
    auto text = [&] {
      const auto n = static_cast<size_t>(std::max(GetInt(r.body, at), 0));
      at += 4;
      std::string s(r.body.begin() + static_cast<std::ptrdiff_t>(std::min(at, r.body.size())),
                    r.body.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, r.body.size())));
      at += n;
      return s;
    };
    r.errorClass = text();
    r.error = text();
  }
  return r;
}

// One whole message read from the socket, or none when the server closed
// the connection (or sent nothing within the wait) first.
inline bool ReadMessage(platform::Socket& socket, Bytes& message, int waitMs = 20000) {
  try {
    message.assign(24, 0);
    socket.ReceiveAll(message.data(), 24, waitMs);
    const int32_t length = std::abs(GetInt(message, 0));
    if (length < 24) return false;
    message.resize(static_cast<size_t>(length));
    socket.ReceiveAll(message.data() + 24, message.size() - 24, waitMs);
    return true;
  } catch (const platform::ESocketError&) {
    return false;
  }
}

// Whether the server ends the connection (rather than leaving it open) while
// the peer waits, reading away whatever it still sends.
inline bool ServerCloses(platform::Socket& socket, int waitMs = 20000) {
  uint8_t discard[4096];
  try {
    for (;;)
      if (socket.ReceiveSome(discard, sizeof discard, waitMs) == 0) return true;
  } catch (const platform::ESocketTimeout&) {
    return false;
  } catch (const platform::ESocketError&) {
    return true;
  }
}

// Waits until the condition holds, looking again after each short pause;
// false when it never did within many looks. What is awaited is a count
// the server keeps, never an elapsed time.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A client of the server on one transport.
class Peer {
 public:
  virtual ~Peer() = default;
  // Sends the message and answers the reply.
  virtual Reply Exchange(const Bytes& message) = 0;
};

class TcpPeer : public Peer {
 public:
  explicit TcpPeer(platform::Socket socket) : socket_(std::move(socket)) {}
  Reply Exchange(const Bytes& message) override {
    socket_.SendAll(message.data(), message.size(), 5000);
    Bytes reply;
    if (!ReadMessage(socket_, reply))
      return Reply{-1, 0, {}, {}, "the server closed the connection"};
    return ParseReply(reply);
  }

 private:
  platform::Socket socket_;
};

class InProcessPeer : public Peer {
 public:
  explicit InProcessPeer(std::shared_ptr<const TDispatcher> dispatcher)
      : client_(std::move(dispatcher)) {}
  Reply Exchange(const Bytes& message) override {
    try {
      const protocol::TCommandStream& reply = client_.Communicate(message.data(), message.size());
      return ParseReply(Bytes(reply.Message(), reply.Message() + reply.MessageSize()));
    } catch (const std::exception& e) {
      return Reply{-1, 0, {}, {}, e.what()};
    }
  }

 private:
  InprocClient client_;
};

// The shared dispatcher server, always listening, with its peers. Over TLS
// the peer sends the plain header message laid out by hand, checks the
// server's echo of it, runs OpenSSL's handshake, and from then on sends
// the same hand-laid bytes inside the session.
class BoundedServer : public DispatcherServer {
 public:
  // Tls: the listener gets the test authority's certificate first.
  void Start(Transport transport = Transport::Tcp) {
    if (transport == Transport::Tls) {
      const test_support::TestPki& pki = test_support::TestPki::Get();
      settings.tlsCertificateFile = pki.ServerCertificate();
      settings.tlsKeyFile = pki.ServerKey();
    }
    DispatcherServer::Start(true);
  }

  std::unique_ptr<Peer> Connect(Transport transport) {
    if (transport == Transport::InProcess) return std::make_unique<InProcessPeer>(dispatcher);
    return std::make_unique<TcpPeer>(RawSocket(transport));
  }
  // A connection of the transport (Tcp or Tls) ready for a message.
  platform::Socket RawSocket(Transport transport = Transport::Tcp) {
    platform::Socket socket = platform::Socket::Connect("127.0.0.1", tcp->Port(), 5000);
    if (transport != Transport::Tls) return socket;
    const Bytes header = Creation("SSLConnection");
    socket.SendAll(header.data(), header.size(), 5000);
    Bytes answer;
    if (!ReadMessage(socket, answer, 5000) || answer != header)
      throw platform::ESslException("The server did not echo the TLS header message");
    platform::TlsClientOptions options;
    options.caFile = test_support::TestPki::Get().CaFile();
    socket.StartTlsClient(platform::TlsContext::Client(options), "127.0.0.1", 5000);
    return socket;
  }
  ServerCounters& Counters() { return dispatcher->Counters(); }
};

}  // namespace kov::appserver::hostile
