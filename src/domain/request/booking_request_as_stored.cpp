// TBookingRequestEntity: a decision is taken on the request as it is
// stored, not as an object loaded earlier remembers it. Inside the
// decision's transaction, before any write, the stored request and its
// lines are read again and compared with what the object holds; the
// request's row and its lines are then written only over the versions
// compared (the server refuses the commit when one of them moved in
// between), so two decisions on one request never both commit.

#include <map>
#include <set>
#include <string>
#include <utility>

#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/request/booking_request.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

namespace {

constexpr const char* kStorePrefix = "TBookingRequestEntity.storeToRepository: ";

// The stored rows of the request's lines and ghost bookings: id to version.
std::map<int32_t, int32_t> StoredItems(database::TQ3Database& session, int32_t brqId) {
  entity::TRowQuery rows(session, "BKG", "BKG_BRQ_ID=_PRM(" + std::to_string(brqId) + ",i)");
  schema::TQ3DataSet& ds = rows.Open();
  std::map<int32_t, int32_t> items;
  for (ds.First(); !ds.Eof(); ds.Next())
    items[ds.FieldByName("BKG_ID").AsInteger()] = RowVersionOf(ds, "BKG");
  rows.Close();
  return items;
}

}  // namespace

std::string TBookingRequestEntity::ChangedMeanwhileText(const std::string& why) {
  return "Booking request " + std::to_string(getId()) + " has changed since it was loaded (" +
         why + "); reload the request";
}

void TBookingRequestEntity::RefuseChangedMeanwhile(const std::string& prefix,
                                                   const std::string& why) {
  const std::string text = ChangedMeanwhileText(why);
  entity::EntityLogError(prefix + text);
  throw EChangedMeanwhile(text);
}

void TBookingRequestEntity::RequireAsStored(database::TQ3Database& session,
                                            const std::string& prefix) {
  const int32_t id = getId();
  if (id < 1) return;
  entity::TRowQuery row(session, "BRQ", "BRQ_ID=_PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& ds = row.Open();
  if (ds.Eof()) RefuseChangedMeanwhile(prefix, "it no longer exists");
  const std::string status = ds.FieldByName("BRQ_STATUS").AsString();
  const int32_t stored = RowVersionOf(ds, "BRQ");
  row.Close();
  if (status != F.FStatus)
    RefuseChangedMeanwhile(prefix, "another session made its status \"" + status + "\"");
  const int32_t held = HeldRowVersion(*this);
  if (held >= 0 && stored >= 0 && held != stored)
    RefuseChangedMeanwhile(prefix, "another session changed it");

  // Every stored line must be held at the version stored, and every line
  // held must still be the request's: a line added, changed or taken away
  // meanwhile would be left undecided, written back to its old values or
  // decided twice.
  std::map<int32_t, int32_t> items = StoredItems(session, id);
  std::set<int32_t> taken;  // lines this object deletes when it is stored
  if (entity::TEntityList* list = entity::TEntityList::getEntityList(FBookings))
    for (const IKovaniEntityRef& gone : list->Deleted())
      if (auto booking = TBooking::getBooking(gone)) taken.insert(booking->getId());
  for (int32_t i = 0; i < FBookings->getCount(); ++i) {
    std::shared_ptr<TBooking> line = TBooking::getBooking(FBookings->getItem(i));
    if (!line || line->getId() < 1) continue;
    const auto it = items.find(line->getId());
    if (it == items.end())
      RefuseChangedMeanwhile(prefix, "line " + std::to_string(line->getId()) +
                                         " is no longer one of its lines");
    const int32_t lineHeld = HeldRowVersion(*line);
    if (lineHeld >= 0 && it->second >= 0 && lineHeld != it->second)
      RefuseChangedMeanwhile(prefix, "another session changed line " + std::to_string(line->getId()));
    items.erase(it);
  }
  for (const auto& [lineId, version] : items)
    if (!taken.count(lineId))
      RefuseChangedMeanwhile(prefix, "another session added line " + std::to_string(lineId));

  // The writes of the decision hold these versions until the commit.
  FDecidingVersion = stored;
  for (int32_t i = 0; i < FBookings->getCount(); ++i)
    if (std::shared_ptr<TBooking> line = TBooking::getBooking(FBookings->getItem(i)))
      line->RequireStoredVersion(HeldRowVersion(*line));
}

void TBookingRequestEntity::RequireUnchangedSinceLoaded(database::TQ3Database& session) {
  RequireAsStored(session, kStorePrefix);
}

void TBookingRequestEntity::ReleaseStoredVersions() {
  FDecidingVersion = -1;
  for (int32_t i = 0; i < FBookings->getCount(); ++i)
    if (std::shared_ptr<TBooking> line = TBooking::getBooking(FBookings->getItem(i)))
      line->RequireStoredVersion(-1);
}

void TBookingRequestEntity::CheckDecidingVersion(schema::TQ3DataSet& DS) {
  if (FDecidingVersion < 0 || getId() < 1) return;
  const int32_t required = std::exchange(FDecidingVersion, -1);
  const int32_t stored = RowVersionOf(DS, "BRQ");
  if (stored >= 0 && stored != required)
    RefuseChangedMeanwhile(kStorePrefix, "another session changed it while it was decided");
}

void TBookingRequestEntity::TouchSourceRow(database::TQ3Database& session) {
  // A partial decision writes the lines it splits off, not the request they
  // come from; the request's row is written over the version compared too,
  // so that a decision on the whole request made meanwhile by another
  // session and this one never both commit.
  if (getId() < 1 || FDecidingVersion < 0) return;
  // The request's own store checks the version read (CheckDecidingVersion).
  RewriteStoredRow(session, "BRQ", getId(), ChangedMeanwhileText("it no longer exists"),
                   [this](schema::TQ3DataSet& row) { populateDataset(row); });
}

}  // namespace kov::domain
