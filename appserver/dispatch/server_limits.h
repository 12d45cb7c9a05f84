#pragma once

// What one client may make the server hold, and the counters by which the
// server reports what it holds. Every client is untrusted: the limits bound
// the memory, threads and time that anyone able to connect can take.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/command_stream.h"

namespace kov::appserver {

class TAddressBudgets;
class THeldBytesBudget;

// Requires: set at start-up, read-only afterwards.
struct ServerLimits {
  // Largest request accepted or inflated, header included ([Server]
  // MaxRequestSize). Replies keep the wire's own maximum.
  int32_t maxRequestSize = 8 * 1024 * 1024;
  // Messages one batch may carry ([Server] MaxBatchMembers).
  int32_t maxBatchMembers = 10000;
  // Objects one client may hold at once ([Server] MaxObjectsPerClient).
  int32_t maxObjectsPerClient = 4096;
  // Bytes the rows of one client's open queries may hold at once ([Server]
  // MaxHeldQueryBytesPerClient, a quarter of its address's share unless set
  // and never more than that share), of the clients of one address
  // ([Server] MaxHeldQueryBytesPerAddress, a quarter of the whole unless
  // set), and of every client's ([Server] MaxHeldQueryBytes): the memory of
  // the buffers a query link keeps between fetches. A portal is one address
  // for all its users, so one client must not fill its address's share.
  int32_t maxHeldQueryBytesPerClient = 64 * 1024 * 1024;
  int32_t maxHeldQueryBytesPerAddress = 256 * 1024 * 1024;
  int32_t maxHeldQueryBytes = 1024 * 1024 * 1024;
};

// The span of memory that cores exchange whole.
inline constexpr size_t kCacheLine = 64;

// Thread-safe: every field is atomic, or set before the first client and
// only read afterwards. Every client's messages read the pointers and write
// the counts: the counts written together sit on a cache line of their own,
// apart from the pointers and from the other counts, so that a write by one
// client's thread does not take the line from every other client's thread.
struct ServerCounters {
  // Bytes held in the buffers of messages being read, run or answered, now
  // and at most since the server started.
  alignas(kCacheLine) std::shared_ptr<protocol::MessageMemoryAccount> messageMemory =
      std::make_shared<protocol::MessageMemoryAccount>();
  // The memory the buffers of every client's open queries take, within
  // ServerLimits::maxHeldQueryBytes (set by the dispatcher); each client's
  // own budget is counted in its address's, and that in this one.
  std::shared_ptr<THeldBytesBudget> heldQueryMemory;
  std::shared_ptr<TAddressBudgets> heldQueryMemoryByAddress;
  // Clients connected now: TCP connections being served and in-process
  // clients.
  alignas(kCacheLine) std::atomic<int64_t> openConnections{0};
  // Connections refused at once for a full server or a full address.
  std::atomic<int64_t> refusedConnections{0};
  // Connections closed because a message, its header or body, or the
  // logon did not come in time, or the client fell silent.
  std::atomic<int64_t> timedOutConnections{0};
  // Clients of the recoverable framing the server remembers.
  std::atomic<int64_t> recoverableSessions{0};
  // Objects clients hold, over every client.
  alignas(kCacheLine) std::atomic<int64_t> liveObjects{0};
  // Rows query results hold in memory, over every query, and the bytes
  // they take.
  alignas(kCacheLine) std::atomic<int64_t> heldQueryRows{0};
  std::atomic<int64_t> heldQueryBytes{0};
};

// Counts one unit of a counter for as long as it lives.
// Not thread-safe: one thread at a time; the counter it holds is atomic.
class CountedUnit {
 public:
  explicit CountedUnit(std::atomic<int64_t>& counter) : counter_(&counter) { ++*counter_; }
  ~CountedUnit() { --*counter_; }
  CountedUnit(const CountedUnit&) = delete;
  CountedUnit& operator=(const CountedUnit&) = delete;

 private:
  std::atomic<int64_t>* counter_;
};

}  // namespace kov::appserver
