#pragma once

// Statement lists inside one text (query batches, close statements, trigger
// texts) are separated by ";" outside apostrophe-quoted parts.

#include <cstddef>
#include <string>
#include <string_view>

namespace kov::sql {

// Cuts the piece of `text` that starts at `pos` and ends before the next ";"
// outside quotes: answers true with the piece (the ";" belongs to neither
// side) and `pos` just past the ";", or false, leaving both alone, when no
// such ";" follows. Pieces are exactly as cut, not trimmed.
bool CutStatement(std::string_view text, size_t& pos, std::string& piece);

}  // namespace kov::sql
