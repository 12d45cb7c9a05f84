#pragma once

// The skills attribute catalogue fetched from the server (the connection's
// command 10): the server's whole catalogue; what a user sees is the
// session's to decide.

#include <memory>

namespace kov::database {
class TAttributeCollectionCore;
}

namespace kov::appclient {

class TDistributedConnection;

std::shared_ptr<database::TAttributeCollectionCore> FetchAttributeCatalogue(
    TDistributedConnection& Connection);

}  // namespace kov::appclient
