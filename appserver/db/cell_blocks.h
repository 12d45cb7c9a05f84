#pragma once

// Result cells written as the columns of record data blocks on their way
// out: integers and dates straight from the cell, other values through
// their Variant, texts that need no conversion straight from the cell, and rows whose columns all hold such plain values stamped
// from one laid-out block instead of written column by column.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schema/records/record_block.h"
#include "schema/records/record_block_appender.h"

namespace kov::appserver {

class TSqliteDataSet;

// What PlainCellBytes answers for a value it leaves to the Variant.
inline constexpr int32_t kNotPlainCell = -2;

// The bytes of a row's value in a result column as the block column of the
// field holds them, for the commonest columns (keys, counts and dates held
// as numbers): written at out (room for 8) and their count; -1 for null and
// for a date outside the calendar (the column stays null); kNotPlainCell
// for any other value.
int32_t PlainCellBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                       int32_t column, uint8_t* out);

// The bytes of a row's text or blob value in a result column as the block
// column of the field holds them, where the rows hold them, when they need
// no conversion: a blob column's bytes, and ASCII text in a text column
// whose stored code page writes ASCII as itself (the commonest values of
// a look-up). False for any other value, which goes through its Variant.
bool TextCellBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                   int32_t column, std::string_view& bytes);

// The value's bytes given to a block being appended as its column
// field.Number (nothing for null); integers and dates go in without a copy
// between, other values through scratch.
void AppendCellColumn(schema::TRecordBlockAppender& block, const schema::TBlockField& field,
                      const TSqliteDataSet& rows, size_t row, int32_t column,
                      std::vector<uint8_t>& scratch);

// Appends result rows as blocks of the given columns. The first row whose
// columns all hold plain values or null is written by the appender and kept
// as a pattern; a later row like it (the same columns null, the same byte
// counts) is the pattern's bytes with its values written over it; a row of
// plain values and texts is written whole in one step from its cells
// (a text its code page does not write as itself converted first); any
// other row goes column by column through the appender. Every way makes
// the same bytes.
// Not thread-safe: one thread at a time.
class TCellBlockWriter {
 public:
  struct Column {
    schema::TBlockField field;
    int32_t resultColumn;
  };
  // The columns in rising block order; width is the blocks' offset width.
  TCellBlockWriter(int32_t fieldCount, int width, std::vector<Column> columns);
  // Appends the row's block at the end of out; raises as the appender does.
  void Append(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out);

 private:
  // How a column's value goes over the pattern, worked out from its field
  // type and the pattern's byte count when the pattern is kept, so that a
  // stamped cell is read without asking its field type again.
  enum class StampForm : uint8_t { Null, Integer, DateDays, DateMSecs };
  // Writes the plain values over the pattern at block; false (block partly
  // written, or written with values not the row's) when some value is not
  // plain or not of the pattern's byte count.
  bool Stamp(const TSqliteDataSet& rows, size_t row, uint8_t* block);
  static StampForm StampFormOf(core::TFieldType type, uint8_t length);
  // Writes the row through the appender; keeps its block as the pattern
  // when every column took plain bytes.
  void WriteColumns(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out);
  // Writes the row's block whole when every value is plain, null, a text
  // that TextCellBytes takes or a text of a text column (in the stored code
  // page's bytes), and the row holds such a text or a pattern is kept
  // already (a row of plain values alone is left to WriteColumns, which
  // makes it the pattern); false, with nothing written, otherwise.
  bool WriteWhole(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out);

  schema::TRecordBlockAppender appender_;
  std::vector<Column> columns_;
  std::vector<uint8_t> scratch_;
  // The pattern block, and for each column the cell it takes (its result
  // column), where its bytes lie in the pattern and how they are written:
  // one entry per column, read in one pass for each row stamped.
  struct StampStep {
    int32_t cell;
    uint32_t at;
    StampForm form;
    uint32_t column;  // its entry in columns_
  };
  std::vector<uint8_t> pattern_;
  // The integer columns apart from the rest: the commonest, stamped in a
  // loop of their own.
  std::vector<StampStep> integerSteps_;
  std::vector<StampStep> otherSteps_;
  // The highest result column read (the largest int32_t when one is
  // negative): rows with fewer columns go the appender's way, which raises.
  int32_t lastResultColumn_ = -1;
  // The same for the row being written, while it may become the pattern.
  std::vector<uint32_t> candidateAt_;
  std::vector<uint8_t> candidateLength_;
  // Whether the columns' numbers rise within the block, so that WriteWhole
  // may write them (otherwise the appender's way raises for them); its
  // pieces and the room their plain values are written into, one each per
  // column.
  bool whole_ = true;
  std::vector<schema::TRecordBlockAppender::Piece> pieces_;
  std::vector<uint64_t> plainBytes_;
  // Each column's text converted to its code page, for the row being
  // written whole.
  std::vector<std::string> converted_;
};

}  // namespace kov::appserver
