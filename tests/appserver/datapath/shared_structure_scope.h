#pragma once

// Puts [Cache] SharedStructure in force for the life of the object: schemas
// shared per user between connections. The process-wide schema cache starts
// and ends empty, so no other test's schema is met, and the record-layer
// settings before it come back afterwards. FullySharedCacheScope shares the
// record caches too.

#include <string>

#include "appclient/connection/shared_structure.h"
#include "schema/record_settings.h"
#include "schema/records/cache/shared_record_hash.h"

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

// Schemas and record caches shared by every session while the object lives,
// the caches' files under the test's folder; the settings before come back
// and the shared caches are given up afterwards.
class FullySharedCacheScope {
 public:
  explicit FullySharedCacheScope(const std::string& folder)
      : saved_(schema::RecordLayerSettings()) {
    appclient::ClearSharedStructures();
    schema::TRecordLayerSettings s = saved_;
    s.SharedStructure = true;
    s.FullySharedCache = true;
    s.SharedPersistentCacheDir = folder + "/KVPCache";
    s.SharedCacheLoad = false;
    schema::SetRecordLayerSettings(s);
  }
  ~FullySharedCacheScope() {
    schema::ReleaseSharedRecordHashes();
    appclient::ClearSharedStructures();
    schema::SetRecordLayerSettings(saved_);
  }
  FullySharedCacheScope(const FullySharedCacheScope&) = delete;
  FullySharedCacheScope& operator=(const FullySharedCacheScope&) = delete;

 private:
  schema::TRecordLayerSettings saved_;
};

}  // namespace kov::appserver::datapath_test
