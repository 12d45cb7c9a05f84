#pragma once

// The requests and replies of TDOSPasser, the object store's server object,
// shared by the portal (src/appclient/data/dist_obj_streamer.cpp) and the
// servant (appserver/servants/dos_passer_servant.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Command 0: one object's property values (the reply).
struct TLoadObjectRequest {
  static constexpr int32_t kCommand = cmdLoadPVA;
  int32_t objectID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TLoadObjectReply {
  core::APropertyValueArray values;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1: an object saved; the reply is its ID.
struct TSaveObjectRequest {
  static constexpr int32_t kCommand = cmdSavePVA;
  std::string className;
  int32_t objectID = 0;
  bool forceNew = false;
  core::APropertyValueArray values;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TSaveObjectReply {
  int32_t objectID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: an object deleted; the reply is empty.
struct TDeleteObjectRequest {
  static constexpr int32_t kCommand = cmdDeleteObj;
  int32_t objectID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3: several objects' property values, each stored one once, in
// the order of their IDs.
struct TLoadObjectsRequest {
  static constexpr int32_t kCommand = cmdLoadPVAArray;
  std::vector<int32_t> objectIDs;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TLoadObjectsReply {
  struct TObject {
    int32_t objectID = 0;
    core::APropertyValueArray values;
  };
  std::vector<TObject> objects;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
