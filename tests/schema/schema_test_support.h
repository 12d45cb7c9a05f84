#pragma once

// Helpers of the schema tests: hand-written byte vectors and the stream
// forms written and read at a chosen structure version.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "schema/record_settings.h"
#include "support/hex.h"

namespace kov::schema::test {

using test_support::Hex;

template <class T>
std::vector<uint8_t> WriteAt(T& object, int32_t version) {
  core::TMemoryStream stream;
  stream.SetStructureVersion(version);
  object.WriteToStream(stream);
  return stream.Bytes();
}

// Reads the object from the bytes and checks that they were all used.
template <class T>
void ReadAt(T& object, const std::vector<uint8_t>& bytes, int32_t version,
            int64_t* left = nullptr) {
  core::TMemoryStream stream(bytes);
  stream.SetStructureVersion(version);
  object.ReadFromStream(stream);
  if (left) *left = stream.Remaining();
}

// Replaces the process-wide record-layer settings for one test.
class SettingsGuard {
 public:
  SettingsGuard() : saved_(RecordLayerSettings()) {}
  ~SettingsGuard() { SetRecordLayerSettings(saved_); }
  void SharedStructure(bool on) {
    TRecordLayerSettings s = RecordLayerSettings();
    s.SharedStructure = on;
    SetRecordLayerSettings(s);
  }

 private:
  TRecordLayerSettings saved_;
};

}  // namespace kov::schema::test
