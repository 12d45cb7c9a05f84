#pragma once

// The session's set of changed records: (table code, ID) pairs, table codes
// compared exactly (case-sensitive). Not thread-safe: one session, one
// thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "containers/trees/balanced_tree.h"
#include "database/changes/attribute_keys.h"

namespace kov::database {

class TChangedRecordStore {
 public:
  TChangedRecordStore();
  ~TChangedRecordStore();
  TChangedRecordStore(const TChangedRecordStore&) = delete;
  TChangedRecordStore& operator=(const TChangedRecordStore&) = delete;

  bool Changed(const std::string& Tbl, int32_t ID) const;
  // Adds the pair; a pair already there changes nothing.
  void SetChanged(const std::string& Tbl, int32_t ID);
  void Clear();

 private:
  using Tree =
      containers::GSelfMappingBalancedTree<RChangedRecord, RChangedRecord, TChangedRecordKH, TCRKP>;
  std::unique_ptr<Tree> fCRBT;
};

}  // namespace kov::database
