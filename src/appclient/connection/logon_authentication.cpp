// The logon's Negotiate authentication of a server connection.

#include "appclient/connection/distributed_connection.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "core/stream/value_encoding.h"
#include "protocol/auth_token.h"

namespace kov::appclient {

void TDistributedConnection::SetUpAuthentication() {
  fAuthenticator.reset();
  fAuthenticator = TSSPINTLMAuthenticatorCreate(TAuthenticationMode::AMClient, "");
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::cmSetUpAuthentication);
  SendCall(stream);
}

void TDistributedConnection::DoAuthentication() {
  if (!fAuthenticator) throw EAuthenticationException("The logon authentication was not set up");
  containers::TMemoryStream none;
  platform::TStream* input = &none;
  for (int step = 0;; ++step) {
    if (step >= kMaxAuthenticationSteps) throw Exception("Authentication took too many steps");
    protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
    InitFunctionCall(stream, protocol::cmAuthenticate);
    fAuthenticator->Negotiate(*input, stream);
    protocol::TCommandStream* reply = SendCall(stream);
    if (reply == nullptr) throw Exception("The connection to the server is closing");
    const bool authenticated = core::ReadBoolFromStream(*reply);
    if (!authenticated) {
      input = reply;
      continue;
    }
    // The server's last token proves the server to us (mutual
    // authentication); the logon's trailer follows it in the reply.
    const platform::gss::Token last = protocol::ReadAuthToken(*reply);
    if (!fAuthenticator->AuthenticationComplete()) {
      containers::TMemoryStream token, unused;
      protocol::WriteAuthToken(last, token);
      token.SetPosition(0);
      fAuthenticator->Negotiate(token, unused);
    }
    if (!fAuthenticator->AuthenticationComplete() || !fAuthenticator->Happy())
      throw EAuthenticationException("Unsatisfied after Authentication step");
    return;
  }
}

}  // namespace kov::appclient
