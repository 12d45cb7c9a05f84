#pragma once

// The connection's schema command: the client names the table definitions
// it has cached, each with its structure hash; the reply carries the
// definitions that are new or changed, the scripts, the user's rights and
// the names of cached tables the schema no longer has. Byte layout:
// docs/formats.md, "Schema fetch".

namespace kov::protocol {
class TCommandStream;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::appserver {

// Reads the request from `params` and writes the reply into `reply`, from
// the session's (already secured) schema. The security tables never leave
// the server.
void AnswerStructureRequest(protocol::TCommandStream& params, protocol::TCommandStream& reply,
                            database::TQ3Database& session);

}  // namespace kov::appserver
