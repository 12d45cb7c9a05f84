#pragma once

// The rows of a statement read whole, so that the statement is finished
// before anyone walks them, and the binding of a query's named parameters.
// Column types come from the declared types (column_probe.h); the values
// are Variants as the column's field type takes them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/db/dataset.h"
#include "core/variant/variant.h"

namespace kov::core {
class TParams;
}

namespace kov::appserver {

class SqliteStatement;

// Binds each of the parameters the statement names; null and the empty text
// bind null, dates bind as day numbers.
void BindSqliteParams(SqliteStatement& statement, const core::TParams& params);

// Not thread-safe: one thread at a time.
class TSqliteDataSet : public core::TDataSet {
 public:
  void Clear();
  // Takes the statement's columns, without rows.
  void Describe(SqliteStatement& statement);
  // Steps the statement to its end, keeping every row.
  void Fill(SqliteStatement& statement);

  core::TBookmark GetBookmark() override;
  void GotoBookmark(const core::TBookmark& mark) override;
  void Last() override;
  bool Eof() override;
  void Next() override;
  int32_t FieldCount() override { return static_cast<int32_t>(types_.size()); }
  core::TFieldType FieldDataType(int32_t index) override;
  std::string FieldName(int32_t index) override;
  uint16_t FieldSize(int32_t index) override;
  core::Variant FieldValue(int32_t index) override;

  // Whether the column's type came from a declared type (false for an
  // expression).
  bool Declared(int32_t index) const { return declared_.at(static_cast<size_t>(index)); }
  size_t RowCount() const { return rowCount_; }
  // The values of one row, one per column; std::out_of_range past the last.
  std::span<const core::Variant> Row(size_t index) const;

 private:
  std::vector<core::TFieldType> types_;
  std::vector<std::string> names_;
  std::vector<uint16_t> sizes_;
  std::vector<bool> declared_;
  // Every row's values one after another, FieldCount() to a row: one
  // buffer for the whole result rather than an allocation per row.
  std::vector<core::Variant> values_;
  size_t rowCount_ = 0;
  size_t row_ = 0;
};

}  // namespace kov::appserver
