#pragma once

// A record block read from bytes that hold it where they lie (a change of
// a table link's request carries its row's block so), as DeStreamTableData
// reads one from a stream: the same refusals, the same result.

#include <cstdint>
#include <span>

#include "schema/records/record_block.h"

namespace kov::schema {

// False, with the bytes and the block left alone, when the bytes cannot
// hold the block's length; false with no block, past the length, for
// length 0. A block cut short or malformed raises ERecordBlockError.
// Otherwise the block is taken and the bytes moved past it.
bool ReadTableData(std::span<const uint8_t>& bytes, TRecordBlock& block, int width);

}  // namespace kov::schema
