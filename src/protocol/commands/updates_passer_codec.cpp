/*
 * Turns the attribute updater's requests and replies into stream bytes and back, each Read taking
 * fields in exactly the order its Write put them.
 */
#include "protocol/commands/updates_passer_codec.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"

namespace kov::protocol {

void TApplyUpdatesRequest::Write(TCommandStream& stream) const {
  WriteAttributeUpdateStream(content, stream);
}

void TApplyUpdatesRequest::Read(TCommandStream& stream) {
  content = ReadAttributeUpdateStream(stream, kMaxStagedAttributeEntries);
}

void TAttributeValueRequest::Write(TCommandStream& stream) const { stream.WriteString(retrieval); }

void TAttributeValueRequest::Read(TCommandStream& stream) { retrieval = stream.ReadString(); }

void TAttributeValueReply::Write(TCommandStream& stream) const { WriteBytes(bytes, stream); }

void TAttributeValueReply::Read(TCommandStream& stream) {
  // The member is only a view, so the storage behind it must outlive every use of this reply.
  bytes = ReadReplyBytes(stream, "attribute value");
}

void THTMLBlobRequest::Write(TCommandStream& stream) const {
  for (int32_t id : {tableID, setID, attributeID, fieldID}) core::writeIntToStream(id, stream);
  stream.WriteString(markup);
}

void THTMLBlobRequest::Read(TCommandStream& stream) {
  // Pointers let the loop fill the members themselves. Keep this list in Write's order: all four
  // are plain integers, so a swapped pair would still read without error but land in the wrong
  // fields.
  for (int32_t* id : {&tableID, &setID, &attributeID, &fieldID})
    *id = core::ReadIntFromStream(stream);
  markup = stream.ReadString();
}

void THTMLBlobReply::Write(TCommandStream& stream) const { stream.WriteString(page); }

void THTMLBlobReply::Read(TCommandStream& stream) { page = stream.ReadString(); }

}  // namespace kov::protocol
