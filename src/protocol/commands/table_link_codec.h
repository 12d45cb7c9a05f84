#pragma once

// The creation parameters, requests and replies of TCSTableLink, shared by
// the portal (src/appclient/data/table_link.cpp) and the servant
// (appserver/servants/table_link_servant.cpp). Refreshes and changes
// (commands 0 and 2) carry record blocks, whose inside is the schema
// layer's form: here a block is its bytes, from the length it begins with
// to that length's end.

#include <cstddef>
#include <cstdint>
#include <span>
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
// a last piece shorter than an ID is left unread). The reply is
// TRefreshRecordsReply.
struct TRefreshRecordsRequest {
  static constexpr int32_t kCommand = cmdRefreshRecords;
  std::vector<int32_t> ids;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 0's reply, a row at a time: for each ID asked, in the order
// asked, the row's record block and, after a block that is not empty, from
// kRefreshChangeCountVersion on, the row's change count (-1 for a table
// without one); a row that is gone or hidden from the user is the empty
// block (its length 0) alone. The servant writes rows into a buffer of
// many and the portal reads them where the reply holds them, each through
// this form, so the layout is written once; TRefreshRecordsReply is the
// same reply whole.
class TRefreshReplyForm {
 public:
  explicit TRefreshReplyForm(int32_t version);

  // The width of a block's length (RecordBlockLengthWidth).
  int32_t LengthWidth() const { return width_; }
  bool WithChangeCount() const { return withCount_; }

  // A row that is gone or hidden: the empty block.
  void AppendGone(std::vector<uint8_t>& out) const;
  // After a stored row's block, which the schema layer appends: its change
  // count, when the version carries one.
  void AppendChangeCount(int32_t changeCount, std::vector<uint8_t>& out) const;

  // The next row's block as it lies at the front of `rest`, which moves
  // past it: from its length to that length's end, or to the end of `rest`
  // when the length names more or is one no block can have (the schema
  // layer's reading of it then finds it cut short or its length
  // impossible); empty for a row that is gone, past its length, and for a
  // piece too short for a length, which is left in place (as a block's
  // read from a stream takes it). A reply that ends before a row is
  // refused rather than read as rows that no longer exist:
  // EMessageFormatError "Invalid reply: no record data for ID <id> of
  // table <table>" (with no table, "... for row <id>").
  std::span<const uint8_t> TakeBlock(std::span<const uint8_t>& rest, int32_t id,
                                     std::string_view table) const;
  // After a block that is not empty: its change count, `rest` moved past
  // it. False, with nothing taken, when the version carries none or
  // `rest` cannot hold one; `WithChangeCount` tells the two apart.
  bool TakeChangeCount(std::span<const uint8_t>& rest, int32_t& changeCount) const;

 private:
  int32_t width_;
  bool withCount_;
};

// Command 0's reply whole, through TRefreshReplyForm: `asked` rows, or
// with kEveryRow as many as the body holds (a last piece too short for a
// block's length left unread; a refusal names the row by its place). A row's change count is
// missing below kRefreshChangeCountVersion and after an empty block; a
// reply that ends inside a row is refused (EMessageFormatError for a
// missing block, platform::EReadError for a missing count, as the portal
// gives them).
struct TRefreshRecordsReply {
  static constexpr size_t kEveryRow = static_cast<size_t>(-1);
  struct Row {
    // The block's bytes; empty for a row that is gone or hidden.
    std::string_view block;
    int32_t changeCount = -1;
  };
  explicit TRefreshRecordsReply(int32_t version = kRefreshChangeCountVersion,
                                size_t asked = kEveryRow)
      : version(version), asked(asked) {}

  int32_t version;
  size_t asked;
  std::vector<Row> rows;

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
