#pragma once

// The request and reply of TCSReserveIDs command 0, shared by the portal
// (src/appclient/data/id_reserve.cpp) and the servant
// (appserver/servants/reserve_ids_servant.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// The IDs wanted per table.
struct TReserveIDsRequest {
  static constexpr int32_t kCommand = cmdReserveIDs;
  struct TEntry {
    std::string table;
    int32_t count = 0;
  };
  std::vector<TEntry> entries;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// The IDs handed out per table, the table as the server's schema spells it.
struct TReserveIDsReply {
  struct TEntry {
    std::string table;
    std::vector<int32_t> ids;
  };
  std::vector<TEntry> entries;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
