#pragma once

// The row classes. TDataRecord is the abstract row every dataset shows: a
// reference count, the deleted and needs-refreshing flags and the default
// security answers. TNullRecord is the empty row, TFieldListDataRecord a row
// that carries its own column list, and TInsertRecord the placeholder of an
// insert in progress. Table rows (TTableRecord) and query rows (TQueryRecord)
// have their own headers.
//
// Ownership: through TRecordRef only (see record_ref.h). Thread safety: the
// count and the flags are atomic: a shared cache sets its in-cache marker
// under its lock while a table link's refresh sets the other flags of the
// same row without it, and each bit changes alone. The data is not guarded
// by the record (the cache changes it under its own lock, and a row being
// edited is a private duplicate).

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>

#include "core/db/security.h"
#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "platform/exception.h"
#include "schema/records/record_block.h"
#include "schema/records/record_ref.h"
#include "schema/records/row_slab.h"

namespace kov::core {
class Variant;
}

namespace kov::schema {

class TFieldInfo;
class TFieldInfoList;

// Proposed column values that a security check sees in place of the stored
// ones: answers true when it supplies the value of FieldName. An empty
// function supplies none.
using TFieldValueOverrideFn =
    std::function<bool(const std::string& FieldName, core::Variant& Value)>;

// The field number that stands for the whole row.
inline constexpr int32_t DeletionField = -1;
// The change count of a row inserted by this process; it reads as 1.
inline constexpr int32_t InsertChangeCount = -5;
inline constexpr int32_t NullRecordID = 0;
inline constexpr uint16_t DeletedBit = 1;
inline constexpr uint16_t NeedsRefreshingBit = 2;
// The record lives in a row slab (row_slab.h), not in an allocation of its
// own; derived rows keep their own flags in the low bits.
inline constexpr uint16_t MadeInSlabBit = 0x8000;

// A pending change of one column (or of the whole row, DeletionField) that
// a dataset applies to a row when the edit is posted.
struct TDataChange {
  int32_t FieldNumber = DeletionField;
  const void* DataBuffer = nullptr;
  int32_t DataSize = 0;
};

class TDataRecord {
 public:
  TDataRecord(const TDataRecord&) = delete;
  TDataRecord& operator=(const TDataRecord&) = delete;

  // ---- security (the table row's answers come from the record security)
  virtual bool HasSecurityMember(core::TSecurityMember SM, std::string& ErrString);
  virtual core::TSecurity GetSecurity();
  // The rights with the proposed values of FieldOverride in place of the
  // stored ones.
  virtual core::TSecurity GetSecurityWithFieldOverride(const TFieldValueOverrideFn& FieldOverride);
  virtual void SetSecurity(core::TSecurity Value);
  // Whether GetSecurityWithFieldOverride holds SM; ErrString "No security"
  // when it does not.
  bool HasSecurityMemberWithFieldOverride(core::TSecurityMember SM,
                                          const TFieldValueOverrideFn& FieldOverride,
                                          std::string& ErrString);
  virtual bool FieldDataEligable(int32_t FieldNumber, const void* FieldBuffer,
                                 core::TSecurity RequiredSecuritySet, std::string& ErrorString);
  virtual bool FieldHistoryEligable(int32_t FieldNumber, const core::THistoryArray& HistoryArray,
                                    core::TSecurity RequiredSecuritySet, std::string& ErrorString);

  // ---- flags and columns
  // Inline: every step through a dataset asks it of each row.
  virtual bool GetDeleted() { return HasFlag(DeletedBit); }
  virtual void SetDeleted(bool Value);
  virtual bool ViewableInDataset();
  virtual TFieldInfoList* GetFieldsList() = 0;
  virtual bool GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                            core::TDateTime HistoryDate) = 0;
  virtual int32_t GetFieldDataSize(int32_t FieldNumber) = 0;
  virtual core::THistoryArray GetHistoryArray(int32_t FieldNumber);
  virtual void SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) = 0;
  void ApplyDataChange(const TDataChange& DataChange);
  // A run of changes of this row applied at once, as ApplyDataChange of
  // each in turn would leave the row. False, with nothing applied, where
  // the row cannot tell beforehand that none of them fails: the caller
  // then applies them one by one.
  virtual bool ApplyDataChangesAtOnce(std::span<const TDataChange> changes);

  // ---- duplication for edit: a row that cannot be duplicated answers a
  // new reference to itself.
  virtual bool CanDuplicateForEdit();
  virtual TRecordRef<TDataRecord> Duplicate();

  int32_t ReferenceCount() const { return fReferenceCount.load(); }

  // Marks a record just made in a row slab, before any other thread can
  // reach it: it goes back to the slab when its last reference goes.
  void SetMadeInSlabUnshared() { SetFlagUnshared(MadeInSlabBit); }
  // Whether the record lives in a row slab: while it does, so does all of
  // its slab's memory.
  bool MadeInSlab() const { return HasFlag(MadeInSlabBit); }

 protected:
  TDataRecord() = default;
  // The length SetFieldData is given for a change of a column of this row:
  // -1 (the value's own) unless the change's size must stand (no size, a
  // set of links, a blob).
  int32_t ChangeLength(const TDataChange& DataChange);
  // The same for the column's description already found (null: none).
  static int32_t ChangeLength(const TDataChange& DataChange, TFieldInfo* field);
  // Only DecReference frees a record.
  virtual ~TDataRecord() = default;

  virtual void IncReference(int32_t Number);
  virtual void DecReference();
  // The first reference, taken by MakeRecord before any other thread can
  // see the record: a plain store where every later reference takes a
  // locked add. Inline: every row made takes one.
  void AdoptFirstReference() {
    if (fReferenceCount.load(std::memory_order_relaxed) == 0)
      fReferenceCount.store(1, std::memory_order_relaxed);
    else
      AddReferences(1);
  }
  // Frees the record once its last reference has gone: the object (whose
  // destructor gives its data back), to its slab or to the heap.
  void Free();
  // The count before the change.
  int32_t AddReferences(int32_t Number) { return fReferenceCount.fetch_add(Number); }
  int32_t RemoveReference() { return fReferenceCount.fetch_sub(1); }

  // The count of a record no other thread can reach yet (its maker's own
  // reference, not yet handed to a cache or another thread) raised by one
  // without a locked write. The reference that hands it over (a cache's
  // lock, a thread's start) makes the plain write visible with the record.
  void AddReferenceUnshared() {
    fReferenceCount.store(fReferenceCount.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
  }
  // The last reference given back, when the count read 1: no other thread
  // holds one that could change it.
  void ClearLastReference() { fReferenceCount.store(0, std::memory_order_relaxed); }

  bool HasFlag(uint16_t Bit) const { return (flags.load(std::memory_order_relaxed) & Bit) != 0; }
  // Sets or clears one bit without touching the others.
  void SetFlag(uint16_t Bit, bool Value) {
    if (Value)
      flags.fetch_or(Bit, std::memory_order_relaxed);
    else
      flags.fetch_and(static_cast<uint16_t>(~Bit), std::memory_order_relaxed);
  }
  // Clears every bit of Bits in one write, and writes nothing when none is
  // set: each write is a locked instruction.
  void ClearFlags(uint16_t Bits) {
    if ((flags.load(std::memory_order_relaxed) & Bits) != 0)
      flags.fetch_and(static_cast<uint16_t>(~Bits), std::memory_order_relaxed);
  }
  // SetFlag(Bit, true) on a record no other thread can reach yet (see
  // AddReferenceUnshared): a plain write.
  void SetFlagUnshared(uint16_t Bit) {
    flags.store(static_cast<uint16_t>(flags.load(std::memory_order_relaxed) | Bit),
                std::memory_order_relaxed);
  }

 private:
  template <class>
  friend class TRecordRef;
  std::atomic<int32_t> fReferenceCount{0};
  // Sixteen bits, last: a derived row lays a 16-bit member of its own in
  // the two bytes that follow.
  std::atomic<uint16_t> flags{0};
};

template <class T>
void TRecordRef<T>::Take() {
  if (p_) static_cast<TDataRecord*>(p_)->IncReference(1);
}
template <class T>
TRecordRef<T> TRecordRef<T>::ShareUnshared() const {
  TRecordRef ref;
  ref.p_ = p_;
  if (p_) static_cast<TDataRecord*>(p_)->AddReferenceUnshared();
  return ref;
}
template <class T>
void TRecordRef<T>::TakeFirst() {
  if (p_) static_cast<TDataRecord*>(p_)->AdoptFirstReference();
}
template <class T>
void TRecordRef<T>::Drop() {
  if (T* p = std::exchange(p_, nullptr)) static_cast<TDataRecord*>(p)->DecReference();
}

// The empty row: no columns, no data; one process-wide object, never freed.
class TNullRecord : public TDataRecord {
 public:
  explicit TNullRecord(TRecordKey) {}
  static TRecordRef<TNullRecord> Instance();

  TFieldInfoList* GetFieldsList() override { return nullptr; }
  bool GetFieldData(int32_t, void*, THistoryDateMode, core::TDateTime) override { return false; }
  int32_t GetFieldDataSize(int32_t) override { return 0; }
  void SetFieldData(int32_t, const void*, int32_t) override {}

 protected:
  void DecReference() override;
};

class TFieldListDataRecord : public TDataRecord {
 public:
  TFieldInfoList* GetFieldsList() override { return fFieldsList; }
  void SetFieldsList(TFieldInfoList* value) { fFieldsList = value; }

 protected:
  explicit TFieldListDataRecord(TFieldInfoList* fieldsList = nullptr) : fFieldsList(fieldsList) {}

 private:
  TFieldInfoList* fFieldsList;  // not owned
};

// The placeholder row of an insert in progress: every right, no values.
class TInsertRecord : public TFieldListDataRecord {
 public:
  explicit TInsertRecord(TRecordKey, TFieldInfoList* fieldsList = nullptr);
  ~TInsertRecord() override;

  core::TSecurity GetSecurity() override { return core::TSecurity::All(); }
  bool GetFieldData(int32_t, void*, THistoryDateMode, core::TDateTime) override { return false; }
  int32_t GetFieldDataSize(int32_t) override { return 0; }
  void SetFieldData(int32_t, const void*, int32_t) override {}

  // Placeholders alive in the process (diagnostics).
  static int32_t GetCountAliveIR();
};

// As MakeRecordWithRoom, in the slab being filled (row_slab.h) when the
// record fits one; in memory of its own otherwise. A class made with room
// (a T(TRecordKey, TRecordRoom, args...)) gets it; any other takes none
// (room.bytes 0) and is made as T(TRecordKey, args...).
template <class T, class... A>
TRecordRef<T> MakeRecordWithRoomInSlab(TRowSlabFiller& slab, TRecordRoom room, A&&... args) {
  static_assert(alignof(T) <= TRowSlabFiller::kAlign);
  constexpr bool kWithRoom = std::is_constructible_v<T, TRecordKey, TRecordRoom, A...>;
  void* at = slab.Take(sizeof(T) + room.bytes);
  if (at == nullptr) {
    if constexpr (kWithRoom) {
      if (room.bytes > 0) return MakeRecordWithRoom<T>(room, std::forward<A>(args)...);
    }
    return MakeRecord<T>(std::forward<A>(args)...);
  }
  TRecordRef<T> ref;
  try {
    if constexpr (kWithRoom) {
      ref = MakeRecordAt<T>(at, room, std::forward<A>(args)...);
    } else {
      ref = MakeRecordAt<T>(at, std::forward<A>(args)...);
    }
  } catch (...) {
    GiveRowSlot(at, 0);
    throw;
  }
  ref->SetMadeInSlabUnshared();
  return ref;
}

// As MakeRecord, in the slab being filled when the record fits one.
template <class T, class... A>
TRecordRef<T> MakeRecordInSlab(TRowSlabFiller& slab, A&&... args) {
  return MakeRecordWithRoomInSlab<T>(slab, TRecordRoom{}, std::forward<A>(args)...);
}

}  // namespace kov::schema
