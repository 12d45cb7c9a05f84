/*
 * Carries protocol messages to the server as HTTP request bodies and unpacks the replies.
 * InternalConnect obtains a session handle from the server, which later requests carry in their
 * header until DoDisconnect ends the session. Request builds the bytes and the subclass's PostData
 * moves them; connect and disconnect read the answer through Exchange, while
 * InternalSendReceiveData checks the reply itself because it also has a message to decrypt. All
 * three run inside Logged, so a failure reaches the log before the caller.
 */
#include "appclient/http_tunnel_communicator.h"

#include <algorithm>

#include "appclient/tunnel_url.h"

#include "core/log/core_log.h"
#include "protocol/protocol_errors.h"
#include "sql/expressions/sql_assert.h"

namespace kov::appclient {

namespace {

// Every failure of a tunnel request is written to the core log and passes
// on unchanged.
template <typename Fn>
auto Logged(Fn&& fn) -> decltype(fn()) {
  try {
    // Returning the call directly also serves lambdas without a result, such as the one in
    // InternalSendReceiveData.
    return fn();
  } catch (const std::exception& e) {
    core::Log(std::string("HTTP tunnel: ") + e.what());
    throw;
  }
}

// The sealed end notice is a header wrapped with the sealing's overhead.
constexpr int32_t kEndNoticeSize = 256;

}  // namespace

std::string TBaseNewHTTPTunnelCommunicator::Request(protocol::TCPCmndType type,
                                                    const protocol::TCommandStream* message) const {
  protocol::TClientPassedCmndMessage header;
  // Length counts the header as well as the message: with the 48-byte header a 200-byte message
  // gives 248, and a header alone gives 48. The receiving side of this class checks replies by the
  // same rule.
  header.Length = protocol::TunnelHeaderSize + (message != nullptr ? message->MessageSize() : 0);
  header.ClientAuthenticationID = fClientAuthenticationID;
  // A connect request goes out without a handle, since the server assigns one in its reply; a
  // handle left from an earlier session is not sent.
  if (type != protocol::cpcConnect) header.ClientHandle = fClient;
  header.CPCmndType = type;
  std::string request;
  request.reserve(static_cast<size_t>(header.Length));
  protocol::AppendTunnelHeader(request, header);
  if (message != nullptr)
    request.append(reinterpret_cast<const char*>(message->Message()),
                   static_cast<size_t>(message->MessageSize()));
  return request;
}

protocol::TClientPassedCmndMessage TBaseNewHTTPTunnelCommunicator::Exchange(
    const std::string& request, std::string& response) {
  // PostData appends to the response, so anything left in it would be read as the header.
  response.clear();
  PostData(request, response);
  const protocol::TClientPassedCmndMessage header = protocol::ReadTunnelHeader(response);
  if (header.Error != protocol::cpSuccess) {
    const std::string text = protocol::ReadTunnelErrorText(response);
    throw Exception(text.empty() ? "The tunnel failed with error " + std::to_string(header.Error)
                                 : text);
  }
  return header;
}

bool TBaseNewHTTPTunnelCommunicator::InternalConnect(const std::string& connectString) {
  return Logged([&] {
    fUrl = connectString;
    // Runs before the first request because it prepares what PostData needs; it may trim fUrl,
    // which Address and GetSPNName use afterwards.
    DoInitialization(fUrl);
    std::string response;
    const protocol::TClientPassedCmndMessage header =
        Exchange(Request(protocol::cpcConnect, nullptr), response);
    fClient = header.ClientHandle;
    // Set only once the server has answered with a handle. A failed connect raises instead of
    // returning false.
    fConnected = true;
    return true;
  });
}

void TBaseNewHTTPTunnelCommunicator::InternalSendReceiveData(protocol::TCommandStream& send,
                                                             protocol::TCommandStream& receive) {
  Logged([&] {
    if (!fConnected)
      throw protocol::ECommunicationError("trying to Communicate on a dead channel");
    send.FillInLength();
    EncryptStream(send, true, false);
    // Encryption can change the message's size, so the length is filled in again before Request
    // copies the message.
    send.FillInLength();
    const std::string request = Request(protocol::cpcStndComm, &send);
    NoteWrite();
    std::string response;
    PostData(request, response);
    // A body shorter than the tunnel header is not parsed; the size check below is then made
    // against a default header.
    const protocol::TClientPassedCmndMessage header =
        response.size() >= static_cast<size_t>(protocol::TunnelHeaderSize)
            ? protocol::ReadTunnelHeader(response)
            : protocol::TClientPassedCmndMessage{};
    // The length the header claims must equal the bytes received, so a truncated reply is refused
    // before its content is used: a header saying 248 with 240 bytes present raises. This comes
    // before the error check, so an error reply must have a correct length too.
    if (response.empty() || header.Length < 0 ||
        static_cast<size_t>(header.Length) != response.size())
      throw sql::EAssertionFailed("Returned Size appears to be incorrect");
    if (header.Error != protocol::cpSuccess) {
      const std::string text = protocol::ReadTunnelErrorText(response);
      throw Exception(text.empty() ? "The tunnel failed with error " + std::to_string(header.Error)
                                   : text);
    }
    // A bare header is a valid answer to connect or disconnect, but here the caller waits for a
    // message.
    if (response.size() == static_cast<size_t>(protocol::TunnelHeaderSize))
      throw protocol::ECommunicationError("The tunnel's response carries no reply message");
    receive.Clear();
    receive.ReadFromBuffer(reinterpret_cast<const uint8_t*>(response.data()) +
                               protocol::TunnelHeaderSize,
                           response.size() - protocol::TunnelHeaderSize);
    receive.MoveToParameterStreamStart();
    DecryptStream(receive);
    // Positioned again after decryption, so that the caller starts reading at the parameters.
    receive.MoveToParameterStreamStart();
  });
}

std::string TBaseNewHTTPTunnelCommunicator::GetSPNName() {
  // A copy, so that parsing cannot alter the URL the session was opened with.
  std::string url = fUrl;
  const TunnelUrl parts = ParseTunnelUrl(url);
  std::string host = parts.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::replace(host.begin(), host.end(), '.', '_');
  return "KovaniServer/" + host + ":" + std::to_string(parts.port);
}

void TBaseNewHTTPTunnelCommunicator::DoDisconnect() {
  if (!fConnected) return;
  try {
    Logged([&] {
      std::string response;
      // A session whose link authenticated ends only on the end notice
      // sealed with the link (the handle alone is no proof).
      TBaseAuthenticator* proof = Authenticator();
      if (proof != nullptr && proof->AuthenticationComplete() && proof->Happy()) {
        protocol::TCommandStream notice(kEndNoticeSize), sealed(kEndNoticeSize);
        protocol::WriteTunnelEndNotice(notice);
        proof->WrapCmndStream(notice, sealed);
        // The length is filled in after wrapping, because it is the sealed message, not the plain
        // notice, that Request copies.
        sealed.FillInLength();
        Exchange(Request(protocol::cpcDisconnect, &sealed), response);
      } else {
        Exchange(Request(protocol::cpcDisconnect, nullptr), response);
      }
      // Reached only when the server accepted the request, so after a failure another call tries
      // again.
      fConnected = false;
    });
  } catch (const std::exception&) {
    // Logged above; the server forgets the session once it has been idle.
  }
}

void TBaseNewHTTPTunnelCommunicator::DisconnectQuietly() { Disconnect(); }

}  // namespace kov::appclient
