/*
 * Serves a client that tunnels its messages through separate requests, each handled as one
 * complete body in and one complete body out. Handle checks the tunnel header and passes the body
 * on by command: a connect makes a session under a fresh random handle, and later messages and the
 * disconnect find that session by the handle they carry. State that must outlast a request, such
 * as the logon, the link and the reply buffer, lives in the session and is touched under its
 * running lock. Failures found after the header has been accepted travel as status 200 with the
 * error inside the tunnel header.
 */
#include "appserver/transport/tunnel_endpoint.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "appserver/security/link_authentication.h"
#include "core/log/core_log.h"
#include "platform/guid.h"
#include "protocol/sealed_message.h"

namespace kov::appserver {

using protocol::TClientPassedCmndMessage;

namespace {

// Status 400 is kept for bodies whose header is missing or disagrees with the body's size, so
// there is no header worth echoing.
TunnelEndpoint::Answer Refused(const std::string& why) {
  return TunnelEndpoint::Answer{400, why};
}

// The response's header echoes the request's handle and command.
std::string ResponseHeader(const TClientPassedCmndMessage& request, int32_t length,
                           protocol::TCPCmndError error) {
  TClientPassedCmndMessage header = request;
  header.Length = length;
  header.StreamVersion = protocol::TunnelStreamVersion;
  header.Error = error;
  std::string body;
  // The length covers what the caller appends after the header too, so the later append fits
  // without another allocation.
  body.reserve(static_cast<size_t>(length));
  protocol::AppendTunnelHeader(body, header);
  return body;
}

}  // namespace

// The text is encoded first because the header in front of it must state the size of both
// together.
std::string TunnelFailure(const TClientPassedCmndMessage& request, protocol::TCPCmndError error,
                          const std::string& text) {
  std::string tail;
  protocol::AppendTunnelErrorText(tail, text);
  std::string body =
      ResponseHeader(request, protocol::TunnelHeaderSize + static_cast<int32_t>(tail.size()), error);
  body += tail;
  return body;
}

// The sessions are built from the members, not the parameters, since the dispatcher parameter has
// been moved from by then; settings_ and dispatcher_ must therefore be declared before sessions_.
// The counter handed over lives with the dispatcher, which this object shares.
TunnelEndpoint::TunnelEndpoint(const ServerSettings& settings,
                               std::shared_ptr<const TDispatcher> dispatcher)
    : settings_(settings),
      dispatcher_(std::move(dispatcher)),
      sessions_(std::chrono::milliseconds(settings_.idleTimeout),
                {settings_.maxConnections, settings_.maxConnectionsPerAddress, "tunnel sessions",
                 true},
                &dispatcher_->Counters().openConnections,
                std::chrono::milliseconds(settings_.logonTimeout)) {}

TunnelEndpoint::Answer TunnelEndpoint::Handle(std::string_view body, const std::string& peer,
                                              bool secure) {
  // Checked before the header is read; it also keeps the substr calls below within the body.
  if (body.size() < static_cast<size_t>(protocol::TunnelHeaderSize))
    return Refused("Not a tunnel request: the body is shorter than the tunnel header");
  const TClientPassedCmndMessage header = protocol::ReadTunnelHeader(body);
  // Length counts header and payload together: a 100-byte message must arrive with Length equal to
  // TunnelHeaderSize + 100.
  if (header.Length < 0 || static_cast<size_t>(header.Length) != body.size())
    return Refused("Not a tunnel request: the header's length is not the body's");
  if (header.StreamVersion != protocol::TunnelStreamVersion)
    return {200, TunnelFailure(header, protocol::cpCompleteCrap,
                               "Unsupported tunnel format version " +
                                   std::to_string(header.StreamVersion))};
  switch (header.CPCmndType) {
    case protocol::cpcConnect:
      return Connect(header, peer, secure);
    case protocol::cpcStndComm:
      return Message(header, body.substr(protocol::TunnelHeaderSize), secure);
    case protocol::cpcDisconnect:
      return Disconnect(header, body.substr(protocol::TunnelHeaderSize));
    default:
      return {200, TunnelFailure(header, protocol::cpCompleteCrap,
                                 "Unknown tunnel command " + std::to_string(header.CPCmndType))};
  }
}

TunnelEndpoint::Answer TunnelEndpoint::Connect(const TClientPassedCmndMessage& header,
                                               const std::string& peer, bool secure) {
  TClientPassedCmndMessage opened = header;
  // The new handle goes into the copy only, so a failure still echoes the handle the client sent,
  // while success returns the one to use from now on.
  if (!platform::CryptoRandomBytes(opened.ClientHandle.data(), opened.ClientHandle.size()))
    return {200, TunnelFailure(header, protocol::cpConnectionFailure,
                               "The server could not make a tunnel session handle")};
  // Idle sessions go first, so that they do not take up places the newcomer could have.
  sessions_.DropIdle();
  std::shared_ptr<ClientSession> session;
  try {
    session = sessions_.Add(opened.ClientHandle, dispatcher_->Settings(), peer);
  } catch (const ERecoverableSessionLimit& e) {
    ++dispatcher_->Counters().refusedConnections;
    return {200, TunnelFailure(header, protocol::cpConnectionFailure, e.what())};
  }
  {
    // The session can already be found by its handle once it has been added, so even its first
    // fields are set under the lock.
    platform::MutexLock running(session->running);
    session->context.peerAddress = peer;
    session->context.secureLink = secure;
  }
  return {200, ResponseHeader(opened, protocol::TunnelHeaderSize, protocol::cpSuccess)};
}

TunnelEndpoint::Answer TunnelEndpoint::Message(const TClientPassedCmndMessage& header,
                                               std::string_view message, bool secure) {
  // This shared pointer keeps the session, and the lock inside it, alive while Run works, even if
  // the session is dropped meanwhile.
  const std::shared_ptr<ClientSession> session = sessions_.Find(header.ClientHandle);
  if (!session)
    return {200, TunnelFailure(header, protocol::cpDisconnected,
                               "The tunnel session is unknown or has ended")};
  bool loggedOn = false;
  Answer answer = Run(*session, header, message, secure, loggedOn);
  // A session counts against the limits once its client has logged on:
  // until then it holds a place of its own, which a newcomer of its
  // address may take.
  if (loggedOn) {
    // Run has released the session's lock by now and has already processed the message; a refusal
    // here replaces its reply. Run's early failures leave loggedOn false and skip this step.
    if (const std::string refusal = sessions_.Admit(header.ClientHandle); !refusal.empty()) {
      ++dispatcher_->Counters().refusedConnections;
      return {200, TunnelFailure(header, protocol::cpConnectionFailure, refusal)};
    }
  }
  return answer;
}

TunnelEndpoint::Answer TunnelEndpoint::Run(ClientSession& session,
                                           const TClientPassedCmndMessage& header,
                                           std::string_view message, bool secure,
                                           bool& loggedOn) {
  // A second request under the same handle is turned away at once instead of waiting, as both
  // would share one context and one reply buffer.
  if (!session.running.try_lock())
    return {200, TunnelFailure(header, protocol::cpConnectionFailure,
                               "The tunnel session is busy with another request")};
  const platform::MutexLock running(session.running, std::adopt_lock);
  const auto now = std::chrono::steady_clock::now();
  // Measured from the session's creation, not its last use, so sending messages does not extend
  // it: with a limit of 30000 ms, a message at 30001 ms without a logon ends the session.
  if (!session.context.user.authenticated &&
      now - session.created > std::chrono::milliseconds(settings_.logonTimeout)) {
    sessions_.Drop(header.ClientHandle);
    ++dispatcher_->Counters().timedOutConnections;
    return {200, TunnelFailure(header, protocol::cpDisconnected,
                               "No client logged on within " +
                                   std::to_string(settings_.logonTimeout) + " ms")};
  }
  session.lastUsed = now;
  // The link is as secure as the request that carries the message.
  session.context.secureLink = secure;
  protocol::TCommandStream request("Tunnel request", protocol::DefaultCommandStreamSize,
                                   dispatcher_->Settings());
  protocol::TCommandStream& reply = session.cachedReply;
  // Only reading the message is guarded here: one that cannot be read is answered as an error and
  // the session stays.
  try {
    dispatcher_->PrepareRequest(request, session.context);
    request.ReadFromBuffer(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  } catch (const std::exception& e) {
    core::Log(std::string("Tunnel request refused: ") + e.what());
    return {200, TunnelFailure(header, protocol::cpCompleteCrap, e.what())};
  }
  dispatcher_->Process(session.context, request, reply);
  // Read after processing, because this very message may have been the logon.
  loggedOn = session.context.user.authenticated;
  // The reply leaves as copied bytes, not through WriteToSocket, so its length is filled in before
  // the copy.
  reply.FillInLength();
  std::string body =
      ResponseHeader(header, protocol::TunnelHeaderSize + reply.MessageSize(), protocol::cpSuccess);
  body.append(reinterpret_cast<const char*>(reply.Message()),
              static_cast<size_t>(reply.MessageSize()));
  // The dispatcher keeps a reply buffer of up to a few hundred KB for the
  // next reply; between its requests a tunnel client is away, and every
  // session would hold that much idle.
  reply.SetAllocatedSize(reply.MessageSize());
  return {200, std::move(body)};
}

// The caller holds the session's lock and has checked that a link exists, which is dereferenced
// here without a test. An empty proof is a plain disconnect.
bool TunnelEndpoint::SealedEndNotice(ClientSession& session, std::string_view proof) const {
  if (proof.empty()) return false;
  try {
    protocol::TCommandStream sealed("Tunnel end notice", protocol::DefaultCommandStreamSize,
                                    dispatcher_->Settings());
    protocol::TCommandStream notice(protocol::DefaultCommandStreamSize, dispatcher_->Settings());
    dispatcher_->PrepareRequest(sealed, session.context);
    dispatcher_->PrepareRequest(notice, session.context);
    sealed.ReadFromBuffer(reinterpret_cast<const uint8_t*>(proof.data()), proof.size());
    // An owner alone is not enough: without an authenticated link there is nothing to open the
    // notice with.
    if (!session.context.link->Authenticated()) return false;
    protocol::UnwrapCommandStream(session.context.link->Context(), sealed, notice);
    // A message that opens correctly but is not the end notice does not end the session either.
    return protocol::IsTunnelEndNotice(notice);
  } catch (const std::exception& e) {
    // Altered, replayed or not sealed: the session and its link stay.
    core::Log(std::string("A tunnel disconnect was refused: ") + e.what());
    return false;
  }
}

TunnelEndpoint::Answer TunnelEndpoint::Disconnect(const TClientPassedCmndMessage& header,
                                                  std::string_view proof) {
  const std::shared_ptr<ClientSession> session = sessions_.Find(header.ClientHandle);
  if (!session)
    return {200, TunnelFailure(header, protocol::cpDisconnected,
                               "The tunnel session is unknown or has ended")};
  {
    // The handle rides in the clear in every request: a session whose link
    // authenticated is ended only by its client, whose disconnect carries
    // the end notice sealed with the link.
    const platform::MutexLock running(session->running);
    // Waits for a running request instead of answering busy. Without a link, or while the link has
    // no owner, the handle alone suffices.
    if (session->context.link && !session->context.link->Owner().empty() &&
        !SealedEndNotice(*session, proof))
      return {200, TunnelFailure(header, protocol::cpConnectionFailure,
                                 "A tunnel session whose link authenticated is ended only by a "
                                 "sealed disconnect")};
  }
  // A request that found the session earlier holds its own reference and can still finish.
  sessions_.Drop(header.ClientHandle);
  return {200, ResponseHeader(header, protocol::TunnelHeaderSize, protocol::cpSuccess)};
}

}  // namespace kov::appserver
