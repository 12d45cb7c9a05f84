/*
 * Keeps a second connection to the server and passes the data events pushed on it to a handler.
 * The constructor does the first handshake on the caller's thread: it creates the remote object,
 * asks for the port, connects, receives a token and returns it through the communicator. The
 * reader thread then alternates between ReadUntilClosed and Reconnect, which repeats the handshake
 * without creating the object again. stopLock_ guards the stop flag that ends the thread's waits,
 * and socketLock_ guards replacing, shutting down and closing the socket.
 */
#include "appclient/notification/notification_socket.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "appclient/data/reply_reading.h"
#include "appclient/server_tls_context.h"
#include "appclient/socket_communicator.h"
#include "core/log/core_log.h"
#include "database/changes/data_event.h"
#include "platform/exception.h"
#include "platform/tls.h"
#include "protocol/commands/notification_socket_codec.h"
#include "protocol/notification_wire.h"

namespace kov::appclient {

namespace {

class ENotificationSocket : public Exception {
 public:
  KOV_ERROR_NAME("ENotificationSocket")
  using Exception::Exception;
};

// How often the reader looks whether it is to stop while nothing arrives,
// and how often a command waits for a busy communicator to fall idle.
constexpr int kReadPollMs = 250;
constexpr auto kIdlePoll = std::chrono::milliseconds(20);

}  // namespace

TNotificationSocket::TNotificationSocket(std::shared_ptr<TCommunicator> communicator,
                                         DataEventHandler handler, NotificationRetry retry)
    : TBaseCSObject(std::move(communicator)),
      handler_(std::move(handler)),
      retry_(retry),
      send_("Notification socket", 256),
      reply_("Notification socket reply", 256) {
  // The notification link carries no sealing of its own: beside a sealed
  // connection it opens only under TLS, never in the clear.
  if (auto* link = dynamic_cast<TSocketCommunicator*>(fCommunicator.get());
      link != nullptr && !link->UsesTLS() && link->LinkIsSecure())
    throw ENotificationSocket(
        "The connection is sealed but its notification link could only be plain: notifications "
        "need a TLS connection here");
  core::Log("Creating Distributed Connection");
  Create(protocol::kNotificationSocketClass);
  core::Log("Getting notification socket details back from server");
  int32_t port = 0;
  std::string address;
  GetSocketDetails(port, address);
  auto* sockets = dynamic_cast<TSocketCommunicator*>(fCommunicator.get());
  // The object stays usable without a link: connected_ remains false and no reader starts, which
  // the destructor allows for with joinable.
  if (sockets == nullptr) return;
  // The pushed events are the server's data: they travel as the link does.
  tls_ = sockets->UsesTLS();
  const NotificationToken token = ConnectNotification(address, port);
  core::Log("Sending back notification socket to server");
  RegisterNotificationSocketOnServer(token);
  connected_ = true;
  // Started last, so that a throw in an earlier step leaves no running thread behind and the
  // reader finds tls_ and socket_ already set.
  reader_ = std::thread([this] { Run(); });
}

TNotificationSocket::~TNotificationSocket() {
  {
    // The flag changes under the lock the waits use; otherwise a thread between its test and its
    // sleep could miss the wake-up.
    std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  {
    // The reader may still be using the socket, so it is shut down here and closed after the join.
    std::lock_guard guard(socketLock_);
    socket_.Shutdown();
  }
  // The thread must be gone before the members are destroyed and before the base destructor frees
  // the remote object, whose handle Reconnect uses.
  if (reader_.joinable()) reader_.join();
  CloseSocket();
}

// Works on the communicator's shared command stream, so it belongs to the thread that uses the
// communicator. The reader thread sends the same command through send_ instead.
void TNotificationSocket::GetSocketDetails(int32_t& port, std::string& address) {
  TCommunicator& comm = GetCommunicator();
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmGetNotificationPort);
  protocol::TNotificationPortReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  port = reply.port;
  address = comm.Address();
}

void TNotificationSocket::RegisterNotificationSocketOnServer(const NotificationToken& value) {
  TCommunicator& comm = GetCommunicator();
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TRegisterNotificationRequest::kCommand);
  protocol::TRegisterNotificationRequest{value}.Write(stream);
  RequireReply(comm.IssueCommand(stream));
}

// The new connection stays in a local until the token has arrived. A failure before that leaves
// socket_ as it was, and socketLock_ is not held during network waits, so the destructor can get
// at it.
NotificationToken TNotificationSocket::ConnectNotification(const std::string& address,
                                                           int32_t port) {
  const CommunicatorSettings& settings = fCommunicator->Settings();
  // Checked before the narrowing cast: 65536 would otherwise turn into port 0.
  if (port <= 0 || port > 65535) throw ENotificationSocket("Couldn't create notification socket");
  platform::Socket socket;
  try {
    socket = platform::Socket::Connect(address, static_cast<uint16_t>(port),
                                       settings.connectTimeout);
  } catch (const platform::ESocketError& e) {
    throw ENotificationSocket(std::string("Couldn't create notification socket: ") + e.what());
  }
  // This one byte goes out in the clear, before any TLS handshake, and tells the server which kind
  // of link follows.
  const uint8_t greeting =
      tls_ ? protocol::kNotificationGreetingTls : protocol::kNotificationGreetingPlain;
  socket.SendAll(&greeting, 1, settings.connectTimeout);
  if (tls_) {
    // The name the certificate is checked against: the configured one when there is one, else the
    // address connected to.
    const std::string name = settings.sslServerName.empty() ? address : settings.sslServerName;
    socket.StartTlsClient(
        ServerTlsContext(settings, "the notification link of the application server " +
                                       address + ":" + std::to_string(port)),
        name, settings.connectTimeout);
  }
  // A server that never sends the token does not keep the caller waiting.
  NotificationToken token{};
  socket.ReceiveAll(token.data(), token.size(), settings.connectTimeout);
  std::lock_guard guard(socketLock_);
  socket_ = std::move(socket);
  return token;
}

void TNotificationSocket::CloseSocket() {
  std::lock_guard guard(socketLock_);
  socket_.Close();
}

// wait_for returns the predicate's value, so a stop gives false here, at once if it was requested
// before the call.
bool TNotificationSocket::Pause(int32_t ms) {
  std::unique_lock guard(stopLock_);
  return !stopWake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// Polls, and does not block on the communicator's lock, so a stop is noticed even while another
// thread holds it. Once the communicator is idle the lock is kept through the whole exchange. It
// is released before each 20 ms wait, which lets other threads in.
bool TNotificationSocket::CallWhenIdle(protocol::TCommandStream& send,
                                       protocol::TCommandStream& reply) {
  TCommunicator& comm = *fCommunicator;
  for (;;) {
    {
      std::unique_lock lock(comm.CommunicationLock(), std::try_to_lock);
      if (lock.owns_lock() && !comm.IsCommunicating()) {
        // Run catches this like any other failure and counts it as one attempt.
        if (comm.Closing() || !comm.Active()) throw ENotificationSocket("The connection is closed");
        reply.SetUnicode(comm.ResultStream.Unicode());
        comm.SendReceiveData(send, reply);
        if (reply.CommandType() == protocol::ctException) reply.RaiseServerException();
        return true;
      }
    }
    std::unique_lock guard(stopLock_);
    if (stopWake_.wait_for(guard, kIdlePoll, [this] { return stopping_; })) return false;
  }
}

// False means stopping; other failures are thrown. The commands carry the handle from the
// constructor's Create, so the same remote object serves each new connection.
bool TNotificationSocket::Reconnect() {
  // The port may have changed (a restarted server's listener).
  InitFunctionCall(send_, protocol::cmGetNotificationPort);
  if (!CallWhenIdle(send_, reply_)) return false;
  reply_.MoveToParameterStreamStart();
  protocol::TNotificationPortReply answer;
  answer.Read(reply_);
  const NotificationToken token = ConnectNotification(fCommunicator->Address(), answer.port);
  InitFunctionCall(send_, protocol::TRegisterNotificationRequest::kCommand);
  protocol::TRegisterNotificationRequest{token}.Write(send_);
  if (!CallWhenIdle(send_, reply_)) return false;
  return true;
}

void TNotificationSocket::Run() {
  for (;;) {
    ReadUntilClosed();
    connected_ = false;
    CloseSocket();
    // Each loss starts again from the first wait and the full number of attempts.
    int32_t wait = retry_.firstWaitMs;
    bool back = false;
    for (int32_t attempt = 1; attempt <= retry_.attempts && !back; ++attempt) {
      // A stop also ends here when it made ReadUntilClosed return, since that method returns in
      // the same way for a stop and for a loss.
      if (!Pause(wait)) return;
      try {
        back = Reconnect();
        if (!back) return;  // stopping
      } catch (const std::exception& e) {
        // The socket may already be in place when registering the token fails; a link the server
        // has not tied to this client is not kept.
        CloseSocket();
        core::Log("The Notification Socket could not connect again (attempt " +
                  std::to_string(attempt) + "): " + e.what());
      }
      // With the defaults the waits are 500, 1000, 2000, 4000, 8000 and 16000 ms, then 30000 in
      // place of 32000. Twenty failed attempts thus wait 451.5 seconds in all, besides the time
      // the attempts take.
      wait = std::min(retry_.maxWaitMs, wait * 2);
    }
    if (!back) {
      core::Log("The Notification Socket gave up connecting again after " +
                std::to_string(retry_.attempts) + " attempts");
      gaveUp_ = true;
      return;
    }
    // Raised before connected_, so whoever sees the link up again also sees the new count.
    ++reconnections_;
    connected_ = true;
  }
}

void TNotificationSocket::ReadUntilClosed() {
  protocol::TCommandStream frame("Notification", 1024);
  const int32_t wait = fCommunicator->Settings().connectTimeout;
  try {
    for (;;) {
      {
        std::lock_guard guard(stopLock_);
        if (stopping_) return;
      }
      // Nothing arriving within the poll time is no error; the loop goes round to look at
      // stopping_. The socket is used without socketLock_ because, while this thread runs, it
      // alone replaces or closes it.
      if (!socket_.WaitReadable(kReadPollMs)) continue;
      frame.ReadMessageFromSocket(socket_, nullptr, wait, wait, wait);
      Deliver(frame);
    }
  } catch (const std::exception& e) {
    // The destructor's shutdown can make the read fail too, and that is not logged as a lost
    // connection.
    std::lock_guard guard(stopLock_);
    if (!stopping_) core::Log(std::string("The Notification Socket was disconnected: ") + e.what());
  }
}

// Catches its own exceptions: one that escaped into ReadUntilClosed would be taken for a lost
// connection and cause a reconnect.
void TNotificationSocket::Deliver(protocol::TCommandStream& frame) {
  if (frame.CommandType() != protocol::ctNotification ||
      frame.CommandID() != protocol::kNotifyDataEvents) {
    core::Log("Notification of kind " + std::to_string(frame.CommandType()) + ", command " +
              std::to_string(frame.CommandID()) + " passed over");
    return;
  }
  database::TKODataEventList events;
  try {
    frame.SetUnicode(true);
    frame.MoveToParameterStreamStart();
    events.ReadFromStream(frame);
  } catch (const std::exception& e) {
    core::Log(std::string("Notified data events could not be read: ") + e.what());
    return;
  }
  if (events.count() == 0 || !handler_) return;
  try {
    // Runs on the reader thread, so a slow handler holds back the next frame and makes the
    // destructor wait in its join.
    handler_(events);
  } catch (const std::exception& e) {
    core::Log(std::string("A data-event handler failed: ") + e.what());
  }
}

}  // namespace kov::appclient
