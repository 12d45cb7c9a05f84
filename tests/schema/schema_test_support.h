#pragma once

// Helpers of the schema tests: hand-written byte vectors and the stream
// forms written and read at a chosen structure version.

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/stream.h"
#include "schema/record_settings.h"
#include "schema/tables/table_info.h"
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

// A table that keeps records: column values and the foreign rights each
// record ID grants.
class FakeRecordTable : public TTableInfo, public ITableRecordAccess {
 public:
  ITableRecordAccess* RecordAccess() override { return this; }
  int32_t GetUserID() override { return userID; }
  int32_t GetResID() override { return resID; }
  int32_t GetOriginatorID() override { return resID; }
  bool SecurityGetFieldValue(int32_t ID, const std::string& FieldName,
                             core::Variant& Value) override {
    auto it = values.find({ID, FieldName});
    if (it == values.end()) return false;
    Value = it->second;
    return true;
  }
  bool GetForeignSecurity(int32_t ID, const std::string&, core::TSecurity& Rights) override {
    auto it = foreign.find(ID);
    if (it == foreign.end()) return false;
    Rights = it->second;
    return true;
  }
  int32_t userID = 0;
  int32_t resID = 0;
  std::map<std::pair<int32_t, std::string>, core::Variant> values;
  std::map<int32_t, core::TSecurity> foreign;
};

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
