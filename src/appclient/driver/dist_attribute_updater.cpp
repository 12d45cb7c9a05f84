/*
 * Collects the staged attribute changes and sends them through a server object instead of writing
 * them to the database directly. The same object serves the long-text and blob reads, so it has to
 * exist before the record is loaded. After an apply outside a transaction the originals are loaded
 * again.
 */
#include "appclient/driver/dist_attribute_updater.h"

#include "appclient/connection/distributed_connection.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/updates_passer.h"
#include "appclient/driver/dist_database.h"
#include "protocol/attribute_update_stream.h"

namespace kov::appclient {

protocol::TAttributeUpdateStream ChangedAttributeUpdates(database::TAttributeUpdater& Updater) {
  protocol::TAttributeUpdateStream content;
  database::TAttributeUpdateView updates = Updater.GetView();
  database::RAttributeUpdate u;
  while (updates->Next(u)) {
    // Values equal to their originals stay out of the stream, so a record without changes gives an
    // empty one.
    if (!database::AttributeUpdateChanged(u)) continue;
    // The values are matched to the stream's fields by position, so this order must follow the
    // struct's declaration.
    content.updates.push_back({u.FieldTypeID, u.TblID, u.SetID, u.AttrID, u.FieldID, u.Null,
                               u.Value, u.BaseID, u.BaseChangeCount, u.IsRequest, u.IsApprove,
                               u.IsReject, u.Note, u.OriginalValue});
  }
  database::TAttributeSortOrderView orders = Updater.GetSortOrderView();
  database::RAttributeSortOrder o;
  // A position moved from 3 to 5 is sent; one that is still 3 is skipped.
  while (orders->Next(o))
    if (o.SortOrder != o.OriginalSortOrder)
      content.sortOrders.push_back(
          {o.TblID, o.OwnerID, o.SetID, o.AttrID, o.SortOrder, o.BaseID, o.BaseChangeCount});
  return content;
}

std::unique_ptr<TDistUpdatesPasser> TDistAttributeUpdater::MakePasser(Tq3DistDatabase& DB) {
  return std::make_unique<TDistUpdatesPasser>(DB.Connection().ConnectionCommunicator());
}

// The deferred load keeps the base constructor from loading. PopulateUpdates runs in this body,
// when the passer exists and virtual calls reach this class's GetStringData.
TDistAttributeUpdater::TDistAttributeUpdater(Tq3DistDatabase& DB, const std::string& Tbl,
                                             int32_t TblID)
    : TDirectDBAttributeUpdater(DB, Tbl, TDeferLoad{}), fUpdatesPasser(MakePasser(DB)) {
  PopulateUpdates(TblID);
}

// Defined here because the header only declares the passer's type, and unique_ptr needs the
// complete type to delete it.
TDistAttributeUpdater::~TDistAttributeUpdater() = default;

std::string TDistAttributeUpdater::GetStringData(const std::string& ARetrievalString) {
  return fUpdatesPasser->GetStringData(ARetrievalString);
}

std::string TDistAttributeUpdater::GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID,
                                                        int32_t AttrID, int32_t FieldID,
                                                        const std::string& MarkupTxt) {
  return fUpdatesPasser->GetHTMLBlobAttribute(TBLID, SETID, AttrID, FieldID, MarkupTxt);
}

void TDistAttributeUpdater::ApplyUpdates() {
  TDistributedConnection& connection = static_cast<Tq3DistDatabase&>(DB()).Connection();
  // Read once before the call, so that sending and reloading follow the same answer.
  const bool batched = connection.InTransaction();
  fUpdatesPasser->ApplyUpdates(ChangedAttributeUpdates(*this), batched ? &connection : nullptr);
  // The server wrote new rows: what was sent is no longer what the next
  // apply must base its changes on. Batched, the rows exist only after the
  // commit, so the caller loads the record again then.
  if (!batched) ReloadOriginals();
}

}  // namespace kov::appclient
