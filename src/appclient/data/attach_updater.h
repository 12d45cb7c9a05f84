#pragma once

// The client side of the server's "TDistAttachUpdater": a record's
// attachment changes, and one attachment's content (formats.md). Contents
// larger than a chunk travel in chunks of their own messages, so that no
// message holds a large file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appclient/remote_object.h"
#include "platform/exception.h"

namespace kov::database {
class TAttachmentFileData;
class TAttachmentList;
}
namespace kov::platform {
class TStream;
}

namespace kov::appclient {

class IDataConnection;

// A stored attachment that another session changed while it was being read
// in pieces, or a server that answered a piece inconsistently.
class EAttachmentRead : public Exception {
 public:
  KOV_ERROR_NAME("EAttachmentRead")
  using Exception::Exception;
};

// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDistAttachUpdater : public TBaseCSObject {
 public:
  // chunkSize: the most content bytes one message carries.
  TDistAttachUpdater(std::shared_ptr<TCommunicator> communicator, int32_t chunkSize);

  // The list's changed and deleted entries (unchanged ones are left out),
  // each with its deleted flag: command 0 when every content fits a chunk;
  // otherwise the larger ones are uploaded first, chunk by chunk, and
  // command 4 names them. Inside the connection's transaction (Transaction
  // not null) the save joins its batch and its errors surface at the
  // commit (the uploads go at once); otherwise it is sent at once and a
  // refusal raises. Sent at once, it answers the stored IDs of the new
  // files, in list order; joined to a batch, none.
  std::optional<std::vector<int32_t>> SaveChanges(const database::TAttachmentList& List,
                                                  IDataConnection* Transaction);
  // The content of the stored attachment, read a chunk at a time (command
  // 5): whole, or handed to the stream as it comes. Either destination is
  // sized once from the first reply, so that no piece moves what came
  // before it.
  std::string GetStringData(int32_t StoredID);
  void WriteData(int32_t StoredID, platform::TStream& Stream);

 private:
  // Commands 2 and 3: the entry's content as an upload; answers its number.
  int32_t Upload(const database::TAttachmentFileData& entry);
  // Reads the content a chunk at a time: `begin` learns its whole size from
  // the first reply, before any byte; `take` gets each piece in order,
  // straight from the reply. The pieces never pass that size.
  void ReadPieces(int32_t StoredID, const std::function<void(int64_t)>& begin,
                  const std::function<void(const char*, int64_t)>& take);

  int32_t chunkSize_;
};

// The number a retrieval string stands for; kNewAttachmentID when it is not
// a whole decimal number (a file not yet stored).
int32_t StoredAttachmentID(const std::string& RetrievalString);

}  // namespace kov::appclient
