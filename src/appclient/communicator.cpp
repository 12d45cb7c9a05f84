#include "appclient/communicator.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/stream/stream_version.h"
#include "core/thread/thread_state.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

namespace {

// From this structure version on, communication batches are sent.
constexpr int32_t CommunicationBatchSV = 10;

// The streams of sealing and authentication start small: most links never
// use them.
constexpr int32_t kSmallStream = 256;

const char* const kUnexpected =
    "An unexpected error occurred, possibly due to a loss of the connection to the server";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

thread_local std::weak_ptr<TCommunicator> tCurrentCommunicator;

class CommunicatorPart final : public core::IThreadStatePart {
 public:
  const char* Name() const override { return "current communicator"; }
  bool IsClean() const override { return tCurrentCommunicator.expired(); }
  std::any Take() override { return std::exchange(tCurrentCommunicator, {}); }
  void Restore(std::any state) override {
    tCurrentCommunicator = std::any_cast<std::weak_ptr<TCommunicator>>(std::move(state));
  }
};
CommunicatorPart communicatorPart;
[[maybe_unused]] const bool communicatorPartRegistered =
    core::RegisterThreadStatePart(communicatorPart);

}  // namespace

CommunicatorSettings CommunicatorSettings::FromIni(core::TCustomIniFile& ini) {
  CommunicatorSettings s;
  s.useNewProtocolByDefault =
      ini.ReadBool("NewProtocol", "useNewProtocolByDefault",
                   ini.ReadBool("Connect", "useNewProtocolByDefault", s.useNewProtocolByDefault));
  s.recoverconnectionattempts =
      ini.ReadInteger("NewProtocol", "recoverconnectionattempts", s.recoverconnectionattempts);
  s.recoverconnectionWait =
      ini.ReadInteger("NewProtocol", "recoverconnectionWait", s.recoverconnectionWait);
  s.useSSL =
      ini.ReadBool("Connect", "useSSL", ini.ReadBool("Connect", "useSSLByDefault", s.useSSL));
  s.useNonSSLHeader = ini.ReadBool("Connect", "USENONSSLHEADER", s.useNonSSLHeader);
  s.sslCAFile = ini.ReadString("Connect", "SSLCAFile", "");
  s.sslServerName = ini.ReadString("Connect", "SSLServerName", "");
  s.sslInsecure = ini.ReadBool("Connect", "SSLInsecure", s.sslInsecure);
  s.connectTimeout = ini.ReadInteger("Connect", "ConnectTimeout", s.connectTimeout);
  s.tunnelRequestTimeout =
      std::max(1, ini.ReadInteger("Connect", "TunnelRequestTimeout", s.tunnelRequestTimeout));
  s.acknowledgeSize = ini.ReadInteger("NewProtocol", "AcknowledgeSize", s.acknowledgeSize);
  s.acknowledgeInterval =
      ini.ReadInteger("NewProtocol", "AcknowledgeInterval", s.acknowledgeInterval);
  s.loadCommunicatorLibraries =
      ini.ReadBool("Communication", "LoadCommunicatorLibraries", s.loadCommunicatorLibraries);
  s.communicatorLibraryFolder = ini.ReadString("Communication", "CommunicatorLibraryFolder", "");
  s.serverLibrary = ini.ReadString("Communication", "ServerLibrary", "");
  s.serverLocation = ini.ReadString("Server", "Location", "");
  s.localServerStartTimeout = ini.ReadInteger("Server", "StartTimeout", s.localServerStartTimeout);
  for (const char* section : {"Connect", "Communication"}) {
    s.communicationAuth = ini.ReadBool(section, "CommunicationAuth", s.communicationAuth);
    s.communicationReAuthEvery =
        ini.ReadInteger(section, "CommunicationReAuthEvery", s.communicationReAuthEvery);
  }
  s.wrapMessages = ini.ReadBool("Communication", "WrapMessages", s.wrapMessages);
  return s;
}

const CommunicatorSettings& ClientCommunicatorSettings() {
  static const CommunicatorSettings settings = CommunicatorSettings::FromIni(core::ConfigIni());
  return settings;
}

std::shared_ptr<TCommunicator> CurrentCommunicator() { return tCurrentCommunicator.lock(); }
void SetCurrentCommunicator(std::shared_ptr<TCommunicator> communicator) {
  tCurrentCommunicator = communicator;
}

TCurrentCommunicatorScope::TCurrentCommunicatorScope(std::shared_ptr<TCommunicator> communicator)
    : previous_(std::exchange(tCurrentCommunicator, communicator)) {}

TCurrentCommunicatorScope::~TCurrentCommunicatorScope() { tCurrentCommunicator = previous_; }

TCommunicator::TCommunicator()
    : BatchStream("Batch Stream in comm create", protocol::DefaultCommandStreamSize),
      SubStream("SubStream Stream in comm create", protocol::DefaultCommandStreamSize),
      ResultStream("ResultStream Stream in comm create", protocol::DefaultCommandStreamSize),
      BatchReplyStream("Batch Reply Stream in comm create", protocol::DefaultCommandStreamSize),
      ClientCommandStream("Client Command Stream in comm create",
                          protocol::DefaultCommandStreamSize),
      settings_(ClientCommunicatorSettings()),
      lastWriteMs_(NowMs()),
      wrapStream_(kSmallStream),
      resendStream_(kSmallStream),
      resendSecond_(kSmallStream),
      authStream_(kSmallStream),
      authReply_(kSmallStream) {}

TCommunicator::~TCommunicator() = default;

bool TCommunicator::Connect(const std::string& connectString) {
  fConnectionString = connectString;
  fDisconnected = false;
  return InternalConnect(connectString);
}

void TCommunicator::Disconnect() {
  if (fDisconnected) return;
  fDisconnected = true;
  DoDisconnect();
}

void TCommunicator::CloseAndFreeLater() {
  Disconnect();
  fClosing = true;
}

bool TCommunicator::InternalConnect(const std::string&) { return false; }
void TCommunicator::InternalSendReceiveData(protocol::TCommandStream&, protocol::TCommandStream&) {}

void TCommunicator::InternalSendReceivePair(protocol::TCommandStream& first,
                                            protocol::TCommandStream& firstReply,
                                            protocol::TCommandStream& second,
                                            protocol::TCommandStream& secondReply) {
  ReceiveBothReplies([&] { InternalSendReceiveData(first, firstReply); },
                     [&] { InternalSendReceiveData(second, secondReply); });
}

void TCommunicator::ReceiveBothReplies(const std::function<void()>& first,
                                       const std::function<void()>& second) {
  // A transport may raise a server's failure as it reads the reply; the
  // other reply is read all the same, and the first failure is the one
  // raised: a server that refused the first message and closed explains
  // more than the lost second reply does.
  std::exception_ptr failure;
  try {
    first();
  } catch (const protocol::EServerException&) {
    failure = std::current_exception();
  }
  try {
    second();
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

std::string TCommunicator::GetSPNName() { return "KovaniServer/" + fConnectionString; }

int64_t TCommunicator::MillisecondsSinceLastWrite() const { return NowMs() - lastWriteMs_; }
void TCommunicator::NoteWrite() { lastWriteMs_ = NowMs(); }

void TCommunicator::MinimiseMemory() {
  // The streams are an exchange's: not while one is on its way.
  std::lock_guard guard(commLock_);
  BatchStream.Clear();
  SubStream.Clear();
  if (fOverrideFreeStream != nullptr) fOverrideFreeStream->Clear();
  ResultStream.Clear();
  ClientCommandStream.Clear();
}

void TCommunicator::EncryptStream(protocol::TCommandStream& stream, bool allowCompression,
                                  bool forceCompression) {
  // Failures travel as they are; sealed bytes would not shrink.
  if (stream.CommandType() == protocol::ctException ||
      stream.CommandType() == protocol::ctAuthWrappedMessage) {
    stream.SetCompressionMechanism(0);
    return;
  }
  if (allowCompression && fCompressionEnabled && UseCompression())
    stream.Compress(forceCompression);
}

void TCommunicator::DecryptStream(protocol::TCommandStream& stream) { stream.Decompress(); }

void TCommunicator::CheckSendable(protocol::TCommandStream& send) {
  const int32_t maxSend = GetMaxSendAllowed();
  send.FillInLength();
  if (maxSend > 0 && send.MessageSize() > maxSend)
    throw protocol::EMessageTooLarge(
        "Attempting to send a message to the server which is larger than the server will accept");
}

void TCommunicator::CheckReply(const protocol::TCommandStream& receive) {
  // A second demand for authentication right after one was run: the
  // server does not take what this client proves.
  if (receive.CommandType() == protocol::ctNeedAuthenicationException)
    throw protocol::ECommunicationError("The server requires an authenticated connection");
}

std::unique_ptr<TBaseAuthenticator> TCommunicator::CreateAuthenticator(const std::string& target) {
  return TSSPINTLMAuthenticatorCreate(TAuthenticationMode::AMClient, target);
}

bool TCommunicator::GetRequiresAuthentication() const {
  if (!fAuthenticator) return settings_.communicationAuth || sealed_;
  if (!fAuthenticator->AuthenticationComplete() || !fAuthenticator->Happy()) return true;
  return NowMs() - lastAuthenticationMs_ > settings_.communicationReAuthEvery;
}

void TCommunicator::AuthenticateConnection() {
  // An exchange cut off by a lost connection starts again on the new one.
  for (int32_t reconnects = 0;; ++reconnects) {
    try {
      return AuthenticateOnce();
    } catch (const ELinkReconnected&) {
      if (reconnects >= settings_.recoverconnectionattempts) throw;
    }
  }
}

void TCommunicator::AuthenticateOnce() {
  fAuthenticator.reset();
  std::unique_ptr<TBaseAuthenticator> authenticator = CreateAuthenticator(GetSPNName());
  containers::TMemoryStream none;
  platform::TStream* input = &none;
  for (int32_t step = 0; !authenticator->AuthenticationComplete(); ++step) {
    if (step >= kMaxAuthenticationSteps)
      throw EAuthenticationException("Authentication took too many steps");
    authStream_.Clear();
    authStream_.SetCommandType(protocol::ctAuthenticate);
    authStream_.SetObjectAddress(0);
    authStream_.SetCommandID(step);
    authenticator->Negotiate(*input, authStream_);
    authStream_.FillInLength();
    authReply_.SetUnicode(fEstablishedUnicode);
    InternalSendReceiveData(authStream_, authReply_);
    // The server refuses an exchange with a kind-4 reply (a socket raises
    // it as it reads).
    if (authReply_.CommandType() == protocol::ctException) authReply_.RaiseServerException();
    if (authReply_.CommandType() != protocol::ctAuthenticate)
      throw EAuthenticationException("The server answered an authentication step with a message of kind " +
                                     std::to_string(authReply_.CommandType()));
    authReply_.MoveToParameterStreamStart();
    input = &authReply_;
  }
  if (!authenticator->Happy()) throw EAuthenticationException("Unsatisfied after Authentication step");
  fAuthenticator = std::move(authenticator);
  lastAuthenticationMs_ = NowMs();
}

bool TCommunicator::SendOnce(protocol::TCommandStream& send, protocol::TCommandStream& receive) {
  if (Wraps()) {
    // Compressed before sealing (sealed bytes do not shrink), once: a
    // resend wraps the same message again.
    if (send.CompressionMechanism() == 0) EncryptStream(send, true, false);
    // The server's limit holds for what travels: the sealing's overhead
    // counts, and a message too large is refused before it is sealed.
    const int32_t maxSend = GetMaxSendAllowed();
    wrapStream_.SetMaxMessageSize(maxSend > 0 ? std::min(maxSend, send.MaxMessageSize())
                                              : send.MaxMessageSize());
    earlierAuthenticator_.reset();
    for (int32_t reconnects = 0;; ++reconnects) {
      fAuthenticator->WrapCmndStream(send, wrapStream_);
      sealed_ = true;
      try {
        InternalSendReceiveData(wrapStream_, receive);
        break;
      } catch (const ELinkReconnected& e) {
        if (reconnects >= settings_.recoverconnectionattempts) {
          DropProofs();
          throw;
        }
        // The link proves itself on the new connection first, then the
        // message goes again under its id: one the server served is
        // answered from its cache, sealed with the proof it came under.
        if (!earlierAuthenticator_) earlierAuthenticator_ = std::move(fAuthenticator);
        try {
          AuthenticateConnection();
        } catch (...) {
          DropProofs();
          throw;
        }
        ResendSealedAs(e.MsgId());
      } catch (...) {
        // Whatever failed as the answer was read, the server may have
        // dropped the link's proof: so does this side.
        DropProofs();
        throw;
      }
    }
    receive.TakeAuthenticationDemand();
    return true;
  }
  // A transport may change or clear what it sends; a demand for
  // authentication is answered by sending the message as it was.
  resendStream_.CopyFromCmdStream(send);
  InternalSendReceiveData(send, receive);
  if (receive.TakeAuthenticationDemand()) send.CopyFromCmdStream(resendStream_);
  return false;
}

namespace {

// The exception classes with which the server refuses, in the clear, a
// wrapped message it cannot unwrap (it then forgets the link's proof).
bool IsUnwrapRefusal(protocol::TCommandStream& reply) {
  if (reply.CommandType() != protocol::ctException) return false;
  const std::string className = reply.ServerExceptionClass();
  for (const char* refusal : {"EAuthenticationException", "EMessageFormatError", "EUnsupportedMessage"})
    if (className == refusal) return true;
  return false;
}

}  // namespace

void TCommunicator::DropProofs() {
  fAuthenticator.reset();
  earlierAuthenticator_.reset();
}

void TCommunicator::OpenReply(protocol::TCommandStream& receive, bool sentWrapped) {
  const std::unique_ptr<TBaseAuthenticator> earlier = std::move(earlierAuthenticator_);
  if (receive.CommandType() != protocol::ctAuthWrappedMessage) {
    if (!sentWrapped) return;
    // The server forgot the link's proof; so does this side.
    const bool refusal = IsUnwrapRefusal(receive);
    fAuthenticator.reset();
    if (refusal) return;
    // The server seals every answer to a sealed message, a demand for
    // authentication too: a plain one was put on the wire by someone else,
    // and the message may have been served, so it never goes again.
    throw EAuthenticationException("The answer to a sealed message came unsealed (kind " +
                                   std::to_string(receive.CommandType()) + ")");
  }
  if (!fAuthenticator)
    throw protocol::ECommunicationError("The server sent a sealed message on a plain connection");
  // A reply that does not unwrap raises: it is never passed on, and the
  // link's security context, now out of step with the server's, is
  // dropped (the next message authenticates afresh). A message sent again
  // after a lost connection may be answered from the server's cache,
  // sealed with the earlier proof (a failed unwrap leaves the reply as it
  // was).
  try {
    bool opened = false;
    if (earlier) {
      try {
        earlier->UnwrapCmndStream(receive);
        opened = true;
      } catch (const std::exception&) {
      }
    }
    if (!opened) fAuthenticator->UnwrapCmndStream(receive);
  } catch (...) {
    fAuthenticator.reset();
    throw;
  }
  DecryptStream(receive);
  receive.MoveToParameterStreamStart();
}

void TCommunicator::SendReceiveData(protocol::TCommandStream& send,
                                    protocol::TCommandStream& receive) {
  CheckSendable(send);
  if (GetRequiresAuthentication()) AuthenticateConnection();
  bool wrapped = SendOnce(send, receive);
  // Only a plain message goes again on a demand: a sealed one may have
  // been served already, and the link it came over answers it sealed (a
  // plain demand then is a fault of the link, see OpenReply).
  if (!wrapped && receive.CommandType() == protocol::ctNeedAuthenicationException) {
    AuthenticateConnection();
    wrapped = SendOnce(send, receive);
  }
  send.Clear();
  OpenReply(receive, wrapped);
  CheckReply(receive);
  fLastSizeReceived = static_cast<int32_t>(receive.Size());
}

void TCommunicator::SendReceivePair(protocol::TCommandStream& first,
                                    protocol::TCommandStream& firstReply,
                                    protocol::TCommandStream& second,
                                    protocol::TCommandStream& secondReply) {
  const auto oneByOne = [&] {
    ReceiveBothReplies([&] { SendReceiveData(first, firstReply); },
                       [&] { SendReceiveData(second, secondReply); });
  };
  // An authenticated link takes its messages one at a time: each may need
  // wrapping, authenticating first or sending again.
  if (fAuthenticator || settings_.communicationAuth || sealed_) return oneByOne();
  CheckSendable(first);
  CheckSendable(second);
  resendStream_.CopyFromCmdStream(first);
  resendSecond_.CopyFromCmdStream(second);
  InternalSendReceivePair(first, firstReply, second, secondReply);
  const bool firstRefused = firstReply.TakeAuthenticationDemand();
  const bool secondRefused = secondReply.TakeAuthenticationDemand();
  if (firstRefused || secondRefused) {
    first.CopyFromCmdStream(resendStream_);
    second.CopyFromCmdStream(resendSecond_);
    AuthenticateConnection();
    return oneByOne();
  }
  first.Clear();
  second.Clear();
  OpenReply(firstReply, false);
  OpenReply(secondReply, false);
  CheckReply(firstReply);
  CheckReply(secondReply);
  fLastSizeReceived = static_cast<int32_t>(secondReply.Size());
}

void TCommunicator::LogCommunicationFailure(const std::exception& e) {
  if (!core::LogStream().Logging && !core::LogStream().ErrorLogging) return;
  const std::string crosses(99, 'X');
  core::log().write("");
  core::log().write(crosses);
  core::log().write(std::string(34, ' ') + "Communication Failure" + std::string(44, ' '));
  core::log().write("");
  std::string className = "Exception";
  if (dynamic_cast<const protocol::ECommunicationError*>(&e) != nullptr)
    className = "ECommunicationError";
  core::log().write(std::string(kUnexpected) + " [" + className + " " + e.what() + "]");
  core::log().write(crosses);
  core::log().write("");
}

protocol::TCommandStream* TCommunicator::IssueCommand(protocol::TCommandStream& command) {
  std::lock_guard guard(commLock_);
  struct Flag {
    std::atomic<bool>& f;
    explicit Flag(std::atomic<bool>& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
  } communicating(fIsCommunicating);
  struct ClearAfter {
    protocol::TCommandStream& s;
    ~ClearAfter() { s.Clear(); }
  } clearAfter{command};
  if (fClosing) return nullptr;
  const int64_t started = NowMs();
  try {
    ResultStream.SetUnicode(fEstablishedUnicode);
    command.MoveToParameterStreamStart();
    if (BatchLevel > 0 && BatchStream.Size() == 0 && BatchStream.Handlers().empty()) {
      // The empty batch that opens every exchange outside a transaction
      // travels with this command instead of costing a round trip of its own.
      BatchLevel = 0;
      SendEmptyBatchWith(command);
    } else {
      if (BatchLevel > 0) PostAllCommunicationBatches();
      SendReceiveData(command, ResultStream);
    }
    if (ResultStream.CommandType() == protocol::ctException) ResultStream.RaiseServerException();
  } catch (const protocol::EServerException&) {
    throw;
  } catch (const protocol::EMessageTooLarge&) {
    throw;
  } catch (const EAuthenticationException&) {
    // The link's proof or a sealed reply failed: the package's words say
    // why better than a lost connection would.
    throw;
  } catch (const std::exception& e) {
    RunCommunicationChecks();
    LogCommunicationFailure(e);
    throw protocol::ECommunicationError(kUnexpected);
  }
  if (core::LogStream().Logging) {
    core::Log("Total Communication Time =" + std::to_string(NowMs() - started));
    core::Log("");
    core::Log("");
  }
  return &ResultStream;
}

TCommunicator::BatchSent::~BatchSent() {
  c.BatchPosition = 0;
  c.fTempHandle = 0;
  b.clearAll();
}

void TCommunicator::SendEmptyBatchWith(protocol::TCommandStream& command) {
  const BatchSent reset{*this, BatchStream};
  BatchStream.SetCommandType(protocol::ctBatch);
  BatchStream.MoveToParameterStreamStart();
  BatchReplyStream.SetUnicode(fEstablishedUnicode);
  SendReceivePair(BatchStream, BatchReplyStream, command, ResultStream);
  // The command has run and its reply is read, so the connection stays in
  // step; the batch's failure is the one reported, as if the command had
  // never been sent.
  if (BatchReplyStream.CommandType() == protocol::ctException)
    BatchReplyStream.RaiseServerException();
}

bool TCommunicator::SendBatchStream(protocol::TBatchCommandStream* batch) {
  std::lock_guard guard(commLock_);
  if (batch == nullptr) batch = &BatchStream;
  if (fClosing) return true;
  const BatchSent reset{*this, *batch};
  bool ok = true;
  batch->SetCommandType(protocol::ctBatch);
  protocol::TCommandStream* reply = IssueCommand(*batch);
  if (reply == nullptr) return true;
  reply->MoveToParameterStreamStart();
  BatchPosition = 0;
  const auto& handlers = batch->Handlers();
  while (reply->Position() < reply->Size() - 1) {
    if (!reply->GetSubCommandStream(SubStream)) break;
    if (SubStream.CommandType() == protocol::ctException) ok = false;
    if (BatchPosition >= static_cast<int32_t>(handlers.size()))
      throw Exception("Not enough stored Return Procedures for Batch results");
    if (handlers[static_cast<size_t>(BatchPosition)])
      handlers[static_cast<size_t>(BatchPosition)](SubStream);
    ++BatchPosition;
  }
  return ok;
}

void TCommunicator::StartCommunicationBatch() {
  if (core::StreamStructureVersion() < CommunicationBatchSV) return;
  ++BatchLevel;
}

void TCommunicator::PostCommunicationBatch() {
  if (core::StreamStructureVersion() < CommunicationBatchSV) return;
  if (BatchLevel > 0) --BatchLevel;
  if (BatchLevel == 0) SendBatchStream(&BatchStream);
}

namespace {

std::mutex gWarningLock;
ConnectionWarningSink& WarningSink() {
  static ConnectionWarningSink sink;
  return sink;
}

}  // namespace

void ConnectionWarning(const std::string& text) {
  ConnectionWarningSink sink;
  {
    std::lock_guard guard(gWarningLock);
    sink = WarningSink();
  }
  if (sink) {
    sink(text);
    return;
  }
  core::log().write("WARNING: " + text);
}

ConnectionWarningSink SetConnectionWarningSink(ConnectionWarningSink sink) {
  std::lock_guard guard(gWarningLock);
  return std::exchange(WarningSink(), std::move(sink));
}

void TCommunicator::PostAllCommunicationBatches() {
  if (core::StreamStructureVersion() < CommunicationBatchSV) return;
  if (BatchLevel > 0) {
    BatchLevel = 0;
    SendBatchStream(&BatchStream);
  }
}

}  // namespace kov::appclient
