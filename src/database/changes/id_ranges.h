#pragma once

// ID ranges: per-table counters kept in the counter table IDC, from which a
// session reserves runs of consecutive values under the process-wide ID
// lock; the installation's ID multiplier and addition read from the code
// table CDE; and the set-up run that creates or raises the counters so they
// lie above the IDs already in use.
//
// The session holds one TSessionIdRanges and forwards its ID operations to
// it; the session (or its driver) answers TIdRangeHost.
// Not thread-safe: a session is used by one thread at a time. Sessions of
// one process are kept apart by the ID lock and by the counter update
// itself (the range is read back after the increment, inside one
// transaction).

#include <cstdint>
#include <optional>
#include <string>

namespace kov::core {
class TStringList;
}
namespace kov::schema {
class TTableStructure;
}
namespace kov::sql {
class TQ3Database;
class Tq3Query;
}

namespace kov::database {

class TRowReader;

// What the ID ranges need of their session and driver.
class TIdRangeHost {
 public:
  virtual ~TIdRangeHost() = default;

  // The session whose queries and SQL objects run the statements.
  virtual sql::TQ3Database& IdSession() = 0;
  // Every row of an SQL object's query (the rights readers' reader).
  virtual TRowReader& IdRows() = 0;
  // The schema; null before one is loaded.
  virtual const schema::TTableStructure* IdStructure() = 0;
  // The driver's table names less the security-hidden ones.
  virtual void GetTableNames(core::TStringList& List) = 0;

  virtual bool GetInTransaction() = 0;
  // Whether an open transaction already holds the database's write lock,
  // which every other writer (of any process) waits for: a reservation in
  // it is then kept apart from all others without the process-wide ID lock.
  virtual bool TransactionHoldsWriteLock() { return false; }
  virtual void StartTransaction(bool AllowBottleneck) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Notes the current isolation and switches to dirty reads; the matching
  // RestoreIsolation sets the noted one again.
  virtual void BeginDirtyReadIsolation() = 0;
  virtual void RestoreIsolation() = 0;
};

// Holds the process-wide ID lock for its lifetime.
class TIdAllocationLock {
 public:
  TIdAllocationLock();
  ~TIdAllocationLock();
  TIdAllocationLock(const TIdAllocationLock&) = delete;
  TIdAllocationLock& operator=(const TIdAllocationLock&) = delete;
};

// Acquire and release the process-wide ID lock (with a named or file lock,
// a wait of more than 60,000 ms raises "Mutex Could not be locked").
void LockIDAllocation();
void UnlockIDAllocation();

class TSessionIdRanges {
 public:
  explicit TSessionIdRanges(TIdRangeHost& Host);

  // Reserves ReserveNo consecutive counter values of table Tbl and answers
  // them as Low..High (ReserveNo 0 gives High = Low - 1 and reserves
  // nothing). The table code counts upper-cased ("res" is "RES"). A table
  // without a counter gets one, continuing above the highest ID the table
  // holds (from 1 for an empty table), and a counter behind that ID is
  // raised above it. Runs in the
  // caller's transaction when one is open, else in one of its own under
  // dirty-read isolation that it commits (or rolls back on failure, the
  // failure reaching the caller). The process-wide ID lock is taken first,
  // except inside a caller's transaction that already holds the database's
  // write lock: there, waiting for the ID lock would invert the order in
  // which other sessions take the two locks (ID lock, then write lock) and
  // stall both until one times out. Raises for a negative ReserveNo and
  // when the counter would leave the 32-bit range.
  void ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low, int32_t& High);
  // One value: the Low of ReserveIdRange(Tbl, 1).
  int32_t ReserveSingleTableID(const std::string& Tbl);

  // Creates the missing counters and raises those below the highest ID in
  // use (counting only IDs whose remainder by the multiplier is the
  // addition), under the ID lock. A failure for one table is logged and
  // skipped; a counter is never lowered.
  void SetupIdTable();

  // Reads the multiplier and addition from the CDE rows of category "IDC"
  // (codes "MULTIPLY" and "ADD", any case); a value that is no integer
  // leaves the current one. Nothing is read when the schema has no CDE.
  void GetIDMultiplierAndAddition();

  int32_t IDMultiplier() const { return fIDMultiplier; }
  int32_t IDAddition() const { return fIDAddition; }
  // For the session's hook that supplies them instead of the code table.
  void SetIDMultiplier(int32_t Value) { fIDMultiplier = Value; }
  void SetIDAddition(int32_t Value) { fIDAddition = Value; }

 private:
  void SetupTableCounter(const std::string& Tbl);
  // The counter that the table's highest ID (of this installation's
  // remainder) stands for; nothing when the schema gives the table no ID
  // column.
  std::optional<int64_t> HighestIdCounter(sql::Tq3Query& query, const std::string& Tbl);

  TIdRangeHost& fHost;
  int32_t fIDMultiplier = 1;
  int32_t fIDAddition = 0;
};

}  // namespace kov::database
