/*
 * Collects a stream's bytes block by block, going by gcount because the short last read also sets
 * fail.
 */
#include "platform/files/read_all.h"

namespace kov::platform {

std::string ReadRemainingBytes(std::istream& in) {
  std::string bytes;
  char block[16384];
  for (;;) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    bytes.append(block, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace kov::platform
