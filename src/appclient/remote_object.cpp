/*
 * Ties a client object to its counterpart on the server. Create asks for the remote object and
 * stores the handle that later commands carry, and the base destructor sends the command that
 * frees it. Creations and frees may be gathered in the communicator's batches, so a handle can be
 * temporary at first. The keep-alive is such an object with a timer thread, which sends its
 * command through its own streams when the communicator is free.
 */
#include "appclient/remote_object.h"

#include "core/log/core_log.h"
#include "protocol/commands/keep_alive_codec.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

namespace {
// Creations beyond this many temporary handles never join a batch.
constexpr int32_t MaxTempHandles = 450;
}  // namespace

TBaseCSObject::TBaseCSObject(std::shared_ptr<TCommunicator> communicator)
    : fCommunicator(std::move(communicator)) {}

// An exception leaving a destructor would end the program, so a failed free is logged instead.
TBaseCSObject::~TBaseCSObject() {
  try {
    FreeOnServer();
  } catch (const std::exception& e) {
    core::Log(std::string("Remote object not freed on the server: ") + e.what());
  }
}

TCommunicator& TBaseCSObject::GetCommunicator() {
  // The thread's current communicator is looked up once and then kept, so the object stays with it
  // even when used from another thread.
  if (!fCommunicator) fCommunicator = CurrentCommunicator();
  if (!fCommunicator) throw Exception("No connection to the application server on this thread");
  return *fCommunicator;
}

void TBaseCSObject::Create(const std::string& serverClassName) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  stream.Clear();
  stream.WriteOCString(serverClassName);
  Create(stream);
}

void TBaseCSObject::Create(protocol::TCommandStream& creation) {
  TCommunicator& comm = GetCommunicator();
  creation.SetCommandType(protocol::ctCreationCommand);
  creation.SetObjectAddress(0);
  creation.SetCommandID(0);
  creation.SetReturnID(0);
  // A creation opens a batch with fTempHandle at 449, but no longer at 450.
  if (!comm.fDisableCreateInBatch && comm.fTempHandle < MaxTempHandles) {
    if (comm.BatchLevel < 1) comm.StartCommunicationBatch();
    // Tells FreeOnServer that the batch holds creations, which must be posted before an object is
    // freed.
    comm.BatchBoundToCreation = true;
  }
  protocol::TCommandStream* reply = comm.IssueCommand(creation);
  if (reply != nullptr) {
    DelayedCreateClient(reply);
  } else {
    // No reply means the command is waiting in a batch. With fTempHandle at 7 this object gets
    // handle 7 and the next one 8.
    fHandle = comm.fTempHandle++;
  }
  // Reached only if issuing the command did not throw. counted_ then makes FreeOnServer report the
  // object as freed exactly once.
  comm.ObjectCreated();
  counted_ = true;
}

// An exception as reply gives handle 0, for which FreeOnServer sends no command; a null reply
// leaves the handle alone.
void TBaseCSObject::DelayedCreateClient(protocol::TCommandStream* reply) {
  if (reply != nullptr)
    fHandle = reply->CommandType() == protocol::ctException ? 0 : reply->ObjectAddress();
}

int32_t TBaseCSObject::GetHandle() {
  if (fHandle == 0 && fCommunicator) fCommunicator->PostAllCommunicationBatches();
  return fHandle;
}

// Clears the stream and sets the command's head; the caller writes any parameters afterwards,
// since clearing later would lose them.
void TBaseCSObject::InitFunctionCall(protocol::TCommandStream& stream, int32_t commandId) {
  stream.Clear();
  stream.MoveToParameterStreamStart();
  stream.SetCommandType(protocol::ctObjectCommand);
  stream.SetObjectAddress(fHandle);
  stream.SetCommandID(commandId);
}

void TBaseCSObject::FreeOnServer() {
  if (fCommunicator && fHandle != 0) {
    TCommunicator& comm = *fCommunicator;
    std::lock_guard guard(comm.CommunicationLock());
    protocol::TCommandStream& stream = comm.ClientCommandStream;
    stream.Clear();
    // Posted before fHandle is read below, so that a handle changed by the posting is the one
    // sent.
    if (comm.BatchBoundToCreation) {
      comm.PostAllCommunicationBatches();
      comm.BatchBoundToCreation = false;
    }
    if (comm.BatchLevel <= 0) comm.StartCommunicationBatch();
    stream.SetCommandType(protocol::ctDestructor);
    stream.SetObjectAddress(fHandle);
    // Cleared before sending, so a second call cannot free the same object twice, even if the
    // sending throws.
    fHandle = 0;
    if (comm.fOverrideFreeStream != nullptr)
      comm.fOverrideFreeStream->AddSubStream(stream, {});
    else
      comm.IssueCommand(stream);
    stream.Clear();
  }
  // Also runs with handle 0, so an object whose creation the server refused by an exception reply
  // is still counted off.
  if (fCommunicator && counted_) {
    counted_ = false;
    fCommunicator->ObjectFreed();
  }
}

// ---------------------------------------------------------------- TKeepAlive

TKeepAlive::TKeepAlive(std::shared_ptr<TCommunicator> communicator, int32_t sendInterval)
    : TBaseCSObject(std::move(communicator)),
      fSendInterval(sendInterval),
      send_("Keep Alive Stream", 256),
      reply_("Keep Alive Reply", 256) {
  // A server that refuses the first class is asked for the second. Other failures, such as a lost
  // connection, pass to the caller without a second try.
  try {
    Create(protocol::kKeepAliveClass);
  } catch (const protocol::EServerException&) {
    Create("TDistPing");
  }
  fTimer = std::thread([this] { TimerLoop(); });
}

TKeepAlive::~TKeepAlive() {
  {
    std::lock_guard guard(timerLock_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  // Waits for a tick in progress, so the timer thread no longer uses the handle when the base
  // destructor frees it.
  if (fTimer.joinable()) fTimer.join();
}

void TKeepAlive::TimerLoop() {
  // At least 1 ms, since a setting of zero or less would make the loop spin.
  const auto period =
      std::chrono::milliseconds(std::max(1, fCommunicator->Settings().acknowledgeInterval));
  std::unique_lock lock(timerLock_);
  while (!timerWake_.wait_for(lock, period, [this] { return stopping_; })) {
    // Released during the tick, so the destructor can set stopping_ while a message is on its way.
    lock.unlock();
    Tick();
    lock.lock();
  }
}

void TKeepAlive::Tick() {
  TCommunicator& comm = *fCommunicator;
  if (comm.MillisecondsSinceLastWrite() > fSendInterval ||
      comm.LastSizeReceived() > comm.Settings().acknowledgeSize) {
    // An exception leaving the thread would end the program; it is logged and the next period
    // tries again.
    try {
      KeepAliveMessage();
    } catch (const std::exception& e) {
      core::Log(std::string("Keep alive failed: ") + e.what());
    }
  }
}

// Returns false without waiting when the communicator is busy, closing or inactive; a later tick
// tries again if its conditions still hold. Using send_ and reply_ leaves the owner's command and
// result streams untouched.
bool TKeepAlive::KeepAliveMessage() {
  TCommunicator& comm = *fCommunicator;
  std::unique_lock lock(comm.CommunicationLock(), std::try_to_lock);
  if (!lock.owns_lock() || comm.IsCommunicating() || comm.Closing() || !comm.Active()) return false;
  InitFunctionCall(send_, protocol::TKeepAliveRequest::kCommand);
  protocol::TKeepAliveRequest{}.Write(send_);
  core::Log("Sending Keep Alive");
  reply_.SetUnicode(comm.ResultStream.Unicode());
  comm.SendReceiveData(send_, reply_);
  protocol::TKeepAliveReply{}.Read(reply_);
  ++sent_;
  return true;
}

}  // namespace kov::appclient
