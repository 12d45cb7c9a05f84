#include "appserver/security/logon_messages.h"

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"

namespace kov::appserver {

using namespace kov::core;

TLogonRequest ReadLogonRequest(TStream& params) {
  TLogonRequest request;
  request.streamVersion = ReadIntFromStream(params);
  const int32_t v = request.streamVersion;
  if (v < kOldestLogonVersion || v > kNewestLogonVersion)
    throw EConnectionRejection(
        "Stream version " + std::to_string(v) + " is not supported; the server speaks versions " +
        std::to_string(kOldestLogonVersion) + " to " + std::to_string(kNewestLogonVersion));
  ReadBoolFromStream(params);
  request.codePage = static_cast<uint32_t>(ReadIntFromStream(params));
  request.networkName = ReadStringFromStream(params);
  request.machineName = ReadStringFromStream(params);
  request.password = ReadStringFromStream(params);
  request.dbUserName = ReadStringFromStream(params);
  request.dbPassword = ReadStringFromStream(params);
  if (ReadIntFromStream(params) != v)
    throw EConnectionRejection("The logon request names two different stream versions");
  // Every accepted version carries the code page again, the process's user
  // and the program's build.
  request.codePage = static_cast<uint32_t>(ReadIntFromStream(params));
  request.processUser = ReadStringFromStream(params);
  for (uint16_t& part : request.build) part = ReadwordFromStream(params);
  if (params.Remaining() > 0) {
    protocol::TPortalLogonClaim claim;
    claim.browserAddress = ReadStringFromStream(params);
    claim.actForUser = ReadBoolFromStream(params);
    request.portalClaim = std::move(claim);
  }
  return request;
}

void WriteLogonReply(const TLogonReply& reply, int32_t v, TStream& out) {
  writeByteToStream(reply.result ? 1 : 0, out);
  writeStringToStream(reply.serverCode, out);
  writeStringToStream(reply.serverDescription, out);
  writeStringToStream(reply.serverMachine, out);
  writeStringToStream(reply.serverName, out);
  writeIntToStream(reply.userID, out);
  writeIntToStream(reply.resID, out);
  writeStringToStream(reply.motdTitle, out);
  writeStringToStream(reply.motdText, out);
  writeByteToStream(reply.canCancel ? 1 : 0, out);
  writeIntToStream(reply.cacheID, out);
  writeIntToStream(reply.maxSend, out);
  if (v >= 102) writeBoolToStream(reply.forcePasswordChange, out);
  writeBoolToStream(reply.needsPasswordAuthentication, out);
  if (reply.needsPasswordAuthentication) {
    writeStringToStream(reply.nonce1, out);
    writeStringToStream(reply.alg1, out);
    writeStringToStream(reply.nonce2, out);
    writeStringToStream(reply.alg2, out);
  }
  writeBoolToStream(reply.sendHashedPassword, out);
  writeBoolToStream(reply.authenticate, out);
  if (!reply.portal) return;
  writeBoolToStream(reply.portal->trusted, out);
  if (!reply.portal->trusted) return;
  writeStringToStream(reply.portal->serviceSalt, out);
  writeStringToStream(reply.portal->serviceAlgorithm, out);
}

void WriteLogonTrailer(const std::string& warning, const std::vector<TLogonDelegate>& delegates,
                       int32_t v, TStream& out) {
  writeStringToStream(warning, out);
  if (v < 127) return;
  writeIntToStream(static_cast<int32_t>(delegates.size()), out);
  for (const TLogonDelegate& d : delegates) {
    writeIntToStream(d.id, out);
    writeStringToStream(d.name, out);
  }
}

}  // namespace kov::appserver
