#pragma once

// The members of a batch message's body: whole messages one after another,
// each beginning with its length (its header included).

#include <cstdint>

namespace kov::protocol {

class TCommandStream;

// The length of the member at the batch's position, header included; 0 at
// the body's end. Raises EMessageFormatError when the member runs past the
// batch's end.
int32_t NextBatchMemberLength(TCommandStream& batch);

// Steps over the member at the position, checked as its read checks it,
// without copying it; false at the end.
bool SkipBatchMember(TCommandStream& batch);

}  // namespace kov::protocol
