// The logon's Negotiate authentication of a server connection.

#include "appclient/connection/distributed_connection.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "protocol/auth_token.h"
#include "protocol/commands/logon_codec.h"

namespace kov::appclient {

void TDistributedConnection::SetUpAuthentication() {
  fAuthenticator.reset();
  fAuthenticator = TSSPINTLMAuthenticatorCreate(TAuthenticationMode::AMClient, "");
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TSetUpAuthenticationRequest::kCommand);
  protocol::TSetUpAuthenticationRequest{}.Write(stream);
  SendCall(stream);
}

void TDistributedConnection::DoAuthentication() {
  if (!fAuthenticator) throw EAuthenticationException("The logon authentication was not set up");
  // The authenticator reads and writes tokens in their stream form; the
  // messages carry them through the command's codec.
  containers::TMemoryStream input;
  for (int step = 0;; ++step) {
    if (step >= kMaxAuthenticationSteps) throw Exception("Authentication took too many steps");
    containers::TMemoryStream output;
    input.SetPosition(0);
    fAuthenticator->Negotiate(input, output);
    output.SetPosition(0);
    protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
    InitFunctionCall(stream, protocol::TAuthenticateRequest::kCommand);
    protocol::TAuthenticateRequest{protocol::ReadAuthToken(output)}.Write(stream);
    protocol::TCommandStream* reply = SendCall(stream);
    if (reply == nullptr) throw Exception("The connection to the server is closing");
    protocol::TAuthenticateReply answer;
    answer.Read(*reply);
    input.Clear();
    protocol::WriteAuthToken(answer.token, input);
    if (!answer.authenticated) continue;
    // The server's last token proves the server to us (mutual
    // authentication); the logon's trailer follows it in the reply.
    if (!fAuthenticator->AuthenticationComplete()) {
      containers::TMemoryStream unused;
      input.SetPosition(0);
      fAuthenticator->Negotiate(input, unused);
    }
    if (!fAuthenticator->AuthenticationComplete() || !fAuthenticator->Happy())
      throw EAuthenticationException("Unsatisfied after Authentication step");
    return;
  }
}

}  // namespace kov::appclient
