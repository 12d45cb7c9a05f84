/*
 * Thin adapters between the server's logon and the shared codec, which does the reading and
 * writing of the fields.
 */
#include "appserver/security/logon_messages.h"

namespace kov::appserver {

TLogonRequest ReadLogonRequest(protocol::TCommandStream& params) {
  TLogonRequest request;
  request.Read(params);
  return request;
}

void WriteLogonReply(const TLogonReply& reply, int32_t streamVersion,
                     protocol::TCommandStream& out) {
  // The stream's version is set on a copy, so the caller's reply keeps its own.
  TLogonReply atVersion = reply;
  atVersion.version = streamVersion;
  atVersion.Write(out);
}

void WriteLogonTrailer(const std::string& warning, const std::vector<TLogonDelegate>& delegates,
                       int32_t streamVersion, protocol::TCommandStream& out) {
  protocol::TLogonTrailer trailer(streamVersion);
  trailer.warning = warning;
  trailer.delegates = delegates;
  trailer.Write(out);
}

}  // namespace kov::appserver
