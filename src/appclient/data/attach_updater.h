#pragma once

// The client side of the server's "TDistAttachUpdater": a record's
// attachment changes, and one attachment's content (formats.md).

#include <cstdint>
#include <memory>
#include <string>

#include "appclient/remote_object.h"

namespace kov::database {
class TAttachmentList;
}

namespace kov::appclient {

class IDataConnection;

// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDistAttachUpdater : public TBaseCSObject {
 public:
  explicit TDistAttachUpdater(std::shared_ptr<TCommunicator> communicator);

  // Command 0: the list's changed and deleted entries (unchanged ones are
  // left out), each with its deleted flag. Inside the connection's transaction (Transaction not null)
  // the call joins its batch and its errors surface at the commit;
  // otherwise it is sent at once and a refusal raises.
  void SaveChanges(const database::TAttachmentList& List, IDataConnection* Transaction);
  // Command 1: the content of the stored attachment.
  std::string GetStringData(int32_t StoredID);
};

// The number a retrieval string stands for; kNewAttachmentID when it is not
// a whole decimal number (a file not yet stored).
int32_t StoredAttachmentID(const std::string& RetrievalString);

}  // namespace kov::appclient
