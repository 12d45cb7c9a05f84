#pragma once

// Reads one metadata table row by row for the schema load: every column of
// the table (so that optional columns can be asked for), found by name
// without regard to case. The query comes from the session's cache and goes
// back to it when the reader is destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variant/variant.h"

namespace kov::core {
class TDataSet;
}
namespace kov::sql {
class Tq3Query;
}

namespace kov::database {

class TQ3Database;

// Not thread-safe: one thread at a time, on the session's thread.
class TMetadataRows {
 public:
  // Opens "Select * from <Table> <Table>" with the condition (may be empty)
  // and sorted ascending by SortFields, uni-directionally. Errors of the
  // query reach the caller.
  TMetadataRows(TQ3Database& Session, const std::string& Table,
                const std::string& Condition = std::string(),
                const std::vector<std::string>& SortFields = {});
  ~TMetadataRows();
  TMetadataRows(const TMetadataRows&) = delete;
  TMetadataRows& operator=(const TMetadataRows&) = delete;

  bool Eof();
  void Next();

  // The column's index in the result, -1 when the table has no such column.
  int32_t ColumnOf(const std::string& Name) const;
  bool HasColumn(const std::string& Name) const { return ColumnOf(Name) >= 0; }
  // The current row's value; raises EDatabaseSessionError "Column <name>
  // not found in <table>" when the table has no such column.
  core::Variant Value(const std::string& Name);
  // The value as text (null as empty).
  std::string Text(const std::string& Name);
  // The value as the session reads a flag (TQ3Database::BoolFieldVal).
  bool Flag(const std::string& Name);

 private:
  int32_t RequireColumn(const std::string& Name) const;

  std::string table_;
  std::unique_ptr<sql::Tq3Query> query_;
  core::TDataSet* data_ = nullptr;
  std::vector<std::string> upperNames_;
};

}  // namespace kov::database
