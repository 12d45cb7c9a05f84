#pragma once

// The object store of an application-server session: saving, deleting and
// loading property values go to the server's "TDOSPasser" (formats.md);
// finding objects stays the session's own query.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appclient/remote_object.h"
#include "database/object_store/db_obj_streamer.h"

namespace kov::appclient {

// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDOSPasser : public TBaseCSObject {
 public:
  explicit TDOSPasser(std::shared_ptr<TCommunicator> communicator);

  core::APropertyValueArray LoadPVA(int32_t ObjID);
  // Answers the ID the server stored the values under (a new one when
  // ForceNewInstance is set).
  int32_t SavePVA(const std::string& ClassName, int32_t ObjID, bool ForceNewInstance,
                  const core::APropertyValueArray& pva);
  void DeleteObj(int32_t ObjID);
  database::AAPropertyValueArray LoadPVAArray(const std::vector<int32_t>& ObjIDs);
};

// Not thread-safe: used by the thread that owns its session.
class TDistObjStreamer : public database::TDBObjStreamer {
 public:
  TDistObjStreamer(database::TQ3Database& DB, std::shared_ptr<TCommunicator> communicator);

  int32_t SaveObject(core::TStreamableObject& AObj, bool ForceNewInstance) override;
  void DeleteObject(int32_t ObjID) override;
  // Stores the values under ObjID, which the server must know already.
  void SavePVA(int32_t ObjID, const core::APropertyValueArray& pva) override;
  core::APropertyValueArray LoadPVA(int32_t ObjID) override;
  // The pairs in the server's order.
  database::AAPropertyValueArray LoadPVAArray(const std::vector<int32_t>& ObjIDs) override;

 private:
  TDOSPasser FDOSPasser;
};

}  // namespace kov::appclient
