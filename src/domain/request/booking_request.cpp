/*
 * Holds one booking request in memory, a BRQ row with a collection of BKG lines, and moves it to
 * and from the database. The columns live in the struct F, which the setters change and
 * beginUpdate, endUpdate and rolledBack snapshot; bookings become lines through AddCreation and
 * AddDeletion, which append to FBookings. Loading fills F in populateFromDataset and the lines in
 * populateDependentEntities. Storing needs the request's id before storeDependentEntities stamps
 * it on the lines. SetBookings keeps FBookings in slot 0 of FDependentEntities, and the store loop
 * relies on that position.
 */
#include "domain/request/booking_request.h"

#include "core/log/core_log.h"
#include "database/changes/data_event.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/request/booking_request_events.h"
#include "domain/request/team_log_hook.h"
#include "entity/contract/entity_errors.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "platform/host_identity.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::domain {

namespace {

// Key under which prepareDependentEntitiesQueries files the lines query and
// populateDependentEntities looks it up. If the two differed, the lookup would find nothing and
// the lines would silently stay as they were.
constexpr const char* kRequestLinesKind = "BKG";

// The status in words for the team log. The schema's calculated field
// BookReqStatus says the same of the stored row, but the row changed by a
// decision reaches the server only with the commit, after the entry is
// written, so the field would still give the old status.
std::string BrqStatusText(const std::string& status) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"S", "Submitted"}, {"G", "Ghosted"}, {"C", "Confirmed"},
      {"R", "Rejected"},  {"L", "Logged"},  {"E", "On Hold"}};
  // A linear search by content: "G" gives "Ghosted". A letter missing from the table comes back
  // unchanged, so "X" is logged as "X", and an empty status reads "Draft".
  for (const auto& [letter, words] : kWords)
    if (status == letter) return words;
  return status.empty() ? std::string("Draft") : status;
}

}  // namespace

// The class record is built once, on the first call, and shared afterwards. Each column name is
// paired with a getter that reads F directly and with the ordinary setter, so a write by column
// name gets the same change tracking as a direct call.
const entity::TEntityClass& TBookingRequestEntity::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TBookingRequestEntity>(
      "TBookingRequestEntity", TTableEntity::StaticClass(),
      [](core::TPropertyTableBuilder<TBookingRequestEntity>& p) {
        using R = TBookingRequestEntity;
        using D = RBookingREquestDetails;
        p.Integer("BRQ_USR_ID", Getter(&D::FUsrID), &R::setUsrID);
        p.String("BRQ_LOGON", Getter(&D::FLogon), &R::setLogon);
        p.String("BRQ_NOTE", Getter(&D::FNote), &R::setNote);
        // Bound to setStatus, so assigning BRQ_STATUS by name also stamps the submit or confirm
        // date and raises fStatusChanged.
        p.String("BRQ_STATUS", Getter(&D::FStatus), &R::setStatus);
        p.DateTime("BRQ_SUBMIT", Getter(&D::FSubmit), &R::setSubmit);
        p.DateTime("BRQ_CONFIRM", Getter(&D::FConfirm), &R::setConfirm);
        p.Integer("BRQ_RES_ID", Getter(&D::FResID), &R::setResID);
        p.Integer("BRQ_JOB_ID", Getter(&D::FJobID), &R::setJobID);
        p.Integer("BRQ_JAS_ID", Getter(&D::FJasID), &R::setJasID);
        p.Integer("BRQ_AUTH_USR_ID", Getter(&D::FAuthUsrID), &R::setAuthUsrID);
        p.Integer("BRQ_ADMIN_ACTION_RES_ID", Getter(&D::FAdminActionResID),
                  &R::setAdminActionResID);
        p.Integer("BRQ_ORIGINATOR_RES_ID", Getter(&D::FOriginatorResID), &R::setOriginatorResID);
        p.Float("BRQ_MAX_ALLOC", Getter(&D::FMaxAlloc), &R::setMaxAlloc);
      });
  return cls;
}

// FBookings is still null after construction; CreateEmptyEntity gives the object an empty
// collection before lines can be added.
TBookingRequestEntity::TBookingRequestEntity() { FEntityTable = "BRQ"; }

std::shared_ptr<IKovaniTableEntity> TBookingRequestEntity::NewInstance() {
  return CreateTableEntity<TBookingRequestEntity>("BRQ", 0);
}

// The cast yields another interface to the same object, with shared ownership, not a second
// request.
std::shared_ptr<entity::IBookingRequestEntity> TBookingRequestEntity::getNewBookingRequest() {
  return std::dynamic_pointer_cast<entity::IBookingRequestEntity>(NewInstance());
}

std::shared_ptr<TBookingRequestEntity> TBookingRequestEntity::getBookingRequest(
    const IKovaniEntityRef& entity) {
  if (!entity) {
    entity::EntityLogDebug("TBookingRequest.getBookingRequest: Passed an invalid parameter");
    return nullptr;
  }
  std::shared_ptr<TBookingRequestEntity> request = entity::EntityAs<TBookingRequestEntity>(entity);
  if (!request)
    entity::EntityLogDebug("The entity passed as parameter is not of type TBookingRequest");
  return request;
}

std::shared_ptr<IKovaniTableEntity> TBookingRequestEntity::findEntity(int32_t id) {
  return findTableEntity("BRQ", id);
}

// Resets the object to a blank request. F is assigned directly, not through the setters, so the
// defaults filled in here don't count as user changes, and fStatusChanged is cleared last so that
// a leftover flag can't cause a team log entry.
void TBookingRequestEntity::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FGhostBookingsInfo.clear();
  F = RBookingREquestDetails{};
  setId(0);
  SetBookings(entity::TEntityList::getEmptyCollection());
  // Without a session the three ids keep the 0 that the fresh struct gave them.
  if (database::TQ3Database* session = database::CurrentSession()) {
    F.FUsrID = session->GetUserID();
    F.FAuthUsrID = session->GetUserID();
    F.FOriginatorResID = session->GetResID();
  }
  F.FLogon = platform::EffectiveUserName().value_or(std::string());
  fStatusChanged = false;
}

void TBookingRequestEntity::SetBookings(std::shared_ptr<IKovaniEntityCollection> bookings) {
  FBookings = std::move(bookings);
  // Slot 0 belongs to the lines: the first call adds the collection, later calls replace it in
  // place. storeDependentEntities starts its loop over the other dependents at 1 for this reason.
  if (FDependentEntities->getCount() == 0)
    FDependentEntities->addEntity(FBookings);
  else
    FDependentEntities->replaceEntity(0, FBookings);
}

// ---------------------------------------------------------------- setters

template <class T>
void TBookingRequestEntity::Change(T& field, const T& value) {
  // Setting an equal value is a complete no-op: the cached calculated fields stay valid and the
  // request isn't marked dirty. Doubles are compared exactly, so any difference in BRQ_MAX_ALLOC
  // counts as a change.
  if (field == value) return;
  // The calculated fields read with the row no longer hold.
  FUseCachedFunctionFieldsValues = false;
  entity::ChangeField(*this, field, value);
}

void TBookingRequestEntity::setUsrID(int32_t value) { Change(F.FUsrID, value); }
void TBookingRequestEntity::setLogon(const std::string& value) {
  Change(F.FLogon, value);
}
void TBookingRequestEntity::setNote(const std::string& value) {
  Change(F.FNote, value);
}
void TBookingRequestEntity::setSubmit(core::TDateTime value) {
  Change(F.FSubmit, value);
}
void TBookingRequestEntity::setConfirm(core::TDateTime value) {
  Change(F.FConfirm, value);
}
void TBookingRequestEntity::setResID(int32_t value) { Change(F.FResID, value); }
void TBookingRequestEntity::setJobID(int32_t value) { Change(F.FJobID, value); }
void TBookingRequestEntity::setJasID(int32_t value) { Change(F.FJasID, value); }
void TBookingRequestEntity::setAuthUsrID(int32_t value) {
  Change(F.FAuthUsrID, value);
}
void TBookingRequestEntity::setAdminActionResID(int32_t value) {
  Change(F.FAdminActionResID, value);
}
void TBookingRequestEntity::setOriginatorResID(int32_t value) {
  Change(F.FOriginatorResID, value);
}
void TBookingRequestEntity::setMaxAlloc(double value) {
  Change(F.FMaxAlloc, value);
}

// Doesn't go through Change, because the letter, its date and the log flag have to move together.
// Setting the same letter again returns at once, so a second "S" keeps the first submit time.
void TBookingRequestEntity::setStatus(const std::string& value) {
  if (F.FStatus == value) return;
  FUseCachedFunctionFieldsValues = false;
  InUpdate([&] {
    F.FStatus = value;
    if (value == "S") F.FSubmit = core::LocalNow();
    if (value == "C") F.FConfirm = core::LocalNow();
    fStatusChanged = true;
    setDirty(true);
  });
}

// ---------------------------------------------------------------- snapshots

void TBookingRequestEntity::beginUpdate() {
  TTableEntity::beginUpdate();
  // Snapshots stack with nested updates. If F.FStatus is empty at the outer beginUpdate and "S" at
  // the inner one, a rollback inside the inner update restores "S"; after the inner endUpdate, a
  // rollback restores the empty status.
  FStateArray.push_back(F);
}

void TBookingRequestEntity::endUpdate() {
  TTableEntity::endUpdate();
  // Popping discards the snapshot and leaves F as it is, so the changes made during the update
  // stand. The test makes an unmatched endUpdate harmless to the stack.
  if (!FStateArray.empty()) FStateArray.pop_back();
}

void TBookingRequestEntity::rolledBack() {
  TTableEntity::rolledBack();
  // The snapshot is copied and left on the stack for the matching endUpdate to pop; popping it
  // here would make that endUpdate remove the outer update's snapshot. FBookings isn't part of the
  // snapshot and isn't restored here.
  if (!FStateArray.empty()) F = FStateArray.back();
}

// ---------------------------------------------------------------- lines

std::shared_ptr<TBooking> TBookingRequestEntity::NewLine(TBooking& ABkg) {
  // The line is a new row with its own need record: a copy of the
  // booking's ids would make its store write over the booking's NED row.
  std::shared_ptr<TBooking> line = TBooking::getBooking(ABkg.getDuplicateBooking());
  // Id 0 marks the line as not stored yet, so it doesn't stand for the booking it was copied from.
  line->setId(0);
  line->setAttributeValue("BKG_STATUS", core::Variant(std::string("R")), false);
  // The copy may come from a ghost booking, whose mark must not carry over to a line.
  line->setAttributeValue("BKG_GHOST", core::Variant(std::string()), false);
  // For a request not stored yet this is 0; storeDependentEntities writes the real id into every
  // line later.
  line->setAttributeValue("BKG_BRQ_ID", core::Variant(getId()), false);
  return line;
}

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddedLine(
    const std::shared_ptr<TBooking>& line) {
  FBookings->addEntity(line);
  // The request's row is written with its new line, ahead of it: a
  // decision open meanwhile holds the row's version and so fails at its
  // commit (and the version this object holds stays the one the server
  // keeps; see appserver/db/linked_masters.h).
  setRepositoryDirty(true);
  return line;
}

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddCreation(TBooking& ABkg) {
  return AddedLine(NewLine(ABkg));
}

// The line keeps its own identity and only points at the booking to remove: for booking 41 it has
// id 0, BKG_DELETED 1 and BKG_BKG_ID 41. Both marks are set before AddedLine, so the line enters
// the collection complete.
entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddDeletion(TBooking& ABkg) {
  std::shared_ptr<TBooking> line = NewLine(ABkg);
  line->setAttributeValue("BKG_DELETED", core::Variant(int32_t{1}), false);
  line->setAttributeValue("BKG_BKG_ID", core::Variant(ABkg.getId()), false);
  return AddedLine(line);
}

namespace {

// The booking behind an entity given to AddCreation or AddDeletion.
TBooking& RequestedBookingOrFail(const IKovaniEntityRef& entity, const char* operation) {
  // The result is a plain reference that owns nothing, so the caller has to hold the entity for as
  // long as the booking is used.
  TBooking* booking = TBooking::getBooking(entity).get();
  if (booking == nullptr) {
    const std::string text = std::string("TBookingRequestEntity.") + operation +
                             ": can not cast from IKovaniEntity to TBooking";
    entity::EntityLogWarning(text);
    throw entity::EEntityError(text);
  }
  return *booking;
}

// The stored booking of that id.
std::shared_ptr<TBooking> StoredBookingToRequest(int32_t id) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(id));
  if (!booking) throw entity::EEntityError("Assertion failure: booking " + std::to_string(id) +
                                           " is not a booking");
  return booking;
}

}  // namespace

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddCreation(
    const IKovaniEntityRef& ABkg) {
  return AddCreation(RequestedBookingOrFail(ABkg, "AddCreation"));
}

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddDeletion(
    const IKovaniEntityRef& ABkg) {
  return AddDeletion(RequestedBookingOrFail(ABkg, "AddDeletion"));
}

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddCreation(int32_t ABkgID) {
  // The loaded booking is held by a temporary that lives until the end of this statement, which
  // covers the whole call using the reference.
  return AddCreation(*StoredBookingToRequest(ABkgID));
}

entity::IBookingRequestEntity::TableEntityRef TBookingRequestEntity::AddDeletion(int32_t ABkgID) {
  return AddDeletion(*StoredBookingToRequest(ABkgID));
}

// Expresses a change as a pair of lines: the new version to create and the old one to remove. For
// stored booking 41 edited in memory, the creation line copies the edited object and the deletion
// line copies row 41 as found by its id. A booking with id 0 has nothing to remove and gets the
// creation line alone. Lines are appended, so earlier lines of the request stay.
void TBookingRequestEntity::requestBookingAmendment(TBooking& ABkg, const std::string& ANote) {
  setStatus("S");
  setNote(ANote);
  setResID(ABkg.BKG_RES_ID());
  setJobID(0);
  setJasID(0);
  const int32_t storedId = ABkg.getId();
  AddCreation(ABkg);
  if (storedId > 0) AddDeletion(*StoredBookingToRequest(storedId));
}

// ---------------------------------------------------------------- rows

void TBookingRequestEntity::populateDataset(schema::TQ3DataSet& DS) {
  // Comes before any field is set, so a refused version leaves the dataset unfilled.
  CheckDecidingVersion(DS);
  if (getId() > 0) NoteRowWritten(DS, "BRQ");
  TTableEntity::populateDataset(DS);
  using entity::setIfExistsField;
  setIfExistsField(DS, "BRQ_USR_ID", F.FUsrID);
  setIfExistsField(DS, "BRQ_LOGON", F.FLogon);
  setIfExistsField(DS, "BRQ_NOTE", F.FNote);
  setIfExistsField(DS, "BRQ_STATUS", F.FStatus);
  // A date never set is no date, not the calendar's day 0.
  if (DS.FindField("BRQ_SUBMIT")) entity::setDSNullOrDate(DS, "BRQ_SUBMIT", F.FSubmit);
  if (DS.FindField("BRQ_CONFIRM")) entity::setDSNullOrDate(DS, "BRQ_CONFIRM", F.FConfirm);
  setIfExistsField(DS, "BRQ_RES_ID", F.FResID);
  setIfExistsField(DS, "BRQ_JOB_ID", F.FJobID);
  setIfExistsField(DS, "BRQ_JAS_ID", F.FJasID);
  // These ids are written through setDSNullOrId, unlike the resource, job and job assignment ids
  // above, which are handed over as they stand, zeros included.
  for (auto [name, value] : {std::pair{"BRQ_AUTH_USR_ID", F.FAuthUsrID},
                             {"BRQ_ADMIN_ACTION_RES_ID", F.FAdminActionResID},
                             {"BRQ_ORIGINATOR_RES_ID", F.FOriginatorResID}})
    if (DS.FindField(name)) entity::setDSNullOrId(DS, name, value);
  setIfExistsField(DS, "BRQ_MAX_ALLOC", F.FMaxAlloc);
}

// Reads the row straight into F, past the setters, so loading neither stamps dates nor raises
// fStatusChanged. The result adds up the base class's changes and those of the columns here; with
// a null dataset it is the base's count alone.
int32_t TBookingRequestEntity::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("BRQ", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  auto read = [&](const char* column, auto& field) {
    entity::populateFieldFromDataset(*ds, column, field, changes);
  };
  read("BRQ_USR_ID", F.FUsrID);
  read("BRQ_LOGON", F.FLogon);
  read("BRQ_NOTE", F.FNote);
  read("BRQ_STATUS", F.FStatus);
  read("BRQ_SUBMIT", F.FSubmit);
  read("BRQ_CONFIRM", F.FConfirm);
  read("BRQ_RES_ID", F.FResID);
  read("BRQ_JOB_ID", F.FJobID);
  read("BRQ_JAS_ID", F.FJasID);
  read("BRQ_AUTH_USR_ID", F.FAuthUsrID);
  read("BRQ_ADMIN_ACTION_RES_ID", F.FAdminActionResID);
  read("BRQ_ORIGINATOR_RES_ID", F.FOriginatorResID);
  read("BRQ_MAX_ALLOC", F.FMaxAlloc);
  return changes;
}

// ---------------------------------------------------------------- equality and copy

bool TBookingRequestEntity::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  if (!entity) {
    entity::EntityLogDebug("TBookingRequest.Equals: Passed an invalid parameter");
    return false;
  }
  std::shared_ptr<TBookingRequestEntity> o = entity::EntityAs<TBookingRequestEntity>(entity);
  if (!o) return false;
  // Two missing collections count as equal, while one missing and one present don't. This also
  // keeps Equals from being called through a null pointer.
  const bool linesEqual =
      (!FBookings && !o->FBookings) || (FBookings && o->FBookings && FBookings->Equals(o->FBookings));
  using entity::DateEquals;
  const RBookingREquestDetails& a = F;
  const RBookingREquestDetails& b = o->F;
  // Dates go through DateEquals, while the other columns, BRQ_MAX_ALLOC among them, must match
  // exactly.
  return linesEqual && o->getId() == getId() && a.FUsrID == b.FUsrID && a.FLogon == b.FLogon &&
         a.FNote == b.FNote && a.FStatus == b.FStatus && DateEquals(a.FSubmit, b.FSubmit) &&
         DateEquals(a.FConfirm, b.FConfirm) && a.FResID == b.FResID && a.FJobID == b.FJobID &&
         a.FJasID == b.FJasID && a.FAuthUsrID == b.FAuthUsrID &&
         a.FAdminActionResID == b.FAdminActionResID &&
         a.FOriginatorResID == b.FOriginatorResID && a.FMaxAlloc == b.FMaxAlloc;
}

void TBookingRequestEntity::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  // The class is checked before the update opens, ahead of any change to this object.
  std::shared_ptr<TBookingRequestEntity> other = entity::EntityAs<TBookingRequestEntity>(entity);
  if (!other)
    entity::FailCopyFromOtherClass("Attempting to copy data from non TBookingRequest object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    // The columns are taken over whole, so a copied "S" or "C" keeps the source's dates instead of
    // being stamped with the current time.
    F = other->F;
    // The lines are cloned so that the two requests don't share a collection; changing one
    // request's lines would otherwise change the other's.
    std::shared_ptr<IKovaniEntityCollection> lines = other->FBookings->cloneCollection(copy_ids);
    // Emptying the list first makes SetBookings take its add branch and put the clone in slot 0.
    // Any other dependents this object had are dropped.
    FDependentEntities->clear();
    SetBookings(lines);
  });
}

core::HeaderEntries TBookingRequestEntity::getHeaderEntities(core::WriteMode AWriteMode) {
  return TTableEntity::getHeaderEntities(AWriteMode);
}

// ---------------------------------------------------------------- loading

void TBookingRequestEntity::setSqlForDerivedEntity(sql::Tq3SQL& sql,
                                                   const std::string& dependentEntityType) {
  // The lines are the one kind of dependent known here; any other name is logged and raised as
  // EEntityNotFound before the SQL object is touched.
  if (dependentEntityType != kRequestLinesKind) {
    entity::EntityLogDebug("TBookingRequestEntity.setSqlForDerivedEntity: Type of derived entity: " +
                           dependentEntityType + " not recognized");
    throw entity::EEntityNotFound("Type of derived entity: " + dependentEntityType +
                                  " not recognized for need");
  }
  sql.Clear();
  sql.AddSQLTable("BKG");
  sql.AddSQLField("BKG", "BKG_ID");
  // A constant column, so each row names the kind of entity its id belongs to.
  sql.AddSQLField("", "'BKG'", "const");
  // For request 7 the condition reads "BKG_BRQ_ID=_PRM(7,i) ".
  sql.SetCondition("BKG_BRQ_ID=_PRM(" + std::to_string(getId()) + ",i) ");
}

// Builds one query for the lines of all requests matching the condition, instead of one query per
// request; populateDependentEntities then picks out each request's share.
entity::TDependentQueries TBookingRequestEntity::prepareDependentEntitiesQueries(
    const std::string& condition, const std::string& table) {
  const std::string idField = table + "_ID";
  // The caller's condition is bracketed so that an OR in it cannot escape
  // the join of the lines to their request.
  const bool none = condition.find_first_not_of(" \t\r\n") == std::string::npos;
  // A blank condition becomes 1=1, so the AND below stays valid SQL. With table BRQ and the
  // condition "A=1 OR B=2" the result is "BKG_BRQ_ID=BRQ_ID AND (A=1 OR B=2)".
  const std::string callers = none ? std::string("1=1") : "(" + condition + ")";
  database::TQ3Database& session = entity::ThreadSession();
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->AddSQLTable(table, table);
  select->AddSQLTable("BKG");
  select->AddSQLField(table, idField);
  select->AddSQLField("BKG", "BKG_ID");
  select->AddSQLField("", "'BKG'", "const");
  select->SetCondition("BKG_BRQ_ID=" + idField + " AND " + callers);
  // Sorting by the request's id keeps the lines of one request next to each other in the result.
  select->AddSQLSortField(table, idField);
  entity::TDependentQueries queries;
  queries.Add(kRequestLinesKind, session, *select);
  return queries;
}

int32_t TBookingRequestEntity::populateDependentEntities(entity::TDependentQueries& queries) {
  int32_t changes = 0;
  // When no lines query was prepared, the current lines are kept and no change is counted.
  if (sql::Tq3Query* lines = queries.Find(kRequestLinesKind)) {
    core::TDataSet& rows = lines->DS();
    entity::PositionOnOwner(rows, getId());
    std::shared_ptr<IKovaniEntityCollection> found =
        entity::TEntityList::getDependentEntities(getId(), rows);
    // An equal collection leaves the existing object in place, so holders of it keep a current
    // one. A difference counts as one change, however many lines differ.
    if (!found->Equals(FBookings)) {
      FBookings = found;
      ++changes;
    }
  }
  // Runs in either case, so slot 0 of the dependents holds the current collection.
  SetBookings(FBookings);
  return changes;
}

// ---------------------------------------------------------------- storing

void TBookingRequestEntity::storeDependentEntities() {
  // The request's row must have its id by now, because lines added to a new request still carry 0.
  const int32_t id = getId();
  for (int32_t i = 0; i < FBookings->getCount(); ++i)
    FBookings->getItem(i)->setAttributeValue("BKG_BRQ_ID", core::Variant(id), false);
  // The ghost is stored first because its line has to name it by id. With the pair (0, 2), item 2
  // is stored and receives, say, id 95, and item 0 then gets BKG_BKG_ID 95.
  for (const auto& [lineIndex, ghostIndex] : FGhostBookingsInfo) {
    const int32_t count = FBookings->getCount();
    // Both indexes are checked before either item is fetched; a pair goes stale if the collection
    // is changed after the pair was recorded.
    if (lineIndex < 0 || lineIndex >= count || ghostIndex < 0 || ghostIndex >= count)
      throw entity::EEntityError("Assertion failure: a ghost booking pair points outside the lines");
    IKovaniEntityRef ghost = FBookings->getItem(ghostIndex);
    ghost->storeToRepository(false);
    auto ghostRow = std::dynamic_pointer_cast<IKovaniTableEntity>(ghost);
    FBookings->getItem(lineIndex)->setAttributeValue("BKG_BKG_ID",
                                                     core::Variant(ghostRow->getId()), false);
  }
  // Follows the loop above, so the lines are written with their ghosts' ids already in place.
  FBookings->storeToRepository(false);
  for (int32_t i = 1; i < FDependentEntities->getCount(); ++i)
    FDependentEntities->getItem(i)->storeToRepository(false);
  // Reached after every store has succeeded; an exception earlier leaves the pairs pending.
  FGhostBookingsInfo.clear();
}

void TBookingRequestEntity::storeToRepository(bool startTransaction) {
  database::TQ3Database& session = entity::ThreadSession();
  // A submitted request not stored before announces itself, named by the
  // id its insert gives it, unless a decision stores it and sends its own.
  const bool submitted = !FDeciding && getId() < 1 && F.FStatus == "S";
  entity::RunInOwnTransaction(
      session, startTransaction,
      [&] {
        // Events recorded on the request go to the session of the
        // transaction that stores it: the framework's store would drop
        // them when it runs without a transaction of its own.
        saveDataEvents(session);
        // The events were just handed to the session, so they are cleared here to keep the
        // framework's store and later stores from handling them again.
        clearDataEvents();
        // Passes false because this body already runs inside the frame of RunInOwnTransaction,
        // which decides whether a transaction is started.
        TTableEntity::storeToRepository(false);
        // After the store getId() returns the id from the insert, which the event must carry.
        if (submitted) session.addDataEvent(*BrqStatusEvent(TBrqDecision::Submit, getId()));
        if (fStatusChanged) {
          TeamLog().LogStatusChange(std::dynamic_pointer_cast<IKovaniTableEntity>(Self()),
                                    BrqStatusText(F.FStatus));
          // Lowered after the entry is written, so storing again without a new status adds no
          // second entry.
          fStatusChanged = false;
        }
      },
      "TBookingRequestEntity.storeToRepository: Rolling back", [this] { rolledBack(); });
  // With startTransaction false the commit is still to come, so telling the object it is committed
  // is left to whoever owns the outer transaction.
  if (startTransaction) committed();
}

}  // namespace kov::domain
