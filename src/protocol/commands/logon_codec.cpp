/*
 * Lays out the logon conversation: the request and its reply, then the password or token exchange,
 * then a trailer with a warning and delegates. Fields have no tags, so order is everything.
 * Optional tails are recognised in requests by bytes being left, while replies rely on members the
 * reader sets beforehand (version, portal, actForUser), which are not sent. A reader that sets
 * them differently from the writer loses its place in the stream.
 */
#include "protocol/commands/logon_codec.h"

#include "core/stream/value_encoding.h"
#include "platform/stream_errors.h"
#include "protocol/auth_token.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"

namespace kov::protocol {

using namespace kov::core;

// The request names its version and code page twice: once for the old
// logon's fields, once again after them.
void TLogonRequest::Write(TCommandStream& stream) const {
  writeIntToStream(streamVersion, stream);
  // A constant that Read takes and drops; it must stay to keep the following fields in place.
  writeBoolToStream(true, stream);
  writeIntToStream(static_cast<int32_t>(codePage), stream);
  writeStringToStream(networkName, stream);
  writeStringToStream(machineName, stream);
  writeStringToStream(password, stream);
  writeStringToStream(dbUserName, stream);
  writeStringToStream(dbPassword, stream);
  writeIntToStream(streamVersion, stream);
  writeIntToStream(static_cast<int32_t>(codePage), stream);
  writeStringToStream(processUser, stream);
  // No count is sent, so the size of the build array is part of the format.
  for (const uint16_t part : build) writewordToStream(part, stream);
  // The claim must remain last, because Read knows of it only by bytes being left.
  if (!portalClaim) return;
  writeStringToStream(portalClaim->browserAddress, stream);
  writeBoolToStream(portalClaim->actForUser, stream);
}

void TLogonRequest::Read(TCommandStream& stream) {
  streamVersion = ReadIntFromStream(stream);
  const int32_t v = streamVersion;
  // Checked before anything else is read, because only the accepted versions are known to have the
  // layout that follows.
  if (v < kOldestLogonVersion || v > kNewestLogonVersion)
    throw EConnectionRejection(
        "Stream version " + std::to_string(v) + " is not supported; the server speaks versions " +
        std::to_string(kOldestLogonVersion) + " to " + std::to_string(kNewestLogonVersion));
  ReadBoolFromStream(stream);
  // Overwritten by the repeated code page further down, so the second one is what counts.
  codePage = static_cast<uint32_t>(ReadIntFromStream(stream));
  networkName = ReadStringFromStream(stream);
  machineName = ReadStringFromStream(stream);
  password = ReadStringFromStream(stream);
  dbUserName = ReadStringFromStream(stream);
  dbPassword = ReadStringFromStream(stream);
  // The repeat must match the version at the head; a difference also shows that the fields between
  // were not read where they were written.
  if (ReadIntFromStream(stream) != v)
    throw EConnectionRejection("The logon request names two different stream versions");
  // Every accepted version carries the code page again, the process's user
  // and the program's build.
  codePage = static_cast<uint32_t>(ReadIntFromStream(stream));
  processUser = ReadStringFromStream(stream);
  for (uint16_t& part : build) part = ReadwordFromStream(stream);
  // A request without a claim leaves this empty, even if the object held one before.
  portalClaim.reset();
  if (BytesLeft(stream) <= 0) return;
  TPortalLogonClaim claim;
  claim.browserAddress = ReadStringFromStream(stream);
  claim.actForUser = ReadBoolFromStream(stream);
  // Stored only once both fields are read, so a read that throws midway leaves no half-filled
  // claim.
  portalClaim = std::move(claim);
}

void TLogonReply::Write(TCommandStream& stream) const {
  writeByteToStream(result ? 1 : 0, stream);
  writeStringToStream(serverCode, stream);
  writeStringToStream(serverDescription, stream);
  writeStringToStream(serverMachine, stream);
  writeStringToStream(serverName, stream);
  writeIntToStream(userID, stream);
  writeIntToStream(resID, stream);
  writeStringToStream(motdTitle, stream);
  writeStringToStream(motdText, stream);
  writeByteToStream(canCancel ? 1 : 0, stream);
  writeIntToStream(cacheID, stream);
  writeIntToStream(maxSend, stream);
  // Below 102 the field is left out altogether, so version has to equal the one the reader will
  // use.
  if (version >= 102) writeBoolToStream(forcePasswordChange, stream);
  writeBoolToStream(needsPasswordAuthentication, stream);
  if (needsPasswordAuthentication) {
    writeStringToStream(nonce1, stream);
    writeStringToStream(alg1, stream);
    writeStringToStream(nonce2, stream);
    writeStringToStream(alg2, stream);
  }
  writeBoolToStream(sendHashedPassword, stream);
  writeBoolToStream(authenticate, stream);
  if (!portal) return;
  writeBoolToStream(portal->trusted, stream);
  // Without trust the answer is the single boolean; the salt and algorithm are not sent.
  if (!portal->trusted) return;
  writeStringToStream(portal->serviceSalt, stream);
  writeStringToStream(portal->serviceAlgorithm, stream);
}

void TLogonReply::Read(TCommandStream& stream) {
  // Here portal is an input: the caller fills it before Read to say that it sent a claim and
  // expects an answer. It is noted now because the reset below clears it.
  const bool claimed = portal.has_value();
  result = ReadByteFromStream(stream) != 0;
  serverCode = ReadStringFromStream(stream);
  serverDescription = ReadStringFromStream(stream);
  serverMachine = ReadStringFromStream(stream);
  serverName = ReadStringFromStream(stream);
  userID = ReadIntFromStream(stream);
  resID = ReadIntFromStream(stream);
  motdTitle = ReadStringFromStream(stream);
  motdText = ReadStringFromStream(stream);
  canCancel = ReadByteFromStream(stream) != 0;
  cacheID = ReadIntFromStream(stream);
  maxSend = ReadIntFromStream(stream);
  // The short circuit matters: below 102 no byte is taken and the flag is false.
  forcePasswordChange = version >= 102 && ReadBoolFromStream(stream);
  needsPasswordAuthentication = ReadBoolFromStream(stream);
  // Cleared so that a reply without password authentication does not keep the nonces and
  // algorithms of an earlier one.
  nonce1.clear();
  alg1.clear();
  nonce2.clear();
  alg2.clear();
  if (needsPasswordAuthentication) {
    nonce1 = ReadStringFromStream(stream);
    alg1 = ReadStringFromStream(stream);
    nonce2 = ReadStringFromStream(stream);
    alg2 = ReadStringFromStream(stream);
  }
  sendHashedPassword = ReadBoolFromStream(stream);
  authenticate = ReadBoolFromStream(stream);
  portal.reset();
  if (claimed) ReadPortalAnswer(stream);
}

void TLogonReply::ReadPortalAnswer(TCommandStream& stream) {
  // Mirrors the tail of Write, and sets portal only when the whole answer has been read.
  PortalAnswer answer;
  answer.trusted = ReadBoolFromStream(stream);
  if (answer.trusted) {
    answer.serviceSalt = ReadStringFromStream(stream);
    answer.serviceAlgorithm = ReadStringFromStream(stream);
  }
  portal = std::move(answer);
}

void TSendHashedPasswordRequest::Write(TCommandStream& stream) const {
  writeStringToStream(hash, stream);
  // A proof that is present but empty still writes its 4-byte count, so Read finds it present as
  // well.
  if (proof) writeStringToStream(*proof, stream);
}

void TSendHashedPasswordRequest::Read(TCommandStream& stream) {
  hash = ReadStringFromStream(stream);
  proof.reset();
  if (BytesLeft(stream) > 0) proof = ReadStringFromStream(stream);
}

void TPasswordCheckReply::Write(TCommandStream& stream) const {
  writeBoolToStream(accepted, stream);
  // The IDs follow only an accepted check made for a user. The reader must have set actForUser as
  // the writer did, since it is not sent.
  if (!accepted || !actForUser) return;
  writeIntToStream(userID, stream);
  writeIntToStream(resourceID, stream);
}

void TPasswordCheckReply::Read(TCommandStream& stream) {
  accepted = ReadBoolFromStream(stream);
  // On this path the IDs keep their earlier values, so look at accepted before using them.
  if (!accepted || !actForUser) return;
  userID = ReadIntFromStream(stream);
  resourceID = ReadIntFromStream(stream);
}

void TAuthenticateRequest::Write(TCommandStream& stream) const { WriteAuthToken(token, stream); }

void TAuthenticateRequest::Read(TCommandStream& stream) { token = ReadAuthToken(stream); }

void TAuthenticateReply::Write(TCommandStream& stream) const {
  writeBoolToStream(authenticated, stream);
  // The token is written even when authentication failed, and Read always expects it.
  WriteAuthToken(token, stream);
}

void TAuthenticateReply::Read(TCommandStream& stream) {
  authenticated = ReadBoolFromStream(stream);
  token = ReadAuthToken(stream);
}

void TLogonTrailer::Write(TCommandStream& stream) const {
  writeStringToStream(warning, stream);
  // Older versions end after the warning, without even a zero count.
  if (version < kDelegatesVersion) return;
  writeIntToStream(static_cast<int32_t>(delegates.size()), stream);
  for (const TLogonDelegate& d : delegates) {
    writeIntToStream(d.id, stream);
    writeStringToStream(d.name, stream);
  }
}

void TLogonTrailer::Read(TCommandStream& stream) {
  warning = ReadStringFromStream(stream);
  delegates.clear();
  if (version < kDelegatesVersion) return;
  const int32_t count = ReadIntFromStream(stream);
  // A delegate takes at least 8 bytes, an ID and an empty name. With 20 bytes left, 2 delegates
  // need 16 and pass, while 3 need 24 and are refused. The product is formed in 64 bits so that a
  // large count cannot wrap round to a small one.
  if (count < 0 || static_cast<int64_t>(count) * kMinDelegateBytes > BytesLeft(stream))
    throw platform::EReadError("Delegate list of " + std::to_string(count) +
                               " entries does not fit the stream");
  delegates.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TLogonDelegate d;
    d.id = ReadIntFromStream(stream);
    d.name = ReadStringFromStream(stream);
    delegates.push_back(std::move(d));
  }
}

}  // namespace kov::protocol
