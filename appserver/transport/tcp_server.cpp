#include "appserver/transport/tcp_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "appserver/security/link_authentication.h"
#include "core/log/core_log.h"
#include "protocol/framing.h"
#include "protocol/protocol_errors.h"
#include "protocol/sealed_message.h"
#include "protocol/tls_header.h"

namespace kov::appserver {

using protocol::TCommandStream;

TcpServer::TcpServer(ServerSettings settings, std::shared_ptr<const TDispatcher> dispatcher)
    : settings_(std::move(settings)),
      dispatcher_(std::move(dispatcher)),
      sessions_(std::chrono::milliseconds(settings_.sessionIdleLimit),
                {settings_.maxRecoverableSessions, settings_.maxRecoverableSessionsPerAddress},
                &dispatcher_->Counters().recoverableSessions,
                std::chrono::milliseconds(settings_.logonTimeout)) {}

TcpServer::~TcpServer() { Stop(); }

void TcpServer::Start() {
  if (settings_.port < 0 || settings_.port > 65535)
    throw platform::ESocketError("Port " + std::to_string(settings_.port) + " is out of range");
  if (!settings_.tlsCertificateFile.empty() || !settings_.tlsKeyFile.empty()) {
    platform::TlsServerOptions options;
    options.certificateFile = settings_.tlsCertificateFile;
    options.keyFile = settings_.tlsKeyFile.empty() ? settings_.tlsCertificateFile
                                                   : settings_.tlsKeyFile;
    tls_ = platform::TlsContext::Server(options);
  } else if (settings_.tlsRequired) {
    throw platform::ESslException("TLS is required but no certificate is set ([Server] "
                                  "TLSCertificateFile)");
  }
  listener_ = std::make_unique<platform::Listener>(settings_.listenAddress,
                                                   static_cast<uint16_t>(settings_.port));
  port_ = listener_->Port();
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TcpServer::Stop() {
  if (!listener_) return;
  stopping_ = true;
  listener_->Shutdown();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept thread has ended: nothing adds connections now. They are
  // joined outside the lock, which each takes to close its socket.
  std::list<std::unique_ptr<Connection>> all;
  {
    platform::MutexLock guard(connectionsLock_);
    for (auto& c : connections_) c->socket.Shutdown();
    all.swap(connections_);
  }
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  listener_.reset();
}

size_t TcpServer::ConnectionCount() {
  platform::MutexLock guard(connectionsLock_);
  return ServedPeers(connections_).size();
}

void TcpServer::ReapFinished() {
  ServedConnectionList<Connection> finished;
  {
    platform::MutexLock guard(connectionsLock_);
    finished = TakeFinished(connections_);
  }
  JoinFinished(finished);
}

void TcpServer::AcceptLoop() {
  ConnectionRefusals refusals(settings_.wire);
  while (!stopping_) {
    // Refused peers waiting for their close are looked at often, and
    // connections that have not logged on when their time-out is due.
    platform::Socket socket = listener_->Accept(ShutExpiredLogons(refusals.Empty() ? 1000 : 50));
    ReapFinished();
    sessions_.DropIdle();
    refusals.CloseFinished();
    if (socket.IsOpen()) Admit(std::move(socket), refusals);
  }
}

int TcpServer::ShutExpiredLogons(int wait) {
  const auto now = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(settings_.logonTimeout);
  int64_t next = wait;
  platform::MutexLock guard(connectionsLock_);
  for (auto& c : connections_) {
    if (c->done || c->loggedOn || c->logonExpired) continue;
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(c->opened + limit - now).count();
    if (left > 0) {
      next = std::min(next, left);
      continue;
    }
    c->logonExpired = true;
    c->socket.Shutdown();
  }
  return static_cast<int>(next);
}

void TcpServer::Admit(platform::Socket socket, ConnectionRefusals& refusals) {
  std::string address = socket.PeerAddress();
  std::string refusal;
  {
    platform::MutexLock guard(connectionsLock_);
    refusal = AdmissionRefusal(ServedPeers(connections_), address, settings_.maxConnections,
                               settings_.maxConnectionsPerAddress);
    if (refusal.empty()) {
      auto connection = std::make_unique<Connection>();
      connection->socket = std::move(socket);
      connection->address = std::move(address);
      connection->opened = std::chrono::steady_clock::now();
      connection->serial = ++lastSerial_;
      Connection& c = *connection;
      connections_.push_back(std::move(connection));
      c.thread = std::thread([this, &c] {
        // Counted open until it is marked done, so that a count seen to
        // drop means a place is free.
        const CountedUnit open(dispatcher_->Counters().openConnections);
        Serve(c);
        c.done = true;
      });
      return;
    }
  }
  ++dispatcher_->Counters().refusedConnections;
  refusals.Refuse(std::move(socket), refusal);
}

void TcpServer::Serve(Connection& connection) {
  platform::Socket& socket = connection.socket;
  ClientContext plain;
  plain.peerAddress = connection.address;
  TCommandStream request("Server request", protocol::DefaultCommandStreamSize, settings_.wire);
  TCommandStream reply("Server reply", protocol::DefaultCommandStreamSize, settings_.wire);
  // A new connection begins its first message at once; later ones may take
  // the idle time to begin, but until a client has logged on no longer than
  // the logon time-out since the connection opened allows. Once begun, the
  // header follows within the header time-out and the whole message within
  // the message time-out; until the logon, the accept loop shuts the
  // connection once the logon time-out has passed, mid-message too.
  int firstByteWait = settings_.headerTimeout;
  const auto opened = connection.opened;
  bool loggedOn = false;
  // A client's messages often follow each other within microseconds (a
  // batch, then the call it precedes, or the next query of a page): asking
  // for the next one for a moment before sleeping spares the thread a
  // wake-up; a client that falls quiet costs one such moment, and short
  // ones after it until it is prompt again.
  // Spinning pays only while there are cores to spare: once connections
  // outnumber the cores, a thread that spins takes the time of one that has
  // work, so each read sleeps at once.
  const auto spin = [this] {
    const bool crowded = dispatcher_->Counters().openConnections.load(std::memory_order_relaxed) >
                         static_cast<int64_t>(platform::CoreCount());
    return crowded ? std::chrono::microseconds{0} : std::chrono::microseconds{200};
  };
  bool first = true;
  try {
    if (OpensWithTlsHandshake(socket, NextWait(firstByteWait, opened, loggedOn))) {
      // A client that sends no header: the handshake comes at once.
      if (!tls_)
        throw platform::ESslException("A TLS handshake reached a server without a certificate");
      socket.StartTlsServer(tls_, settings_.headerTimeout);
      plain.secureLink = true;
      first = false;
    }
    while (!stopping_) {
      bool negated = false;
      socket.SetReceiveSpin(spin());
      dispatcher_->PrepareRequest(request, plain);
      request.ReadMessageFromSocket(socket, &negated, NextWait(firstByteWait, opened, loggedOn),
                                    settings_.headerTimeout, settings_.messageTimeout);
      firstByteWait = settings_.idleTimeout;
      if (std::exchange(first, false)) {
        bool consumed = false;
        if (!OpenFirstMessage(socket, request, reply, plain, consumed)) break;
        if (consumed) {
          // The client's first real message follows the handshake at once.
          firstByteWait = settings_.headerTimeout;
          continue;
        }
      }
      if (negated) {
        const bool goOn = ServeRecoverable(connection, request, reply, loggedOn);
        connection.loggedOn = loggedOn;
        if (!goOn) break;
        continue;
      }
      dispatcher_->Process(plain, request, reply);
      loggedOn = plain.user.authenticated;
      connection.loggedOn = loggedOn;
      // A client that sent its next message already waits for both
      // replies: this one may leave with the next in one segment.
      reply.WriteToSocket(socket, false, socket.ReadAheadSize() >= protocol::CommandHeaderSize);
    }
  } catch (const platform::ESocketTimeout& e) {
    ++dispatcher_->Counters().timedOutConnections;
    core::Log(std::string("Connection closed: ") + e.what());
  } catch (const std::exception& e) {
    // A closed peer, a time-out or a message that cannot be framed: the
    // connection cannot continue, its objects go with it.
    if (connection.logonExpired) {
      ++dispatcher_->Counters().timedOutConnections;
      core::Log("Connection closed: no client logged on within " +
                std::to_string(settings_.logonTimeout) + " ms");
    } else {
      core::Log(std::string("Connection closed: ") + e.what());
    }
  }
  ReleaseAwaySession(connection);
  // Stop shuts the sockets down under this lock; closing under it too means
  // Stop never touches a descriptor that is being closed, or one that the
  // system has meanwhile handed to another socket.
  platform::MutexLock guard(connectionsLock_);
  socket.Close();
}

bool TcpServer::OpenFirstMessage(platform::Socket& socket, TCommandStream& request,
                                 TCommandStream& reply, ClientContext& context, bool& consumed) {
  if (protocol::IsTlsHeader(request)) {
    consumed = true;
    reply.Clear();
    reply.SetUnicode(false);
    if (!tls_) {
      WriteServerException(reply, "Connection failure", "This server does not accept TLS connections");
      reply.WriteToSocket(socket, false);
      return false;
    }
    protocol::WriteTlsHeader(reply);
    reply.WriteToSocket(socket, false);
    socket.StartTlsServer(tls_, settings_.headerTimeout);
    context.secureLink = true;
    return true;
  }
  if (!settings_.tlsRequired) return true;
  ++dispatcher_->Counters().refusedConnections;
  WriteRefusal(reply, "This server accepts TLS connections only");
  reply.WriteToSocket(socket, false);
  // The client may have sent more behind its first message; closing with
  // that unread would reset the connection and could lose the refusal, so
  // it is read away for a moment first.
  const auto until = std::chrono::steady_clock::now() + ConnectionRefusals::kLinger;
  try {
    uint8_t discard[4096];
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      if (socket.ReceiveSome(discard, sizeof discard, static_cast<int>(left)) == 0) break;
    }
  } catch (const platform::ESocketError&) {
  }
  return false;
}

bool TcpServer::OpensWithTlsHandshake(platform::Socket& socket, int wait) const {
  // Waited for here, so the first read does not wait a second time.
  if (!socket.WaitReadable(wait)) throw platform::ESocketTimeout("Socket receive timed out");
  uint8_t head[protocol::kTlsHelloProbeSize];
  size_t n = socket.Peek(head, sizeof head, 0);
  // The probe's bytes usually come in one segment; a client that sends
  // them piecemeal is given the header time-out for the rest.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::max(settings_.headerTimeout, 0));
  while (n > 0 && n < sizeof head && !protocol::CannotBeTlsClientHello(head, n) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = socket.Peek(head, sizeof head, 0);
  }
  return protocol::IsTlsClientHello(head, n);
}

int TcpServer::NextWait(int wait, std::chrono::steady_clock::time_point opened,
                        bool loggedOn) const {
  if (loggedOn) return wait;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        opened + std::chrono::milliseconds(settings_.logonTimeout) -
                        std::chrono::steady_clock::now())
                        .count();
  if (left <= 0)
    throw platform::ESocketTimeout("No client logged on within " +
                                   std::to_string(settings_.logonTimeout) + " ms");
  return static_cast<int>(std::min<int64_t>(wait, left));
}

bool TcpServer::ServeRecoverable(Connection& connection, TCommandStream& request,
                                 TCommandStream& status, bool& loggedOn) {
  platform::Socket& socket = connection.socket;
  if (request.Size() < protocol::CommunicationFooterSize) {
    core::Log("Recoverable message without its footer");
    return false;
  }
  const int64_t footerAt = request.Size() - protocol::CommunicationFooterSize;
  request.SetPosition(footerAt);
  const protocol::RComunicationfooter footer = protocol::ReadFooter(request);
  const int32_t msgid = footer.msgid;
  const NptcpSessions::Key& guid = footer.clientID;
  request.SetSize(footerAt);
  request.MoveToParameterStreamStart();

  auto sendStatus = [&](int32_t returnId) {
    status.Clear();
    status.SetReturnID(returnId);
    status.WriteToSocket(socket, false);
  };

  std::shared_ptr<NptcpSession> session = sessions_.Find(guid);
  if (footer.recoverypoint == protocol::rpDisconnect) {
    if (session) {
      const platform::MutexLock running(session->running);
      if (!MayDisconnect(*session, connection)) {
        // The client's id travels in the clear: anyone who saw it could
        // otherwise end its session.
        core::Log("A disconnect notice for a client whose link is authenticated elsewhere was "
                  "ignored");
        return false;
      }
    }
    sessions_.Drop(guid);
    return false;
  }
  if (!session) {
    if (msgid > 0) {
      sendStatus(protocol::ReturnUnknownClient);
      return true;
    }
    try {
      session = sessions_.Add(guid, settings_.wire, connection.address);
    } catch (const ERecoverableSessionLimit& e) {
      WriteRefusal(status, e.what());
      status.WriteToSocket(socket, false);
      return false;
    }
  }
  if (!session->running.try_lock()) {
    sendStatus(protocol::ReturnBusy);
    return true;
  }
  const platform::MutexLock running(session->running, std::adopt_lock);
  if (msgid == session->lastMsgId) {
    // Sealed when the session seals: only its client can read it.
    if (session->cachedUnderEarlierLink && session->connection == connection.serial &&
        !TakeRepeatUnderNewLink(*session, request, status)) {
      status.WriteToSocket(socket, false);
      return true;
    }
    session->cachedReply.WriteToSocket(socket, false);
    return true;
  }
  if (msgid < session->lastMsgId) {
    // Older than the last answered message: the client has moved on.
    sendStatus(protocol::ReturnStaleMessage);
    return true;
  }
  // The link's proof and its sealing context belong to the socket they
  // were made on, and the client's id travels in the clear: a session whose
  // link authenticates (or must) stays with its socket until another proves
  // the same client on a link of its own.
  if (session->connection != 0 && session->connection != connection.serial &&
      LinkBound(*session)) {
    ServeClaim(connection, *session, guid, request, status, loggedOn);
    return true;
  }
  session->lastUsed = std::chrono::steady_clock::now();
  // A client that comes back after its logon is logged on already.
  loggedOn = session->context.user.authenticated;
  // A recoverable client may come back from another address, and over
  // another kind of link.
  // The address taken when the link was accepted: asked again now, a peer
  // that has reset meanwhile would have none.
  session->context.peerAddress = connection.address;
  session->context.secureLink = socket.IsTls();
  session->connection = connection.serial;
  if (request.CommandType() == protocol::ctAuthenticate) {
    // A step of the link's authentication is answered, not cached: a
    // client that lost its connection proves itself on the new one before
    // it sends its last message again under its id, and that message's
    // answer must still be the one cached.
    dispatcher_->Process(session->context, request, status);
    status.WriteToSocket(socket, false);
    return true;
  }
  dispatcher_->Process(session->context, request, session->cachedReply);
  loggedOn = session->context.user.authenticated;
  session->lastMsgId = msgid;
  session->cachedUnderEarlierLink = false;
  connection.lastSession = session;
  session->cachedReply.WriteToSocket(socket, false);
  return true;
}

void TcpServer::ReleaseAwaySession(Connection& connection) {
  const std::shared_ptr<NptcpSession> session = connection.lastSession.lock();
  if (!session) return;
  // A session busy on another connection is that connection's to keep.
  if (!session->running.try_lock()) return;
  const platform::MutexLock running(session->running, std::adopt_lock);
  // The dispatcher keeps a reply buffer of up to a few hundred KB for the
  // next reply; a client that is away may not send one for a long time, and
  // every such session would hold that much idle.
  if (session->connection == connection.serial)
    session->cachedReply.SetAllocatedSize(session->cachedReply.MessageSize());
}

void TcpServer::ServeClaim(Connection& connection, NptcpSession& session,
                           const NptcpSessions::Key& guid, TCommandStream& request,
                           TCommandStream& reply, bool& loggedOn) {
  const std::string owner = session.context.link ? session.context.link->Owner() : std::string();
  if (!connection.claim || connection.claimFor != guid) {
    connection.claim = std::make_unique<ClientContext>();
    connection.claim->peerAddress = connection.address;
    connection.claimFor = guid;
  }
  ClientContext& claim = *connection.claim;
  claim.secureLink = connection.socket.IsTls();
  const auto refuse = [&](const char* className, const char* message) {
    dispatcher_->Prepare(reply, claim);
    reply.Clear();
    WriteServerException(reply, className, message);
    reply.FillInLength();
  };
  // The session's first exchange has not finished (or not begun): it
  // belongs to the session's connection while that is open, and no other
  // may finish one first. Once the client lost it, the client starts
  // afresh here, proving the user it logged on as, if it did.
  const bool first = owner.empty();
  if (first && ConnectionOpen(session.connection)) {
    refuse("EAuthenticationException", "This client's link authenticates on another connection");
  } else if (request.CommandType() != protocol::ctAuthenticate) {
    // The client authenticates here, then sends the message again.
    refuse("EAuthenticationNeededException", "The connection is not authenticated");
  } else {
    // A link begun before the client came back and proved itself (or
    // logged on) was made to prove nobody in particular: it is begun again
    // against what the session holds now.
    const std::string user =
        first && session.context.user.authenticated ? session.context.user.logon : std::string();
    if (claim.link && (connection.claimOwner != owner || connection.claimUser != user))
      claim.link.reset();
    if (!claim.link) {
      claim.link =
          std::make_shared<TLinkAuthentication>(session.context.environment->negotiate, owner);
      if (!user.empty()) claim.link->RequireUser(user);
      connection.claimOwner = owner;
      connection.claimUser = user;
    }
    dispatcher_->Process(claim, request, reply);
  }
  reply.WriteToSocket(connection.socket, false);
  if (!(claim.link && claim.link->Authenticated())) return;
  // A step that arrives after its own connection was closed (sent just
  // before the client lost it) does not take the session from the
  // connection the client came back over.
  if (connection.socket.PeerHasClosed()) return;
  if (session.context.link && session.context.link->Sealing()) claim.link->NoteSealed();
  session.context.link = std::move(claim.link);
  session.cachedUnderEarlierLink = true;
  session.context.peerAddress = connection.address;
  session.context.secureLink = claim.secureLink;
  session.connection = connection.serial;
  session.lastUsed = std::chrono::steady_clock::now();
  loggedOn = session.context.user.authenticated;
  connection.claim.reset();
}

bool TcpServer::TakeRepeatUnderNewLink(NptcpSession& session, TCommandStream& request,
                                       TCommandStream& refusal) {
  // The client lost its connection after sending the message, proved
  // itself on a new one and sent the message again under its id, sealed
  // there: it is opened, so that the new link's sequence stays in step and
  // only the client is answered, but not served again; the cached reply
  // still carries the earlier link's sealing, which the client kept for it.
  session.cachedUnderEarlierLink = false;
  ClientContext& context = session.context;
  if (request.CommandType() != protocol::ctAuthWrappedMessage || !context.link ||
      !context.link->Authenticated())
    return true;
  dispatcher_->Prepare(refusal, context);
  refusal.Clear();
  try {
    TCommandStream inner(protocol::DefaultCommandStreamSize, dispatcher_->Settings());
    dispatcher_->PrepareRequest(inner, context);
    protocol::UnwrapCommandStream(context.link->Context(), request, inner);
    return true;
  } catch (const std::exception& e) {
    // As any sealed message that does not open: the link starts afresh.
    context.link->Drop();
    WriteServerException(refusal, ExceptionClassName(e), e.what());
    refusal.FillInLength();
    return false;
  }
}

bool TcpServer::ConnectionOpen(uint64_t serial) {
  // Connections close their sockets under this lock: the descriptor looked
  // at stays the connection's own.
  platform::MutexLock guard(connectionsLock_);
  for (const auto& c : connections_)
    if (c->serial == serial) return !c->done && !c->socket.PeerHasClosed();
  return false;
}

bool TcpServer::LinkBound(NptcpSession& session) {
  if (session.context.link) return true;
  const ServerEnvironment* environment = session.context.environment;
  return environment != nullptr && environment->negotiate.requireAuthenticatedLink;
}

bool TcpServer::MayDisconnect(NptcpSession& session, const Connection& connection) {
  if (!LinkBound(session)) return true;
  if (!session.context.link) return session.connection == connection.serial;
  return session.connection == connection.serial && session.context.link->Authenticated();
}

}  // namespace kov::appserver
