// libFuzzer target for the record data block reader. The first input byte
// picks the offset width (bit 0: 2 or 4 bytes) and the room, in 4-byte
// steps, of the table row whose block reads the stream too (bits 1 to 7; 0:
// a block on its own); the rest is the stream. The
// reader must answer a block or raise kov::Exception. A block it accepts
// must write back as the same bytes, every column must read within the
// buffer size the block asks for, and emptying and refilling a column must
// leave a block the reader accepts. Its columns written again, in order,
// by the appender and by the builder must give the block's own bytes. A
// row's block reads the stream, gives back the same bytes, reads the same
// columns and takes the edits as the block does.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "schema/records/record_block.h"
#include "schema/records/record_block_appender.h"
#include "schema/records/row_block.h"
#include "schema/records/table_record.h"

namespace record_block_fuzz {

using namespace kov::schema;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int width = (data[0] & 1) ? 4 : 2;
  kov::core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  TRecordBlock block;
  try {
    if (!DeStreamTableData(in, block, width)) return 0;
  } catch (const kov::Exception&) {
    return 0;
  }
  const size_t room = static_cast<size_t>(data[0] >> 1) * 4;
  TRecordRef<TTableRecord> owner =
      room ? MakeRecordWithRoom<TTableRecord>(TRecordRoom{room}, nullptr, false) : nullptr;
  TRowBlock own;
  TRowBlock& row = owner ? owner->Data : own;
  {
    kov::core::TMemoryStream again(std::vector<uint8_t>(data + 1, data + size));
    if (!DeStreamTableData(again, row, width) || !(row == block)) std::abort();
    // However the row holds it, the block leaves the row as its own bytes
    // and its columns read as the block's.
    kov::core::TMemoryStream rowOut;
    StreamTableData(row, rowOut);
    if (rowOut.Bytes() != block || row.ToBlock() != block) std::abort();
    const int32_t columns = BlockFieldCount(block, width);
    if (BlockFieldCount(row, width) != columns) std::abort();
    for (int32_t i = 0; i < columns && i < 64; ++i) {
      const TFieldSpan a = CheckedLocateField(block, i, width);
      const TFieldSpan b = LocateField(row, i, width);
      if (a.Length != b.Length ||
          !std::equal(block.data() + a.Start, block.data() + a.Start + a.Length,
                      row.data() + b.Start))
        std::abort();
    }
  }
  kov::core::TMemoryStream out;
  StreamTableData(block, out);
  if (out.Bytes() != std::vector<uint8_t>(data + 1, data + 1 + block.size())) std::abort();
  {
    // The row's block, in whatever form it holds it, leaves as the wire
    // bytes and reads every column as the wire block does.
    kov::core::TMemoryStream rowOut;
    StreamTableData(row, rowOut);
    if (rowOut.Bytes() != out.Bytes() || row.ToBlock() != block) std::abort();
    if (BlockFieldCount(row, width) != BlockFieldCount(block, width)) std::abort();
    const TRowBlock copy = row;
    if (!(copy == row) || copy.Narrowed() != row.Narrowed()) std::abort();
    static const kov::core::TFieldType readKinds[] = {kov::core::ftString, kov::core::ftBlob,
                                                      kov::core::ftInteger};
    const int32_t columns = BlockFieldCount(block, width);
    for (int32_t i = 0; i < columns && i < 64; ++i) {
      for (bool linked : {false, true}) {
        const TBlockField field{i, readKinds[i % 3], 8, linked};
        const TFieldSpan a = LocateField(row, i, width);
        const TFieldSpan b = LocateField(block, i, width);
        if (a.Length != b.Length) std::abort();
        if (a.Length > 0 && std::memcmp(row.data() + a.Start, block.data() + b.Start, a.Length))
          std::abort();
        const int32_t need = GetFieldDataSize(block, field, width);
        if (GetFieldDataSize(row, field, width) != need) std::abort();
        std::vector<uint8_t> fromBlock(static_cast<size_t>(need) + 16, 0xA5);
        std::vector<uint8_t> fromRow(fromBlock);
        const bool hadBlock = GetFieldData(block, field, fromBlock.data(), hd_Last, 0, width);
        const bool hadRow = GetFieldData(row, field, fromRow.data(), hd_Last, 0, width);
        if (hadBlock != hadRow || fromBlock != fromRow) std::abort();
        if (linked && GetHistoryArray(row, field, width).size() !=
                          GetHistoryArray(block, field, width).size())
          std::abort();
      }
    }
  }

  {
    // An accepted block is laid out as the writers lay it out: its columns
    // copied column by column make the same bytes, after whatever the
    // output buffer held.
    const int32_t columns = BlockFieldCount(block, width);
    TRecordBlockAppender appender(columns, width);
    TRecordBlockBuilder builder(columns, width);
    std::vector<uint8_t> appended{0x5A};
    appender.Begin(appended);
    for (int32_t i = 0; i < columns; ++i) {
      const TFieldSpan span = CheckedLocateField(block, i, width);
      appender.Column(i, block.data() + span.Start, span.Length);
      builder.Set(i, block.data() + span.Start, span.Length);
    }
    appender.End();
    if (appended.size() != block.size() + 1 ||
        !std::equal(block.begin(), block.end(), appended.begin() + 1))
      std::abort();
    if (builder.Build() != block) std::abort();
  }

  static const kov::core::TFieldType kinds[] = {kov::core::ftString, kov::core::ftBlob,
                                                kov::core::ftInteger};
  const int32_t n = BlockFieldCount(block, width);
  for (int32_t i = 0; i < n && i < 64; ++i) {
    for (bool linked : {false, true}) {
      TBlockField field{i, kinds[i % 3], 8, linked};
      const int32_t need = GetFieldDataSize(block, field, width);
      std::vector<uint8_t> buffer(static_cast<size_t>(need) + 8);
      GetFieldData(block, field, buffer.data(), hd_Last, 0, width);
      GetHistoryArray(block, field, width);
    }
    const TBlockField blob{i, kov::core::ftBlob, 0, false};
    const uint8_t value[3] = {1, 2, 3};
    WriteFieldData(block, blob, nullptr, 0, width, 129);
    WriteFieldData(row, blob, nullptr, 0, width, 129);
    bool blockTook = true;
    bool rowTook = true;
    try {
      WriteFieldData(block, blob, value, 3, width, 129);
    } catch (const ERecordBlockError&) {
      // A 2-byte block at its size limit cannot take the value.
      blockTook = false;
    }
    try {
      WriteFieldData(row, blob, value, 3, width, 129);
    } catch (const ERecordBlockError&) {
      rowTook = false;
    }
    if (blockTook != rowTook || !(row == block)) std::abort();
    CheckRecordBlock(block.data(), block.size(), width);
  }
  return 0;
}

}  // namespace record_block_fuzz
