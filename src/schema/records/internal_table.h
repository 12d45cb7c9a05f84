#pragma once

// The in-memory table of one schema table: the owner of its records' cache.
// This header holds what the rows need of it: the table's description, its
// stored-column list and the hook told of every duplicate made for edit.
//
// Thread safety: the description is read-only after the schema is built.

#include <cstdint>

namespace kov::schema {

class TFieldInfoList;
class TTableInfo;
class TTableRecord;

class TInternalTable {
 public:
  explicit TInternalTable(TTableInfo& info) : fTableInfo(&info) {}
  virtual ~TInternalTable() = default;
  TInternalTable(const TInternalTable&) = delete;
  TInternalTable& operator=(const TInternalTable&) = delete;

  TTableInfo& TableInfo() const { return *fTableInfo; }
  // The stored columns, in block order.
  TFieldInfoList& FieldsList() const;
  // The table's index in its structure.
  int32_t StructureIndex() const;

  // Told of every duplicate a row of this table makes for an edit.
  virtual void HandleDuplicate(TTableRecord& ARecord) { (void)ARecord; }

 private:
  TTableInfo* fTableInfo;
};

}  // namespace kov::schema
