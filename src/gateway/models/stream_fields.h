#pragma once

// Readers for the stream forms of the portal's saved objects that refuse a
// short stream outright. The core's string reader takes a stream that ends
// exactly where a string begins as the empty string (an older writer's
// shorter form); these objects have no shorter form, so such an end can
// only be a truncated stream and must not read as data.
// Thread-safe: pure functions of the stream given.

#include <cstdint>
#include <string>

#include "core/stream/stream.h"

namespace kov::gateway {

// A string in the stream's string form; EReadError "Stream read error" when
// the stream ends before its count.
std::string ReadStreamString(core::TStream& AStream);
// A count of objects that follow; EStreamEncodingError for a negative count
// or one the rest of the stream cannot hold at AMinBytesEach bytes each.
int32_t ReadStreamCount(core::TStream& AStream, int32_t AMinBytesEach);

// The values every saved favourite streams first, in this order.
struct RFavListForm {
  int32_t SavedID = 0;
  int32_t ResId = 0;
  std::string Name;
  int32_t Segment = 0;
  int32_t FavType = 0;
  bool Global = false;
  std::string UserName;
};
void WriteFavListForm(core::TStream& AStream, const RFavListForm& AForm);
// Raises EReadError when the stream ends early.
RFavListForm ReadFavListForm(core::TStream& AStream);

}  // namespace kov::gateway
