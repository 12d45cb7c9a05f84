#pragma once

// A communicator carries messages between the client and one application
// server. The base class owns the working streams, counts the remote objects
// that use it, checks message sizes, compresses, runs batches, and turns
// unexpected transport failures into one message for the user; subclasses
// move the bytes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/auth/authenticator.h"
#include "protocol/batch_stream.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

// Settings of the communicators, read once from the layered configuration.
// Not thread-safe: one thread at a time. A value; the process-wide copy is
// read once and read-only afterwards.
struct CommunicatorSettings {
  bool useNewProtocolByDefault = false;    // [Connect]/[NewProtocol] useNewProtocolByDefault
  int32_t recoverconnectionattempts = 50;  // [NewProtocol]
  int32_t recoverconnectionWait = 2000;    // [NewProtocol], ms
  bool useSSL = false;                     // [Connect] useSSLByDefault, then useSSL
  bool useNonSSLHeader = true;             // [Connect] USENONSSLHEADER
  // TLS: the PEM file of the certificates trusted to sign the server's
  // ([Connect] SSLCAFile; empty: the system's), the name the server's
  // certificate must carry when it differs from the connect string's host
  // ([Connect] SSLServerName), and the server's certificate taken unchecked
  // ([Connect] SSLInsecure; warned about at every connect).
  std::string sslCAFile;
  std::string sslServerName;
  bool sslInsecure = false;
  int32_t connectTimeout = 10000;          // [Connect] ConnectTimeout, ms per port
  // The whole of one HTTP tunnel request, its reply included ([Connect]
  // TunnelRequestTimeout, ms).
  int32_t tunnelRequestTimeout = 300000;
  int32_t acknowledgeSize = 1000;          // [NewProtocol] AcknowledgeSize
  int32_t acknowledgeInterval = 2000;      // [NewProtocol] AcknowledgeInterval, ms
  // Plug-in communicator libraries: loaded only when enabled, from an
  // absolute folder ([Communication] CommunicatorLibraryFolder, else the
  // folder "CommunicatorDlls" beside the program).
  bool loadCommunicatorLibraries = false;  // [Communication] LoadCommunicatorLibraries
  std::string communicatorLibraryFolder;
  // The in-process server library ([Communication] ServerLibrary, else
  // "libkovaniserver.so" beside the program).
  std::string serverLibrary;
  // The local server program ([Server] Location, else "kovaniserver" beside
  // the program) and how long to wait for it to answer.
  std::string serverLocation;
  int32_t localServerStartTimeout = 30000;  // [Server] StartTimeout, ms
  // Transport authentication: before the first message ([Connect] or
  // [Communication] CommunicationAuth, the later section winning), again
  // after CommunicationReAuthEvery ms (the same sections), and every message
  // sealed once authenticated ([Communication] WrapMessages).
  bool communicationAuth = false;
  int32_t communicationReAuthEvery = 60000;
  bool wrapMessages = false;

  static CommunicatorSettings FromIni(core::TCustomIniFile& ini);
};
const CommunicatorSettings& ClientCommunicatorSettings();

// One transport to the server, shared by the remote objects of a connection.
// Requires: one thread at a time (the thread of the session that owns it),
// except its keep-alive, whose timer thread may at any moment try-lock
// CommunicationLock (which every exchange holds throughout) and read the
// atomic counters, the communicating flag and the time of the last write.
// Raised by a transport that lost its connection while it sent a sealed
// message or a step of the link's authentication, and made a new one: the
// link's proof (or its exchange under way) stays with the old socket, so
// the link authenticates afresh on the new one, and a sealed message goes
// again, sealed anew, under the same id.
class ELinkReconnected : public protocol::ECommunicationError {
 public:
  KOV_ERROR_NAME("ELinkReconnected")
  explicit ELinkReconnected(int32_t msgid)
      : protocol::ECommunicationError("The connection was made again"), msgid_(msgid) {}
  int32_t MsgId() const { return msgid_; }

 private:
  int32_t msgid_;
};

class TCommunicator : public std::enable_shared_from_this<TCommunicator> {
 public:
  TCommunicator();
  virtual ~TCommunicator();
  TCommunicator(const TCommunicator&) = delete;
  TCommunicator& operator=(const TCommunicator&) = delete;

  // Stores the connect string and connects.
  bool Connect(const std::string& connectString);
  // Disconnects once; later calls do nothing.
  void Disconnect();
  void SetClosing(bool closing) { fClosing = closing; }
  bool Closing() const { return fClosing; }
  // Disconnects and sends nothing more. Remote objects hold the communicator
  // by shared pointer, so it goes when the last of them and its owner let go.
  void CloseAndFreeLater();

  // Sends one command; answers the reply (the communicator's ResultStream,
  // valid until the next command) or none while closing. The command stream
  // is cleared afterwards, whatever happened.
  protocol::TCommandStream* IssueCommand(protocol::TCommandStream& command);
  // Size check, transport authentication, sealing, transport step,
  // authentication replies.
  void SendReceiveData(protocol::TCommandStream& send, protocol::TCommandStream& receive);
  // The same for two messages whose replies are read in order after both
  // were sent (a transport may send the second without waiting for the
  // first reply).
  void SendReceivePair(protocol::TCommandStream& first, protocol::TCommandStream& firstReply,
                       protocol::TCommandStream& second, protocol::TCommandStream& secondReply);

  // Batches. SendBatchStream answers false when any sub-reply is kind 4.
  bool SendBatchStream(protocol::TBatchCommandStream* batch = nullptr);
  void StartCommunicationBatch();
  void PostCommunicationBatch();
  void PostAllCommunicationBatches();

  // Compresses a message before sending (never kind 4); inflates a reply.
  void EncryptStream(protocol::TCommandStream& stream, bool allowCompression,
                     bool forceCompression);
  void DecryptStream(protocol::TCommandStream& stream);

  virtual void ObjectCreated() { ++fObCount; }
  virtual void ObjectFreed() { --fObCount; }
  int32_t ObjectCount() const { return fObCount; }

  virtual void DoDisconnect() {}
  // Runs the exchange of kind-12 messages with the server for a new
  // authenticator (at most four steps). Raises Exception "Authentication
  // took too many steps", or EAuthenticationException when the exchange
  // fails or ends unsatisfied. An exchange cut off by a lost connection
  // starts again on the new one.
  void AuthenticateConnection();
  // Whether the next message must be preceded by an authentication.
  bool GetRequiresAuthentication() const;
  // The authenticator of the link, once it authenticated (else none).
  TBaseAuthenticator* Authenticator() const { return fAuthenticator.get(); }
  // A new client authenticator for the server's name (tests replace it).
  virtual std::unique_ptr<TBaseAuthenticator> CreateAuthenticator(const std::string& target);
  virtual void RunCommunicationChecks() {}
  virtual std::string GetSPNName();
  virtual int32_t GetMaxSendAllowed() { return fMaxSendAllowed; }
  virtual bool UseCompression() { return true; }
  virtual void DoCancel() {}
  virtual void InternalSendReceiveData(protocol::TCommandStream& send,
                                       protocol::TCommandStream& receive);
  // Sends first and answers its reply, then second; a transport that can
  // sends both before it waits.
  virtual void InternalSendReceivePair(protocol::TCommandStream& first,
                                       protocol::TCommandStream& firstReply,
                                       protocol::TCommandStream& second,
                                       protocol::TCommandStream& secondReply);
  // Runs both reads of a pair's replies; a server failure raised by either
  // waits until both ran, and the first is raised.
  static void ReceiveBothReplies(const std::function<void()>& first,
                                 const std::function<void()>& second);
  virtual std::string CommunictorCode() const { return {}; }
  virtual bool InternalConnect(const std::string& connectString);
  virtual std::string Address() { return {}; }
  virtual bool NeedsKeepAlives() { return true; }
  virtual bool Active() { return true; }
  virtual void recoverabledisconnect() {}
  virtual bool supportsrecoverableDisconnect() { return false; }
  virtual bool recoverconnection() { return false; }
  // The next sealed message travels under this id instead of a new one (a
  // transport without message ids ignores it).
  virtual void ResendSealedAs(int32_t /*msgid*/) {}
  virtual void MinimiseMemory();
  // Whether this end itself keeps what it sends private: every message is
  // sealed once the link authenticated, or the transport encrypts (a
  // subclass says so). A peer's word is never taken for it.
  virtual bool LinkIsSecure() const { return Wraps(); }

  // Keep-alive support: a command holds this lock for its whole exchange;
  // the keep-alive only try-locks it. The time of the last write is this
  // connection's own.
  std::recursive_mutex& CommunicationLock() { return commLock_; }
  bool IsCommunicating() const { return fIsCommunicating; }
  int64_t MillisecondsSinceLastWrite() const;
  void NoteWrite();
  int32_t LastSizeReceived() const { return fLastSizeReceived; }
  void SetLastSizeReceived(int32_t size) { fLastSizeReceived = size; }

  void SetCompressionEnabled(bool enabled) { fCompressionEnabled = enabled; }
  void SetMaxSendAllowed(int32_t size) { fMaxSendAllowed = size; }
  void SetEstablishedUnicode(bool unicode) { fEstablishedUnicode = unicode; }
  void SetDisableCreateInBatch(bool disable) { fDisableCreateInBatch = disable; }
  void SetOverrideFreeStream(protocol::TBatchCommandStream* stream) {
    fOverrideFreeStream = stream;
  }
  const std::string& ConnectionString() const { return fConnectionString; }
  const CommunicatorSettings& Settings() const { return settings_; }
  void SetSettings(const CommunicatorSettings& settings) { settings_ = settings; }

  // Working state shared with the remote-object base.
  protocol::TBatchCommandStream BatchStream;
  protocol::TCommandStream SubStream;
  int32_t BatchLevel = 0;
  int32_t BatchPosition = 0;
  int32_t fTempHandle = 0;
  bool fDisableCreateInBatch = false;
  protocol::TBatchCommandStream* fOverrideFreeStream = nullptr;
  bool BatchBoundToCreation = false;
  protocol::TCommandStream ResultStream;
  // The reply to an empty batch sent together with the command after it.
  protocol::TCommandStream BatchReplyStream;
  protocol::TCommandStream ClientCommandStream;

 protected:
  CommunicatorSettings settings_;
  bool fCompressionEnabled = false;
  bool fEstablishedUnicode = false;

 private:
  void LogCommunicationFailure(const std::exception& e);
  void CheckSendable(protocol::TCommandStream& send);
  void CheckReply(const protocol::TCommandStream& receive);
  // One message to the server and its reply: wrapped when the link seals,
  // else as it is; the sent message is left intact for a resend. Answers
  // whether it went wrapped.
  bool SendOnce(protocol::TCommandStream& send, protocol::TCommandStream& receive);
  // Unwraps a kind-14 reply in place and inflates what it held. The reply
  // to a wrapped message must come wrapped, unless it is the server's
  // refusal to unwrap; anything else (a demand for authentication too)
  // raises EAuthenticationException.
  void OpenReply(protocol::TCommandStream& receive, bool sentWrapped);
  void DropProofs();
  // One run of the exchange AuthenticateConnection makes; raises
  // ELinkReconnected when the connection was made again meanwhile.
  void AuthenticateOnce();
  bool Wraps() const { return fAuthenticator && settings_.wrapMessages; }
  // Sends the empty batch and the command together; the batch's failure is
  // raised once both replies are read.
  void SendEmptyBatchWith(protocol::TCommandStream& command);
  // Whatever happened, a sent batch leaves the batch state and its stream
  // empty.
  struct BatchSent {
    TCommunicator& c;
    protocol::TBatchCommandStream& b;
    ~BatchSent();
  };

  std::recursive_mutex commLock_;
  std::atomic<bool> fIsCommunicating{false};
  std::atomic<int32_t> fObCount{0};
  std::atomic<int64_t> lastWriteMs_;
  std::atomic<int32_t> fLastSizeReceived{0};
  int32_t fMaxSendAllowed = 0;
  std::unique_ptr<TBaseAuthenticator> fAuthenticator;
  // The proof a message was first sealed with before the connection was
  // lost: the server may have served it then and answers it again from its
  // cache, sealed as it was. Kept only for that answer.
  std::unique_ptr<TBaseAuthenticator> earlierAuthenticator_;
  int64_t lastAuthenticationMs_ = 0;
  // A message went out wrapped: from then on the link never goes plain; a
  // lost authenticator means authenticating again.
  bool sealed_ = false;
  // The wrapped form of a message, a plain message kept for a resend, and
  // the messages of the authentication exchange.
  protocol::TCommandStream wrapStream_;
  protocol::TCommandStream resendStream_;
  protocol::TCommandStream resendSecond_;
  protocol::TCommandStream authStream_;
  protocol::TCommandStream authReply_;
  bool fClosing = false;
  bool fDisconnected = false;
  std::string fConnectionString;
};

// The communicator a remote object created on this thread binds to.
std::shared_ptr<TCommunicator> CurrentCommunicator();
void SetCurrentCommunicator(std::shared_ptr<TCommunicator> communicator);

// Makes a communicator (null: none) the thread's current one until the
// scope ends, which puts back the one current before.
// Not thread-safe: made and ended on one thread.
class [[nodiscard]] TCurrentCommunicatorScope {
 public:
  explicit TCurrentCommunicatorScope(std::shared_ptr<TCommunicator> communicator);
  ~TCurrentCommunicatorScope();
  TCurrentCommunicatorScope(const TCurrentCommunicatorScope&) = delete;
  TCurrentCommunicatorScope& operator=(const TCurrentCommunicatorScope&) = delete;

 private:
  std::weak_ptr<TCommunicator> previous_;
};

// Registry of communicator classes by code (compared without case; the
// first registration of a code wins).
using CommunicatorFactory = std::function<std::shared_ptr<TCommunicator>()>;
void RegisterCommunicator(const std::string& code, CommunicatorFactory factory);
// An instance for the code, or none when the code is unknown; an empty code
// gives "NPTCP" or "TCP" by useNewProtocolByDefault.
std::shared_ptr<TCommunicator> CreateCommunicator(const std::string& code);
// Whether CreateCommunicator knows the code, without making one.
bool CommunicatorKnown(const std::string& code);

// Where the links' warnings go (an unchecked server certificate, say): the
// program that owns a log installs its warning writer at start-up; until
// then, and when the sink is emptied, they go to the core log.
using ConnectionWarningSink = std::function<void(const std::string& text)>;
// Thread-safe.
void ConnectionWarning(const std::string& text);
// Installs the sink and answers the one it replaces. Start-up and shutdown
// only, or in a test that restores the previous sink.
ConnectionWarningSink SetConnectionWarningSink(ConnectionWarningSink sink);

}  // namespace kov::appclient
