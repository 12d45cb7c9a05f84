#pragma once

// A cached row of a table: its key, change count and data block
// (record_block.h), shared by reference between the table's cache and every
// dataset that shows it. An edit works on a TDuplicateTableRecord; a change
// list keeps TTableChange backups so that a failed post can be rolled back.
//
// Thread safety: see data_record.h. The change count, flags and block are
// changed by the cache under its lock, by the posting thread on its own
// duplicates, and by the driver's refresh.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/field_type.h"
#include "core/stream/stream.h"
#include "core/variant/variant.h"
#include "protocol/remote_classes.h"
#include "schema/record_settings.h"
#include "schema/records/data_record.h"
#include "schema/records/row_block.h"

namespace kov::core {
class TFilterParams;
class TStringList;
}  // namespace kov::core

namespace kov::schema {

class TFieldSecurityCollection;
class TInternalTable;
class TTableFieldInfo;
enum TSecurityType : uint8_t;
class TTableChange;
using TTableChangesList = std::vector<std::unique_ptr<TTableChange>>;

class TTableRecord : public TDataRecord {
 public:
  // AllocateData gives the row an empty block (a new row); without it the
  // row waits for a refresh to fill it.
  TTableRecord(TRecordKey, TInternalTable* ATable, bool AllocateData);
  // A row made with room after it (MakeRecordWithRoom) keeps a block that
  // fits there in the row's own allocation.
  TTableRecord(TRecordKey, TRecordRoom room, TInternalTable* ATable, bool AllocateData);
  ~TTableRecord() override;

  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void* operator new(std::size_t size, TRecordRoom room) {
    return ::operator new(size + room.bytes);
  }
  static void operator delete(void* p) { ::operator delete(p); }
  static void operator delete(void* p, TRecordRoom) { ::operator delete(p); }

  TFieldInfoList* GetFieldsList() override;
  bool GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                    core::TDateTime HistoryDate) override;
  int32_t GetFieldDataSize(int32_t FieldNumber) override;
  // A set-of-links column read as the text it shows (SetOfLinksText: a
  // column declared as text as declared, any other as wide text of
  // kSetOfLinksTextSize characters); FieldBuffer holds that text's size
  // and its terminator. GetFieldData writes within the column's declared
  // size. Raises when the column is no set of links.
  bool GetLinkedText(int32_t FieldNumber, void* FieldBuffer);
  core::THistoryArray GetHistoryArray(int32_t FieldNumber) override;
  void SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) override;
  // The stored column FieldNumber of the row's table; null where
  // SetFieldData raises for it.
  TTableFieldInfo* StoredFieldOrNull(int32_t FieldNumber);
  // Whether a proposed value may be stored: a mandatory column needs a
  // value (text that is not empty), a column with value rules needs a rule
  // that grants the rights and matches the value, and every secured link
  // needs the linked row to grant them on this table. ErrorString is only
  // cleared.
  bool FieldDataEligable(int32_t FieldNumber, const void* FieldBuffer,
                         core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  bool FieldHistoryEligable(int32_t FieldNumber, const core::THistoryArray& HistoryArray,
                            core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  bool CanDuplicateForEdit() override { return true; }
  // A private copy for an edit; raises "Duplicate where data is nil" for a
  // row without data.
  TRecordRef<TDataRecord> Duplicate() override;

  // Sets the table and its structure index on a row no other thread can
  // reach yet (a row being made, a private duplicate).
  void SetTable(TInternalTable* ATable);
  // A row of a shared cache whose table object goes: the table is
  // forgotten, its structure index kept, as every table of the cache's
  // layout has that index and the sessions still holding the row read its
  // columns through their own table there.
  void LetGoOfTable() { fTable.store(nullptr, std::memory_order_release); }
  // A table of the cache's layout takes over a row whose table has gone
  // (LetGoOfTable); a row that still has one keeps it. Only the table
  // changes: the structure index is the layout's and stays as it is, so
  // sessions reading the row meanwhile see a sound index and either table.
  // Raises when ATable is of another structure index.
  void AdoptTable(TInternalTable& ATable);
  // With the structure and the cache both shared, the table at this row's
  // structure index in the session current on the calling thread
  // (current_session.h) when it has one; otherwise the table set.
  // Null for a row of a shared cache whose table object has gone, until
  // another table of the layout fetches it.
  TInternalTable* GetTable() const {
    const TRecordLayerSettings& s = RecordLayerSettings();
    return s.SharedStructure && s.FullySharedCache ? SessionTable() : StoredTable();
  }
  // The table set, whatever session is current.
  TInternalTable* StoredTable() const { return fTable.load(std::memory_order_acquire); }
  int32_t TableIndex() const { return fTableIndex; }
  // InsertChangeCount reads as 1.
  int32_t GetChangeCount() const;
  int32_t StoredChangeCount() const { return fChangeCount; }
  void SetChangeCount(int32_t Value) { fChangeCount = Value; }
  bool GetNeedsRefreshing() const { return HasFlag(NeedsRefreshingBit); }
  void SetNeedsRefreshing(bool Value);
  // SetNeedsRefreshing(true) on a row just made, before any cache or other
  // thread can reach it: a plain write where the shared row needs a locked
  // one (a cache marks its rows without the refresh's knowledge).
  void SetNeedsRefreshingUnshared() { SetFlagUnshared(NeedsRefreshingBit); }
  // A refresh that filled the row: it is no longer deleted nor waiting for
  // a refresh, the flags cleared together where one is set.
  void EndRefreshFilled() { ClearFlags(DeletedBit | NeedsRefreshingBit | InRefreshQueueBit); }
  // The row came from a cache file that an earlier run of the program left:
  // the server may have changed it since, so it is shown or written only
  // once a change count the server gave matches it, or once it is fetched
  // again (TInternalTable::FetchCachedRecord).
  bool FromEarlierRun() const { return HasFlag(FromEarlierRunBit); }
  void SetFromEarlierRunUnshared() { SetFlagUnshared(FromEarlierRunBit); }
  void EndFromEarlierRun() {
    if (FromEarlierRun()) SetFlag(FromEarlierRunBit, false);
  }
  bool InRefreshQueue() const { return HasFlag(InRefreshQueueBit); }
  void SetInRefreshQueue(bool Value) { SetFlag(InRefreshQueueBit, Value); }
  // Whether a record cache holds the row (record_hash.h).
  bool InCache() const { return HasFlag(InCacheBit); }
  // Proposed values installed on the row (not owned; null for none); they
  // take precedence in every security read of the row's columns. Few rows
  // ever have one, so it is kept aside, keyed by the row and marked by a
  // flag: a row without one pays only the flag test.
  const TFieldValueOverrideFn* FieldOverride() const {
    return HasFlag(FieldOverrideBit) ? InstalledFieldOverride() : nullptr;
  }
  void SetFieldOverride(const TFieldValueOverrideFn* Value);
  // How many rows have an override installed, for checks that none outlives
  // its row.
  static std::size_t FieldOverrideCount();

  // ---- the user's rights on the row (record_security.cpp): from its
  // table's security logic, or from the rights its column values and the
  // rows its secured links reach grant. Worked out afresh on every call.
  core::TSecurity GetSecurity() override;
  core::TSecurity GetSecurityWithFieldOverride(const TFieldValueOverrideFn& FieldOverride) override;
  // A logic text that cannot run refuses the right; ErrString gets the
  // message of a logic that refused.
  bool HasSecurityMember(core::TSecurityMember SM, std::string& ErrString) override;
  bool HasSecurityMemberWithFieldOverride(core::TSecurityMember SM,
                                          const TFieldValueOverrideFn& FieldOverride,
                                          std::string& ErrString);
  // The rights the column's value grants by SecurityCollection (null: the
  // column's own rules): the first rule that matches, else the default.
  core::TSecurity GetFieldValueSecurity(TTableFieldInfo& TableFieldInfo,
                                        const TFieldSecurityCollection* SecurityCollection);
  // The rights this row grants on rows of TableName that link to it.
  core::TSecurity GetForeignSecurity(const std::string& TableName, TSecurityType AOSecurityType);
  // The value a logic's field path reads from the row: "ORIGINAL" first
  // reads the stored values, otherwise OverrideFn's values come first.
  core::Variant SecurityGetFieldvalue(const core::TStringList& FieldStrings);
  core::Variant SecurityGetFieldvalueWithOverride(const core::TStringList& FieldStrings,
                                                  const TFieldValueOverrideFn& OverrideFn);
  // The walk of a path from its element FromPosition (1-based) through
  // links, own lines and history fields.
  core::Variant SecurityGetFieldvalueFromPosition(const core::TStringList& FieldStrings,
                                                  int32_t FromPosition,
                                                  const TFieldValueOverrideFn& OverrideFn);
  // One column; raises "Field <name> used in security doesn't exist".
  core::Variant SecurityGetFieldValue(const std::string& Fld,
                                      const core::TFilterParams* FilterParams);
  core::Variant SecurityGetFieldValueWithOverride(const std::string& Fld,
                                                  const core::TFilterParams* FilterParams,
                                                  const TFieldValueOverrideFn& OverrideFn);
  // The value of a logic expression over the row.
  core::Variant SLPValue(const std::string& AString);

  // The members are laid out so that a row takes 40 bytes, without
  // padding: the structure index in the two bytes the base leaves after
  // its flags, then the 32-bit values, then the pointers, the block last,
  // so that the room allocated after a row follows it. A cache holds many
  // rows.
 private:
  int16_t fTableIndex = -1;
  int32_t fChangeCount = 0;

 public:
  int32_t ID = 0;

  // The stream form: ID, stored change count, block; nothing for a row
  // without data. Reading a missing or empty block marks the row deleted.
  void WriteToStream(core::TStream& AStream) const;
  void ReadFromStream(core::TStream& AStream);
  void ReadDataFromStream(core::TStream& AStream);
  // The block read from a stream of the given offset width (as
  // DeStreamTableData), held shaped when it has its table's shape; the
  // table notes its size and shape for the rows read after.
  bool ReadBlock(core::TStream& AStream, int width);
  // The same from the front of bytes, which then move past the block
  // (ReadTableData).
  bool ReadBlock(std::span<const uint8_t>& bytes, int width);
  void AddToChangeList(TTableChangesList& TableChangesList);

 protected:
  void IncReference(int32_t Number) override;
  void DecReference() override;
  // The column at FieldNumber of the table's stored list; error names the
  // operation's own wording when it is not a stored column.
  TTableFieldInfo& StoredField(int32_t FieldNumber, const char* error);
  bool CopyLinkedField(TTableFieldInfo& field, core::TFieldType type, uint16_t size,
                       void* FieldBuffer);

 private:
  // GetTable of a fully shared cache: the current session's table at the
  // row's structure index, else the table set.
  TInternalTable* SessionTable() const;

  friend class TTableRecordHash;
  void SetInCache(bool Value) { SetFlag(InCacheBit, Value); }
  // SetInCache(true) on a row no other thread can reach yet.
  void SetInCacheUnshared() { SetFlagUnshared(InCacheBit); }
  const TFieldValueOverrideFn* InstalledFieldOverride() const;

  // Read and written atomically: a shared cache's row is handed from a
  // table that goes to the next table that fetches it (AdoptTable, under
  // the cache's lock) while other sessions read it without the lock. The
  // release and acquire make the table's making visible to those readers.
  std::atomic<TInternalTable*> fTable{nullptr};
  // The refresh-queue and in-cache markers, kept in the flags (each set
  // alone, so the cache's marker and a refresh's never undo each other).
  static constexpr uint16_t InRefreshQueueBit = 4;
  static constexpr uint16_t InCacheBit = 8;
  // The row has an entry in the side table of installed overrides.
  static constexpr uint16_t FieldOverrideBit = 16;
  static constexpr uint16_t FromEarlierRunBit = 32;

 public:
  // Empty: the row has no data. The last member (see UseRoomAfter).
  TRowBlock Data;
};

// A cached row takes 40 bytes (its place in the cache's use order is kept
// by the cache), its block in the same allocation when it fits the room the
// row was made with.
static_assert(sizeof(TTableRecord) <= 40 || sizeof(void*) != 8);

// An editable copy of a row; it holds a reference to the row it copies.
class TDuplicateTableRecord : public TTableRecord {
 public:
  TDuplicateTableRecord(TRecordKey key, TRecordRef<TTableRecord> DuplicateOf);
  TTableRecord& DuplicateOf() const { return *fDuplicateOf; }

 private:
  TRecordRef<TTableRecord> fDuplicateOf;
};

// A change's kind is sent to the server as its byte, so the values are the
// table link's.
enum TChangeType : uint8_t {
  TC_Update = protocol::tckUpdate,
  TC_Append = protocol::tckAppend,
  TC_Delete = protocol::tckDelete,
};

// One pending change of a row with a copy of its block as it was, for undo.
class TTableChange {
 public:
  explicit TTableChange(TRecordRef<TTableRecord> ATableRecord, TChangeType type = TC_Update);

  // The row's block before the post: the copy kept, or for a new row (which
  // keeps none) the null columns it was made with.
  TRowBlock BlockBefore() const;

  TRecordRef<TTableRecord> TableRecord;
  TRowBlock BackupTableRecordData;  // empty for a new row
  TChangeType ChangeType;
  // Made by an append; it stays a new row when the batch deletes it too.
  bool NewRow;
  // The row of a fully shared cache that TableRecord, a private copy of it,
  // stands in for (TInternalTable::AddToChangeList); null for a change made
  // on the row itself.
  TRecordRef<TTableRecord> Replaces;
};

}  // namespace kov::schema
