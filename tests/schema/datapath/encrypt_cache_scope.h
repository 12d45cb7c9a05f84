#pragma once

// Puts [Cache] EncryptCache in force for the life of the object: cache
// files sealed under keys the server keeps (".TEC"); the record-layer
// settings before it come back afterwards.

#include "schema/record_settings.h"

namespace kov::appserver::datapath_test {

class EncryptCacheScope {
 public:
  EncryptCacheScope() : saved_(schema::RecordLayerSettings()) {
    schema::TRecordLayerSettings s = saved_;
    s.EncryptCache = true;
    schema::SetRecordLayerSettings(s);
  }
  ~EncryptCacheScope() { schema::SetRecordLayerSettings(saved_); }
  EncryptCacheScope(const EncryptCacheScope&) = delete;
  EncryptCacheScope& operator=(const EncryptCacheScope&) = delete;

 private:
  schema::TRecordLayerSettings saved_;
};

}  // namespace kov::appserver::datapath_test
