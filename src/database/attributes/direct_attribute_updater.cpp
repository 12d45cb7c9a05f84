// The direct writer of staged attribute values: the session's own
// statements, every value bound as a parameter, in one transaction.

#include <memory>
#include <string>
#include <vector>

#include "core/db/params.h"
#include "core/log/core_log.h"
#include "core/stream/tag_array.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/attribute_value_read.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/html_markup.h"
#include "database/session.h"
#include "sql/query.h"

namespace kov::database {

namespace {

// One column of a statement and the value bound to it.
struct RBoundColumn {
  // Read only when statement text is built from the columns; RunBound ignores it, so it may be
  // empty where the text already names its columns, as in WriteStagedSortOrders.
  std::string Column;
  core::TFieldType Type;
  core::Variant Value;
};

// Runs the statement text with :P0, :P1 ... bound to the columns' values.
void RunBound(TQ3Database& DB, const std::string& Text, const std::vector<RBoundColumn>& Columns) {
  std::unique_ptr<sql::Tq3Query> query = DB.GetQuery();
  const sql::TQueryReturn release{query};
  query->SQL().Clear();
  query->SQL().Add(Text);
  query->Params().Clear();
  // Binding is by position: the entry at index i fills :Pi, so the order of Columns must match the
  // numbering in the text.
  for (size_t i = 0; i < Columns.size(); ++i)
    query->Params()
        .CreateParam(Columns[i].Type, "P" + std::to_string(i), core::ptInput)
        .SetValue(Columns[i].Value);
  query->ExecSQL();
}

// Inserts one row: the columns' names and their values bound in order.
void RunInsert(TQ3Database& DB, const std::string& Table, const std::vector<RBoundColumn>& Columns) {
  // Both lists grow in one loop to keep names and markers aligned: columns A and B give "A, B" and
  // ":P0, :P1".
  std::string names, markers;
  for (size_t i = 0; i < Columns.size(); ++i) {
    names += (i ? ", " : "") + Columns[i].Column;
    markers += (i ? ", :P" : ":P") + std::to_string(i);
  }
  RunBound(DB, "INSERT INTO " + Table + " (" + names + ") VALUES (" + markers + ")", Columns);
}

// A value as the history shows it: a tag list as its text, a file by its
// name, Null for none.
core::Variant HistoryText(const core::Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) return core::Variant::Null();
  if (core::isTagVariant(Value)) return core::Variant(core::GetTagStringRepresentation(Value));
  if (core::isBlobVariant(Value)) return core::Variant(core::GetBlobFileName(Value));
  return core::Variant(core::VarToStr(Value));
}

// The four columns that identify an attribute's value, prefixed with the table's short name, so
// "AVB" gives AVB_TBL_ID and so on. Deletes and inserts both take them from here, which is what
// lets a later delete find the rows an earlier insert wrote.
std::vector<RBoundColumn> KeyColumns(const std::string& T, const RAttributeValueKey& Key) {
  return {{T + "_TBL_ID", core::ftInteger, Key.TblID},
          {T + "_ATR_ID", core::ftInteger, Key.AttrID},
          {T + "_ATB_ID", core::ftInteger, Key.SetID},
          {T + "_ACF_ID", core::ftInteger, Key.FieldID}};
}

}  // namespace

TDirectDBAttributeUpdater::TDirectDBAttributeUpdater(TQ3Database& DB, const std::string& Tbl,
                                                     int32_t TblID)
    : TAttributeUpdater(DB, Tbl) {
  PopulateUpdates(TblID);
}

// Skips PopulateUpdates, so nothing is loaded at construction.
TDirectDBAttributeUpdater::TDirectDBAttributeUpdater(TQ3Database& DB, const std::string& Tbl,
                                                     TDeferLoad)
    : TAttributeUpdater(DB, Tbl) {}

// The read gets only the session and the parsed key, not the values staged in this updater.
std::string TDirectDBAttributeUpdater::GetStringData(const std::string& ARetrievalString) {
  return ReadAttributeValue(DB(), ParseRetrievalString(ARetrievalString));
}

// The database:: qualifier is required: the member of the same name hides the free function, and
// an unqualified call would look up this method instead.
std::string TDirectDBAttributeUpdater::GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID,
                                                            int32_t AttrID, int32_t FieldID,
                                                            const std::string& MarkupTxt) {
  return database::GetHTMLBlobAttribute(DB(), TBLID, SETID, AttrID, FieldID, MarkupTxt);
}

// Writes the changed values as one unit. Commit sits inside the try block, so a failing commit is
// rolled back like a failing statement, and the caller gets the original exception either way.
void TDirectDBAttributeUpdater::ApplyUpdates() {
  TQ3Database& db = DB();
  db.StartTransaction(false);
  try {
    WriteStagedValues();
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

// Collects the changed entries first and writes them afterwards, so no statement runs while the
// view is still being walked. It starts no transaction itself; ApplyUpdates supplies one.
void TDirectDBAttributeUpdater::WriteStagedValues() {
  std::vector<RAttributeUpdate> changed;
  TAttributeUpdateView view = GetView();
  RAttributeUpdate entry;
  while (view->Next(entry))
    if (AttributeUpdateChanged(entry)) changed.push_back(entry);
  for (const RAttributeUpdate& update : changed) WriteUpdate(update);
}

// Rewrites the order row of each attribute whose position differs from the original: 3 to 5 is
// written, 3 to 3 is skipped. Deleting and then inserting works whether or not a row existed
// before. No transaction is started here, so the pair is atomic only within one the caller has
// open.
void TDirectDBAttributeUpdater::WriteStagedSortOrders() {
  std::vector<RAttributeSortOrder> moved;
  TAttributeSortOrderView view = GetSortOrderView();
  RAttributeSortOrder order;
  while (view->Next(order))
    if (order.SortOrder != order.OriginalSortOrder) moved.push_back(order);
  TQ3Database& db = DB();
  const std::string ats = StoredTableName("ATS");
  for (const RAttributeSortOrder& o : moved) {
    RunBound(db,
             "DELETE FROM " + ats +
                 " WHERE ATS_RES_ID = :P0 and ATS_OWNER_RES_ID = :P1 and ATS_ATB_ID = :P2 and "
                 "ATS_ATR_ID = :P3",
             {{"", core::ftInteger, o.TblID},
              {"", core::ftInteger, o.OwnerID},
              {"", core::ftInteger, o.SetID},
              {"", core::ftInteger, o.AttrID}});
    // The replacement is a new row: it takes a freshly reserved ATS_ID, and its change count
    // starts again at 1.
    RunBound(db,
             "INSERT INTO " + ats +
                 " (ATS_ID, ATS_RES_ID, ATS_OWNER_RES_ID, ATS_ATB_ID, ATS_ATR_ID, ATS_SORTORDER, "
                 "ATS_CHANGE_COUNT) VALUES (:P0, :P1, :P2, :P3, :P4, :P5, :P6)",
             {{"", core::ftInteger, db.ReserveSingleTableID("ATS")},
              {"", core::ftInteger, o.TblID},
              {"", core::ftInteger, o.OwnerID},
              {"", core::ftInteger, o.SetID},
              {"", core::ftInteger, o.AttrID},
              {"", core::ftInteger, o.SortOrder},
              {"", core::ftInteger, 1}});
  }
}

// Applies one staged change. The flags are tested in the order reject, approve, request, and the
// first one set decides. With set 4 and request set 9, a request replaces the rows under 9, an
// approval replaces those under 4 and clears 9, a rejection only clears 9, and a plain change
// touches only 4.
void TDirectDBAttributeUpdater::WriteUpdate(const RAttributeUpdate& Update) {
  const TAttributeCollection& catalogue = Catalogue();
  const std::string table = catalogue.GetAttrFieldType(Update.FieldTypeID).Table;
  const RAttributeSet set = catalogue.GetAttrSet(Update.SetID);
  const RAttributeValueKey key{Update.TblID, Update.SetID, Update.AttrID, Update.FieldID};
  // Same record, attribute and field as key; only the set differs, so a pending value and the
  // current one can be stored side by side in one table.
  RAttributeValueKey requestKey = key;
  requestKey.SetID = set.RequestSetID;
  // Checked before the first write, so a set without a request set gets neither a history entry
  // nor a delete under a meaningless set ID. Under ApplyUpdates the exception also undoes the
  // updates already written.
  if ((Update.IsRequest || Update.IsApprove || Update.IsReject) && set.RequestSetID <= 0)
    throw EAttributeCatalogueError("The attribute set " + set.Name + " takes no requests");
  // Must come before the value rows, which store the returned ID. A rejection is recorded too,
  // although it inserts no value.
  const int32_t history = WriteHistory(table, Update);
  if (Update.IsReject) {
    // The request goes; the set's value stays as it is.
    DeleteValueRows(table, requestKey);
  } else if (Update.IsApprove) {
    // The approved value comes from Update.Value and is not read back from the request rows, so
    // the update has to carry it.
    DeleteValueRows(table, key);
    InsertValueRows(table, key, Update.Value, history);
    DeleteValueRows(table, requestKey);
  } else if (Update.IsRequest) {
    // A request waits in the request set; the set's value stays as it is.
    DeleteValueRows(table, requestKey);
    if (!Update.Null) InsertValueRows(table, requestKey, Update.Value, history);
  } else {
    // Old rows are removed first because one value may span several rows, as a tag list does, and
    // updating in place could leave surplus ones. A cleared value is stored as the absence of
    // rows.
    DeleteValueRows(table, key);
    if (!Update.Null) InsertValueRows(table, key, Update.Value, history);
  }
}

// Records one change and returns the new ATH_ID, or 0 when the value table has no history column
// or the history table is not there. InsertValueRow leaves the link column out for 0.
int32_t TDirectDBAttributeUpdater::WriteHistory(const std::string& Table,
                                                const RAttributeUpdate& Update) {
  TQ3Database& db = DB();
  if (!db.FieldExists(Table, Table + "_ATH_ID") || !db.FieldExists("ATH", "ATH_ID")) return 0;
  // Tested in the same order as the branches of WriteUpdate, so the status names the action taken
  // there. "Cleared" is reached only by a plain change to null; a request for null is still
  // "Pending".
  const char* status = Update.IsReject    ? "Rejected"
                       : Update.IsApprove ? "Approved"
                       : Update.IsRequest ? "Pending"
                       : Update.Null      ? "Cleared"
                                          : "Changed";
  const int32_t id = db.ReserveSingleTableID("ATH");
  // ATH_ATB_ID takes the update's own set even for a request, whose value rows go under the
  // request set, so the history of a value stays under one set.
  std::vector<RBoundColumn> columns = {
      {"ATH_ID", core::ftInteger, id},
      {"ATH_TBL_ID", core::ftInteger, Update.TblID},
      {"ATH_ATB_ID", core::ftInteger, Update.SetID},
      {"ATH_ATR_ID", core::ftInteger, Update.AttrID},
      {"ATH_ACF_ID", core::ftInteger, Update.FieldID},
      {"ATH_DATE", core::ftDateTime, core::Variant::Date(core::LocalNow())},
      {"ATH_STATUS", core::ftString, std::string(status)},
      {"ATH_NOTE", core::ftString,
       Update.Note.empty() ? core::Variant::Null() : core::Variant(Update.Note)},
      {"ATH_PREVIOUS_VALUE", core::ftString, HistoryText(Update.OriginalValue)},
      {"ATH_NEW_VALUE", core::ftString,
       Update.Null ? core::Variant::Null() : HistoryText(Update.Value)}};
  if (db.FieldExists("ATH", "ATH_CHANGE_COUNT"))
    columns.push_back({"ATH_CHANGE_COUNT", core::ftInteger, 1});
  // The statement needs the name from StoredTableName, while FieldExists and ReserveSingleTableID
  // are given the short name.
  RunInsert(db, StoredTableName("ATH"), columns);
  return id;
}

// Removes every row under the key, however many there are. The markers :P0 to :P3 follow the order
// of KeyColumns, and the same vector is then bound.
void TDirectDBAttributeUpdater::DeleteValueRows(const std::string& Table,
                                                const RAttributeValueKey& Key) {
  const std::vector<RBoundColumn> columns = KeyColumns(Table, Key);
  std::string text = "DELETE FROM " + StoredTableName(Table) + " WHERE ";
  for (size_t i = 0; i < columns.size(); ++i)
    text += (i ? " and " : "") + columns[i].Column + " = :P" + std::to_string(i);
  RunBound(DB(), text, columns);
}

// Splits a value into rows: one per tag for a tag list, one with the file name for a file, one for
// anything else. An empty tag list or a null file inserts nothing, so after the delete in
// WriteUpdate the key has no rows.
void TDirectDBAttributeUpdater::InsertValueRows(const std::string& Table,
                                                const RAttributeValueKey& Key,
                                                const core::Variant& Value, int32_t History) {
  if (core::isTagVariant(Value)) {
    // One row per tag.
    const std::shared_ptr<core::CustomVariantData> data = Value.CustomData();
    // A raw pointer into the object that data holds; data must stay in scope for as long as tags
    // is used.
    const auto* tags = dynamic_cast<const core::TTagArrayData*>(data.get());
    if (tags == nullptr) return;
    for (const core::RTagElement& tag : tags->TagArray())
      InsertValueRow(Table, Key, core::Variant(tag.Tag), std::string(), History);
  } else if (core::isBlobVariant(Value)) {
    const std::shared_ptr<core::CustomVariantData> data = Value.CustomData();
    auto* blob = dynamic_cast<core::TBlobFileData*>(data.get());
    if (blob == nullptr || blob->Null()) return;
    // The file's content may not have been loaded yet, so it is filled before DataAsString reads
    // it.
    if (!blob->Filled()) blob->Fill();
    InsertValueRow(Table, Key, core::Variant::NarrowStr(blob->DataAsString()), blob->FileName(),
                   History);
  } else {
    InsertValueRow(Table, Key, Value, std::string(), History);
  }
}

// Writes one row under an ID of its own, so a list of three tags reserves three IDs.
void TDirectDBAttributeUpdater::InsertValueRow(const std::string& Table,
                                               const RAttributeValueKey& Key,
                                               const core::Variant& Value,
                                               const std::string& FileName, int32_t History) {
  TQ3Database& db = DB();
  // Only AVB binds its value as a blob and has a file name column; other tables store the value as
  // text.
  const bool blob = Table == "AVB";
  std::vector<RBoundColumn> columns = {{Table + "_ID", core::ftInteger,
                                        db.ReserveSingleTableID(Table)}};
  for (RBoundColumn& key : KeyColumns(Table, Key)) columns.push_back(std::move(key));
  columns.push_back({Table + "_VALUE", blob ? core::ftBlob : core::ftString,
                     Value.IsNull() || Value.IsEmpty() ? core::Variant::Null()
                                                       : core::Variant(core::VarToStr(Value))});
  // The change columns are not present in every value table, so each is added only where it
  // exists; naming a missing column would make the insert fail.
  if (db.FieldExists(Table, Table + "_CHANGE_COUNT"))
    columns.push_back({Table + "_CHANGE_COUNT", core::ftInteger, 1});
  if (db.FieldExists(Table, Table + "_CHANGE_DATE"))
    columns.push_back({Table + "_CHANGE_DATE", core::ftDateTime,
                       core::Variant::Date(core::LocalNow())});
  if (blob) columns.push_back({"AVB_FILENAME", core::ftString, FileName});
  // 0 means WriteHistory recorded nothing, possibly because this column does not exist.
  if (History > 0) columns.push_back({Table + "_ATH_ID", core::ftInteger, History});
  RunInsert(db, StoredTableName(Table), columns);
}

}  // namespace kov::database
