#pragma once

// The connection's transaction commands. A client sends a whole transaction
// as one batch: the start first, the changes of its remote tables next, the
// commit (with the transaction's data events) last. The batch is atomic:
// when any member failed, the commit stores nothing, rolls back and fails.
// The data events go to the table EVT (created when missing), signed with
// the session's user whatever the client wrote.

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appserver {

struct ClientContext;

// Opens the batch's transaction on the user's session; raises when one is
// open already.
void StartBatchTransaction(ClientContext& context);
// Reads the flag and, when set, the data-event list; then stores the
// events and commits. When a member failed, or storing or committing fails,
// everything rolls back and the failure (the member's message first) is
// raised.
void CommitBatchTransaction(protocol::TCommandStream& params, ClientContext& context);

}  // namespace kov::appserver
