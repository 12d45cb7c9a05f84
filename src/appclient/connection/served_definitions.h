#pragma once

// The table definitions of a schema fetch's reply, read once per process for
// the same bytes: a logon with no cache file is sent every definition of its
// schema, and most such logons are sent the very bytes an earlier logon was
// (the same server, schema and user). Those take copies of the definitions
// read then (parsed_schemas.h) instead of reading them again.

#include "appclient/connection/structure_cache.h"

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appclient {

// The definitions at the reply's position, which is left after them, as
// ReadTableDefinitions reads them: copies of those kept from a reply that
// began with the same bytes in the same string form at the same structure
// version, else read and kept for the next such reply.
TTableDefinitions ReadServedDefinitions(protocol::TCommandStream& reply);

}  // namespace kov::appclient
