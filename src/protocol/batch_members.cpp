/*
 * Walks a batch body by the length each member begins with; finding a length leaves the position
 * alone, and skipping moves it by that length.
 */
#include "protocol/batch_members.h"

#include <cstring>

#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

int32_t NextBatchMemberLength(TCommandStream& batch) {
  const int64_t at = batch.Position();
  const int64_t left = batch.Size() - at;
  if (left <= 0) return 0;
  if (left < CommandHeaderSize)
    throw EMessageFormatError("Batch member runs past the end of its batch");
  int32_t raw;
  std::memcpy(&raw, batch.Body() + at, 4);
  // A stored length of 0 is refused here, so a returned 0 can only mean the end.
  if (raw < CommandHeaderSize || raw > left)
    throw EMessageFormatError("Batch member runs past the end of its batch");
  return raw;
}

bool SkipBatchMember(TCommandStream& batch) {
  const int32_t length = NextBatchMemberLength(batch);
  if (length == 0) return false;
  batch.SetPosition(batch.Position() + length);
  return true;
}

}  // namespace kov::protocol
