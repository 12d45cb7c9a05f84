#pragma once

// TBookingRequest: a stored booking request as the booking logic decides
// it, for one call of the data gateway inside that call's transaction (a
// transaction of its own when none is open). It holds the request entity
// (domain/request/booking_request.h), whose decisions make the lines live,
// ghost them, reject them or submit them again, and adds what the booking
// logic asks before each: the request's stored status must allow the
// operation (brq_status.h), the lines must be valid to submit, and the
// conflicts of the lines with the resources' other bookings are worked out
// (request_conflicts.h). Notes are written to the request's team log.
//
// A request changed by another session after this object read it is
// refused: by the message of the status the other session gave it, or,
// when its status is the same, by the entity's "reload the request"; either
// way nothing is written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookings/request/brq_status.h"
#include "bookings/request/request_conflicts.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::domain {
class TBookingRequestEntity;
class TBooking;
}  // namespace kov::domain

namespace kov::bookings {

// A line that cannot be submitted: the message names the first failing test.
class EBrqLineInvalid : public entity::EEntityError {
 public:
  KOV_ERROR_NAME("EBrqLineInvalid")
  using EEntityError::EEntityError;
};

// Not thread-safe: one request thread of one session, for one call.
class TBookingRequest {
 public:
  // Opens the stored request with its lines: "BRQ_ID<id> not found";
  // "All request table link ids are zero" for a row linked to nothing; a
  // request with a resource and a job is linked to the resource.
  TBookingRequest(database::TQ3Database& session, int32_t brqId);
  // A new request linked to the row of "RES", "JOB" or "JAS" (anything else
  // raises), waiting to be submitted: nothing is stored until
  // submitRequest, which stores it with its lines.
  static std::unique_ptr<TBookingRequest> CreateNew(database::TQ3Database& session,
                                                    const std::string& linkTable, int32_t linkId);
  ~TBookingRequest();
  TBookingRequest(const TBookingRequest&) = delete;
  TBookingRequest& operator=(const TBookingRequest&) = delete;

  int32_t RequestId() const { return requestId_; }
  // "RES", "JAS" or "JOB", and the linked row's id.
  const std::string& linkedTable() const { return linkedTable_; }
  int32_t linkedId() const { return linkedId_; }
  // The status as read or last decided.
  const std::string& requestStatus() const;
  // The status rights: ghost from "S", live from "S" and "G", reject from
  // "S" and "G".
  bool canIGhost() const;
  bool canILive() const;
  bool canIReject() const;

  // ---- lines added before the request is submitted
  // A creation line: a copy of the booking (status "R", the request's id);
  // the line entity, whose id is the stored row's once submitted.
  entity::IKovaniEntityRef addCreation(domain::TBooking& booking);
  // A line deleting the stored booking; "Already requesting a change to
  // this booking" when the booking is a line of this request or one of its
  // lines already deletes it.
  entity::IKovaniEntityRef addDeletion(int32_t bkgId);

  // ---- conflicts and validation
  // Recalculates every line's maximum allocation and the request's.
  void calcConflict();
  // Per request line, in the order of lineIds(); empty before calcConflict.
  const std::vector<double>& lineAllocations() const { return conflicts_.maxAllocation; }
  double maxAllocation() const { return conflicts_.requestMax; }
  // The request lines' BKG ids (the ghost bookings of a ghosted request
  // are not lines).
  std::vector<int32_t> lineIds() const;
  // The threshold, read once for the object's life.
  int32_t getAllocThreshold();
  // Every line in order, the first failing test of the first failing line
  // raising EBrqLineInvalid; then the user's right to store the first line
  // as a booking (ETableSecurityViolation without it). Writes nothing.
  void checkDSValid();

  // ---- the workflow; the notes go to the request's log ("C")
  // Submits (conflicts, validation, status "S", the stamps; BRQ_MAX_ALLOC
  // with the right BKRQConflicts "yes") or puts on hold ("E") a request
  // that is waiting or rejected; refused with the resubmit messages
  // otherwise.
  void submitRequest(const std::string& notes);
  void holdRequest(const std::string& notes);
  void sendToLive(const std::string& notes);
  void sendToGhosting(const std::string& notes);
  // Rejects ("R") and makes the logged copy ("L"); its id.
  int32_t reject(const std::string& notes);
  // The whole request submitted again, as submitRequest does it: only from
  // "R" and "E".
  void resubmit(const std::string& notes);
  // The selected lines (BKG ids) move into a new request, returned, that
  // takes the new status (the whole request when every line is selected)
  // and whose log gets the notes.
  entity::IKovaniEntityRef sendSelectedToLive(const std::vector<int32_t>& ids,
                                              const std::string& notes);
  entity::IKovaniEntityRef sendSelectedToGhosting(const std::vector<int32_t>& ids,
                                                  const std::string& notes);
  entity::IKovaniEntityRef rejectSelected(const std::vector<int32_t>& ids,
                                          const std::string& notes);
  // Nothing for an empty list.
  entity::IKovaniEntityRef resubmitSelected(const std::vector<int32_t>& ids,
                                            const std::string& notes);
  // One log entry of type "C"; nothing for notes blank after trimming.
  void saveNotes(const std::string& notes);

 private:
  TBookingRequest(database::TQ3Database& session,
                  std::shared_ptr<domain::TBookingRequestEntity> newRequest);
  // Runs the operation in the caller's transaction, or one of its own when
  // none is open: the stored status checked first (a request never stored
  // has none), then work.
  void Decide(TBrqOperation operation, const std::function<void()>& work);
  void StoreWaiting(TBrqOperation operation, const std::string& status, const std::string& notes);
  void RequireRejectable(const std::string& status);
  // Every line's ghost, or only those of the selected lines when some are.
  void RequireOwnGhosts(const std::vector<int32_t>& selected, const char* refusal);
  void StampDecision(const std::string& status);
  void SaveMovedNotes(const entity::IKovaniEntityRef& moved, const std::string& notes);
  std::vector<std::shared_ptr<domain::TBooking>> Lines() const;
  std::vector<TConflictLine> ConflictLines() const;

  database::TQ3Database& session_;
  int32_t requestId_ = 0;
  std::string linkedTable_;
  int32_t linkedId_ = 0;
  std::shared_ptr<domain::TBookingRequestEntity> entity_;
  TRequestConflicts conflicts_;
  int32_t allocationThreshold_ = -1;
};

// The log entry of a request: "Cannot save log for blank request id" for
// an id of 0 or less; nothing for notes blank after trimming.
void saveBrqNotes(int32_t brqId, const std::string& notes, const std::string& type);

}  // namespace kov::bookings
