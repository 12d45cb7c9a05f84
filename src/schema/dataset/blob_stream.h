#pragma once

// A stream over one blob value of a dataset row: the whole value is read
// when the stream is made; each write records the whole new value as a
// pending change of the row. A stream opened for writing and never written
// empties the field when it is freed.

#include <cstdint>
#include <vector>

#include "core/stream/stream.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::schema {

// Not thread-safe: one thread at a time; free it before its dataset.
class TQ3StoredBlobStream : public core::TStream {
 public:
  TQ3StoredBlobStream(TQ3DataSet& DataSet, TField& Field, TBlobStreamMode Mode);
  ~TQ3StoredBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(fBuffer.size()); }
  // Sets the length without recording a change.
  void SetSize(int64_t size) override;

 private:
  int64_t fPosition = 0;
  std::vector<uint8_t> fBuffer;
  TQ3DataSet& fDS;
  TField& fField;
  int32_t fRecNo;
  bool fClearOnDestroy = false;
};

}  // namespace kov::schema
