#pragma once

// The server's TCP listener. Each connection is served on a thread of its
// own, up to MaxConnections in all and MaxConnectionsPerAddress from one peer
// address; newcomers beyond either are refused with a kind-4 message. A
// connection that does not begin its first message promptly, or that starts
// a message and stalls within its header, is closed, and so is one on which
// no client has logged on within the logon time-out, whatever it is sending
// at the time. A connection may carry
// plain messages, whose objects live as long as the connection, or messages
// of the recoverable framing (negated Length and a 28-byte footer), whose
// objects live per client GUID across reconnects. A connection whose first
// message is the TLS header continues inside TLS, and so does one that
// opens with a TLS handshake straight away (a client that sends no header).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_settings.h"
#include "appserver/transport/connection_refusals.h"
#include "appserver/transport/nptcp_sessions.h"
#include "appserver/transport/served_connections.h"
#include "platform/mutex.h"
#include "platform/socket.h"
#include "platform/tls.h"

namespace kov::appserver {

// Requires: Start and Stop from one owning thread; every other member is
// thread-safe (each connection's thread reports to it).
class TcpServer {
 public:
  TcpServer(ServerSettings settings, std::shared_ptr<const TDispatcher> dispatcher);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds and starts accepting; raises when the address cannot be bound.
  void Start();
  // Stops accepting, closes every connection and waits for their threads.
  void Stop();
  uint16_t Port() const { return port_; }
  size_t ConnectionCount();
  NptcpSessions& Sessions() { return sessions_; }
  // What the server holds now (the dispatcher's counters).
  ServerCounters& Counters() const { return dispatcher_->Counters(); }

 private:
  struct Connection {
    platform::Socket socket;
    std::string address;
    std::thread thread;
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point opened;
    // This server's own number for the connection, never reused: a
    // recoverable session's link authentication belongs to one of them.
    uint64_t serial = 0;
    // Whether a client has logged on through it; whether it was shut for
    // passing the logon time-out first.
    std::atomic<bool> loggedOn{false};
    std::atomic<bool> logonExpired{false};
    // A recoverable client that authenticated its link on another
    // connection proves itself again here before the session moves: the
    // exchange runs in this context of the connection's own, for the
    // client of `claimFor`. Touched by the connection's thread only.
    std::unique_ptr<ClientContext> claim;
    NptcpSessions::Key claimFor{};
    // What the claim's link was made to prove: the session's owner and the
    // user it had logged on as when the link was made. A session that has
    // since been proved or logged on by its client needs a new exchange.
    std::string claimOwner;
    std::string claimUser;
    // The recoverable session this connection last answered: its kept reply
    // buffer is cut to its last reply when the connection ends. Touched by
    // the connection's thread only.
    std::weak_ptr<NptcpSession> lastSession;
  };

  void AcceptLoop();
  // Shuts every connection on which no client has logged on within the
  // logon time-out, in the middle of a message too (its thread then ends it
  // as timed out); answers how long until the next one is due, in ms, at
  // most `wait`.
  int ShutExpiredLogons(int wait);
  // Serves the new connection on a thread of its own, or refuses it.
  void Admit(platform::Socket socket, ConnectionRefusals& refusals);
  void Serve(Connection& connection);
  // The first message of a connection: the TLS header starts TLS (or is
  // refused when the server has no certificate); any other message is
  // refused when TLS is required. False ends the connection.
  bool OpenFirstMessage(platform::Socket& socket, protocol::TCommandStream& request,
                        protocol::TCommandStream& reply, ClientContext& context, bool& consumed);
  // Whether the connection opens with a TLS ClientHello instead of a
  // message, looking at its first bytes without taking them; waits up to
  // `wait` for the first and the header time-out for the rest.
  bool OpensWithTlsHandshake(platform::Socket& socket, int wait) const;
  // How long the connection may wait for its next message to begin: the
  // wait, cut to what is left of the logon time-out until a client has
  // logged on; raises ESocketTimeout once that has passed.
  int NextWait(int wait, std::chrono::steady_clock::time_point opened, bool loggedOn) const;
  // One message of the recoverable framing; false ends the connection.
  // loggedOn tells whether the client it served has logged on.
  bool ServeRecoverable(Connection& connection, protocol::TCommandStream& request,
                        protocol::TCommandStream& status, bool& loggedOn);
  // A message for a session whose link authenticated on another
  // connection: only the kind-12 exchange that proves the session's client
  // is served, in the connection's own claim context, and once it is
  // complete the session moves here with that link. Anything else meets a
  // refusal and leaves the session as it was. A session whose first
  // exchange has not finished is refused while its own connection is open;
  // once that is closed, an exchange here starts afresh (proving the user
  // the client logged on as, if it did).
  void ServeClaim(Connection& connection, NptcpSession& session, const NptcpSessions::Key& guid,
                  protocol::TCommandStream& request, protocol::TCommandStream& reply,
                  bool& loggedOn) REQUIRES(session.running);
  // A message repeated under the last answered id after the session moved
  // to a link proved on a new connection: answers whether its cached reply
  // may go, else `refusal` holds why not.
  bool TakeRepeatUnderNewLink(NptcpSession& session, protocol::TCommandStream& request,
                              protocol::TCommandStream& refusal) REQUIRES(session.running);
  // Whether the connection of the serial is still served and its peer has
  // not closed it.
  bool ConnectionOpen(uint64_t serial);
  // Whether the session stays with its connection until another proves its
  // client: it has a link authentication, or the server takes messages over
  // authenticated links only.
  static bool LinkBound(NptcpSession& session) REQUIRES(session.running);
  // Whether a plain disconnect notice from the connection may end the
  // session: always for one not bound to its link, otherwise only from the
  // connection its link is authenticated on (or, before it authenticated,
  // from its own connection).
  static bool MayDisconnect(NptcpSession& session, const Connection& connection)
      REQUIRES(session.running);
  // Once the connection has ended: the session it last answered, unless
  // another connection serves it by now, keeps only what its cached reply
  // needs while its client is away.
  void ReleaseAwaySession(Connection& connection);
  void ReapFinished();

  ServerSettings settings_;
  std::shared_ptr<const TDispatcher> dispatcher_;
  NptcpSessions sessions_;
  std::unique_ptr<platform::Listener> listener_;
  // Loaded by Start when the settings name a certificate.
  std::shared_ptr<const platform::TlsContext> tls_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  platform::Mutex connectionsLock_;
  ServedConnectionList<Connection> connections_ GUARDED_BY(connectionsLock_);
  uint64_t lastSerial_ GUARDED_BY(connectionsLock_) = 0;
};

}  // namespace kov::appserver
