#pragma once

// TBookingRequestEntity: a booking request, a row of BRQ: a user's request
// that bookings be created, changed or deleted, with its lines, the rows of
// BKG whose BKG_BRQ_ID names it. A line is a copy of a booking with status
// "R"; a line asking for a booking's removal also carries BKG_DELETED 1 and,
// in BKG_BKG_ID, the booking to remove. While the request is ghosted its
// lines share the collection with the ghost bookings placed for them.
//
// The decisions on a request (make live, ghost, reject, resubmit, whole or
// for some lines) are in booking_request_workflow.cpp and
// booking_request_partial.cpp.
//
// Request statuses: "S" submitted, "G" ghosted, "C" confirmed, "R"
// rejected, "L" the logged copy of a rejected request.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/time/date_time.h"
#include "entity/impl/table_entity.h"

namespace kov::database {
class TKODataEvent;
class TQ3Database;
}
namespace kov::domain {
enum class TBrqDecision;
}

namespace kov::domain {

using entity::IKovaniEntityCollection;
using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

class TBooking;

// The request's own columns: what a field snapshot holds.
struct RBookingREquestDetails {
  int32_t FUsrID = 0;
  std::string FLogon;
  std::string FNote;
  std::string FStatus;
  core::TDateTime FSubmit = 0;
  core::TDateTime FConfirm = 0;
  int32_t FResID = 0;
  int32_t FJobID = 0;
  int32_t FJasID = 0;
  int32_t FAuthUsrID = 0;
  int32_t FAdminActionResID = 0;
  int32_t FOriginatorResID = 0;
  double FMaxAlloc = 0;
};

// Not thread-safe: one thread at a time, on the thread of its session; the
// caller serialises the use of one request.
class TBookingRequestEntity : public entity::TTableEntity, public entity::IBookingRequestEntity {
  KOV_ENTITY_CLASS(TBookingRequestEntity)
 public:
  TBookingRequestEntity();

  // A new, empty request (id 0, no status) made by the session's user.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<entity::IBookingRequestEntity> getNewBookingRequest();
  // The request behind an entity; null (with a debug line) for null or
  // another kind of entity.
  static std::shared_ptr<TBookingRequestEntity> getBookingRequest(const IKovaniEntityRef& entity);
  // The stored request of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);

  // ---- the columns
  int32_t BRQ_USR_ID() const { return F.FUsrID; }
  const std::string& BRQ_LOGON() const { return F.FLogon; }
  const std::string& BRQ_NOTE() const { return F.FNote; }
  const std::string& BRQ_STATUS() const { return F.FStatus; }
  core::TDateTime BRQ_SUBMIT() const { return F.FSubmit; }
  core::TDateTime BRQ_CONFIRM() const { return F.FConfirm; }
  int32_t BRQ_RES_ID() const { return F.FResID; }
  int32_t BRQ_JOB_ID() const { return F.FJobID; }
  int32_t BRQ_JAS_ID() const { return F.FJasID; }
  int32_t BRQ_AUTH_USR_ID() const { return F.FAuthUsrID; }
  int32_t BRQ_ADMIN_ACTION_RES_ID() const { return F.FAdminActionResID; }
  int32_t BRQ_ORIGINATOR_RES_ID() const { return F.FOriginatorResID; }
  double BRQ_MAX_ALLOC() const { return F.FMaxAlloc; }
  // Each stores a value that differs exactly and marks the request dirty.
  void setUsrID(int32_t value);
  void setLogon(const std::string& value);
  void setNote(const std::string& value);
  // A new letter also stamps BRQ_SUBMIT ("S") or BRQ_CONFIRM ("C") with the
  // current time and is logged in the team log at the next store.
  void setStatus(const std::string& value);
  void setSubmit(core::TDateTime value);
  void setConfirm(core::TDateTime value);
  void setResID(int32_t value);
  void setJobID(int32_t value);
  void setJasID(int32_t value);
  void setAuthUsrID(int32_t value);
  void setAdminActionResID(int32_t value);
  void setOriginatorResID(int32_t value);
  void setMaxAlloc(double value);
  bool StatusChanged() const { return fStatusChanged; }

  // ---- lines
  // A copy of the booking as a creation line (id 0, status "R", no ghost
  // mark, BKG_BRQ_ID the request's id), appended and returned.
  TableEntityRef AddCreation(TBooking& ABkg);
  // The same as a deletion line: BKG_DELETED 1 and BKG_BKG_ID the booking's id.
  TableEntityRef AddDeletion(TBooking& ABkg);
  TableEntityRef AddCreation(int32_t ABkgID) override;
  TableEntityRef AddCreation(const IKovaniEntityRef& ABkg) override;
  TableEntityRef AddDeletion(int32_t ABkgID) override;
  TableEntityRef AddDeletion(const IKovaniEntityRef& ABkg) override;
  // The request's own line collection, not a copy.
  std::shared_ptr<IKovaniEntityCollection> GetBookingRequestLines() override { return FBookings; }
  // A request to change the booking: status "S", the note, its resource, no
  // job; a creation line from the booking and, for a stored booking, a
  // deletion line of the stored version.
  void requestBookingAmendment(TBooking& ABkg, const std::string& ANote);
  // Before the request is stored with lines changed in memory: inside the
  // store's transaction, EChangedMeanwhile ("... reload the request") when
  // the stored request or its lines are not those this object loaded;
  // otherwise the store writes over the versions compared.
  void RequireUnchangedSinceLoaded(database::TQ3Database& session);
  // Drops what RequireUnchangedSinceLoaded asked of the writes.
  void ReleaseVersionsRequired() { ReleaseStoredVersions(); }

  // ---- decisions (booking_request_workflow.cpp, booking_request_partial.cpp)
  void liveRequest(bool AStartTransaction) override;
  IKovaniEntityRef liveRequestPartial(const std::vector<int32_t>& ABkgIds,
                                      bool AStartTransaction) override;
  void sendRequestToGhost(bool AStartTransaction) override;
  IKovaniEntityRef sendRequestToGhostPartial(const std::vector<int32_t>& ABkgIds,
                                             bool AStartTransaction) override;
  void rejectRequest(const std::string& ANote, bool AStartTransaction) override;
  void rejectRequestAndGetLoggedRejection(const std::string& ANote, int32_t& ALogedRejectionID,
                                          bool AStartTransaction) override;
  IKovaniEntityRef rejectRequestPartial(const std::string& ANote,
                                        const std::vector<int32_t>& ABkgIds,
                                        bool AStartTransaction) override;
  IKovaniEntityRef rejectRequestPartialAndGetLoggedRejection(const std::string& ANote,
                                                             const std::vector<int32_t>& ABkgIds,
                                                             int32_t& ALogedRejectionID,
                                                             bool AStartTransaction) override;
  void resubmitRequest(bool AStartTransaction) override;
  IKovaniEntityRef resubmitRequestPartial(const std::vector<int32_t>& ABkgIds,
                                          bool AStartTransaction) override;

  // ---- the table entity's operations
  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // A snapshot of the columns is pushed by beginUpdate, popped by endUpdate
  // and put back (not popped) by rolledBack.
  void beginUpdate() override;
  void endUpdate() override;
  void rolledBack() override;
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  // A new request that is submitted ("S") records its submit event, named
  // by the id the insert gives it (not when a decision stores it: the
  // decision's event is the one); a changed status is logged in the team
  // log after the row and its lines are written.
  void storeToRepository(bool startTransaction) override;
  using TTableEntity::storeToRepository;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The lines get the request's id, ghost bookings are written and named
  // by their lines, then the lines and the other dependents are stored.
  void storeDependentEntities() override;
  using TTableEntity::storeDependentEntities;
  void setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType) override;
  entity::TDependentQueries prepareDependentEntitiesQueries(const std::string& condition,
                                                            const std::string& table) override;
  int32_t populateDependentEntities(entity::TDependentQueries& queries) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

  // The pending pairs (line index, ghost index) until the next store.
  const std::vector<std::pair<int32_t, int32_t>>& GhostBookingsInfo() const {
    return FGhostBookingsInfo;
  }

 private:
  template <class T>
  static auto Getter(T RBookingREquestDetails::*field) {
    return [field](const TBookingRequestEntity& r) { return r.F.*field; };
  }
  // Sets a column's field when the value differs, marking the request dirty.
  template <class T>
  void Change(T& field, const T& value);
  // Sets the line collection and makes it the first dependent entity.
  void SetBookings(std::shared_ptr<IKovaniEntityCollection> bookings);
  // A line cloned from the booking with the marks every line carries.
  std::shared_ptr<TBooking> NewLine(TBooking& ABkg);
  TableEntityRef AddedLine(const std::shared_ptr<TBooking>& line);

  // ---- the decisions' steps (booking_request_workflow.cpp)
  // The frame of one decision's step: beginUpdate, a transaction when
  // asked or when none is open, a backup of the lines, the work (which
  // sets the status and stores), the decision's one data event (named by
  // the id the store gave) sent with the commit of the open transaction;
  // on failure the rollback and the restores the decision calls for, then
  // the error again. endUpdate on every path.
  void RunDecisionStep(TBrqDecision decision, const std::string& prefix, bool AStartTransaction,
                       const std::function<void()>& work);
  // Runs work between beginUpdate and endUpdate (on every path), in a
  // transaction of the thread's session when asked or when none is open,
  // so that a refusal writes nothing (committed with committed, or rolled
  // back with rolledBack). A failure is logged as
  // "<prefix>Internal Exception - <message>", then restore runs (told
  // whether the transaction was the frame's own) and the error goes on.
  void InDecisionFrame(const std::string& prefix, bool AStartTransaction,
                       const std::function<void(database::TQ3Database& session)>& work,
                       const std::function<void(bool ownTransaction)>& restore);
  // The internal step of a decision in its frame (the note and the logged
  // rejection's id serve the rejection only).
  void DecisionStep(TBrqDecision decision, bool AStartTransaction, const std::string& ANote,
                    int32_t& ALogedRejectionID);
  // A partial decision: the checks, then the whole decision when every
  // request line is picked, else the step on the request split off.
  IKovaniEntityRef RunPartial(TBrqDecision decision, const std::string& operation,
                              const std::vector<int32_t>& ABkgIds, bool AStartTransaction,
                              const std::string& ANote, int32_t& ALogedRejectionID);
  // The item of the lines at the index as a booking; EInvalidOperation
  // (logged under the prefix) for any other entity.
  std::shared_ptr<TBooking> LineAt(int32_t index, const std::string& prefix);
  // Asks for the decision's verb right ("LiveRequest", "GhostRequest",
  // "RejectRequest"; resubmitting has no verb and gets no guard): the
  // framework's security error when the user's rules refuse it, else the
  // guard that keeps the reason on the stack.
  std::shared_ptr<core::ICleaner> PushDecisionReason(TBrqDecision decision);
  // The booking of that id when it is a ghost ("G") whose BKG_BRQ_ID is
  // this request or the request it was split from; otherwise a warning
  // under the prefix and null. EEntityNotFound when there is no such row.
  std::shared_ptr<TBooking> LoadOwnGhost(int32_t id, const std::string& prefix);
  // The live booking a deletion line names; null (logged) for a request
  // line, a ghost or a booking of any request.
  std::shared_ptr<TBooking> LoadLiveBooking(const std::shared_ptr<TBooking>& line, int32_t id,
                                            const std::string& prefix);
  // The precondition of every decision: a stored request.
  void RequireStored(const std::string& prefix, bool asError);
  // The precondition of live and reject ("S" or "G") and of ghost ("S").
  void RequireStatus(const std::string& prefix, bool submittedOnly);
  // Sets the status and stores without a transaction of its own.
  void SetStatusAndStore(const std::string& status);
  void liveRequestImpl();
  void sendRequestToGhostImpl();
  void rejectRequestAndGetLoggedRejectionImpl(const std::string& ANote,
                                              int32_t& ALogedRejectionID);
  // Deletes, in the open transaction, the stored ghost bookings (ghost
  // "G") among the items taken out of the lines that no line named; other
  // items are left as they are.
  void deleteUnnamedGhostBookings(const std::vector<std::shared_ptr<TBooking>>& items,
                                  const std::string& prefix);
  int32_t createLoggedRejection(const std::string& ANote);
  // ---- the request as stored (booking_request_as_stored.cpp)
  // Inside a decision's transaction, before its writes: EChangedMeanwhile
  // ("... reload the request", logged under the prefix) when the stored
  // request is not the one this object holds (gone, another status or
  // version, a line added, changed or taken away by another session);
  // otherwise the request's row and its lines are to be written only over
  // the versions compared, which the server holds until the commit.
  void RequireAsStored(database::TQ3Database& session, const std::string& prefix);
  // Drops what RequireAsStored asked of the writes.
  void ReleaseStoredVersions();
  // At the store of the request's row during a decision: EChangedMeanwhile
  // when the row read for the write is not at the version compared.
  void CheckDecidingVersion(schema::TQ3DataSet& DS);
  // A partial decision that splits lines off writes the request's own row
  // too, over the version compared (see the file).
  void TouchSourceRow(database::TQ3Database& session);
  std::string ChangedMeanwhileText(const std::string& why);
  [[noreturn]] void RefuseChangedMeanwhile(const std::string& prefix, const std::string& why);
  // Refuses making live or ghosting a request confirmed before: its lines
  // already have their live bookings.
  void RequireNeverConfirmed(const std::string& prefix);
  // ---- partial decisions (booking_request_partial.cpp)
  bool AreAllIdsFromRequest(const std::vector<int32_t>& ABkgIds);
  bool AreAllBookingsSelected(const std::vector<int32_t>& ABkgIds);
  std::shared_ptr<TBookingRequestEntity> DetachBookingsFromRequest(
      const std::vector<int32_t>& ABkgIds);

  std::vector<std::pair<int32_t, int32_t>> FGhostBookingsInfo;
  bool fStatusChanged = false;
  std::shared_ptr<IKovaniEntityCollection> FBookings;
  RBookingREquestDetails F;
  std::vector<RBookingREquestDetails> FStateArray;
  // Set while a decision's step runs on the request: its event is the one
  // the store sends.
  bool FDeciding = false;
  // The id of the request this one was split from by a partial decision;
  // its ghosts are this request's too until it is stored.
  int32_t FSplitFrom = 0;
  // The version of the request's row a decision compared; -1 when none.
  int32_t FDecidingVersion = -1;
};

}  // namespace kov::domain
