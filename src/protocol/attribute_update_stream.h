#pragma once

// The attribute updater's remote class, and the update stream of its
// "applyupdates" call (command 0, formats.md §25): the staged value
// updates that changed, then, from stream version 128, the staged sort
// orders that changed, each list ended by a Boolean false.
//
// Thread safety: free functions over the caller's stream and values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/variant/variant.h"

namespace kov::platform {
class TStream;
}

namespace kov::protocol {

// The attribute updater's server object and its commands.
inline constexpr const char* kUpdatesPasserClass = "TDistUpdatesPasser";
enum TUpdatesPasserCommand : int32_t {
  cmdApplyUpdates = 0,
  cmdGetStringData = 1,
  cmdGetHTMLBlobAttribute = 2,
};

// One staged value as it travels.
// Not thread-safe: one thread at a time. A value.
struct TAttributeUpdateEntry {
  int32_t FieldTypeID = 0;
  int32_t TblID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
  bool Null = false;
  core::Variant Value;
  // From version 50.
  int32_t BaseID = 0;
  int32_t BaseChangeCount = 0;
  // From version 128.
  bool IsRequest = false;
  bool IsApprove = false;
  bool IsReject = false;
  std::string Note;
  core::Variant OriginalValue;
};

// One staged list position as it travels (version 128 on).
// Not thread-safe: one thread at a time. A value.
struct TAttributeSortOrderEntry {
  int32_t TblID = 0;
  int32_t OwnerID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t SortOrder = 0;
  int32_t BaseID = 0;
  int32_t BaseChangeCount = 0;
};

// The staged values and list positions one apply carries.
// Not thread-safe: one thread at a time. A value.
struct TAttributeUpdateStream {
  std::vector<TAttributeUpdateEntry> updates;
  std::vector<TAttributeSortOrderEntry> sortOrders;
};

// The stream structure versions from which members travel.
inline constexpr int32_t kUpdateBaseVersion = 50;
inline constexpr int32_t kUpdateRequestsVersion = 128;

// Writes the entries as they are (the caller picks the changed ones), at
// the stream's structure version; below 128 no sort orders are written.
void WriteAttributeUpdateStream(const TAttributeUpdateStream& content, platform::TStream& stream);

// Reads what WriteAttributeUpdateStream wrote. A stream that ends early, a
// marker other than 0 or 1, or more than MaxEntries entries in a list
// raises EMessageFormatError.
TAttributeUpdateStream ReadAttributeUpdateStream(platform::TStream& stream,
                                                 size_t MaxEntries = 100000);

}  // namespace kov::protocol
