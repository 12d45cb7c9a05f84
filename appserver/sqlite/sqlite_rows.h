#pragma once

// The rows of a statement read whole, so that the statement is finished
// before anyone walks them, and the binding of a query's named parameters.
// Column types come from the declared types (column_probe.h); each value is
// kept as the Variant the column's field type makes of it would be, in a
// compact cell from which that Variant is built when asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/sqlite/sqlite_cell.h"
#include "core/db/dataset.h"
#include "core/variant/variant.h"

struct sqlite3_value;

namespace kov::core {
class TParam;
class TParams;
}  // namespace kov::core

namespace kov::appserver {

class SqliteStatement;
class THeldBytesBudget;
class TRowBufferSpare;

// Binds each of the parameters the statement names; null and the empty text
// bind null, dates bind as day numbers.
void BindSqliteParams(SqliteStatement& statement, const core::TParams& params);

// Binds the value at the index (from 1) as BindSqliteParams binds a
// parameter of that type holding it.
void BindSqliteValue(SqliteStatement& statement, int index, core::TFieldType type,
                     const core::Variant& value);
// The cell BindSqliteValue binds for the value: null for no value, a real
// for a date (as a day number) or a value of a date type, an integer for a
// Boolean (1 or 0) and the integer types, a real for the floating and
// currency types, else the value's text, put in `text`, which the cell
// then refers to.
TSqliteCell SqliteCellOf(core::TFieldType type, const core::Variant& value, std::string& text);
// The same cell, its text kept in `texts`.
TSqliteCell SqliteCellOf(core::TFieldType type, const core::Variant& value, TCellTexts& texts);
// The cell of an integer value of that type (the server's own IDs and
// counts): what SqliteCellOf answers for it, without the Variant.
TSqliteCell SqliteIntegerCell(core::TFieldType type, int32_t value);

// The parameter's value as an SQL literal that SQLite reads back as the
// value it would bind (text quoted, the empty text as NULL).
std::string SqliteLiteral(const core::TParam& param);

// Not thread-safe: one thread at a time.
class TSqliteDataSet : public core::TDataSet {
 public:
  TSqliteDataSet() = default;
  ~TSqliteDataSet() override;
  TSqliteDataSet(const TSqliteDataSet&) = delete;
  TSqliteDataSet& operator=(const TSqliteDataSet&) = delete;

  void Clear();
  // Drops the rows held and gives their buffers' memory back.
  void FreeRows();
  // Drops the rows held and, from now on, counts the memory its buffers
  // take in the budget (none: not counted): a buffer takes its growth from
  // the budget before it grows, so a read that the budget has no room for
  // fails with EStatementLimit before it allocates.
  void CountIn(std::shared_ptr<THeldBytesBudget> budget);
  // From now on, FreeRows leaves the emptied buffers in the spare (within
  // its bounds) and the first row of a later result takes them up again, so
  // that the results one after another of a client's queries do not each
  // grow their buffers from nothing. None: buffers are freed.
  void KeepSpareIn(std::shared_ptr<TRowBufferSpare> spare) { spare_ = std::move(spare); }
  // Makes room for `cells` cells at once (rows times columns), for a read
  // that knows how many rows it answers at most, so that the buffer grows
  // once instead of doubling with a copy at each step; counted in the
  // budget as any growth. The rows read then go into it as before.
  void ExpectCells(size_t cells);
  // Takes the statement's columns, without rows.
  void Describe(SqliteStatement& statement);
  // Steps the statement to its end, keeping every row.
  void Fill(SqliteStatement& statement);
  // Drops the rows held (the columns stay as described) and steps the
  // statement on for at most maxRows rows, ending after the first row at
  // which the rows held reach maxBytes; false once it reached its end. A
  // value that would bring the rows held past limitBytes fails with
  // EStatementLimit before it is kept, so that no row, however wide, takes
  // more.
  bool FillBatch(SqliteStatement& statement, size_t maxRows, size_t maxBytes = SIZE_MAX,
                 size_t limitBytes = SIZE_MAX);
  // Adds the rows of another result of the same columns after the rows
  // held; like FillBatch, fails with EStatementLimit, before it keeps them,
  // when they would bring the rows held past limitBytes.
  void AppendRows(const TSqliteDataSet& other, size_t limitBytes = SIZE_MAX);
  // The bytes the rows held take: their cells and their texts and blobs.
  size_t HeldBytes() const { return cells_.size() * sizeof(Cell) + texts_.size(); }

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

  enum class CellKind : uint8_t { Null, Integer, Int64, Boolean, Double, Date, Text };
  // One value: the number itself, or where its bytes lie in the result's
  // text buffer.
  struct Cell {
    // Made without a value: the rows' buffer grows a row at a time without
    // writing the cells twice (FillBatch writes every field of each).
    Cell() {}  // NOLINT(modernize-use-equals-default): = default would zero them
    union {
      int64_t i;
      double d;
      uint64_t offset;
    };
    uint32_t length;
    CellKind kind;
  };
  static_assert(sizeof(Cell) == 16);

  // A row's cells, FieldCount() of them, for a reader of many columns of
  // one row: the row is checked here once, not at every cell. Raises
  // std::out_of_range past the last row.
  const Cell* RowCells(size_t row) const {
    if (row >= rowCount_) NoRow(row);
    return cells_.data() + row * types_.size();
  }
  size_t ColumnCount() const { return types_.size(); }
  // FieldName without its copy, for a reader that matches names; raises
  // std::out_of_range outside the columns.
  const std::string& ColumnName(size_t index) const { return names_.at(index); }

  // Whether the column's type came from a declared type (false for an
  // expression).
  bool Declared(int32_t index) const { return declared_.at(static_cast<size_t>(index)); }
  size_t RowCount() const { return rowCount_; }

  // A row's value in a column: a 32-bit integer (varInteger), a 64-bit one
  // (varInt64), varBoolean, varDouble, varDate, text or blob bytes
  // (varUString) or null. Each of these raises std::out_of_range past the
  // last row or outside the columns.
  core::Variant Value(size_t row, int32_t column) const;
  bool IsNull(size_t row, int32_t column) const {
    return CellAt(row, column).kind == CellKind::Null;
  }
  // Value(row, column).AsInteger(), without building the Variant for a
  // 32-bit integer; the variant conversion (and its errors) otherwise.
  int32_t AsInteger(size_t row, int32_t column) const { return IntegerOf(CellAt(row, column)); }
  // The cell's number when it holds a 32-bit integer (kind Integer) or a
  // date (kind Date), without building the Variant; false for any other
  // cell. The value is the one Value(row, column) would answer.
  bool PlainInteger(size_t row, int32_t column, int32_t& value) const {
    const Cell& cell = CellAt(row, column);
    if (cell.kind != CellKind::Integer) return false;
    value = static_cast<int32_t>(cell.i);
    return true;
  }
  bool PlainDate(size_t row, int32_t column, double& value) const {
    const Cell& cell = CellAt(row, column);
    if (cell.kind != CellKind::Date) return false;
    value = cell.d;
    return true;
  }
  // The bytes of a text or blob cell where the rows hold them, without
  // building the Variant (whose text they are); false for any other cell.
  bool PlainText(size_t row, int32_t column, std::string_view& text) const {
    const Cell& cell = CellAt(row, column);
    if (cell.kind != CellKind::Text) return false;
    text = std::string_view(texts_.data() + cell.offset, cell.length);
    return true;
  }
  // AsInteger, with null read as 0.
  int32_t AsIntegerOrZero(size_t row, int32_t column) const {
    const Cell& cell = CellAt(row, column);
    return cell.kind == CellKind::Null ? 0 : IntegerOf(cell);
  }

 private:
  void ClearRows();
  // Makes room for `more` cells or text bytes: an empty buffer takes the
  // spare's when that holds them, else the buffer doubles, its growth taken
  // from the budget first (only while one is set).
  void ReserveCells(size_t more);
  void ReserveTexts(size_t more);
  // Swaps the spare's buffer in for the empty one when it has room for
  // `more` and the budget has room for the difference; false otherwise.
  template <typename Buffer>
  bool TakeSpare(Buffer& buffer, Buffer& spare, size_t more, size_t elementBytes);
  // Leaves the emptied buffers in the spare, as far as it keeps them.
  void GiveSpare();
  // What the buffers take, and the budget's count brought down to it.
  size_t Footprint() const { return cells_.capacity() * sizeof(Cell) + texts_.capacity(); }
  void GiveBackFreed() noexcept;
  // Raises EStatementLimit when `more` bytes would bring the rows held past
  // the batch's limit; `held` is what the rows held take.
  void RequireRoomFor(size_t more) const { RequireRoomFor(HeldBytes(), more); }
  void RequireRoomFor(size_t held, size_t more) const {
    if (more > limitBytes_ || held > limitBytes_ - more) RefuseRoomFor();
  }
  [[noreturn]] void RefuseRoomFor() const;
  // Writes a number or null of storedType (the value's SQLite type) into
  // cell (its length 0, and 0 for null) as the column's type takes it;
  // false for a text or blob, whose cell TextCell makes.
  bool TakeNumber(sqlite3_value* stored, int storedType, core::TFieldType type, Cell& cell);
  // Whether a column of the type keeps an integer as a 32-bit one where it
  // fits (not a date, real, boolean or 64-bit column).
  static bool NarrowsIntegers(core::TFieldType type) {
    return type != core::ftDateTime && type != core::ftFloat && type != core::ftBoolean &&
           type != core::ftLargeint;
  }
  // Writes an integer into cell: 32 bits where narrow and it fits, else 64.
  static void KeepInteger(Cell& cell, int64_t value, bool narrow) {
    cell.i = value;
    cell.length = 0;
    cell.kind =
        narrow && value == static_cast<int32_t>(value) ? CellKind::Integer : CellKind::Int64;
  }
  // A text's or blob's cell, its bytes added to the texts; heldCells is
  // how many cells count as held before it (its own not among them).
  Cell TextCell(sqlite3_value* stored, size_t heldCells);
  const Cell& CellAt(size_t row, int32_t column) const {
    if (row >= rowCount_) NoRow(row);
    if (column < 0 || static_cast<size_t>(column) >= types_.size()) NoColumn(column);
    return cells_[row * types_.size() + static_cast<size_t>(column)];
  }
  [[noreturn]] static void NoRow(size_t row);
  [[noreturn]] static void NoColumn(int32_t column);
  core::Variant VariantOf(const Cell& cell) const;
  int32_t IntegerOf(const Cell& cell) const {
    if (cell.kind == CellKind::Integer) return static_cast<int32_t>(cell.i);
    return VariantOf(cell).AsInteger();
  }

  std::vector<core::TFieldType> types_;
  // Per column, NarrowsIntegers of its type: such a column's integers, the
  // commonest values, FillBatch keeps without TakeNumber's questions.
  std::vector<uint8_t> narrowsIntegers_;
  std::vector<std::string> names_;
  std::vector<uint16_t> sizes_;
  std::vector<bool> declared_;
  // Every row's cells one after another, FieldCount() to a row, and the
  // bytes of every text and blob: two buffers for the whole result. The
  // cells keep their capacity for the next result, the texts up to 1 MiB.
  std::vector<Cell> cells_;
  std::string texts_;
  size_t rowCount_ = 0;
  size_t row_ = 0;
  // The limitBytes of the batch being read.
  size_t limitBytes_ = SIZE_MAX;
  // The budget the buffers are counted in, and how many bytes it counts.
  std::shared_ptr<THeldBytesBudget> budget_;
  size_t counted_ = 0;
  std::shared_ptr<TRowBufferSpare> spare_;
};

// The emptied buffers of a client's last finished result, kept for the next
// result of any of its queries. Bounded: a buffer larger than kMaxBytes is
// freed rather than kept, so one large result pins nothing. Kept buffers
// are not counted in a budget until a result takes them up.
// Not thread-safe: one thread at a time (the client's).
class TRowBufferSpare {
 public:
  static constexpr size_t kMaxBytes = 256 * 1024;  // of each buffer
  size_t Bytes() const {
    return cells_.capacity() * sizeof(TSqliteDataSet::Cell) + texts_.capacity();
  }

 private:
  friend class TSqliteDataSet;
  std::vector<TSqliteDataSet::Cell> cells_;
  std::string texts_;
};

}  // namespace kov::appserver
