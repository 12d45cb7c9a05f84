#pragma once

// The requests and replies of TCSSQLQueryLink, shared by the portal
// (src/appclient/data/query_link.cpp) and the servant
// (appserver/servants/sql_query_link_servant.cpp). The row stream of
// command 2's reply is read where it lies by the portal's row reader.
// Commands 6 and 7 carry the SQL object in its own form, which the SQL
// layer above reads and writes (Tq3SQL's stream form): their codecs place
// it among the command's fields through TStreamPart, which the SQL layer
// fills (sql/sql_object_parts.h).

#include <cstdint>
#include <string>
#include <vector>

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
