#pragma once

// The creation parameters, requests and replies of TCSTableLink, shared by
// the portal (src/appclient/data/table_link.cpp) and the servant
// (appserver/servants/table_link_servant.cpp). Refreshes and changes
// (commands 0 and 2) carry record blocks, which the schema layer reads and
// writes: the changes carry a block as its bytes, and the refresh's reply
// is read and written in place by the schema layer.

#include <cstdint>
#include <string>
#include <string_view>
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

// The width of the length a record block begins with (and of its other
// offsets): 2 bytes below kWideRecordBlockVersion, 4 from it.
inline constexpr int32_t kWideRecordBlockVersion = 43;
int32_t RecordBlockLengthWidth(int32_t version);

// Command 2: the table's changes, highest ID first: each its ID, from
// kChangeCountInChangesVersion its change count (a new row's goes as 1),
// its kind and, but for a delete, the row's record block with one column
// per stored column. The block is the schema layer's: a change carries its
// bytes as they lie in the request, from the length the block begins with
// to that length's end, or to the request's end when it names more or
// less than two entries (the schema layer's reading then finds the block
// cut short or its length impossible). Read refuses an
// unknown kind ("Unknown change type <k> for record <id>") and a block that
// is empty or missing ("The change of record <id> has no data") with
// EServantInput.
struct TTableChangesRequest {
  static constexpr int32_t kCommand = cmdMakeTableChanges;
  explicit TTableChangesRequest(int32_t version) : version(version) {}

  struct Change {
    int32_t id = 0;
    int32_t changeCount = -1;
    uint8_t kind = tckUpdate;
    // The record block's bytes; none for a delete.
    std::string_view block;
  };
  int32_t version;
  std::vector<Change> changes;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2's reply: whether the changes were taken and, when they were,
// the new ID of each appended row in the order sent (`appended` of them,
// which the portal knows from what it sent). Read sets `accepted` before it
// reads the IDs, so a reader whose reply is cut short after it still knows
// the server took (and committed) the changes.
struct TTableChangesReply {
  explicit TTableChangesReply(int32_t appended = 0) : appended(appended) {}

  int32_t appended;
  bool accepted = false;
  std::vector<int32_t> newIDs;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
