#pragma once

// What the server keeps per client: the string mode, the client's stream
// version, whether replies may be compressed, and the table of the objects
// it created.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "appserver/dispatch/id_reservations.h"
#include "appserver/dispatch/servant.h"
#include "appserver/dispatch/servant_table.h"
#include "appserver/dispatch/server_environment.h"
#include "core/stream/stream_version.h"
#include "platform/exception.h"

namespace kov::appserver {

class THeldBytesBudget;
class TKeptCalcFieldEvaluation;
class TLinkAuthentication;
class TRowBufferSpare;

// The refusal of anything but the logon steps before the logon succeeded.
class ENotLoggedOn : public Exception {
 public:
  KOV_ERROR_NAME("ENotLoggedOn")
  KOV_ERROR_CATEGORY(kNotLoggedOn)
  using Exception::Exception;
};

// One client's state on the server: its wire settings, its user and
// session, its reserved IDs, its open transaction and the objects it made.
// Not thread-safe: one thread at a time, the thread serving the client's
// current message; a client's messages are served one after the other.
struct ClientContext {
  // Strings travel in the code page until the client switches to Unicode.
  bool unicode = false;
  uint32_t codePage = 0;
  int32_t streamVersion = core::InternalStructureVersion;
  // Set once the client has logged on; kind-4 replies are never compressed.
  bool compressReplies = false;
  // The in-process path never compresses, whatever a logon asks.
  bool inProcess = false;

  // The server's shared state (set by the dispatcher before every message),
  // the user this client logged on as and that user's session on the server
  // database (none until the logon succeeds).
  const ServerEnvironment* environment = nullptr;
  ServerUser user;
  std::shared_ptr<database::TQ3Database> session;
  // The peer's numeric address over TCP; empty in-process.
  std::string peerAddress;
  // Whether the messages travel where no one else can read them: inside
  // TLS, or in-process. Secrets (cache keys) are handed out only then.
  bool secureLink = false;
  // The link's own authentication (kind 12), once the client ran one, and
  // whether the message being served came sealed by it (kind 14).
  std::shared_ptr<TLinkAuthentication> link;
  bool sealedMessage = false;
  // Whether secrets may go out in the reply to this message: over a secure
  // link or inside a sealed one.
  bool SecretsMayTravel() const { return secureLink || sealedMessage; }
  // The IDs this connection reserved and has not used yet.
  TIdReservations idReservations;
  // The memory the buffers of this client's open queries take, counted in
  // the server's (set by the dispatcher before the first message).
  std::shared_ptr<THeldBytesBudget> queryMemory;
  // The row buffers of this client's last finished query result, for its
  // next (made by the first query link).
  std::shared_ptr<TRowBufferSpare> rowBufferSpare;
  // The calculated field evaluations this client's last requests
  // prepared, for its next requests of the same table and fields (the
  // evaluation servant's): a writer of many records asks in many batches,
  // each of which would otherwise check and prepare the same evaluation
  // again. Each names the session and schema it was prepared under and is
  // used only while both are still the client's; declared after the
  // session, so that they go first.
  std::shared_ptr<TKeptCalcFieldEvaluation> keptEvaluation;
  // The bytes of the chunked attachment uploads this client's objects hold
  // for their saves (in temporary files), within the server's per-client
  // limit.
  int64_t attachmentUploadBytes = 0;
  // How many such uploads wait, within the server's per-client count.
  int32_t attachmentUploads = 0;

  // The logged-on user's session; raises when the client has not logged on.
  database::TQ3Database& RequireSession() const;

  // The transaction a batch opened on the session (started by the
  // connection's start command) and the message of the first member of the
  // batch that failed inside it: the commit refuses to store a batch with a
  // failed member.
  bool inTransaction = false;
  std::string transactionFailure;
  // Rolls back an open transaction (a batch that ended without its commit,
  // or a commit that cannot go ahead), the pending check with it; nothing
  // happens without one.
  void AbandonTransaction();

  // A check a servant leaves open inside the transaction until a run of its
  // writes ends, so that it reads once for the whole run (that every row a
  // run of inserts wrote is one the user may reach). The dispatcher runs it
  // before any member of the batch but the owner's continuing command (a
  // failure fails the transaction as a failed member does), and the
  // transaction's end drops it.
  struct PendingCheck {
    const TServant* owner = nullptr;
    int32_t continuingCommand = 0;
    std::function<void()> run;
  };
  PendingCheck pendingCheck;
  // Whether a command to that servant goes on with the pending check's run.
  bool ContinuesPendingCheck(const TServant* servant, int32_t command) const {
    return pendingCheck.run && servant == pendingCheck.owner &&
           command == pendingCheck.continuingCommand;
  }
  // Runs the pending check, if any, and clears it; raises what it raises.
  void RunPendingCheck();

  // Adds a servant of the class and answers its new non-zero handle.
  int32_t AddServant(std::unique_ptr<TServant> servant,
                     std::shared_ptr<const ServantClass> servantClass) {
    return servants.Add(std::move(servant), std::move(servantClass));
  }
  const ServantTable::Entry* FindServant(int32_t handle) const { return servants.Find(handle); }
  bool FreeServant(int32_t handle) { return servants.Free(handle); }
  size_t ServantCount() const { return servants.Count(); }

  // The objects this client created (declared after the session, so that
  // they go first).
  ServantTable servants;
};

}  // namespace kov::appserver
