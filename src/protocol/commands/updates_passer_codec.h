#pragma once

// The requests and replies of TDistUpdatesPasser, the attribute updater's
// server object, shared by the portal (src/appclient/data/
// updates_passer.cpp) and the servant (appserver/servants/
// updates_passer_servant.cpp).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/attribute_update_stream.h"

namespace kov::protocol {

class TCommandStream;

// Command 0: the staged values and list positions to write, at most
// kMaxStagedAttributeEntries per list. Its reply is empty.
struct TApplyUpdatesRequest {
  static constexpr int32_t kCommand = cmdApplyUpdates;
  TAttributeUpdateStream content;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1: an attribute value by its retrieval string; the reply is its
// bytes.
struct TAttributeValueRequest {
  static constexpr int32_t kCommand = cmdGetStringData;
  std::string retrieval;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TAttributeValueReply {
  std::string_view bytes;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: a blob attribute as an HTML page: table, set, attribute and
// field IDs in that order, and the markup around it; the reply is the page.
struct THTMLBlobRequest {
  static constexpr int32_t kCommand = cmdGetHTMLBlobAttribute;
  int32_t tableID = 0;
  int32_t setID = 0;
  int32_t attributeID = 0;
  int32_t fieldID = 0;
  std::string markup;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct THTMLBlobReply {
  std::string page;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
