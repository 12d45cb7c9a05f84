/*
 * Fetches record IDs from the application server ahead of inserts and hands them out from memory.
 * TConnectionIDReserves builds its link on the first reservation, sends the whole list as one
 * request and sorts the answered IDs into one reserve per upper-cased table code, so taking them
 * later needs no server call. Each reserve is a list with a read position: taking moves the
 * position, and the used front is cut off when new IDs arrive.
 */
#include "appclient/data/id_reserve.h"

#include "appclient/data/reply_reading.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "protocol/commands/reserve_ids_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

namespace {}  // namespace

int32_t TTableIDReserve::NextID() {
  if (fNextIndex >= static_cast<int32_t>(fReservedIDs.size())) return -1;
  const int32_t id = fReservedIDs[static_cast<size_t>(fNextIndex)];
  fReservedIDs[static_cast<size_t>(fNextIndex)] = -1;
  ++fNextIndex;
  return id;
}

// With {-1, -1, 7} stored and fNextIndex at 2, adding {8, 9} erases the two used entries and
// leaves {7, 8, 9}. The index must go back to 0 with the erase, or unused IDs would be skipped.
void TTableIDReserve::AddIDReserve(const std::vector<int32_t>& ids) {
  fReservedIDs.erase(fReservedIDs.begin(), fReservedIDs.begin() + fNextIndex);
  fNextIndex = 0;
  fReservedIDs.insert(fReservedIDs.end(), ids.begin(), ids.end());
}

TCSReserveIDs::TCSReserveIDs(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kReserveIDsClass);
}

std::vector<TTableIDReserve> TCSReserveIDs::ReserveIDs(const AIDReservations& reservations) {
  std::vector<TTableIDReserve> result;
  if (reservations.empty()) {
    core::Log("No ID Reservations Data");
    return result;
  }
  core::Log("Getting ReserveIDs Data");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  GetHandle();
  InitFunctionCall(stream, protocol::TReserveIDsRequest::kCommand);
  protocol::TReserveIDsRequest request;
  for (const RIDReservation& r : reservations)
    request.entries.push_back({r.TableName, r.ReservationCount});
  request.Write(stream);
  protocol::TReserveIDsReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  for (protocol::TReserveIDsReply::TEntry& entry : reply.entries)
    result.emplace_back(std::move(entry.table), std::move(entry.ids));
  return result;
}

TConnectionIDReserves::TConnectionIDReserves(std::shared_ptr<TCommunicator> communicator)
    : communicator_(std::move(communicator)) {}

TConnectionIDReserves::~TConnectionIDReserves() = default;

// Takes no lock itself: its callers already hold lock_, which is not recursive.
TTableIDReserve* TConnectionIDReserves::Find(const std::string& tableName) {
  auto found = reserves_.find(core::UpperAscii(tableName));
  return found == reserves_.end() ? nullptr : &found->second;
}

void TConnectionIDReserves::ReserveIDsForBatchInsert(const AIDReservations& reservations) {
  std::lock_guard guard(lock_);
  if (!link_) link_ = std::make_unique<TCSReserveIDs>(communicator_);
  // Counted before the call goes out, so a call that throws is counted too. An empty list is not,
  // since ReserveIDs returns without sending it.
  if (!reservations.empty()) ++calls_;
  for (TTableIDReserve& answered : link_->ReserveIDs(reservations)) {
    TTableIDReserve* reserve = Find(answered.TableName());
    if (reserve == nullptr) {
      reserve = &reserves_
                     .emplace(core::UpperAscii(answered.TableName()),
                              TTableIDReserve(answered.TableName()))
                     .first->second;
    }
    // Nothing has been taken from the fresh answer, so its whole list is unused. Two answers for
    // one table add up in the same reserve.
    reserve->AddIDReserve(answered.ReservedIDs());
  }
}

int32_t TConnectionIDReserves::ReservationCalls() {
  std::lock_guard guard(lock_);
  return calls_;
}

// The answer holds only until another thread takes IDs; TakeReservedIDsForBatchInsert tests and
// takes under one lock.
bool TConnectionIDReserves::HasReservedIDsForBatchInsert(const std::string& tableName,
                                                         int32_t needed) {
  std::lock_guard guard(lock_);
  const TTableIDReserve* reserve = Find(tableName);
  return needed >= 1 && reserve != nullptr && reserve->Count() >= needed;
}

int32_t TConnectionIDReserves::GetNextReservedIDForBatchInsert(const std::string& tableName) {
  std::lock_guard guard(lock_);
  TTableIDReserve* reserve = Find(tableName);
  return reserve == nullptr ? -1 : reserve->NextID();
}

std::vector<int32_t> TConnectionIDReserves::TakeReservedIDsForBatchInsert(
    const std::string& tableName, int32_t needed) {
  std::lock_guard guard(lock_);
  std::vector<int32_t> ids;
  TTableIDReserve* reserve = Find(tableName);
  // All or nothing: asking for 5 from a reserve of 3 returns an empty list and leaves the 3 in
  // place. Past this test the loop cannot run out of entries.
  if (needed < 1 || reserve == nullptr || reserve->Count() < needed) return ids;
  for (int32_t i = 0; i < needed; ++i) ids.push_back(reserve->NextID());
  return ids;
}

int32_t TConnectionIDReserves::ReservedCount(const std::string& tableName) {
  std::lock_guard guard(lock_);
  const TTableIDReserve* reserve = Find(tableName);
  return reserve == nullptr ? 0 : reserve->Count();
}

}  // namespace kov::appclient
