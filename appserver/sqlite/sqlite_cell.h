#pragma once

// A value as SQLite stores it (null, an integer, a real or a text), with a
// text's bytes left where they lie: a row written from a client's block
// binds its texts straight from the block's bytes. Binding a cell is the
// one place the server's writes turn a value into SQLite's.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace kov::appserver {

class SqliteStatement;

struct TSqliteCell {
  enum Kind : uint8_t { Null, Integer, Real, Text };
  Kind kind = Null;
  int64_t integer = 0;
  double real = 0;
  // A Text's bytes; they must live until the cell is bound.
  std::string_view text;

  static TSqliteCell OfInteger(int64_t value) { return {Integer, value, 0, {}}; }
  static TSqliteCell OfReal(double value) { return {Real, 0, value, {}}; }
  static TSqliteCell OfText(std::string_view value) { return {Text, 0, 0, value}; }
};

// Binds the cell at the index (from 1). The empty text binds null, as a
// text parameter does; a text is copied by SQLite, so the bytes need only
// live until this returns.
void BindSqliteCell(SqliteStatement& statement, int index, const TSqliteCell& cell);

// The texts of a row's cells that lie nowhere else (a text converted from
// the block's code page, a value's own text): each stays where it was put
// until Clear, as the cells refer to it.
// Not thread-safe: one thread at a time.
class TCellTexts {
 public:
  std::string_view Keep(std::string text) { return texts_.emplace_back(std::move(text)); }
  void Clear() { texts_.clear(); }

 private:
  std::deque<std::string> texts_;
};

}  // namespace kov::appserver
