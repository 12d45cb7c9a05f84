#pragma once

// The server's end of the HTTP tunnel, free of HTTP: a request body in, the
// response body out. A connect request opens a tunnel session under a new
// random handle (the session's only credential between requests, so it is
// 32 bytes from the system's random source); a message request runs its
// message for that session's client through the dispatcher; a disconnect
// request ends the session. Sessions are bounded as connections are
// ([Server] MaxConnections, MaxConnectionsPerAddress) once their client has
// logged on; until then they are bounded apart, the oldest of an address
// giving way to a newcomer (a connect is one request, free to repeat).
// They are forgotten after the idle time-out, and after the logon time-out
// when no client has logged on through them. A session keeps the address of the peer that opened it,
// which the logon throttle and the per-address budgets see.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_settings.h"
#include "appserver/transport/client_sessions.h"
#include "protocol/tunnel_header.h"

namespace kov::appserver {

// Thread-safe: requests of different sessions run at once; a request for a
// session that is running one already is refused.
class TunnelEndpoint {
 public:
  TunnelEndpoint(const ServerSettings& settings, std::shared_ptr<const TDispatcher> dispatcher);

  // An answer: the HTTP status (200, or 400 for a body that is not a
  // tunnel request) and the body.
  struct Answer {
    int status = 200;
    std::string body;
  };
  // `secure`: the request came over TLS.
  Answer Handle(std::string_view body, const std::string& peer, bool secure);

  size_t SessionCount() { return sessions_.Count(); }
  ServerCounters& Counters() const { return dispatcher_->Counters(); }
  void DropIdle() { sessions_.DropIdle(); }

 private:
  Answer Connect(const protocol::TClientPassedCmndMessage& header, const std::string& peer,
                 bool secure);
  Answer Message(const protocol::TClientPassedCmndMessage& header, std::string_view message,
                 bool secure);
  // The message run for the session; `loggedOn`: its client is logged on
  // after it.
  Answer Run(ClientSession& session, const protocol::TClientPassedCmndMessage& header,
             std::string_view message, bool secure, bool& loggedOn);
  // `proof`: what follows the header; a session whose link authenticated
  // ends only on a sealed end notice there.
  Answer Disconnect(const protocol::TClientPassedCmndMessage& header, std::string_view proof);
  // Whether `proof` is the end notice sealed with the session's link.
  bool SealedEndNotice(ClientSession& session, std::string_view proof) const
      REQUIRES(session.running);

  ServerSettings settings_;
  std::shared_ptr<const TDispatcher> dispatcher_;
  ClientSessions<32> sessions_;
};

// A tunnel response reporting a failure: the header with the error and the
// handle of the request, then the text.
std::string TunnelFailure(const protocol::TClientPassedCmndMessage& request,
                          protocol::TCPCmndError error, const std::string& text);

}  // namespace kov::appserver
