#pragma once

// Record IDs reserved on the application server ahead of a batch of inserts:
// one call asks for IDs for several tables at once, and the remote table
// hands them out to appended records before it asks the server for more.
// The reserves and the link that fetches them belong to one connection.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appclient/remote_object.h"

namespace kov::appclient {

// Not thread-safe: one thread at a time. A value.
struct RIDReservation {
  std::string TableName;
  int32_t ReservationCount = 0;
};
using AIDReservations = std::vector<RIDReservation>;

// The IDs reserved for one table, handed out in the order the server gave
// them; an ID handed out is overwritten with -1.
// Not thread-safe: one thread at a time (TConnectionIDReserves locks).
class TTableIDReserve {
 public:
  explicit TTableIDReserve(std::string tableName, std::vector<int32_t> ids = {})
      : fTableName(std::move(tableName)), fReservedIDs(std::move(ids)) {}

  const std::string& TableName() const { return fTableName; }
  // The IDs not yet handed out.
  int32_t Count() const { return static_cast<int32_t>(fReservedIDs.size()) - fNextIndex; }
  // The next ID, or -1 when none is left.
  int32_t NextID();
  // Drops the IDs already handed out, then appends the new ones.
  void AddIDReserve(const std::vector<int32_t>& ids);
  const std::vector<int32_t>& ReservedIDs() const { return fReservedIDs; }
  int32_t NextIndex() const { return fNextIndex; }

 private:
  std::string fTableName;
  int32_t fNextIndex = 0;
  std::vector<int32_t> fReservedIDs;
};

// The server object that hands out the IDs.
// Not thread-safe: one thread at a time.
class TCSReserveIDs : public TBaseCSObject {
 public:
  // Creates the server object on the communicator.
  explicit TCSReserveIDs(std::shared_ptr<TCommunicator> communicator);
  // One call for all reservations; one reserve per table answered, in reply
  // order. No reservations: nothing is sent and nothing comes back.
  std::vector<TTableIDReserve> ReserveIDs(const AIDReservations& reservations);
};

// The reserves of one connection, by table code (letter case ignored), with
// the link that fills them, created on the connection's communicator by the
// first reservation.
// Thread-safe: one lock around reserving, testing and taking.
class TConnectionIDReserves {
 public:
  explicit TConnectionIDReserves(std::shared_ptr<TCommunicator> communicator);
  ~TConnectionIDReserves();
  TConnectionIDReserves(const TConnectionIDReserves&) = delete;
  TConnectionIDReserves& operator=(const TConnectionIDReserves&) = delete;

  // Reserves IDs for every table in one server call and adds them to the
  // tables' reserves. A failed call leaves the reserves as they were.
  void ReserveIDsForBatchInsert(const AIDReservations& reservations);
  // Whether Needed is at least 1 and the table holds that many IDs.
  bool HasReservedIDsForBatchInsert(const std::string& tableName, int32_t needed);
  // The table's next reserved ID, or -1.
  int32_t GetNextReservedIDForBatchInsert(const std::string& tableName);
  // Needed IDs of the table at once, in reserve order, when it holds that
  // many; otherwise none are taken and the answer is empty.
  std::vector<int32_t> TakeReservedIDsForBatchInsert(const std::string& tableName, int32_t needed);
  // The IDs the table holds, not yet handed out.
  int32_t ReservedCount(const std::string& tableName);
  // The reservation calls sent to the server so far.
  int32_t ReservationCalls();

 private:
  TTableIDReserve* Find(const std::string& tableName);

  std::mutex lock_;
  std::shared_ptr<TCommunicator> communicator_;
  std::unique_ptr<TCSReserveIDs> link_;
  std::map<std::string, TTableIDReserve> reserves_;  // by upper-cased code
  int32_t calls_ = 0;
};

}  // namespace kov::appclient
