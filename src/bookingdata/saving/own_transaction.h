#pragma once

// The transaction of a booking write that may run inside a larger
// operation: the write starts one of its own (waiting at the process-wide
// transaction gate) only when none is open, and then ends it itself; inside
// the caller's transaction it leaves commit and roll-back to the caller.
// Not thread-safe: one call on the thread of its session.

namespace kov::database {
class TQ3Database;
}
namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

class TOwnTransaction {
 public:
  // AAlways: start one even when one is open (operations only ever called
  // outside a transaction). Raises when the gateway is not connected.
  explicit TOwnTransaction(gateway::TGetDbData& AGateway, bool AAlways = false);
  // Rolls back a transaction of its own that is still open.
  ~TOwnTransaction();
  TOwnTransaction(const TOwnTransaction&) = delete;
  TOwnTransaction& operator=(const TOwnTransaction&) = delete;

  bool Own() const { return own_; }
  // Commit or roll back a transaction of its own; nothing for the caller's.
  void Commit();
  // Never raises: a failed roll-back is not what the caller is told of.
  void Rollback() noexcept;

 private:
  gateway::TGetDbData& gateway_;
  database::TQ3Database& session_;
  bool own_ = false;
};

}  // namespace kov::bookingdata
