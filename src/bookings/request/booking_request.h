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

#include "bookings/request/brq_errors.h"
#include "bookings/request/brq_status.h"
#include "bookings/request/request_conflicts.h"
#include "bookings/request/request_line.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::domain {
class TBookingRequestEntity;
class TBooking;
class TResourceDiarys;
}  // namespace kov::domain
namespace kov::sql {
class Tq3SQL;
}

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
  // The same, each line carrying the additional BKG columns named.
  TBookingRequest(database::TQ3Database& session, int32_t brqId,
                  std::vector<std::string> additionalFields);
  // A new request, not stored until its first save (RequestId 0, no
  // status, no lines), linked to the row of "RES", "JOB" or "JAS":
  // "Resource or task not found" when there is no such row, "Unknown
  // request link table" for another table.
  static std::unique_ptr<TBookingRequest> CreateNew(database::TQ3Database& session,
                                                    const std::string& linkTab, int32_t linkId,
                                                    std::vector<std::string> additionalFields = {});
  ~TBookingRequest();
  TBookingRequest(const TBookingRequest&) = delete;
  TBookingRequest& operator=(const TBookingRequest&) = delete;

  int32_t RequestId() const { return requestId_; }
  // "RES", "JAS" or "JOB", and the linked row's id.
  const std::string& linkedTable() const { return linkedTable_; }
  int32_t linkedId() const { return linkedId_; }
  // The status as read or last decided.
  const std::string& requestStatus() const;
  // The linked row's description (RES_DESCR, JOB_DESCR or JAS_DESCR).
  const std::string& linkedDescr() const { return linkedDescr_; }
  const std::string& requestNotes() const;
  // The request's currency: the job's or job assignment's when it names
  // one, else the session's default.
  const std::string& getCurCode() const { return defaultCur_; }
  // The size of BRQ_NOTE, read again.
  int32_t notesBoxMaxLength() const { return notesMaxLength_; }
  void readNotesSize();
  // The requester's name: USR_FULLNAME, or BRQ_LOGON for the "Default" user.
  std::string getUserName();
  const std::vector<std::string>& AdditionalFields() const { return additionalFields_; }
  domain::TResourceDiarys& resourceDiarys();
  // The status rights: ghost from "S", live from "S" and "G", reject from
  // "S" and "G".
  bool canIGhost() const;
  bool canILive() const;
  bool canIReject() const;
  // The user's functional access (product 1002, false without the key):
  // "BKRQEditChargeRates" "Write" and "View", "BKRQTimes" "View", "Edit"
  // and "Full".
  bool canIEditChargeRates();
  bool canISeeChargeRates();
  bool canISeetimes();
  bool canIEdittimes();
  bool CanIEditTimesFull();

  // ---- the lines, in memory until saveRequestToStatus
  int32_t lineCount() const { return static_cast<int32_t>(lines_.size()); }
  TBookingRequestRequestLine& line(int32_t index) { return *lines_.at(index); }
  // The current line (the last added, or the one moved to); null when none.
  TBookingRequestRequestLine* currentLine();
  int32_t currentIndex() const { return current_; }
  void setCurrentIndex(int32_t index);
  // A blank creation line for the linked resource, job or job assignment.
  TBookingRequestRequestLine& addCreation();
  // A deletion line for the booking: "Already requesting a change to this
  // booking" when a line of the request names it already or the booking is
  // itself one of the request's lines.
  TBookingRequestRequestLine& addDeletion(domain::TBooking& booking);
  // Its deletion line and a creation line copied from it.
  TBookingRequestRequestLine& addAmmendment(domain::TBooking& booking);
  // A creation line copied from the booking, moved by the days.
  TBookingRequestRequestLine& addRollForward(domain::TBooking& booking, int32_t daysOffset);
  // A copy of the current line: "Can only duplicate creation requests" for
  // a deletion line.
  TBookingRequestRequestLine& addDuplicateCurrentLine();
  void removeCurrentLine();
  // Run by a line whose value changed: the missing end of the range is
  // filled in from the other. With prompts on (setAskThroughPrompts), a
  // line on a day its resource does not work asks "... Do you want to book
  // non-working days?" through the thread's prompt handler, and its time,
  // loading and costs are worked out again from its days.
  void updateRequestLine(TBookingRequestRequestLine& line);
  // The portal's stand-in for a host window: off unless set.
  void setAskThroughPrompts(bool ask) { askThroughPrompts_ = ask; }
  // Does nothing: lines not saved are dropped with the object.
  void cancelChanges() {}
  bool allocRecalcNeeded() const { return true; }

  // ---- storing
  // Validates the lines (checkDSValid), stores the request row with the
  // status and notes, then its lines: a stored line that was removed is
  // deleted, a new line gets its BKG row (whose id the line then holds).
  // A stored request changed by another session since it was read is
  // refused ("... reload the request") with nothing written; after a
  // failed store the object stores nothing more ("... open the request
  // again"). Only "S" and "E" may be stored; any other status is refused
  // before anything is read or written.
  void saveRequestToStatus(const std::string& stat, const std::string& notes);
  // Deletes the request's lines, its ghost bookings and its row; a live
  // booking the request held for deletion is released (ghost mark "C", no
  // request) rather than deleted.
  void deleteRequest();
  // BKG with its resource and job, and (outer-joined, as a booking may
  // have none) its job assignment, company and booking type.
  std::unique_ptr<sql::Tq3SQL> getBookingSql();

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

  // ---- the same, line by line: a line the user has no right to change
  // is reported in errors and stays behind, the others go on. When none
  // could be processed nothing changes ("You do not have permission to
  // perform this action on this request"); when some could, they move to
  // a new request that takes the status (the whole request's operations:
  // "... The lines you can modify will be moved to a duplicate request.").
  // The warning is in lastWarning(); errors are only appended to.
  void sendToLive(const std::string& notes, BrqErrorsInfo& errors);
  void sendToGhosting(const std::string& notes, BrqErrorsInfo& errors);
  int32_t reject(const std::string& notes, BrqErrorsInfo& errors);
  entity::IKovaniEntityRef sendSelectedToLive(const std::vector<int32_t>& ids,
                                              const std::string& notes, BrqErrorsInfo& errors);
  entity::IKovaniEntityRef sendSelectedToGhosting(const std::vector<int32_t>& ids,
                                                  const std::string& notes,
                                                  BrqErrorsInfo& errors);
  entity::IKovaniEntityRef rejectSelected(const std::vector<int32_t>& ids,
                                          const std::string& notes, BrqErrorsInfo& errors);
  const std::string& lastWarning() const { return lastWarning_; }

 private:
  // Runs the operation in the caller's transaction, or one of its own when
  // none is open: the stored status checked first, then work.
  void Decide(TBrqOperation operation, const std::function<void()>& work);
  // validateAlways: the lines are checked whatever the status (a save);
  // else only for a submission.
  void StoreWaiting(TBrqOperation operation, const std::string& status, const std::string& notes,
                    bool validateAlways = false);
  void RequireRejectable(const std::string& status);
  // Every line's ghost, or only those of the selected lines when some are.
  void RequireOwnGhosts(const std::vector<int32_t>& selected, const char* refusal);
  void StampDecision(const std::string& status, bool keepOriginator = false);
  void SaveMovedNotes(const entity::IKovaniEntityRef& moved, const std::string& notes);
  std::vector<std::shared_ptr<domain::TBooking>> Lines() const;
  std::vector<TConflictLine> ConflictLines() const;
  // The in-memory lines from the request's stored lines.
  void ReadLines();
  void RecalculateFromDays(TBookingRequestRequestLine& line);
  // For a new request.
  explicit TBookingRequest(database::TQ3Database& session);
  void SetupCurrency();
  void ReadLinkedDescr();
  void RequireNotInRequest(int32_t bkgId) const;
  TBookingRequestRequestLine& Append(std::unique_ptr<TBookingRequestRequestLine> line);
  // The request row stored with the status (a new row for a new request).
  void SaveRequestRow(const std::string& stat);
  // The lines written over the request's stored lines; false when none
  // differs from what was read.
  bool MergeLines();
  // The selected lines rejected into a new request; logged is the id of
  // its logged copy.
  entity::IKovaniEntityRef RejectLines(const std::vector<int32_t>& ids, const std::string& notes,
                                       int32_t& logged);
  bool MayWriteACopy(TBookingRequestRequestLine& line, std::string& message);
  // The lines (all, or those selected) the user may not change as the
  // decision would: one error each.
  std::vector<int32_t> RefusedLines(TBrqOperation operation, const std::vector<int32_t>& selected,
                                    BrqErrorsInfo& errors);
  entity::IKovaniEntityRef LineByLine(TBrqOperation operation, const std::vector<int32_t>& selected,
                                      const std::string& notes, BrqErrorsInfo& errors,
                                      int32_t* logged);

  database::TQ3Database& session_;
  int32_t requestId_ = 0;
  std::string linkedTable_;
  int32_t linkedId_ = 0;
  std::shared_ptr<domain::TBookingRequestEntity> entity_;
  TRequestConflicts conflicts_;
  int32_t allocationThreshold_ = -1;
  std::vector<std::string> additionalFields_;
  std::string linkedDescr_;
  std::string defaultCur_;
  int32_t notesMaxLength_ = 0;
  std::vector<std::unique_ptr<TBookingRequestRequestLine>> lines_;
  int32_t current_ = -1;
  // Set once a line was added, removed or changed in memory.
  bool linesChanged_ = false;
  bool askThroughPrompts_ = false;
  std::unique_ptr<domain::TResourceDiarys> diaries_;
  std::string lastWarning_;
  // Set when a store failed after the lines were merged into the entity.
  bool mergeFailed_ = false;
  // The stored lines' values as read, to write back only the changed ones.
  // The lines as read or last stored: their row values and additional
  // fields, so that a save writes a line whose additional fields alone
  // changed.
  struct RReadLine {
    RRequestLineValues values;
    std::vector<TBRQField> fields;
  };
  std::vector<RReadLine> readLines_;
  // The new lines and the rows made for them until the store.
  std::vector<std::pair<TBookingRequestRequestLine*, std::shared_ptr<domain::TBooking>>> newRows_;
};

// The log entry of a request: "Cannot save log for blank request id" for
// an id of 0 or less; nothing for notes blank after trimming.
void saveBrqNotes(int32_t brqId, const std::string& notes, const std::string& type);

// The booking written into a BKG row as its store would write it (its
// stored row when it has an id, else a new row), the edit then cancelled:
// the refusal of the user's rules, or empty when they allow the write.
std::string BookingWriteRefusal(database::TQ3Database& session, domain::TBooking& booking);

}  // namespace kov::bookings
