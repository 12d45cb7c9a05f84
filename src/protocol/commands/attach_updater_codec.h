#pragma once

// The requests and replies of TDistAttachUpdater, one type per message with
// its one Write and Read, used by the portal (src/appclient/data/
// attach_updater.cpp) and the servant (appserver/servants/
// attach_updater_servant.cpp) alike. Contents are views: a decoded content
// lies in the stream it was read from and is valid while that stream's body
// is; an encoded one is written from wherever the caller keeps it. Read
// fills the fields in their order on the wire, so that a Read that raises
// leaves those before the fault filled.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// Commands 0 and 4: the changed entries of one record's attachments, up to
// the end of the body without a count. Command 4's entries carry an upload
// number (0: none).
struct TSaveAttachmentsRequest {
  struct TEntry {
    int32_t storedID = kNewAttachmentID;
    std::string fileName;
    bool deleted = false;
    int32_t upload = 0;
    std::string_view content;
  };

  explicit TSaveAttachmentsRequest(bool withUploads = false) : withUploads(withUploads) {}
  int32_t Command() const { return withUploads ? cmdSaveUploadedAttachments : cmdSaveAttachments; }

  bool withUploads;
  int32_t recordID = 0;
  std::string table;
  std::vector<TEntry> entries;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// The reply of commands 0 and 4: the stored IDs of the new files, in the
// order they were sent.
struct TSaveAttachmentsReply {
  std::vector<int32_t> storedIDs;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 1: a stored attachment's whole content.
struct TGetAttachmentDataRequest {
  static constexpr int32_t kCommand = cmdGetAttachmentData;
  int32_t storedID = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TGetAttachmentDataReply {
  std::string_view content;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 2: an upload of `size` bytes begins; the reply names it.
struct TBeginAttachmentUploadRequest {
  static constexpr int32_t kCommand = cmdBeginAttachmentUpload;
  int32_t size = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TBeginAttachmentUploadReply {
  int32_t upload = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 3: one chunk of an upload, at the offset where the last ended.
// Its reply is empty.
struct TWriteAttachmentUploadRequest {
  static constexpr int32_t kCommand = cmdWriteAttachmentUpload;
  int32_t upload = 0;
  int32_t offset = 0;
  std::string_view chunk;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 5: at most `length` bytes of a stored content from `offset` on;
// a length outside 1 to kMaxAttachmentReadPiece is refused.
struct TReadAttachmentPieceRequest {
  static constexpr int32_t kCommand = cmdReadAttachmentData;
  int32_t storedID = 0;
  int32_t offset = 0;
  int32_t length = 0;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TReadAttachmentPieceReply {
  int32_t size = 0;
  int32_t changeCount = 0;
  std::string_view piece;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
  // The reply's fields before the piece, and room for its `count` bytes
  // at the stream's position, answered for the caller to fill at once (a
  // servant reads the piece straight into the reply).
  static char* WriteWithRoom(int32_t size, int32_t changeCount, int32_t count,
                             TCommandStream& stream);
};

}  // namespace kov::protocol
