#include "appserver/sqlite/sqlite_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "appserver/sqlite/column_probe.h"
#include "appserver/sqlite/held_bytes_budget.h"
#include "appserver/sqlite/sqlite_cell.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/statement_limits.h"
#include "core/db/params.h"

namespace kov::appserver {

namespace {

// The text buffer a cleared result keeps for the next one, at most: a
// result of large texts or blobs gives its memory back.
constexpr size_t kKeptTextBytes = size_t{1} << 20;

bool IsDateType(core::TFieldType type) {
  return type == core::ftDate || type == core::ftTime || type == core::ftDateTime;
}

void BindOne(SqliteStatement& statement, int index, const core::TParam& param) {
  BindSqliteValue(statement, index, param.DataType(), param.Value());
}

// Binds the parameters when they stand in the statement's own order, one
// to one, as a rendered statement's usually do: the statement's names are
// then all different, so each parameter is the last of its name. False
// (some bound, to be bound again by name) at the first that does not.
bool BindInOrder(SqliteStatement& statement, const core::TParams& params, int count) {
  if (params.Count() != count) return false;
  for (int index = 1; index <= count; ++index) {
    const char* name = statement.ParameterName(index);
    const core::TParam& param = params[index - 1];
    if (name == nullptr || *name != ':' || std::strcmp(name + 1, param.Name().c_str()) != 0)
      return false;
    BindOne(statement, index, param);
  }
  return true;
}

}  // namespace

void BindSqliteParams(SqliteStatement& statement, const core::TParams& params) {
  const int count = statement.ParameterCount();
  if (count == 0 || params.Empty()) return;
  if (BindInOrder(statement, params, count)) return;
  // The statement's names are matched exactly (prefix and case), and of
  // parameters of one name the last one binds. Looked up by name from the
  // statement's side: SQLite finds a name by scanning every name, which a
  // statement with a long ID list would do a thousand times.
  std::unordered_map<std::string_view, const core::TParam*> byName;
  byName.reserve(static_cast<size_t>(params.Count()));
  for (int32_t i = 0; i < params.Count(); ++i) {
    const std::string& name = params[i].Name();
    // A name is taken up to a NUL, as the library reads it.
    byName[std::string_view(name.c_str())] = &params[i];
  }
  for (int index = 1; index <= count; ++index) {
    const char* name = statement.ParameterName(index);
    if (name == nullptr || *name != ':') continue;
    const auto found = byName.find(std::string_view(name + 1));
    if (found == byName.end()) continue;
    BindOne(statement, index, *found->second);
  }
}

TSqliteCell SqliteCellOf(core::TFieldType type, const core::Variant& value, std::string& text) {
  if (value.IsEmpty() || value.IsNull()) return {};
  if (IsDateType(type) || value.BaseType() == core::varDate)
    return TSqliteCell::OfReal(value.AsDate());
  switch (value.BaseType()) {
    case core::varBoolean:
      return TSqliteCell::OfInteger(value.AsBoolean() ? 1 : 0);
    case core::varShortInt:
    case core::varByte:
    case core::varSmallint:
    case core::varWord:
    case core::varInteger:
    case core::varLongWord:
    case core::varInt64:
      return TSqliteCell::OfInteger(value.AsInt64());
    case core::varSingle:
    case core::varDouble:
    case core::varCurrency:
      return TSqliteCell::OfReal(value.AsDouble());
    default:
      text = value.AsString();
      return TSqliteCell::OfText(text);
  }
}

TSqliteCell SqliteCellOf(core::TFieldType type, const core::Variant& value, TCellTexts& texts) {
  std::string text;
  const TSqliteCell cell = SqliteCellOf(type, value, text);
  return cell.kind == TSqliteCell::Text ? TSqliteCell::OfText(texts.Keep(std::move(text))) : cell;
}

TSqliteCell SqliteIntegerCell(core::TFieldType type, int32_t value) {
  return IsDateType(type) ? TSqliteCell::OfReal(static_cast<double>(value))
                          : TSqliteCell::OfInteger(value);
}

void BindSqliteValue(SqliteStatement& statement, int index, core::TFieldType type,
                     const core::Variant& value) {
  std::string text;
  BindSqliteCell(statement, index, SqliteCellOf(type, value, text));
}

std::string SqliteLiteral(const core::TParam& param) {
  std::string text;
  const TSqliteCell stored = SqliteCellOf(param.DataType(), param.Value(), text);
  switch (stored.kind) {
    case TSqliteCell::Null:
      return "NULL";
    case TSqliteCell::Integer:
      return std::to_string(stored.integer);
    case TSqliteCell::Real: {
      if (!std::isfinite(stored.real)) return "NULL";
      char digits[40];
      std::snprintf(digits, sizeof digits, "%.17g", stored.real);
      // Written so that SQLite reads it back as a real, never an integer.
      std::string out = digits;
      if (out.find_first_of(".eE") == std::string::npos) out += ".0";
      return out;
    }
    default: {
      // As bound: the empty text is null.
      if (stored.text.empty()) return "NULL";
      std::string out = "'";
      for (char c : stored.text) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    }
  }
}

void TSqliteDataSet::Clear() {
  types_.clear();
  narrowsIntegers_.clear();
  names_.clear();
  sizes_.clear();
  declared_.clear();
  ClearRows();
}

void TSqliteDataSet::ClearRows() {
  cells_.clear();
  if (texts_.capacity() > kKeptTextBytes)
    std::string().swap(texts_);
  else
    texts_.clear();
  rowCount_ = 0;
  row_ = 0;
  GiveBackFreed();
}

TSqliteDataSet::~TSqliteDataSet() {
  if (budget_) budget_->Give(static_cast<int64_t>(counted_));
}

void TSqliteDataSet::FreeRows() {
  ClearRows();
  GiveSpare();
  std::vector<Cell>().swap(cells_);
  std::string().swap(texts_);
  GiveBackFreed();
}

void TSqliteDataSet::GiveSpare() {
  if (!spare_) return;
  // The larger buffer of the two is kept, within the bound; the other is
  // freed with this result's.
  if (cells_.capacity() * sizeof(Cell) <= TRowBufferSpare::kMaxBytes &&
      cells_.capacity() > spare_->cells_.capacity())
    cells_.swap(spare_->cells_);
  if (texts_.capacity() <= TRowBufferSpare::kMaxBytes &&
      texts_.capacity() > spare_->texts_.capacity())
    texts_.swap(spare_->texts_);
}

void TSqliteDataSet::CountIn(std::shared_ptr<THeldBytesBudget> budget) {
  FreeRows();
  if (budget_) budget_->Give(static_cast<int64_t>(counted_));
  counted_ = 0;
  budget_ = std::move(budget);
  // The empty buffers of some libraries still hold a little.
  if (budget_) {
    budget_->Take(static_cast<int64_t>(Footprint()));
    counted_ = Footprint();
  }
}

void TSqliteDataSet::GiveBackFreed() noexcept {
  if (!budget_ || Footprint() >= counted_) return;
  budget_->Give(static_cast<int64_t>(counted_ - Footprint()));
  counted_ = Footprint();
}

namespace {

// Grows the buffer to hold `more` elements, doubling it, after taking the
// growth's bytes from the budget and adding them to `counted`.
template <typename Buffer>
void GrowCounted(Buffer& buffer, size_t more, size_t elementBytes, size_t& counted,
                 THeldBytesBudget& budget) {
  const size_t before = buffer.capacity();
  const size_t want = std::max(before * 2, buffer.size() + more);
  budget.Take(static_cast<int64_t>((want - before) * elementBytes));
  counted += (want - before) * elementBytes;
  buffer.reserve(want);
  // A buffer that took more than asked for is counted as it is.
  if (buffer.capacity() > want) {
    const size_t extra = (buffer.capacity() - want) * elementBytes;
    budget.Take(static_cast<int64_t>(extra));
    counted += extra;
  }
}

}  // namespace

template <typename Buffer>
bool TSqliteDataSet::TakeSpare(Buffer& buffer, Buffer& spare, size_t more, size_t elementBytes) {
  if (!buffer.empty() || spare.capacity() < more || spare.capacity() <= buffer.capacity())
    return false;
  if (budget_) {
    const size_t growth = (spare.capacity() - buffer.capacity()) * elementBytes;
    // A budget without room for the spare's buffer grows this one instead,
    // which fails only where it would have without a spare.
    try {
      budget_->Take(static_cast<int64_t>(growth));
    } catch (const EStatementLimit&) {
      return false;
    }
    counted_ += growth;
  }
  buffer.swap(spare);
  return true;
}

void TSqliteDataSet::ReserveCells(size_t more) {
  if (cells_.size() + more <= cells_.capacity()) return;
  if (spare_ && TakeSpare(cells_, spare_->cells_, more, sizeof(Cell))) return;
  if (budget_) GrowCounted(cells_, more, sizeof(Cell), counted_, *budget_);
}

void TSqliteDataSet::ReserveTexts(size_t more) {
  if (texts_.size() + more <= texts_.capacity()) return;
  if (spare_ && TakeSpare(texts_, spare_->texts_, more, 1)) return;
  if (budget_) GrowCounted(texts_, more, 1, counted_, *budget_);
}

void TSqliteDataSet::ExpectCells(size_t cells) {
  if (cells <= cells_.capacity()) return;
  // The spare's buffer or a counted growth; uncounted, the buffer itself.
  ReserveCells(cells - cells_.size());
  if (!budget_ && cells > cells_.capacity()) cells_.reserve(cells);
}

void TSqliteDataSet::Describe(SqliteStatement& statement) {
  Clear();
  const int columns = statement.ColumnCount();
  for (int c = 0; c < columns; ++c) {
    const std::string declaredType = statement.DeclaredType(c);
    const ProbedFieldType probed = FieldTypeOfDeclaredType(declaredType);
    types_.push_back(probed.type);
    narrowsIntegers_.push_back(NarrowsIntegers(probed.type));
    sizes_.push_back(probed.size);
    names_.push_back(statement.ColumnName(c));
    declared_.push_back(!declaredType.empty());
  }
}

// The stored value as the column's field type takes it: date columns hold
// day numbers, integer columns answer 32-bit integers where the value fits.
// A value SQLite stored in another class than the column declares keeps its
// own class. This runs for every value of every row, so it takes the
// column's value object and its type as FillBatch asked them once (the
// value object is used on the connection's one thread only, which is what
// SQLite asks of it), writes the number into its cell where it lies instead
// of handing a cell back, and leaves texts and blobs (false) to TextCell.
// FillBatch keeps an integer of an integer column itself, as this would.
bool TSqliteDataSet::TakeNumber(sqlite3_value* stored, int storedType, core::TFieldType type,
                                Cell& cell) {
  cell.length = 0;
  switch (storedType) {
    case SQLITE_NULL:
      cell.i = 0;
      cell.kind = CellKind::Null;
      return true;
    case SQLITE_INTEGER: {
      const int64_t value = sqlite3_value_int64(stored);
      if (type == core::ftDateTime || type == core::ftFloat) {
        cell.d = static_cast<double>(value);
        cell.kind = type == core::ftDateTime ? CellKind::Date : CellKind::Double;
      } else if (type == core::ftBoolean) {
        cell.i = value != 0 ? 1 : 0;
        cell.kind = CellKind::Boolean;
      } else {
        KeepInteger(cell, value, type != core::ftLargeint);
      }
      return true;
    }
    case SQLITE_FLOAT:
      cell.d = sqlite3_value_double(stored);
      cell.kind = type == core::ftDateTime ? CellKind::Date : CellKind::Double;
      return true;
    default:
      return false;
  }
}

// Texts and blobs alike: their bytes, NULs included, at the end of the
// result's text buffer.
TSqliteDataSet::Cell TSqliteDataSet::TextCell(sqlite3_value* stored, size_t heldCells) {
  Cell cell;
  cell.offset = texts_.size();
  cell.length = 0;
  cell.kind = CellKind::Text;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(stored));
  if (text != nullptr) {
    const size_t length = static_cast<size_t>(sqlite3_value_bytes(stored));
    RequireRoomFor(heldCells * sizeof(Cell) + texts_.size(), length + sizeof(Cell));
    ReserveTexts(length);
    texts_.append(text, length);
    cell.length = static_cast<uint32_t>(length);
  }
  return cell;
}

void TSqliteDataSet::Fill(SqliteStatement& statement) {
  Describe(statement);
  FillBatch(statement, SIZE_MAX);
}

void TSqliteDataSet::RefuseRoomFor() const {
  throw EStatementLimit("The query's rows take more than the server's limit of " +
                        std::to_string(limitBytes_) + " bytes held at once");
}

bool TSqliteDataSet::FillBatch(SqliteStatement& statement, size_t maxRows, size_t maxBytes,
                               size_t limitBytes) {
  ClearRows();
  limitBytes_ = limitBytes;
  const auto columns = static_cast<size_t>(statement.ColumnCount());
  sqlite3_stmt* stmt = statement.Handle();
  const core::TFieldType* types = types_.data();
  const uint8_t* narrows = narrowsIntegers_.data();
  while (rowCount_ < maxRows && HeldBytes() < maxBytes) {
    if (!statement.Step()) return false;
    // The row's cells are checked against the limit and made at once, each
    // then written whole: a number into its own, a text's cell by TextCell,
    // which checks the text's bytes with the cells before it. A text that
    // fails leaves the cells before it, as though they were made one by one.
    const size_t first = cells_.size();
    RequireRoomFor(columns * sizeof(Cell));
    if (first + columns > cells_.capacity()) ReserveCells(columns);
    cells_.resize(first + columns);
    Cell* row = cells_.data() + first;
    for (size_t c = 0; c < columns; ++c) {
      sqlite3_value* stored = sqlite3_column_value(stmt, static_cast<int>(c));
      const int storedType = sqlite3_value_type(stored);
      if (storedType == SQLITE_INTEGER && narrows[c] != 0) {
        KeepInteger(row[c], sqlite3_value_int64(stored), true);
        continue;
      }
      if (TakeNumber(stored, storedType, types[c], row[c])) continue;
      try {
        row[c] = TextCell(stored, first + c);
      } catch (...) {
        cells_.resize(first + c);
        throw;
      }
    }
    ++rowCount_;
  }
  return true;
}

void TSqliteDataSet::AppendRows(const TSqliteDataSet& other, size_t limitBytes) {
  if (other.types_.size() != types_.size())
    throw std::logic_error("Rows of " + std::to_string(other.types_.size()) +
                           " columns cannot follow rows of " + std::to_string(types_.size()));
  limitBytes_ = limitBytes;
  RequireRoomFor(other.HeldBytes());
  ReserveCells(other.cells_.size());
  ReserveTexts(other.texts_.size());
  // The other's texts come after these: their cells point past them.
  const uint64_t shift = texts_.size();
  texts_ += other.texts_;
  cells_.reserve(cells_.size() + other.cells_.size());
  for (Cell cell : other.cells_) {
    if (cell.kind == CellKind::Text) cell.offset += shift;
    cells_.push_back(cell);
  }
  rowCount_ += other.rowCount_;
}

core::Variant TSqliteDataSet::Value(size_t row, int32_t column) const {
  return VariantOf(CellAt(row, column));
}

core::Variant TSqliteDataSet::VariantOf(const Cell& cell) const {
  switch (cell.kind) {
    case CellKind::Null:
      return core::Variant::Null();
    case CellKind::Integer:
      return core::Variant(static_cast<int32_t>(cell.i));
    case CellKind::Int64:
      return core::Variant(cell.i);
    case CellKind::Boolean:
      return core::Variant(cell.i != 0);
    case CellKind::Double:
      return core::Variant(cell.d);
    case CellKind::Date:
      return core::Variant::Date(cell.d);
    case CellKind::Text:
      break;
  }
  return core::Variant(std::string(texts_, static_cast<size_t>(cell.offset), cell.length));
}

void TSqliteDataSet::NoRow(size_t row) {
  throw std::out_of_range("The result has no row " + std::to_string(row));
}

void TSqliteDataSet::NoColumn(int32_t column) {
  throw std::out_of_range("The result has no column " + std::to_string(column));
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
  return Value(row_, index);
}

}  // namespace kov::appserver
