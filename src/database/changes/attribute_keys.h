#pragma once

// Keys of the staged attribute updates and sort orders and of the
// changed-record store, with the key handlers and key providers that order
// them in balanced trees.

#include <cstdint>
#include <string>

#include "containers/handlers.h"
#include "core/variant/variant.h"

namespace kov::database {

// A staged attribute update; its first four fields are its key.
struct RAttributeUpdate {
  int32_t TblID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
  // The field type (RAttrFieldType.ID) whose value table holds the value.
  int32_t FieldTypeID = 0;
  // The value as loaded (or as last applied), and the staged one.
  core::Variant OriginalValue{};
  bool Null = false;
  core::Variant Value{};
  // The value row the original came from (0 for a new value) and its
  // change count when it was loaded.
  int32_t BaseID = 0;
  int32_t BaseChangeCount = 0;
  bool IsRequest = false;
  bool IsApprove = false;
  bool IsReject = false;
  std::string Note{};
  // The value row's change date and history reference (0 without one).
  double Date = 0;
  int32_t ATHID = 0;
};

struct RAttributeUpdateKey {
  int32_t TblID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
};

// Orders by TblID, then AttrID, then FieldID, then SetID. Equal compares
// AttrID, FieldID and SetID only (not TblID).
struct TAttributeUpdateKeyHandler : containers::GHandler<RAttributeUpdateKey> {
  static int32_t Compare(const RAttributeUpdateKey& val1, const RAttributeUpdateKey& val2);
  static bool Equal(const RAttributeUpdateKey& val1, const RAttributeUpdateKey& val2);
};

struct TAUKP : containers::GProvider<RAttributeUpdate, RAttributeUpdateKey> {
  static RAttributeUpdateKey GetElementKey(const RAttributeUpdate& element) {
    return {element.TblID, element.SetID, element.AttrID, element.FieldID};
  }
};

// A staged sort order; its first four fields are its key.
struct RAttributeSortOrder {
  int32_t TblID = 0;
  int32_t OwnerID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
  int32_t SortOrder = 0;
  // The position as loaded; -1 for one never loaded.
  int32_t OriginalSortOrder = 0;
  int32_t BaseID = 0;
  int32_t BaseChangeCount = 0;
};

struct RAttributeSortOrderKey {
  int32_t TblID = 0;
  int32_t OwnerID = 0;
  int32_t SetID = 0;
  int32_t AttrID = 0;
};

// Orders by TblID, then AttrID, then OwnerID, then SetID. Equal compares
// AttrID, OwnerID and SetID only (not TblID).
struct TAttributeSortOrderKeyHandler : containers::GHandler<RAttributeSortOrderKey> {
  static int32_t Compare(const RAttributeSortOrderKey& val1, const RAttributeSortOrderKey& val2);
  static bool Equal(const RAttributeSortOrderKey& val1, const RAttributeSortOrderKey& val2);
};

struct TASOKP : containers::GProvider<RAttributeSortOrder, RAttributeSortOrderKey> {
  static RAttributeSortOrderKey GetElementKey(const RAttributeSortOrder& element) {
    return {element.TblID, element.OwnerID, element.SetID, element.AttrID};
  }
};

// A changed record of a table; it is its own key.
struct RChangedRecord {
  std::string Tbl;
  int32_t ID = 0;
};

// Orders by table name (ordinal, by UTF-16 code units), then by ID; the
// result is -1, 0 or 1.
struct TChangedRecordKH : containers::GHandler<RChangedRecord> {
  static int32_t Compare(const RChangedRecord& val1, const RChangedRecord& val2);
  static bool Equal(const RChangedRecord& val1, const RChangedRecord& val2);
};

struct TCRKP : containers::GProvider<RChangedRecord, RChangedRecord> {
  static RChangedRecord GetElementKey(const RChangedRecord& element) { return element; }
};

}  // namespace kov::database
