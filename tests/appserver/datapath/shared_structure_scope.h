#pragma once

// Puts [Cache] SharedStructure in force for the life of the object: schemas
// shared per user between connections. The process-wide schema cache starts
// and ends empty, so no other test's schema is met, and the record-layer
// settings before it come back afterwards.

#include "appclient/connection/shared_structure.h"
#include "schema/record_settings.h"

namespace kov::appserver::datapath_test {

class SharedStructureScope {
 public:
  explicit SharedStructureScope(bool shared) : saved_(schema::RecordLayerSettings()) {
    appclient::ClearSharedStructures();
    schema::TRecordLayerSettings s = saved_;
    s.SharedStructure = shared;
    schema::SetRecordLayerSettings(s);
  }
  ~SharedStructureScope() {
    appclient::ClearSharedStructures();
    schema::SetRecordLayerSettings(saved_);
  }
  SharedStructureScope(const SharedStructureScope&) = delete;
  SharedStructureScope& operator=(const SharedStructureScope&) = delete;

 private:
  schema::TRecordLayerSettings saved_;
};

}  // namespace kov::appserver::datapath_test
