/*
 * Asks the server for its attribute catalogue over an existing connection and returns it as a new
 * collection. The request goes out on the communicator's own stream, and the reply is read through
 * a part built over that collection.
 */
#include "appclient/connection/attribute_fetch.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "database/attributes/attribute_catalogue_part.h"
#include "database/attributes/attribute_core.h"
#include "protocol/command_stream.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

std::shared_ptr<database::TAttributeCollectionCore> FetchAttributeCatalogue(
    TDistributedConnection& Connection) {
  TCommunicator& comm = Connection.GetCommunicator();
  // Held until the return, because the request is built in the communicator's shared stream and
  // the reply is read after the command is issued.
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  Connection.InitFunctionCall(stream, protocol::TAttributeCatalogueRequest::kCommand);
  protocol::TAttributeCatalogueRequest{}.Write(stream);
  protocol::TCommandStream* reply = comm.IssueCommand(stream);
  if (reply == nullptr)
    throw database::EAttributeCatalogueError("The server sent no attribute catalogue");
  auto core = std::make_shared<database::TAttributeCollectionCore>();
  database::TAttributeCataloguePart part(*core);
  protocol::TAttributeCatalogueReply(part).Read(*reply);
  return core;
}

}  // namespace kov::appclient
