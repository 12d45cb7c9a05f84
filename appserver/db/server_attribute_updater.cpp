#include "appserver/db/server_attribute_updater.h"

#include <map>
#include <memory>
#include <set>
#include <string>

#include "appserver/db/attribute_access.h"
#include "appserver/db/client_session.h"
#include "appserver/db/write_scope.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/security/skill_value_rights.h"
#include "protocol/attribute_update_stream.h"

namespace kov::appserver {

namespace {

// The direct writer on the stored value tables (never the connection's
// secured views of the same names), with the list positions too.
// Not thread-safe: one command's, on the session's thread.
class TServerAttributeUpdater : public database::TDirectDBAttributeUpdater {
 public:
  TServerAttributeUpdater(TSqliteDatabase& session, const std::string& Tbl, int32_t TblID)
      : TDirectDBAttributeUpdater(session, Tbl, TblID) {}

  // The caller's write scope brackets it.
  void WriteAll() {
    WriteStagedValues();
    WriteStagedSortOrders();
  }

 protected:
  std::string StoredTableName(const std::string& Table) const override { return "main." + Table; }
};

// The record's value as the server loaded it must be the one the client
// staged its change on.
void CheckBaseRow(const database::TAttributeUpdater& updater,
                  const protocol::TAttributeUpdateEntry& e) {
  database::RAttributeUpdate stored;
  updater.GetAttributeUpdate(e.TblID, e.SetID, e.AttrID, e.FieldID, stored);
  if (stored.BaseID != e.BaseID || stored.BaseChangeCount != e.BaseChangeCount)
    throw EAttributeValueChanged("The value of attribute " + std::to_string(e.AttrID) +
                                 " field " + std::to_string(e.FieldID) + " of record " +
                                 std::to_string(e.TblID) +
                                 " was changed by another user; load it again");
}

void RequireValueTableRights(TSqliteDatabase& session, const std::string& table, bool reject) {
  schema::TTableInfo& info = RequireUserTable(session, table);
  RequireTableRight(info, core::scDelete);
  if (!reject) RequireTableRight(info, core::scInsert);
}

}  // namespace

void ApplyClientAttributeUpdates(TSqliteDatabase& session,
                                 const protocol::TAttributeUpdateStream& content,
                                 bool CheckBase) {
  database::TAttributeCollection& catalogue = database::SessionAttributeCollection(session);
  // Opened first: the stored rows are loaded and compared with the
  // client's under the write lock, so no other apply can change them
  // between the check and the write.
  TWriteScope scope(session);
  std::map<std::string, std::unique_ptr<TServerAttributeUpdater>> updaters;
  std::map<std::string, std::set<int32_t>> loaded;
  // One updater per table, holding every record the stream names; each
  // record must be one whose values the user may change.
  auto updaterFor = [&](int32_t SetID, int32_t TblID) -> TServerAttributeUpdater& {
    const std::string table = catalogue.GetAttrSet(SetID).Table;
    std::unique_ptr<TServerAttributeUpdater>& updater = updaters[table];
    if (!loaded[table].contains(TblID)) RequireAttributeRecord(session, table, TblID, true);
    if (!updater)
      updater = std::make_unique<TServerAttributeUpdater>(session, table, TblID);
    else if (!loaded[table].contains(TblID))
      updater->PopulateUpdates(TblID);
    loaded[table].insert(TblID);
    return *updater;
  };

  for (const protocol::TAttributeUpdateEntry& e : content.updates) {
    TServerAttributeUpdater& updater = updaterFor(e.SetID, e.TblID);
    if (e.IsApprove && e.IsReject)
      throw database::EAttributeCatalogueError(
          "A staged value cannot be both an approval and a rejection");
    // Before anything reads the stored value: comparing it with the
    // client's base would tell whether a hidden skill holds a value.
    database::RequireSkillVisible(catalogue, e.AttrID);
    if (CheckBase) CheckBaseRow(updater, e);
    RequireValueTableRights(session, catalogue.GetAttrFieldType(e.FieldTypeID).Table,
                            e.IsReject);
    // Staged again here: the user's rules decide, not the client's flags.
    if (e.IsApprove)
      updater.ApproveUpdate(e.TblID, e.SetID, e.AttrID, e.FieldID, e.FieldTypeID, e.Note);
    else if (e.IsReject)
      updater.RejectUpdate(e.TblID, e.SetID, e.AttrID, e.FieldID, e.FieldTypeID, e.Note);
    else
      updater.AddUpdate(e.TblID, e.SetID, e.AttrID, e.FieldID, e.FieldTypeID,
                        e.Null ? core::Variant::Null() : e.Value, e.Note);
  }
  if (!content.sortOrders.empty()) {
    schema::TTableInfo& ats = RequireUserTable(session, "ATS");
    RequireTableRight(ats, core::scDelete);
    RequireTableRight(ats, core::scInsert);
  }
  // A list position belongs to the resource that orders the list (the
  // owner) for a record: both must be resources the user may edit.
  for (const protocol::TAttributeSortOrderEntry& o : content.sortOrders) {
    TServerAttributeUpdater& updater = updaterFor(o.SetID, o.TblID);
    RequireAttributeRecord(session, "RES", o.OwnerID, true);
    updater.CheckSortOrder(o.TblID, o.SetID, o.AttrID, o.SortOrder);
    updater.AddSortOrder(o.TblID, o.OwnerID, o.SetID, o.AttrID, o.SortOrder);
  }

  for (auto& [table, updater] : updaters) updater->WriteAll();
  scope.Commit();
}

}  // namespace kov::appserver
