#include "appserver/sqlite/sqlite_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "appserver/sqlite/column_probe.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "core/db/params.h"

namespace kov::appserver {

namespace {

// The stored value as the column's field type takes it: date columns hold
// day numbers, integer columns answer 32-bit integers where the value
// fits. A value SQLite stored in another class than the column declares
// keeps its own class.
core::Variant ValueOf(const SqliteStatement& statement, int c, core::TFieldType type) {
  switch (statement.ColumnType(c)) {
    case SQLITE_NULL:
      return core::Variant::Null();
    case SQLITE_INTEGER: {
      const int64_t value = statement.ColumnInteger(c);
      if (type == core::ftDateTime || type == core::ftFloat) {
        const double number = static_cast<double>(value);
        return type == core::ftDateTime ? core::Variant::Date(number) : core::Variant(number);
      }
      if (type == core::ftBoolean) return core::Variant(value != 0);
      if (type != core::ftLargeint && value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max())
        return core::Variant(static_cast<int32_t>(value));
      return core::Variant(value);
    }
    case SQLITE_FLOAT: {
      const double value = statement.ColumnDouble(c);
      return type == core::ftDateTime ? core::Variant::Date(value) : core::Variant(value);
    }
    default:
      return core::Variant(statement.ColumnText(c).value_or(std::string()));
  }
}

bool IsDateType(core::TFieldType type) {
  return type == core::ftDate || type == core::ftTime || type == core::ftDateTime;
}

}  // namespace

void BindSqliteParams(SqliteStatement& statement, const core::TParams& params) {
  for (int32_t i = 0; i < params.Count(); ++i) {
    const core::TParam& param = params[i];
    const int index = statement.ParameterIndex(":" + param.Name());
    if (index == 0) continue;
    if (param.IsNull()) {
      statement.BindNull(index);
      continue;
    }
    const core::Variant& value = param.Value();
    if (IsDateType(param.DataType()) || value.BaseType() == core::varDate) {
      statement.BindDouble(index, value.AsDate());
      continue;
    }
    switch (value.BaseType()) {
      case core::varBoolean:
        statement.BindInteger(index, value.AsBoolean() ? 1 : 0);
        break;
      case core::varShortInt:
      case core::varByte:
      case core::varSmallint:
      case core::varWord:
      case core::varInteger:
      case core::varLongWord:
      case core::varInt64:
        statement.BindInteger(index, value.AsInt64());
        break;
      case core::varSingle:
      case core::varDouble:
      case core::varCurrency:
        statement.BindDouble(index, value.AsDouble());
        break;
      default:
        statement.BindText(index, value.AsString());
    }
  }
}

void TSqliteDataSet::Clear() {
  types_.clear();
  names_.clear();
  sizes_.clear();
  declared_.clear();
  values_.clear();
  rowCount_ = 0;
  row_ = 0;
}

void TSqliteDataSet::Describe(SqliteStatement& statement) {
  Clear();
  const int columns = statement.ColumnCount();
  for (int c = 0; c < columns; ++c) {
    const std::string declaredType = statement.DeclaredType(c);
    const ProbedFieldType probed = FieldTypeOfDeclaredType(declaredType);
    types_.push_back(probed.type);
    sizes_.push_back(probed.size);
    names_.push_back(statement.ColumnName(c));
    declared_.push_back(!declaredType.empty());
  }
}

void TSqliteDataSet::Fill(SqliteStatement& statement) {
  Describe(statement);
  const int columns = statement.ColumnCount();
  while (statement.Step()) {
    for (int c = 0; c < columns; ++c) values_.push_back(ValueOf(statement, c, types_[c]));
    ++rowCount_;
  }
}

std::span<const core::Variant> TSqliteDataSet::Row(size_t index) const {
  if (index >= rowCount_) throw std::out_of_range("The result has no row " + std::to_string(index));
  const size_t columns = types_.size();
  return {values_.data() + index * columns, columns};
}

core::TBookmark TSqliteDataSet::GetBookmark() {
  core::TBookmark mark(sizeof row_);
  std::memcpy(mark.data(), &row_, sizeof row_);
  return mark;
}

void TSqliteDataSet::GotoBookmark(const core::TBookmark& mark) {
  if (mark.size() != sizeof row_) throw Exception("Invalid bookmark");
  size_t row;
  std::memcpy(&row, mark.data(), sizeof row);
  row_ = std::min(row, rowCount_);
}

void TSqliteDataSet::Last() { row_ = rowCount_ == 0 ? 0 : rowCount_ - 1; }

bool TSqliteDataSet::Eof() { return row_ >= rowCount_; }

void TSqliteDataSet::Next() {
  if (row_ < rowCount_) ++row_;
}

core::TFieldType TSqliteDataSet::FieldDataType(int32_t index) {
  return types_.at(static_cast<size_t>(index));
}

std::string TSqliteDataSet::FieldName(int32_t index) {
  return names_.at(static_cast<size_t>(index));
}

uint16_t TSqliteDataSet::FieldSize(int32_t index) { return sizes_.at(static_cast<size_t>(index)); }

core::Variant TSqliteDataSet::FieldValue(int32_t index) {
  if (Eof()) throw Exception("The dataset has no current row");
  const std::span<const core::Variant> values = Row(row_);
  if (index < 0 || static_cast<size_t>(index) >= values.size())
    throw std::out_of_range("The result has no column " + std::to_string(index));
  return values[static_cast<size_t>(index)];
}

}  // namespace kov::appserver
