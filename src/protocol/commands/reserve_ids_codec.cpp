/*
 * Carries lists of tables, with the number of IDs wanted on the way in and the IDs themselves on
 * the way out. Each list begins with its count, and in the reply each table's IDs have a count of
 * their own, so Read can size its vectors before filling them.
 */
#include "protocol/commands/reserve_ids_codec.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"

namespace kov::protocol {

void TReserveIDsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(entries.size()), stream);
  for (const TEntry& entry : entries) {
    stream.WriteString(entry.table);
    core::writeIntToStream(entry.count, stream);
  }
}

void TReserveIDsRequest::Read(TCommandStream& stream) {
  // The count sizes the allocation below, so it is read through ReadRequestCount with the least
  // bytes per entry and not as a bare integer.
  const int32_t count = ReadRequestCount(stream, kMinReservationBytes, "reservations");
  entries.clear();
  entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TEntry& entry = entries.emplace_back();
    entry.table = stream.ReadString();
    entry.count = core::ReadIntFromStream(stream);
  }
}

void TReserveIDsReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(entries.size()), stream);
  for (const TEntry& entry : entries) {
    stream.WriteString(entry.table);
    core::writeIntToStream(static_cast<int32_t>(entry.ids.size()), stream);
    for (int32_t id : entry.ids) core::writeIntToStream(id, stream);
  }
}

void TReserveIDsReply::Read(TCommandStream& stream) {
  const int32_t tables = ReadReplyCount(stream, kMinReservedTableBytes, "tables");
  entries.clear();
  entries.reserve(static_cast<size_t>(tables));
  for (int32_t t = 0; t < tables; ++t) {
    TEntry& entry = entries.emplace_back();
    entry.table = stream.ReadString();
    const int32_t n = ReadReplyCount(stream, kIDBytes, "IDs");
    // Sized first so that the loop can fill the slots by reference; a count of 0 leaves the table
    // in the list without IDs.
    entry.ids.resize(static_cast<size_t>(n));
    for (int32_t& id : entry.ids) id = core::ReadIntFromStream(stream);
  }
}

}  // namespace kov::protocol
