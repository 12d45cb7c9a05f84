#pragma once

// The creation parameters and the plain requests and replies of
// TCSTableLink, shared by the portal (src/appclient/data/table_link.cpp)
// and the servant (appserver/servants/table_link_servant.cpp). Refreshes
// and changes (commands 0 and 2) carry record blocks, which the schema
// layer reads and writes in place.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Sent after the class name: the table code of the user's schema.
struct TTableLinkCreation {
  std::string table;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 0: the rows of these IDs, as many as the body holds (no count;
// a last piece shorter than an ID is left unread). The reply is one record
// block per ID, which the schema layer reads and writes in place.
struct TRefreshRecordsRequest {
  static constexpr int32_t kCommand = cmdRefreshRecords;
  std::vector<int32_t> ids;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1 (no request fields): the sum of the data sizes of the table's
// stored columns.
struct TTableDataSizeReply {
  int32_t size = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 5: an audit bracket begins. Its reply is empty.
struct TStartAuditRequest {
  static constexpr int32_t kCommand = cmdStartAudit;
  std::string description;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 6: the bracket ends; from kEndAuditFlagVersion on with its flag.
// Its reply is empty.
struct TEndAuditRequest {
  static constexpr int32_t kCommand = cmdEndAudit;
  explicit TEndAuditRequest(int32_t version = kEndAuditFlagVersion) : version(version) {}

  int32_t version;
  bool alwaysAddToUndoStack = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 7: `count` new IDs of the table's counter, answered without a
// count: the reply is read for the count asked.
struct TInsertIDsRequest {
  static constexpr int32_t kCommand = cmdGetInsertIDs;
  int32_t count = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TInsertIDsReply {
  explicit TInsertIDsReply(int32_t asked = 0) : asked(asked) {}

  int32_t asked;
  std::vector<int32_t> ids;

  void Write(TCommandStream& stream) const;
  // EMessageFormatError "Invalid reply: n new IDs asked for, m given" when
  // fewer than `asked` IDs follow.
  void Read(TCommandStream& stream);
};

// Command 8: whether a row of the ID is stored.
struct TRowExistsRequest {
  static constexpr int32_t kCommand = cmdRowExists;
  int32_t id = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TRowExistsReply {
  bool stored = false;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3 (no request fields): the undo stream, the reply's whole body,
// kept as bytes for the undo layer to read at the reply's structure
// version. A server without undo history sends it empty.
struct TUndoRecordsRequest {
  static constexpr int32_t kCommand = cmdGetUndoRecords;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};
struct TUndoRecordsReply {
  std::vector<uint8_t> undoStream;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
