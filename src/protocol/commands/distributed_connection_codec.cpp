#include "protocol/commands/distributed_connection_codec.h"

#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"

namespace kov::protocol {

void TConnectionStartAuditRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(text, stream);
}

void TConnectionStartAuditRequest::Read(TCommandStream& stream) {
  text = core::ReadStringFromStream(stream);
}

void TRunScriptRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(index, stream);
  core::StringsToStream(stream, &values, false);
}

void TRunScriptRequest::Read(TCommandStream& stream) {
  index = core::ReadIntFromStream(stream);
  values.Clear();
  core::StreamToStrings(stream, values, nullptr);
}

void TSetDefaultFilterRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(filterName, stream);
  core::writeStringToStream(parameters, stream);
}

void TSetDefaultFilterRequest::Read(TCommandStream& stream) {
  filterName = core::ReadStringFromStream(stream);
  parameters = core::ReadStringFromStream(stream);
}

void TSetDelegateRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(delegateID, stream);
}

void TSetDelegateRequest::Read(TCommandStream& stream) {
  delegateID = core::ReadIntFromStream(stream);
}

void TSetDelegateReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(resourceID, stream);
  core::writeIntToStream(userID, stream);
}

void TSetDelegateReply::Read(TCommandStream& stream) {
  resourceID = core::ReadIntFromStream(stream);
  userID = core::ReadIntFromStream(stream);
}

void TChangeOwnPasswordRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(nonce, stream);
  if (!hashed) return;
  core::writeStringToStream(algorithm, stream);
  core::writeStringToStream(hash, stream);
}

void TChangeOwnPasswordRequest::Read(TCommandStream& stream) {
  nonce = core::ReadStringFromStream(stream);
  hashed = BytesLeft(stream) > 0;
  algorithm.clear();
  hash.clear();
  if (!hashed) return;
  algorithm = core::ReadStringFromStream(stream);
  hash = core::ReadStringFromStream(stream);
}

void TChangeOwnPasswordReply::Write(TCommandStream& stream) const {
  core::writeBoolToStream(accepted, stream);
  if (version >= kMessageVersion) core::writeStringToStream(message, stream);
}

void TChangeOwnPasswordReply::Read(TCommandStream& stream) {
  accepted = core::ReadBoolFromStream(stream);
  message = version >= kMessageVersion ? core::ReadStringFromStream(stream) : std::string();
}

}  // namespace kov::protocol
