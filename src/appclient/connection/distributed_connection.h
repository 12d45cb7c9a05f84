#pragma once

// One logged-on connection of the portal to the application server: the
// remote object "TDistributedConnection". It finds a server for a server
// group, logs the user on (with a hashed password), fetches the schema with
// the help of the local and shared schema caches, collects each transaction
// into one batch message, changes passwords and switches to a delegate.
//
// Opening a connection:
//   auto c = TDistributedConnection::CreateForGroup(
//       "TCP_127.0.0.1:11372", password, false, "jsmith", "", "", false, -1);
// The group is a server alias of "Servers.Ini" or a connect string
// "[communicator[:version]_]address". Every failure raises EConnectionFailed
// "Could not connect to database: <why>".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appclient/auth/authenticator.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/delegates_list.h"
#include "appclient/data/data_connection.h"
#include "appclient/remote_object.h"
#include "core/text/string_list.h"
#include "protocol/batch_stream.h"
#include "protocol/remote_classes.h"

namespace kov::core {
class TCustomIniFile;
class TFunctionalAccessList;
}  // namespace kov::core
namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema
namespace kov::protocol {
struct TLogonReply;
}
namespace kov::database {
class TKODataEventList;
}

namespace kov::appclient {

struct TPortalLogon;

enum TTransactionEndType { teCommit, teRollback };
using TTransactionEndProc = std::function<void(TTransactionEndType)>;

// The lowest stream version a connection speaks; a connect string cannot
// set a lower one.
inline constexpr int32_t MinimumConnectionStreamVersion = 120;

// A connect string taken apart: "communicator[:version]_address", or all
// address when there is no "_". Version is 0 when none was given.
// Not thread-safe: one thread at a time. A value.
struct TConnectString {
  std::string Communicator;
  int32_t Version = 0;
  std::string Address;
};
// Raises for a version that is not a number or is below
// MinimumConnectionStreamVersion.
TConnectString SplitConnectString(const std::string& connectString);

class TDistributedConnection;
class TDistKeyProvider;
// Sets up one table of a freshly fetched schema for remote use: opens it,
// links it to the server and loads its record cache. The remote-table layer
// installs it at start-up; without one, tables are used as fetched.
using TRemoteTableSetUp =
    std::function<void(TDistributedConnection& connection, schema::TTableInfo& table)>;
void SetRemoteTableSetUp(TRemoteTableSetUp setUp);

// Not thread-safe: one thread at a time, the thread of the session that
// owns it, which makes it current (MakeCurrentConnection) while it uses it.
// Its keep-alive (TKeepAlive) shares only the communicator, which it
// try-locks.
class TDistributedConnection : public TBaseCSObject, public IDataConnection {
 public:
  // Creates the remote object through the communicator.
  explicit TDistributedConnection(std::shared_ptr<TCommunicator> communicator);
  ~TDistributedConnection() override;

  // Finds a server of the group and logs on; the alias file is "Servers.Ini"
  // in the program's folder unless one is given. DelegationID is -1 for none.
  static std::unique_ptr<TDistributedConnection> CreateForGroup(
      const std::string& GroupName, const std::string& Password, bool ShowLogon,
      const std::string& NetworkName, const std::string& DBUserName, const std::string& DBPassword,
      bool EverShowLogon, int32_t DelegationID);
  static std::unique_ptr<TDistributedConnection> CreateForGroup(
      core::TCustomIniFile& serversIni, const std::string& GroupName, const std::string& Password,
      bool ShowLogon, const std::string& NetworkName, const std::string& DBUserName,
      const std::string& DBPassword, bool EverShowLogon, int32_t DelegationID);

  // The logon exchange; answers the reply's result flag.
  bool Connect(const std::string& NetworkName, const std::string& MachineName,
               const std::string& Password, const std::string& DBUserName,
               const std::string& DBPassword, bool DisplayMOTD, int32_t DelegateforRES);
  // The schema fetch: cached definitions, the server's changes, the shared
  // cache.
  std::shared_ptr<schema::TTableStructure> GetStructure();
  // The connection, its user and its communicator current on the calling
  // thread until the scope ends.
  TCurrentConnectionScope MakeCurrentConnection();

  // Transactions: one batch message per transaction.
  void RegisterInterestinTransaction(TTransactionEndProc proc);
  void StartTransaction();
  // Events may be null.
  void CommitTransaction(database::TKODataEventList* events);
  void Rollback();
  void ProcessFrees();
  bool InTransaction() const override { return fInTransaction; }
  // The remote data classes' view of the transaction: whole call messages
  // join the open transaction's batch, and end handlers are told whether it
  // committed.
  void AddToTransactionBatch(protocol::TCommandStream& message) override;
  void RegisterInterestInTransaction(TTransactionEndHandler handler) override;
  // The IDs reserved on this connection; they belong to it alone and go
  // with it.
  TConnectionIDReserves& IDReserves() override;
  // The open transaction's batch, to which remote tables append changes.
  protocol::TBatchCommandStream& TransactionStream() { return fTransactionStream; }

  // Password changes: one change on the server (the server's error text
  // in ErrString when refused), after the installed password policy check
  // (its message in ErrString when it fails; raises when none is
  // installed); the interactive change has no dialog here and raises
  // EPasswordExpired when the change is forced.
  bool ChangePassWordTo(const std::string& NewPassword, std::string& ErrString);
  // What every password change does before anything is sent: raises when
  // the server does not take hashed passwords or no policy check is
  // installed; false with the rule's message in ErrString when the
  // password fails the server's policy for the logon name, and false with
  // the reason when this link is plain (the hash sent is the verifier a
  // logon proves knowledge of: it goes only over TLS, sealed or in
  // process).
  bool PasswordMeetsPolicy(const std::string& LogonName, const std::string& NewPassword,
                           std::string& ErrString);
  // The algorithm the server named at logon, and the new password hashed
  // with it and the nonce: the only form in which a password leaves.
  const std::string& PasswordHashAlgorithm() const { return fPasswordHashAlgorithm; }
  std::string HashNewPassword(const std::string& NewPassword, const std::string& Nonce) const;
  void ChangePassWord();
  void SendHashedPassword(const std::string& HashedPW);
  // The logon's Negotiate authentication, when the logon reply asks for
  // it: command 12 starts it with a new authenticator, then command 13
  // carries the tokens until the server names the client authenticated.
  // The server's last token is checked too, so that a server that cannot
  // prove itself is refused. Raises EAuthenticationException, or
  // Exception "Authentication took too many steps".
  void SetUpAuthentication();
  void DoAuthentication();

  void SetDelegate(int32_t ADelegateID);
  // There is no picker dialog: no delegate is chosen.
  int32_t PickDelegate(const TDelegatesList& list);
  void RunScript(int32_t Index, const core::TStringList& ParameterValues);
  void SetDefaultFilter(const std::string& FilterName, const std::string& ParamsStr);
  void StartAudit(const std::string& AuditText);
  void EndAudit();
  void SendKeepAliveNow();
  void MinimiseMemory();
  // Keeps the message and hands it to the message-of-the-day routine.
  void DoShowServerMessage(const std::string& Title, const std::string& AMessage);

  int32_t UserID() const { return fUserID; }
  int32_t ResID() const { return fResID; }
  int32_t OriginatingResID() const { return fOriginatingResID; }
  int32_t OriginatingUserID() const { return fOriginatingUserID; }
  bool Initialized() const { return fInitialized; }
  const std::string& Group() const { return fGroup; }
  const std::string& NetworkName() const { return fNetworkName; }
  const std::string& WarningMessage() const { return fWarningMessage; }
  const std::string& ServerCode() const { return fServerCode; }
  const std::string& ServerDescription() const { return fServerDescription; }
  const std::string& ServerMachine() const { return fServerMachine; }
  const std::string& ServerName() const { return fServerName; }
  const std::string& ServerMessages() const { return fServerMessages; }
  const std::string& ServerMessageTitle() const { return motdTitle_; }
  const std::string& CacheDirectory() const { return fCacheDirectory; }
  void SetCacheDirectory(std::string folder) { fCacheDirectory = std::move(folder); }
  bool CanCancel() const { return fCanCancel; }
  int32_t CacheID() const { return fCacheID; }
  bool SendHashedPW() const { return fSendHashedPW; }
  bool WantsPasswordChange() const { return fWantsPasswordChange; }
  bool ForcePasswordChange() const { return fForcePasswordChange; }
  const TDelegatesList& DelegatesList() const { return fDelegatesList; }
  const core::TStringList& ScriptStrings() const { return fScriptStrings; }
  std::shared_ptr<schema::TTableStructure> StoredStructure() const { return fStoredStructure; }
  std::shared_ptr<core::TFunctionalAccessList> StoredFnAccess() const { return fStoredFnAccess; }
  TKeepAlive* KeepAlive() const { return fKeepAlive.get(); }
  const std::shared_ptr<TCommunicator>& ConnectionCommunicator() const { return fCommunicator; }
  // The keeper of this connection's cache-file keys, made on first use.
  TDistKeyProvider& KeyProvider();

 private:
  // Keeps what the logon reply says of the server, the user and the logon.
  void TakeLogonReply(const protocol::TLogonReply& reply);
  // What a portal's proof of its service credential is made with.
  struct TServiceProof {
    const TPortalLogon* portal;
    std::string salt, algorithm;
    std::string networkName;
  };
  // Command 11: the password's hash, and with a proof the proof too (and,
  // acting for the user, no password and the user's IDs in the reply).
  void AuthenticateWithHash(const std::string& password, const std::string& nonce1,
                            const std::string& alg1, const std::string& nonce2,
                            const std::string& alg2, const TServiceProof* proof);
  // Logged once per process: the server takes no portal's claim.
  static void WarnOnceUnbelievedPortal();
  void SetUpCacheDirectory(int32_t version);
  void EndTransaction(TTransactionEndType type);
  void DelayedCommitHandler(protocol::TCommandStream& reply);
  void EmptyTransactionStreams();
  // Sends the frees deferred during the transaction; the streams are
  // emptied whether or not that succeeds.
  void SendFreesAndEmptyStreams();
  void StartKeepAlive();
  // Sends a call that needs no reply parameters.
  protocol::TCommandStream* SendCall(protocol::TCommandStream& stream);
  // Sets up each table with an ID for remote use through the hook, last to
  // first in one communication batch; a table that fails goes to `failed`.
  void SetUpTables(size_t count, const std::function<schema::TTableInfo&(size_t)>& table,
                   const std::function<void(size_t, const std::exception&)>& failed);
  // The tables of a shared schema set up for this connection.
  void SetUpSharedTables(schema::TTableStructure& structure);

  int32_t fUserID = 0;
  int32_t fResID = 0;
  int32_t fOriginatingResID = 0;
  int32_t fOriginatingUserID = 0;
  bool fInitialized = false;
  std::string fGroup;
  std::unique_ptr<TKeepAlive> fKeepAlive;
  std::vector<TTransactionEndProc> fTEPA;
  bool fAuthenticate = false;
  std::unique_ptr<TBaseAuthenticator> fAuthenticator;
  std::string fWarningMessage;
  std::string fNonceToUse;
  // The algorithm the server named for the second hash; later password
  // changes of this connection hash with it.
  std::string fPasswordHashAlgorithm;
  std::string fServerCode;
  std::string fServerDescription;
  std::string fServerMachine;
  std::string fServerName;
  bool fSendHashedPW = false;
  std::string fNetworkName;
  std::shared_ptr<schema::TTableStructure> fStoredStructure;
  std::shared_ptr<core::TFunctionalAccessList> fStoredFnAccess;
  core::TStringList fScriptStrings;
  std::string fCacheDirectory;
  bool fCanCancel = false;
  bool fInTransaction = false;
  protocol::TBatchCommandStream fTransactionStream;
  protocol::TBatchCommandStream fOverrideFreeStream;
  bool fWantsPasswordChange = false;
  bool fForcePasswordChange = false;
  int32_t fCacheID = 0;
  std::string fServerMessages;
  TDelegatesList fDelegatesList;
  std::string motdTitle_;
  std::unique_ptr<TConnectionIDReserves> idReserves_;
  std::unique_ptr<TDistKeyProvider> keyProvider_;
  // What the commit's reply said, read after the whole batch.
  bool commitReplied_ = false;
  bool commitRefused_ = false;
  std::string commitError_;
};

}  // namespace kov::appclient
