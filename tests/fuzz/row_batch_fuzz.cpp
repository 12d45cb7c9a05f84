// libFuzzer target for the client's reader of a reply's query rows. The
// first input byte picks the layout (bit 0: offset width 2 or 4; bit 1:
// function columns; bits 2-3: how many cached tables; bits 4-6: which of
// them send change counts), the second the row count asked for; the rest is
// the reply's row bytes. The reader must never read outside the bytes, and
// must read what a plain row-by-row walk with the stream block reader reads:
// the same keys, blocks, row count, end and failure, with its blocks taking
// the room of spare ones or not.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "appclient/data/row_batch.h"
#include "core/stream/stream.h"
#include "schema/records/record_block.h"

namespace row_batch_fuzz {

using namespace kov;

namespace {

int32_t IntAt(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The rows as read one at a time: keys from the bytes, each block through
// the stream reader over the bytes left.
appclient::TRowBatch Walk(std::span<const uint8_t> bytes, int32_t count, bool functions, int width,
                          const std::vector<bool>& counts) {
  appclient::TRowBatch batch;
  for (bool c : counts) batch.Tables.emplace_back().HasChangeCount = c;
  size_t at = 0;
  while (batch.Rows < count) {
    const size_t start = at;
    for (appclient::TRowBatchTable& table : batch.Tables) {
      const size_t need = table.HasChangeCount ? 8 : 4;
      if (bytes.size() - at < need) {
        batch.Ended = true;
        return batch;
      }
      table.IDs.push_back(IntAt(bytes.data() + at));
      if (table.HasChangeCount) table.ChangeCounts.push_back(IntAt(bytes.data() + at + 4));
      at += need;
    }
    if (functions) {
      if (bytes.size() - at < static_cast<size_t>(width)) {
        batch.Ended = true;
        return batch;
      }
      uint32_t raw = 0;
      for (int i = width - 1; i >= 0; --i) raw = raw << 8 | bytes[at + static_cast<size_t>(i)];
      const int64_t length = width == 2 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
      if (length < width || static_cast<int64_t>(bytes.size() - at) < length) {
        batch.Ended = true;
        return batch;
      }
      core::TMemoryStream in(
          std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()));
      schema::TRecordBlock block;
      try {
        if (!schema::DeStreamTableData(in, block, width)) {
          batch.Ended = true;
          return batch;
        }
      } catch (...) {
        batch.Failure = std::current_exception();
        return batch;
      }
      at += block.size();
      batch.FunctionData.push_back(std::move(block));
    }
    if (at == start) {
      batch.Ended = true;
      return batch;
    }
    ++batch.Rows;
  }
  return batch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = (data[0] & 1) ? 4 : 2;
  const bool functions = (data[0] & 2) != 0;
  std::vector<bool> counts;
  for (int t = 0; t < ((data[0] >> 2) & 3); ++t) counts.push_back(((data[0] >> (4 + t)) & 1) != 0);
  const int32_t count = data[1];
  // The bytes in a buffer of their own size, so that a read past them shows.
  const std::vector<uint8_t> bytes(data + 2, data + size);
  appclient::TRowBatch batch;
  for (bool c : counts) batch.Tables.emplace_back().HasChangeCount = c;
  appclient::ReadRowBatch(bytes, count, functions, width, batch);
  const appclient::TRowBatch walked = Walk(bytes, count, functions, width, counts);
  if (batch.Rows != walked.Rows || batch.Ended != walked.Ended ||
      (batch.Failure != nullptr) != (walked.Failure != nullptr) ||
      batch.FunctionData != walked.FunctionData)
    std::abort();
  {
    // Blocks taking the room of spare ones, which held other bytes, read
    // the same; the read batch is read again with its blocks given back.
    appclient::TSpareBlocks spare;
    for (size_t room : {size_t{3}, size_t{64}, size_t{1024}, size_t{9}}) {
      schema::TRecordBlock old(room, 0xEE);
      spare.Give(old);
    }
    appclient::TRowBatch reused;
    reused.Spare = &spare;
    for (int pass = 0; pass < 2; ++pass) {
      reused.Tables.clear();
      for (bool c : counts) reused.Tables.emplace_back().HasChangeCount = c;
      appclient::ReadRowBatch(bytes, count, functions, width, reused);
      if (reused.Rows != batch.Rows || reused.Ended != batch.Ended ||
          (reused.Failure != nullptr) != (batch.Failure != nullptr) ||
          reused.FunctionData != batch.FunctionData)
        std::abort();
      for (schema::TRecordBlock& block : reused.FunctionData) spare.Give(block);
      if (spare.Bytes() > appclient::TSpareBlocks::kMaxBytes) std::abort();
    }
  }
  for (size_t t = 0; t < counts.size(); ++t) {
    // Keys of rows past the whole ones may differ in how many were kept.
    const auto whole = static_cast<size_t>(batch.Rows);
    const auto& a = batch.Tables[t];
    const auto& b = walked.Tables[t];
    if (a.IDs.size() < whole || b.IDs.size() < whole ||
        !std::equal(a.IDs.begin(), a.IDs.begin() + static_cast<std::ptrdiff_t>(whole),
                    b.IDs.begin()))
      std::abort();
    if (counts[t] && !std::equal(a.ChangeCounts.begin(),
                                 a.ChangeCounts.begin() + static_cast<std::ptrdiff_t>(whole),
                                 b.ChangeCounts.begin()))
      std::abort();
  }
  return 0;
}

}  // namespace row_batch_fuzz
