#pragma once

// The requests and replies of TCSSQLQueryLink, shared by the portal
// (src/appclient/data/query_link.cpp) and the servant
// (appserver/servants/sql_query_link_servant.cpp). The row stream of
// command 2's reply has a form both ends write and read a row at a time
// (TQueryRowForm); its record blocks are the schema layer's, here only
// their bytes. Commands 6 and 7 carry the SQL object in its own form, which the SQL
// layer above reads and writes (Tq3SQL's stream form): their codecs place
// it among the command's fields through TStreamPart, which the SQL layer
// fills (sql/sql_object_parts.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream/value_encoding.h"
#include "protocol/commands/stream_part.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Command 0 (no request fields): whether the link holds a run query's rows.
struct TQueryOpenReply {
  bool open = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: the next rows, at most `wanted`; a negative count is refused.
struct TNextRowsRequest {
  static constexpr int32_t kCommand = cmdGetNextXIDs;
  int32_t wanted = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2's reply, a row at a time. A row is its keys, one i32 per key
// column (each cached table's record ID and, when the table keeps one, its
// change count; a null key as 0), then, when the query has function
// columns, one record block: its bytes from the length it begins with (in
// the block's offset width, 2 or 4; a 4-byte one is signed) to that
// length's end. No count: the stream ends where the next key or block is
// cut short, and a block whose length is shorter than the length itself
// ends it too. The servant writes rows into a buffer of many, or keys
// alone straight into the reply, and the portal reads them where the reply
// holds them, each through this form, so the layout is written once;
// TNextRowsReply is the same reply whole. Both ends move many rows a
// reply: the row's steps are inline.
class TQueryRowForm {
 public:
  static constexpr size_t kKeyBytes = 4;

  // Rows of `keyCount` keys and, `withBlock`, a block of the given offset
  // width.
  TQueryRowForm(size_t keyCount, bool withBlock, int32_t blockWidth)
      : keys_(keyCount), withBlock_(withBlock), width_(blockWidth) {}
  // The same at a structure version: its blocks' width is
  // RecordBlockLengthWidth(version).
  static TQueryRowForm ForVersion(size_t keyCount, bool withBlock, int32_t version);

  size_t KeyCount() const { return keys_; }
  bool WithBlock() const { return withBlock_; }
  int32_t BlockWidth() const { return width_; }
  // A row's keys' bytes: the whole row when it has no block.
  size_t KeyBytes() const { return keys_ * kKeyBytes; }
  // The fewest bytes a row takes: its keys and a block's length. 0 only
  // for rows of nothing, which a reader cannot tell from the stream's end.
  size_t RowMinimum() const { return KeyBytes() + (withBlock_ ? static_cast<size_t>(width_) : 0); }

  // Writing. A row's keys at `out`, which has room for KeyBytes(), each as
  // key(k) gives it; answers the byte past them. The row's block, when it
  // has one, the caller's block writer appends after them.
  template <class KeyOf>
  uint8_t* PutKeys(uint8_t* out, KeyOf&& key) const {
    for (size_t k = 0; k < keys_; ++k) out = core::PutIntBytes(key(k), out);
    return out;
  }

  // Reading. The key at `at` (rows of keys alone are read by place).
  static int32_t KeyAt(const uint8_t* at) { return core::IntFromBytes(at); }
  // `n` keys at the front of `rest` into `keys`, `rest` moved past them;
  // false, nothing taken, when `rest` holds fewer (a cached table's ID and
  // change count are taken together, so a row cut short between tables
  // keeps the whole tables before the cut).
  static bool TakeKeys(std::span<const uint8_t>& rest, size_t n, int32_t* keys) {
    if (rest.size() < n * kKeyBytes) return false;
    for (size_t k = 0; k < n; ++k) keys[k] = KeyAt(rest.data() + k * kKeyBytes);
    rest = rest.subspan(n * kKeyBytes);
    return true;
  }
  // The row's block at the front of `rest`, `rest` moved past it; false,
  // nothing taken, at the stream's end: `rest` too short for a length, a
  // length shorter than itself (an empty or negative one) or one past
  // `rest`. Whether the block's inside is sound is the schema layer's to
  // check.
  bool TakeBlock(std::span<const uint8_t>& rest, std::span<const uint8_t>& block) const {
    const auto width = static_cast<size_t>(width_);
    if (rest.size() < width) return false;
    const int64_t length = BlockLength(rest.data());
    if (length < width_ || static_cast<int64_t>(rest.size()) < length) return false;
    block = rest.first(static_cast<size_t>(length));
    rest = rest.subspan(static_cast<size_t>(length));
    return true;
  }

 private:
  // The length a block begins with: 2 bytes unsigned, 4 signed.
  int64_t BlockLength(const uint8_t* at) const {
    if (width_ == 4) return core::IntFromBytes(at);
    uint32_t raw = 0;
    for (int32_t i = width_ - 1; i >= 0; --i) raw = raw << 8 | at[i];
    return width_ == 2 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
  }

  size_t keys_;
  bool withBlock_;
  int32_t width_;
};

// Command 2's reply whole, through TQueryRowForm: at most `asked` rows, or
// with kEveryRow as many as the body holds, each its keys and its block's
// bytes (none without function columns). A row cut short ends the reply and
// is left unread.
struct TNextRowsReply {
  static constexpr size_t kEveryRow = static_cast<size_t>(-1);
  struct Row {
    std::vector<int32_t> keys;
    // The block's bytes, seen where they lie in the stream read.
    std::string_view block;
  };
  explicit TNextRowsReply(TQueryRowForm form, size_t asked = kEveryRow)
      : form(form), asked(asked) {}

  TQueryRowForm form;
  size_t asked;
  std::vector<Row> rows;

  // Raises std::invalid_argument for a row whose keys or block the form
  // does not have.
  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3: a function column's type and size, by its name.
struct TFunctionColumnTypeRequest {
  static constexpr int32_t kCommand = cmdGetFunctionFieldTypeAndSize;
  std::string column;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TFunctionColumnTypeReply {
  // A core::TFieldType ordinal.
  uint8_t fieldType = 0;
  int32_t size = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 4: the index of the first function column. Its reply is empty.
struct TFirstFunctionColumnRequest {
  static constexpr int32_t kCommand = cmdSetStartFunctionField;
  int32_t index = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 5: the prepared state asked for, and the one the server holds.
struct TSetPreparedRequest {
  static constexpr int32_t kCommand = cmdSetPrepared;
  bool prepared = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TSetPreparedReply {
  bool prepared = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 6, after the SQL object: whether to run the query or only
// compile it, the first function column (-1 when only preparing) and, from
// kBlobHandlingVersion on, the blob-handling flag. Its version is the
// stream's.
struct TPassQueryOptions {
  explicit TPassQueryOptions(int32_t version = kBlobHandlingVersion) : version(version) {}

  int32_t version;
  bool open = false;
  int32_t firstFunctionColumn = -1;
  bool blobHandling = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 6: the SQL object, then the options. Its version is the
// stream's.
struct TPassQueryRequest {
  static constexpr int32_t kCommand = cmdPassSql;
  TPassQueryRequest(TStreamPart& sql, int32_t version) : sql(sql), options(version) {}

  TStreamPart& sql;
  TPassQueryOptions options;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 7: the SQL object's parameter values alone, the query run again
// with them. Its reply is empty.
struct TPassParametersRequest {
  static constexpr int32_t kCommand = cmdPassParameters;
  explicit TPassParametersRequest(TStreamPart& values) : values(values) {}

  TStreamPart& values;

  void Write(TCommandStream& stream) const { values.WritePart(stream); }
  void Read(TCommandStream& stream) { values.ReadPart(stream); }
};

// Command 6's reply: whether cached tables' rows refresh through their
// tables and, from kColumnInfoVersion on, each function column's type,
// size and place, then the sum of the sizes. It carries no count: the
// portal reads as many columns as its query has, and refuses a reply too
// short for one ("Invalid reply: no type for function column <i>").
struct TPassQueryReply {
  // A column's byte type, i32 size and i32 place.
  static constexpr int32_t kColumnBytes = 9;
  struct TColumn {
    // A core::TFieldType ordinal.
    uint8_t fieldType = 0;
    int32_t size = 0;
    int32_t place = 0;
  };
  TPassQueryReply(int32_t version = kColumnInfoVersion, int32_t columnCount = 0)
      : version(version), columnCount(columnCount) {}

  int32_t version;
  int32_t columnCount;
  bool refreshThroughTable = true;
  std::vector<TColumn> columns;
  int32_t functionDataSize = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
