/*
 * Writes and reads the footer field by field, 4 + 4 + 16 + 4 = 28 bytes. Nothing in the bytes
 * marks a field, so both functions must keep the same order and widths.
 */
#include "protocol/framing.h"

#include "core/stream/value_encoding.h"

namespace kov::protocol {

void WriteFooter(const RComunicationfooter& footer, TCommandStream& stream) {
  core::writeIntToStream(footer.msgid, stream);
  core::writeIntToStream(footer.recoverypoint, stream);
  stream.WriteBuffer(footer.clientID.data(), 16);
  core::writeIntToStream(footer.footerident, stream);
}

RComunicationfooter ReadFooter(TCommandStream& stream) {
  RComunicationfooter footer;
  footer.msgid = core::ReadIntFromStream(stream);
  footer.recoverypoint = core::ReadIntFromStream(stream);
  stream.ReadBuffer(footer.clientID.data(), 16);
  footer.footerident = core::ReadIntFromStream(stream);
  return footer;
}

}  // namespace kov::protocol
