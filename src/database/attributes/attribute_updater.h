#pragma once

// The attribute updater: stages changes to the attribute (skill) values of
// records of one table, and applies or cancels them together. It loads the
// records' current values as originals; callers stage edits, clears,
// requests (edits that wait in the set's request set), approvals and
// rejections, and attribute list positions. Every staging passes the skill
// views' logic of the session's user first; a refused staging leaves the
// stores as they were. The concrete updater writes the staged changes.
//
// Thread safety: an updater belongs to one caller and one session and is
// used on one thread at a time; it has no locks. It reads the session's
// view of the shared catalogue.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/trees/balanced_tree.h"
#include "core/stream/file_blob.h"
#include "core/variant/variant.h"
#include "database/changes/attribute_keys.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::database {

class TAttributeCollection;
class TQ3Database;
struct RAttrField;
struct RAttributeSet;
struct RAttr;

// An approval or rejection found nothing in the request set.
class EAttributeUpdatedGetValueException : public Exception {
 public:
  KOV_ERROR_NAME("EAttributeUpdatedGetValueException")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};

// A staged value of the wrong kind for its field type, or too large.
class EAttributeValueInvalid : public Exception {
 public:
  KOV_ERROR_NAME("EAttributeValueInvalid")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// The largest text of one plain value or one tag (the value columns hold
// 255 characters) and the largest long text or file.
inline constexpr size_t kMaxAttributeValueText = 255;
inline constexpr size_t kMaxAttributeValueBytes = 16 * 1024 * 1024;

using TAttributeUpdateStore =
    containers::GSelfMappingBalancedTree<RAttributeUpdate, RAttributeUpdateKey,
                                         TAttributeUpdateKeyHandler, TAUKP>;
using TAttributeSortOrderStore =
    containers::GSelfMappingBalancedTree<RAttributeSortOrder, RAttributeSortOrderKey,
                                         TAttributeSortOrderKeyHandler, TASOKP>;
using TAttributeUpdateView =
    std::shared_ptr<containers::IGBALANCEDTREEVIEW<RAttributeUpdate, RAttributeUpdateKey,
                                                   TAttributeUpdateKeyHandler>>;
using TAttributeSortOrderView =
    std::shared_ptr<containers::IGBALANCEDTREEVIEW<RAttributeSortOrder, RAttributeSortOrderKey,
                                                   TAttributeSortOrderKeyHandler>>;

// Whether the staged value must be written: a clear, an approval or a
// rejection always; otherwise when the type differs, a file blob reports a
// change, a tag value lists other tags, or the values differ.
bool AttributeUpdateChanged(const RAttributeUpdate& Update);

// Not thread-safe: one thread at a time (see the file comment).
class TAttributeUpdater : public core::TBlobDataProvider {
 public:
  // Empty stores for the records of Tbl in the session; the concrete
  // updater loads the first record's originals (PopulateUpdates) as the
  // last step of its construction.
  TAttributeUpdater(TQ3Database& DB, std::string Tbl);
  ~TAttributeUpdater() override;
  TAttributeUpdater(const TAttributeUpdater&) = delete;
  TAttributeUpdater& operator=(const TAttributeUpdater&) = delete;

  TQ3Database& DB() const { return fDB; }
  const std::string& Tbl() const { return fTbl; }

  // Loads the current values and list positions of one record of the
  // table as originals. Loading a record twice raises "Already present in
  // tree".
  void PopulateUpdates(int32_t TblID);

  // Stores an original value; a key already present raises "Already
  // present in tree".
  void AddOriginalValue(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                        int32_t FieldTypeID, const core::Variant& Value, int32_t ID,
                        int32_t Changecount, double ChangeDate, int32_t ATH_ID);

  // Stages an edit, or a request when the user may only request it in a
  // set with a request set (a value written into a request set itself
  // needs the request rule as well); raises ESkillSecurityViolation "No
  // permission to edit the skill <description>" when neither is allowed or
  // when a clear could only be a request, and the
  // catalogue's look-up errors for an unknown attribute, class, field or
  // set, or a field type that is not the field's. Answers the staged entry.
  virtual RAttributeUpdate AddUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                     int32_t FieldID, int32_t FieldTypeID,
                                     const core::Variant& Value, const std::string& Note);
  // Stages a clear (a Null value) as AddUpdate with an empty note. Without
  // AddIfNotPresent a key that is not staged or loaded is left alone and
  // the empty entry answered.
  RAttributeUpdate AddClear(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                            int32_t FieldTypeID, bool AddIfNotPresent);
  // Stages the approval or rejection of the request waiting in SetID's
  // request set: EAttributeUpdatedGetValueException "Unable to get value"
  // when there is none, ESkillSecurityViolation when the user may not.
  RAttributeUpdate ApproveUpdate(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                                 int32_t FieldTypeID, const std::string& Note);
  RAttributeUpdate RejectUpdate(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                                int32_t FieldTypeID, const std::string& Note);

  // The staged value of the key: false and Null when none is staged.
  bool GetValue(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                core::Variant& Value) const;
  // A copy of the staged entry: false and an empty entry when none is.
  bool GetAttributeUpdate(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                          RAttributeUpdate& Value) const;
  // Cursors over the staged values and list positions in key order.
  TAttributeUpdateView GetView();
  TAttributeSortOrderView GetSortOrderView();

  // Raises ESkillSecurityViolation unless the user's "Edit" logic allows
  // the attribute of the record in the set, EAttributeCatalogueError for a
  // negative position or a set of another table, and the catalogue's
  // look-up errors for an unknown attribute or set. Staging a list position
  // does not check (AddSortOrder); a writer of other users' stagings does.
  void CheckSortOrder(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t SortOrder) const;

  void AddOriginalSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID, int32_t AttrID,
                            int32_t SortOrder, int32_t ID, int32_t Changecount);
  // Stages a list position; its original is the one staged before for the
  // key, else -1.
  void AddSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID, int32_t AttrID,
                    int32_t SortOrder);
  bool GetSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID, int32_t AttrID,
                    int32_t& SortOrder) const;

  // Drops every staged value and list position and loads the originals of
  // every record loaded so far again, as they are stored now.
  void ReloadOriginals();

  // The base makes the staged values the new originals; concrete updaters
  // write them.
  virtual void ApplyUpdates();
  // Every staged value goes back to its original (flags and notes stay).
  virtual void CancelUpdates();
  // Removes every staged value (list positions stay).
  void Clear();
  // Values staged for a record that did not exist yet move to its new ID.
  void AdjustDummyID(int32_t DummyID, int32_t NewID);

  // The attribute blob as an HTML page; empty in the base.
  virtual std::string GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID,
                                           int32_t FieldID, const std::string& MarkupTxt);
  // The display text of a staged value: the nearest level's description
  // and the value in brackets for a level-rated field, else the value;
  // empty when nothing is staged.
  std::string GetString(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID) const;

 protected:
  TAttributeCollection& Catalogue() const;

 private:
  // An entry of the key with the value; the flags, note and base empty.
  static RAttributeUpdate NewEntry(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                                   int32_t FieldTypeID, const core::Variant& Value);
  // An original as loaded: value and original alike, with its row's base.
  static RAttributeUpdate OriginalEntry(int32_t TblID, int32_t SetID, int32_t AttrID,
                                        int32_t FieldID, int32_t FieldTypeID,
                                        const core::Variant& Value, int32_t ID,
                                        int32_t Changecount, double ChangeDate, int32_t ATH_ID);
  struct RStagingTarget;
  // The set; raises when it holds values of another table.
  RAttributeSet SetOfTable(int32_t SetID) const;
  RStagingTarget LookUp(int32_t AttrID, int32_t FieldID, int32_t FieldTypeID,
                        int32_t SetID) const;
  bool RuleAllows(const RStagingTarget& Target, int32_t TblID, const std::string& View,
                  const char* ValueKey, const core::Variant* Value) const;
  bool EditAllowed(const RStagingTarget& Target, int32_t TblID, const core::Variant& Value) const;
  bool RequestAllowed(const RStagingTarget& Target, int32_t TblID, const core::Variant& Value,
                      bool IntoRequestSet) const;
  RAttributeUpdate ApproveRejectUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                       int32_t FieldID, int32_t FieldTypeID,
                                       const std::string& Note, bool IsReject);
  void InternalAddUpdate(RAttributeUpdate& Update, bool AddIfNotPresent);
  // Rebuilds the value store with Change applied to every entry.
  void RebuildUpdates(const Callback<void(RAttributeUpdate&)>& Change);

  TQ3Database& fDB;
  std::string fTbl;
  int32_t fDummyID = 0;
  int32_t fNewID = 0;
  // The records PopulateUpdates loaded, in load order.
  std::vector<int32_t> fLoadedIDs;
  TAttributeUpdateStore UpdatesStore;
  TAttributeSortOrderStore SortOrderStore;
};

// The key of the value rows one statement of a writer addresses.
struct RAttributeValueKey {
  int32_t TblID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
};

// Writes the staged changes through the session's own statements in one
// transaction: an edit replaces the value rows of its set, a request those
// of the set's request set, an approval moves the request into its set, a
// rejection removes the request. Every value is a bound parameter.
// Not thread-safe: one thread at a time (see the file comment).
class TDirectDBAttributeUpdater : public TAttributeUpdater {
 public:
  // Loads the record's originals.
  TDirectDBAttributeUpdater(TQ3Database& DB, const std::string& Tbl, int32_t TblID);

  // The content of a value named by one of the two fixed retrieval forms
  // (a file blob of AVB, a long text of AVC); any other text is refused.
  std::string GetStringData(const std::string& ARetrievalString) override;
  std::string GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID, int32_t FieldID,
                                   const std::string& MarkupTxt) override;
  // Writes in a transaction of the session; rolls back and passes on any
  // failure. The stores are left as they are.
  void ApplyUpdates() override;

 protected:
  // Loads nothing: a derived updater whose reads are its own loads once it
  // is made (virtual calls do not reach it while the base is constructed).
  struct TDeferLoad {};
  TDirectDBAttributeUpdater(TQ3Database& DB, const std::string& Tbl, TDeferLoad);

  // Writes every changed staged value (the caller brackets it).
  void WriteStagedValues();
  // Writes every staged list position that moved (ATS rows of the record
  // and owner); ApplyUpdates of this writer does not.
  void WriteStagedSortOrders();
  // The name the writer's statements give a value table.
  virtual std::string StoredTableName(const std::string& Table) const { return Table; }

 private:
  void WriteUpdate(const RAttributeUpdate& Update);
  // Where the value table keeps a history reference (T_ATH_ID) and the
  // session has ATH: an ATH row for the change (record, set, attribute,
  // field, date, status "Changed", "Cleared", "Pending", "Approved" or
  // "Rejected", note, previous and new value as text), whose ID the new
  // value rows carry. Answers that ID, or 0 when no history is kept.
  int32_t WriteHistory(const std::string& Table, const RAttributeUpdate& Update);
  void DeleteValueRows(const std::string& Table, const RAttributeValueKey& Key);
  // History: the ATH ID the rows carry; 0 for none.
  void InsertValueRows(const std::string& Table, const RAttributeValueKey& Key,
                       const core::Variant& Value, int32_t History);
  void InsertValueRow(const std::string& Table, const RAttributeValueKey& Key,
                      const core::Variant& Value, const std::string& FileName, int32_t History);
};

}  // namespace kov::database
