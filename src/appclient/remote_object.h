#pragma once

// The client-side counterpart of an object on the application server: it
// holds the server's handle and the communicator it talks through, creates
// the object with a kind-0 message, addresses its commands with kind-1
// messages and frees it with a kind-5 message.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appclient/communicator.h"

namespace kov::appclient {

// Not thread-safe: one thread at a time, the thread that uses its
// communicator.
class TBaseCSObject {
 public:
  // Binds to the communicator (the thread's current one when none is given);
  // sends nothing.
  explicit TBaseCSObject(std::shared_ptr<TCommunicator> communicator = CurrentCommunicator());
  virtual ~TBaseCSObject();
  TBaseCSObject(const TBaseCSObject&) = delete;
  TBaseCSObject& operator=(const TBaseCSObject&) = delete;

  // Creates the object on the server under the class name; the second form
  // takes a stream that already holds the class name and the creation
  // parameters. A server exception passes on and leaves no handle.
  void Create(const std::string& serverClassName);
  void Create(protocol::TCommandStream& creation);

  // The handle; posts open batches first while it is still 0.
  int32_t GetHandle();
  TCommunicator& GetCommunicator();
  const std::shared_ptr<TCommunicator>& Communicator() const { return fCommunicator; }
  // Makes the stream a call of this object's command.
  void InitFunctionCall(protocol::TCommandStream& stream, int32_t commandId);
  // Takes the handle from a creation reply (0 for kind 4).
  virtual void DelayedCreateClient(protocol::TCommandStream* reply);
  virtual bool Sharable() { return false; }

 protected:
  // Frees the object on the server (the destructor does this; a derived
  // class may do it earlier).
  void FreeOnServer();

  int32_t fHandle = 0;
  std::shared_ptr<TCommunicator> fCommunicator;

 private:
  bool counted_ = false;
};

// Keeps an idle connection alive: a timer thread sends a call of command 0
// when the connection has not written for the interval, or when its last
// reply was large (an acknowledgement). It only try-locks the connection, so
// it never waits behind a command, and it uses streams of its own.
// Requires: built and destroyed by the connection's thread. KeepAliveMessage
// may run on the timer thread and the owner's at once: the communicator's
// CommunicationLock, which it only try-locks, lets one of them through.
class TKeepAlive : public TBaseCSObject {
 public:
  TKeepAlive(std::shared_ptr<TCommunicator> communicator, int32_t sendInterval);
  ~TKeepAlive() override;

  // Sends one keep-alive now unless a command is on its way; answers
  // whether it was sent.
  bool KeepAliveMessage();
  int32_t SendInterval() const { return fSendInterval; }
  int32_t SentCount() const { return sent_; }

 private:
  void Tick();
  void TimerLoop();

  int32_t fSendInterval;
  protocol::TCommandStream send_;
  protocol::TCommandStream reply_;
  std::mutex timerLock_;
  std::condition_variable timerWake_;
  bool stopping_ = false;
  std::atomic<int32_t> sent_{0};  // read by other threads
  std::thread fTimer;
};

}  // namespace kov::appclient
