#pragma once

// The client side of the server's "TDistUpdatesPasser": the staged
// attribute changes an updater sends, and the two reads it needs from the
// server database (formats.md §25).
//
// Thread safety: one per updater; calls hold the communicator's lock.

#include <cstdint>
#include <memory>
#include <string>

#include "appclient/remote_object.h"

namespace kov::protocol {
struct TAttributeUpdateStream;
}

namespace kov::appclient {

class IDataConnection;

// Passes staged attribute changes to the server and reads long values back
// through its remote object.
// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDistUpdatesPasser : public TBaseCSObject {
 public:
  // Creates the object on the server.
  explicit TDistUpdatesPasser(std::shared_ptr<TCommunicator> communicator);

  // Command 0: the update stream. Inside the connection's transaction
  // (Transaction not null) the call joins its batch and its errors surface
  // at the commit; otherwise it is sent at once and a refusal raises.
  void ApplyUpdates(const protocol::TAttributeUpdateStream& Content,
                    IDataConnection* Transaction);
  // Command 1: the bytes of the value the retrieval string names (one of
  // the two forms the server accepts; it refuses any other text).
  std::string GetStringData(const std::string& ARetrievalString);
  // Command 2: the attribute blob as an HTML page; empty when there is none.
  std::string GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID, int32_t FieldID,
                                   const std::string& MarkupTxt);
};

}  // namespace kov::appclient
