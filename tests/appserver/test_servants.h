#pragma once

// Servants for the loopback tests: a counter that proves how often a call
// ran, a call that blocks until the test releases it, an echo that turns on
// reply compression as a logon would, and a call that fails.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "appserver/dispatch/client_context.h"
#include "appserver/dispatch/servant_registry.h"
#include "appserver/servants/default_servants.h"
#include "core/stream/value_encoding.h"
#include "platform/exception.h"
#include "protocol/command_stream.h"

// The C++ name differs from the name the error travels under, as after a
// rename: the wire keeps the name the class gives itself.
class EClashRenamedInCpp : public kov::Exception {
 public:
  KOV_ERROR_NAME("EBookingClash")
  KOV_ERROR_CATEGORY(kConflict)
  using kov::Exception::Exception;
};

struct TestProbe {
  std::atomic<int> calls{0};
  std::mutex lock;
  std::condition_variable changed;
  bool blocked = false;
  bool released = false;

  void WaitUntilBlocked() {
    std::unique_lock l(lock);
    changed.wait(l, [&] { return blocked; });
  }
  void Release() {
    std::lock_guard l(lock);
    released = true;
    changed.notify_all();
  }
};

enum TestCommand { tcCount = 0, tcBlock = 1, tcEcho = 2, tcFail = 3 };

class TTestServant : public kov::appserver::TServant {
 public:
  explicit TTestServant(std::shared_ptr<TestProbe> probe) : probe_(std::move(probe)) {}
  void Command(int32_t id, kov::protocol::TCommandStream& params,
               kov::protocol::TCommandStream& reply,
               kov::appserver::ClientContext& context) override {
    const int n = ++probe_->calls;
    switch (id) {
      case tcCount:
        kov::core::writeIntToStream(n, reply);
        break;
      case tcBlock: {
        std::unique_lock l(probe_->lock);
        probe_->blocked = true;
        probe_->changed.notify_all();
        probe_->changed.wait(l, [&] { return probe_->released; });
        kov::core::writeIntToStream(n, reply);
        break;
      }
      case tcEcho:
        context.compressReplies = true;
        reply.CopyFrom(params, params.Size());
        break;
      default:
        throw EClashRenamedInCpp("booking clashes with booking 12");
    }
  }

 private:
  std::shared_ptr<TestProbe> probe_;
};

inline kov::appserver::ServantRegistry TestRegistry(std::shared_ptr<TestProbe> probe) {
  kov::appserver::ServantRegistry registry = kov::appserver::DefaultServantRegistry();
  registry.Register("TTestServant",
                    [probe](kov::protocol::TCommandStream&, kov::appserver::ClientContext&) {
                      return std::make_unique<TTestServant>(probe);
                    },
                    {{{tcCount, "Count", kov::appserver::CommandGuard::BeforeLogon},
                      {tcBlock, "Block", kov::appserver::CommandGuard::BeforeLogon},
                      {tcEcho, "Echo", kov::appserver::CommandGuard::BeforeLogon},
                      {tcFail, "Fail", kov::appserver::CommandGuard::BeforeLogon}},
                     kov::appserver::ServantAccess::BeforeLogon});
  return registry;
}
