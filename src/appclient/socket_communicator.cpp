/*
 * Carries command streams to the application server over one TCP socket and brings the replies
 * back, in a plain variant, a recoverable one and one that can start the server itself. A connect
 * string is split into host, port range and TLS choice; OpenSocket tries the ports in turn and
 * secures the link, if asked to, before a message goes out. The host and the port that answered
 * are kept, since the recoverable variant reopens the same endpoint when an exchange fails. That
 * variant encrypts a message once, adds a footer with its number and the client's GUID, and
 * resends those same bytes while tries remain.
 */
#include "appclient/socket_communicator.h"

#include <spawn.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "appclient/server_tls_context.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "platform/process_paths.h"
#include "platform/socket_stop_group.h"
#include "platform/tls.h"
#include "protocol/exchange_deadline.h"
#include "protocol/protocol_errors.h"
#include "protocol/tls_header.h"

extern char** environ;

namespace kov::appclient {

namespace {

const char* const kDeadChannel = "trying to Communicate on a dead channel";
// How long a reply is asked for before the thread sleeps until it comes:
// long enough for a server to run a usual query, since being woken costs
// tens of microseconds on a virtual machine.
constexpr std::chrono::microseconds kReplySpin{200};

// Lines for whoever diagnoses the link; they go to the core log when it is on.
// A fixed line costs nothing per message while the log is off.
void DebugOutput(const std::string& text) { core::Log(text); }
void DebugOutput(const char* text) {
  if (core::LogStream().Logging) core::Log(text);
}

// A port number, or the fallback when the text is not one; a text that is
// none is noted in `problems` (when given), with what is used instead.
int32_t PortOr(const std::string& text, int32_t fallback, std::vector<std::string>* problems) {
  // At most five characters keep stoi clear of overflow. "70000" passes as digits but is out of
  // range, so the fallback is returned; "0" is noted as a problem and still returned as 0.
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  const int32_t n = digits ? std::stoi(text) : -1;
  if (problems && (n < 1 || n > 65535))
    problems->push_back("the port \"" + text + "\" is not a number from 1 to 65535" +
                        (n == 0 ? std::string()
                                : " (it would be taken as " + std::to_string(fallback) + ")"));
  return n >= 0 && n <= 65535 ? n : fallback;
}

}  // namespace

// For "app1:S9000..9005>key" the part from ">" on is dropped, the host is app1, the letter S sets
// useTLS and is erased, and the ports are 9000 to 9005. Without a colon the defaults stay: port
// 888 and useTLS unset.
ConnectTarget ParseConnectString(const std::string& connectString, bool useSSL,
                                 std::vector<std::string>* problems) {
  ConnectTarget t;
  std::string text = connectString.substr(0, connectString.find('>'));
  const size_t colon = text.find(':');
  t.host = text.substr(0, colon);
  if (problems && t.host.empty()) problems->push_back("no host is named before the port");
  if (colon == std::string::npos) return t;
  std::string port = text.substr(colon + 1);
  t.useTLS = useSSL;
  // An S or P before the number asks for TLS or plain, whatever the default.
  const char kind = port.empty() ? '\0' : core::UpperAsciiChar(port[0]);
  if (kind == 'S' || kind == 'P') {
    t.useTLS = kind == 'S';
    port.erase(0, 1);
  }
  const size_t range = port.find("..");
  if (range != std::string::npos) {
    t.firstPort = PortOr(port.substr(0, range), 888, problems);
    // The first port is the fallback here, so "9000..x" means port 9000 alone.
    t.lastPort = PortOr(port.substr(range + 2), t.firstPort, problems);
    if (problems && t.lastPort < t.firstPort)
      problems->push_back("the port range " + port + " holds no port");
  } else {
    t.firstPort = t.lastPort = PortOr(port, 888, problems);
  }
  return t;
}

// ---------------------------------------------------------------- TCP

TSocketCommunicator::~TSocketCommunicator() = default;

// The two kinds of failure end differently: a failed connect returns false, so InternalConnect
// goes on to the next port, while a failed TLS start closes the socket and throws, which ends the
// walk through the range.
bool TSocketCommunicator::OpenSocket(const std::string& host, int32_t port) {
  try {
    ClientSock =
        platform::Socket::Connect(host, static_cast<uint16_t>(port),
                                  protocol::BoundedExchangeWait(settings_.connectTimeout));
    // Each message waits for its reply, which a server usually sends within
    // microseconds: asking again for a moment costs less than being woken.
    ClientSock.SetReceiveSpin(kReplySpin);
    // A stopping program cuts its links to the server rather than wait out
    // the replies its threads are blocked on.
    platform::JoinStopGroup(ClientSock);
    // Set before StartTls, which names the port in its certificate warning; recoverconnection
    // later reopens this port.
    connectedPort_ = port;
  } catch (const platform::ESocketError& e) {
    DebugOutput(std::string("Connect failed: ") + e.what());
    ClientSock.Close();
    return false;
  }
  if (useTLS_) {
    try {
      StartTls(host);
    } catch (...) {
      // A socket left open here would make Active and CheckAlive accept a link whose TLS never
      // came up, and the next message would go out over it.
      ClientSock.Close();
      throw;
    }
  }
  return true;
}

void TSocketCommunicator::StartTls(const std::string& host) {
  if (settings_.useNonSSLHeader) {
    protocol::TCommandStream header("TLS header", 64);
    header.SetUnicode(false);
    protocol::WriteTlsHeader(header);
    header.WriteToSocket(ClientSock, false);
    protocol::TCommandStream answer("TLS header answer", 64);
    answer.SetUnicode(false);
    // A server that answers the header with an exception is treated as one without TLS: its own
    // message is replaced by one that names the mismatch.
    try {
      answer.ReadFromSocket(ClientSock);
    } catch (const protocol::EServerException&) {
      throw protocol::EServerException("Connection failure",
                                       "Attempting SSL connection to non SSL Server", "");
    }
    if (!protocol::IsTlsHeader(answer))
      throw platform::ESslException("Attempting SSL connection to non SSL Server");
  }
  // A configured name takes the place of the host, for a server reached by an address or alias its
  // certificate does not carry.
  const std::string name = settings_.sslServerName.empty() ? host : settings_.sslServerName;
  ClientSock.StartTlsClient(
      ServerTlsContext(settings_,
                       "the application server " + host + ":" + std::to_string(connectedPort_)),
      name, protocol::BoundedExchangeWait(settings_.connectTimeout));
  DebugOutput("TLS " + ClientSock.TlsVersionName() + " with " + host);
}

bool TSocketCommunicator::InternalConnect(const std::string& connectString) {
  DebugOutput("Connecting " + connectString);
  const ConnectTarget target = ParseConnectString(connectString, settings_.useSSL);
  useTLS_ = target.useTLS.value_or(false);
  bool connected = false;
  // Stops at the first port that opens: with 888..890, port 889 is tried only after 888 has
  // failed. A range whose last port is below the first makes no pass and gives false.
  for (int32_t port = target.firstPort; port <= target.lastPort && !connected; ++port)
    connected = OpenSocket(target.host, port);
  // Kept for recoverconnection, and for GetSPNName when the socket has no peer address.
  fIPString = target.host;
  return connected;
}

void TSocketCommunicator::CheckAlive() {
  if (!ClientSock.IsOpen()) throw protocol::ECommunicationError(kDeadChannel);
}

void TSocketCommunicator::SendMessage(protocol::TCommandStream& stream, bool more) {
  CheckAlive();
  EncryptStream(stream, true, false);
  stream.WriteToSocket(ClientSock, SendNegativeLength(), more);
  // Reached only after a write that did not throw, so a failed send is not noted.
  NoteWrite();
}

void TSocketCommunicator::InternalSendData(protocol::TCommandStream& stream) {
  SendMessage(stream, false);
}

void TSocketCommunicator::InternalReceiveData(protocol::TCommandStream& stream) {
  CheckAlive();
  stream.ReadFromSocket(ClientSock);
  DecryptStream(stream);
  stream.MoveToParameterStreamStart();
}

void TSocketCommunicator::InternalSendReceiveData(protocol::TCommandStream& send,
                                                  protocol::TCommandStream& receive) {
  InternalSendData(send);
  InternalReceiveData(receive);
}

void TSocketCommunicator::InternalSendReceivePair(protocol::TCommandStream& first,
                                                  protocol::TCommandStream& firstReply,
                                                  protocol::TCommandStream& second,
                                                  protocol::TCommandStream& secondReply) {
  // The more flag lets the first message wait in the socket and leave together with the second. No
  // reply is read between the two, and the receive steps are handed over in sending order.
  SendMessage(first, true);
  SendMessage(second, false);
  ReceiveBothReplies([&] { InternalReceiveData(firstReply); },
                     [&] { InternalReceiveData(secondReply); });
}

void TSocketCommunicator::DoDisconnect() { ClientSock.Close(); }

std::string TSocketCommunicator::GetSPNName() {
  std::string address = ClientSock.PeerAddress();
  if (address.empty()) address = fIPString;
  std::replace(address.begin(), address.end(), '.', '_');
  return "KovaniServer/" + address + ":" + std::to_string(connectedPort_);
}

// ---------------------------------------------------------------- NPTCP

TNewProtocolSocketCommunicator::TNewProtocolSocketCommunicator() {
  // The GUID names this client to the server across reconnects.
  if (getrandom(fGUID.data(), fGUID.size(), 0) != static_cast<ssize_t>(fGUID.size()))
    throw protocol::ECommunicationError("Cannot make a client identifier");
  // Only the high four bits are replaced and the rest stays random: 0xA7 becomes 0x47.
  fGUID[7] = static_cast<uint8_t>((fGUID[7] & 0x0F) | 0x40);  // version 4
  fGUID[8] = static_cast<uint8_t>((fGUID[8] & 0x3F) | 0x80);  // variant
}

// Does not encrypt, unlike the base class's send: InternalSendReceiveData has done that once
// before its loop, and doing it here would encrypt the message again at each resend.
void TNewProtocolSocketCommunicator::InternalSendData(protocol::TCommandStream& stream) {
  CheckAlive();
  stream.WriteToSocket(ClientSock, true);
  NoteWrite();
}

void TNewProtocolSocketCommunicator::InternalReceiveData(protocol::TCommandStream& stream) {
  CheckAlive();
  try {
    stream.ReadFromSocket(ClientSock);
  } catch (const platform::ESocketClosed&) {
    throw protocol::ECommunicationError("No data received");
  }
  DecryptStream(stream);
  stream.MoveToParameterStreamStart();
}

// Each pass sends the message and reads one reply. A status of 0 or more ends the loop, busy
// repeats the send on the same connection, and an unknown client ends it with an error. Another
// negative status or a failed transfer makes the next pass reconnect first.
void TNewProtocolSocketCommunicator::InternalSendReceiveData(protocol::TCommandStream& send,
                                                             protocol::TCommandStream& receive) {
  // Encryption comes before the footer and outside the loop, so the footer stays as written and
  // each resend carries the same bytes and message number.
  EncryptStream(send, true, false);
  protocol::RComunicationfooter footer;
  const bool sealed = send.CommandType() == protocol::ctAuthWrappedMessage;
  const bool authStep = send.CommandType() == protocol::ctAuthenticate;
  // A sealed message may take over the number given to ResendSealedAs, such as the one an
  // ELinkReconnected reported; otherwise the counter's value is used and moves on. The stored
  // number is then dropped, so it serves one message at most.
  footer.msgid = sealed && resendSealedAs_ >= 0 ? resendSealedAs_ : fnextmsgID++;
  resendSealedAs_ = -1;
  footer.clientID = fGUID;
  send.Seek(0, core::TSeekOrigin::soEnd);
  protocol::WriteFooter(footer, send);

  bool delivered = false;
  bool wrongInstance = false;
  int32_t tries = 0;
  // The comparison includes the limit: with recoverconnectionattempts at 3 and no busy reply, a
  // message is tried four times, once at first and three times after a reconnect.
  while (tries <= settings_.recoverconnectionattempts && !wrongInstance) {
    try {
      // A sealed message cannot go again as it is over a new connection:
      // the server takes it there only once the link proved itself; nor
      // can a step of an exchange begun on the old one.
      if (tries > 0 && recoverconnection() && (sealed || authStep)) {
        send.Clear();
        throw ELinkReconnected(footer.msgid);
      }
      // A pass whose reconnect failed gets here too and uses up a try: the socket is closed, so
      // CheckAlive throws in InternalSendData.
      ++tries;
      DebugOutput("Enter internal send");
      InternalSendData(send);
      DebugOutput("Enter internal receive");
      InternalReceiveData(receive);
      DebugOutput("internal receive and send complete");
      const int32_t status = receive.ReturnID();
      if (status >= 0) {
        DebugOutput("Successfully received data");
        delivered = true;
        break;
      }
      if (status == protocol::ReturnBusy) {
        DebugOutput("Busy Flag received");
        // With the count at 0 the next pass skips recoverconnection and sends over the same
        // connection, and the full number of tries is available again.
        tries = 0;
      } else if (status == protocol::ReturnUnknownClient) {
        wrongInstance = true;
      }
    } catch (const protocol::EServerException& e) {
      // The server did answer, so the message is not sent again. This handler and the next must
      // stand before the general one, which would take their exceptions for a lost link and retry.
      DebugOutput(std::string("Server Error: ") + e.what());
      throw;
    } catch (const ELinkReconnected&) {
      throw;
    } catch (const Exception& e) {
      DebugOutput("Error sending data: " + std::to_string(tries) + " " + e.what());
      ClientSock.Close();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_.recoverconnectionWait));
  }
  send.Clear();
  if (delivered) return;
  if (wrongInstance)
    throw protocol::ECommunicationError("Wrong Server Instance - server may have restarted");
  throw protocol::ECommunicationError("failed to communicate with server");
}

// Closes the old socket first, then opens the same host and port; useTLS_ still holds the earlier
// choice, so a TLS link goes through StartTls again and can throw from here.
bool TNewProtocolSocketCommunicator::recoverconnection() {
  ClientSock.Close();
  return OpenSocket(fIPString, connectedPort_);
}

// Sends a message that holds nothing but a footer, to tell the server that this GUID is leaving;
// recoverabledisconnect closes without that notice. A notice that fails is only logged, so the
// socket is closed in either case.
void TNewProtocolSocketCommunicator::DoDisconnect() {
  if (ClientSock.IsOpen()) {
    try {
      ClientCommandStream.Clear();
      protocol::RComunicationfooter footer;
      footer.recoverypoint = protocol::rpDisconnect;
      footer.clientID = fGUID;
      protocol::WriteFooter(footer, ClientCommandStream);
      ClientCommandStream.WriteToSocket(ClientSock, true);
    } catch (const Exception& e) {
      DebugOutput(std::string("Disconnect notice not sent: ") + e.what());
    }
    ClientCommandStream.Clear();
  }
  TSocketCommunicator::DoDisconnect();
}

// ---------------------------------------------------------------- LOCALSERVER

bool TRunServerCommunicator::InternalConnect(const std::string& connectString) {
  // An exception counts here like a false result: both lead to starting the server.
  try {
    if (TSocketCommunicator::InternalConnect(connectString)) return true;
  } catch (const Exception&) {
  }
  std::string program = settings_.serverLocation;
  if (program.empty()) {
    // ExecutableFolder ends in a slash.
    const std::string folder = platform::ExecutableFolder();
    program = folder + "kovaniserver";
    // Falls back to a Server folder next to the program's own when the first place holds no file
    // this process may execute.
    if (::access(program.c_str(), X_OK) != 0) program = folder + "../Server/kovaniserver";
  }
  // Started directly, without a shell; the server stays up after we go.
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    DebugOutput("Cannot start the local server " + program);
    return false;
  }
  // The steady clock keeps a change of the system time from stretching or cutting the wait. With a
  // timeout of 1000 ms and connects that fail at once there are about ten tries, 100 ms apart.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(settings_.localServerStartTimeout);
  while (std::chrono::steady_clock::now() < deadline) {
    if (TSocketCommunicator::InternalConnect(connectString)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace kov::appclient
