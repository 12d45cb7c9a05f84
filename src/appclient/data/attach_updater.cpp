/*
 * Moves attachment contents between the client and the server in pieces. On a save, each content
 * larger than the chunk size is uploaded first and the save message then refers to it by its
 * upload number, while smaller contents travel inside that message. A read asks for piece after
 * piece until the size named by the first reply is reached. Uploads, saves and reads all build
 * their messages in the communicator's one command stream, so each holds the communication lock
 * while it uses it.
 */
#include "appclient/data/attach_updater.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "database/attachments/attachment_list.h"
#include "protocol/command_stream.h"
#include "protocol/commands/attach_updater_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

// A retrieval string that yields no stored number gives kNewAttachmentID, which is how SaveChanges
// marks an entry the server has not stored yet.
int32_t StoredAttachmentID(const std::string& RetrievalString) {
  return database::StoredAttachmentNumber(RetrievalString).value_or(protocol::kNewAttachmentID);
}

// The chunk size is both the limit above which SaveChanges uploads a content separately and the
// piece size of uploads; for reads it is an upper bound.
TDistAttachUpdater::TDistAttachUpdater(std::shared_ptr<TCommunicator> communicator,
                                       int32_t chunkSize)
    : TBaseCSObject(std::move(communicator)), chunkSize_(chunkSize) {
  Create(protocol::kAttachUpdaterClass);
}

int32_t TDistAttachUpdater::Upload(const database::TAttachmentFileData& entry) {
  const int64_t size = entry.ContentSize();
  // Size and offsets travel as 32-bit numbers, so a content above 2147483647 bytes is refused
  // before anything is sent; the narrowing casts below rely on this.
  if (size > std::numeric_limits<int32_t>::max())
    throw EAttachmentRead("The attachment " + entry.FileName() + " is too large to store");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TBeginAttachmentUploadRequest::kCommand);
  protocol::TBeginAttachmentUploadRequest{static_cast<int32_t>(size)}.Write(stream);
  protocol::TBeginAttachmentUploadReply begun;
  begun.Read(*RequireReply(comm.IssueCommand(stream)));
  const int32_t number = begun.upload;
  int32_t offset = 0;
  // Each piece is sent with the offset where it belongs: pieces of 100, 100 and 50 bytes go out at
  // offsets 0, 100 and 200.
  entry.ForEachPiece(chunkSize_, [&](const char* bytes, int64_t n) {
    InitFunctionCall(stream, protocol::TWriteAttachmentUploadRequest::kCommand);
    protocol::TWriteAttachmentUploadRequest{number, offset,
                                            std::string_view(bytes, static_cast<size_t>(n))}
        .Write(stream);
    RequireReply(comm.IssueCommand(stream));
    offset += static_cast<int32_t>(n);
  });
  return number;
}

// Answers the stored IDs when the save is sent at once, and nullopt when it joins a transaction,
// because no reply exists until the batch is sent. Uploads go out immediately in both cases.
std::optional<std::vector<int32_t>> TDistAttachUpdater::SaveChanges(
    const database::TAttachmentList& List, IDataConnection* Transaction) {
  const std::vector<const database::TAttachmentFileData*> entries = List.ChangedEntries();
  // The uploads go first, each as messages of its own, so that the save
  // itself stays small.
  std::vector<int32_t> uploads(entries.size(), 0);
  bool uploaded = false;
  // A content of exactly chunkSize_ bytes still travels inside the save. An upload number of 0
  // means that the entry was not uploaded.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i]->Null() && entries[i]->ContentSize() > chunkSize_) {
      uploads[i] = Upload(*entries[i]);
      uploaded = true;
    }
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  protocol::TSaveAttachmentsRequest request(uploaded);
  request.recordID = List.ID();
  request.table = List.Tbl();
  for (size_t i = 0; i < entries.size(); ++i) {
    const database::TAttachmentFileData& entry = *entries[i];
    // The deleted flag, not an empty content, marks a deletion: an empty
    // file is a file like any other.
    request.entries.push_back(
        {StoredAttachmentID(entry.RetrievalString()), entry.FileName(), entry.Null(), uploads[i],
         entry.Null() || uploads[i] != 0 ? std::string_view() : entry.DataAsString()});
  }
  InitFunctionCall(stream, request.Command());
  request.Write(stream);
  if (Transaction != nullptr) {
    Transaction->AddToTransactionBatch(stream);
    stream.Clear();
    NoteTableChangeTaken(Transaction, List.Tbl());
    return std::nullopt;
  }
  protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
  // Reached only after the call has been answered, so a save that throws before that notes no
  // change.
  NoteTableChangeTaken(nullptr, List.Tbl());
  protocol::TSaveAttachmentsReply stored;
  stored.Read(reply);
  // The member has to be moved explicitly; returning it plainly would copy the vector.
  return std::move(stored.storedIDs);
}

// Calls `begin` once with the total size, then `take` for each piece in order, all under the
// communication lock. An empty attachment still takes one round: begin(0), then a take of 0 bytes.
void TDistAttachUpdater::ReadPieces(int32_t StoredID, const std::function<void(int64_t)>& begin,
                                    const std::function<void(const char*, int64_t)>& take) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  int32_t offset = 0;
  int32_t size = 0;
  int32_t changeCount = 0;
  do {
    InitFunctionCall(stream, protocol::TReadAttachmentPieceRequest::kCommand);
    // A read asks for no more than the server answers in one piece.
    protocol::TReadAttachmentPieceRequest{
        StoredID, offset, std::min(chunkSize_, protocol::kMaxAttachmentReadPiece)}
        .Write(stream);
    protocol::TReadAttachmentPieceReply piece;
    piece.Read(*RequireReply(comm.IssueCommand(stream)));
    const int32_t pieceSize = piece.size;
    const int32_t pieceCount = piece.changeCount;
    // Offset 0 occurs only in the first round, since an empty piece before the end throws. That
    // reply's size and change count are what later replies must match, so pieces of two different
    // contents are never joined.
    if (offset == 0) {
      if (pieceSize < 0)
        throw EAttachmentRead("The server answered a size of " + std::to_string(pieceSize) +
                              " bytes for attachment " + std::to_string(StoredID));
      size = pieceSize;
      changeCount = pieceCount;
      begin(size);
    } else if (pieceSize != size || pieceCount != changeCount) {
      throw EAttachmentRead("The attachment " + std::to_string(StoredID) +
                            " was changed while it was read");
    }
    // The piece goes from the reply's buffer straight to its destination.
    const auto length = static_cast<int32_t>(piece.piece.size());
    if (length == 0 && offset < size)
      throw EAttachmentRead("The server answered no bytes of attachment " +
                            std::to_string(StoredID) + " at offset " + std::to_string(offset));
    // Checked before `take`, so the destination never receives more than the announced size: with
    // size 250 and offset 200, a piece of 60 bytes throws because only 50 remain.
    if (static_cast<int64_t>(length) > static_cast<int64_t>(size) - offset)
      throw EAttachmentRead("The server answered more bytes of attachment " +
                            std::to_string(StoredID) + " than it holds");
    take(piece.piece.data(), length);
    offset += length;
  } while (offset < size);
}

namespace {

// The most a read reserves ahead from the size the server's first reply
// names: a larger content grows as its pieces come, so a wrong size cannot
// make the portal take memory for bytes that never arrive.
constexpr int64_t kMostReserved = 128 * 1024 * 1024;

}  // namespace

// When a read fails midway the exception passes on and the partial content is dropped.
std::string TDistAttachUpdater::GetStringData(int32_t StoredID) {
  std::string content;
  ReadPieces(
      StoredID,
      [&](int64_t size) { content.reserve(static_cast<size_t>(std::min(size, kMostReserved))); },
      [&](const char* bytes, int64_t n) { content.append(bytes, static_cast<size_t>(n)); });
  return content;
}

// Writes from the stream's current position: at position 10, a content of 50 bytes reserves 60.
// Pieces written before a failure stay in the stream.
void TDistAttachUpdater::WriteData(int32_t StoredID, platform::TStream& Stream) {
  ReadPieces(
      StoredID,
      [&](int64_t size) { Stream.Reserve(Stream.Position() + std::min(size, kMostReserved)); },
      [&](const char* bytes, int64_t n) { Stream.WriteBuffer(bytes, n); });
}

}  // namespace kov::appclient
