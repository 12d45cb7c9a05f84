/*
 * Orders and matches the keys of the attribute and changed-record trees. The two attribute
 * handlers compare one ID after another through a shared saturating difference, while the
 * changed-record handler compares the table text first and the ID second.
 */
#include "database/changes/attribute_keys.h"

namespace kov::database {

namespace {

// The difference a - b where it fits in 32 bits; otherwise the extreme value
// of the right sign, so that far-apart IDs never order backwards through
// wrap-around.
int32_t Difference(int32_t a, int32_t b) {
  // Widening first keeps the subtraction exact: 2000000000 - (-2000000000) is 4000000000, returned
  // as INT32_MAX, where 32-bit wrap-around would give -294967296 and reverse the order.
  const int64_t d = static_cast<int64_t>(a) - b;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace

int32_t TAttributeUpdateKeyHandler::Compare(const RAttributeUpdateKey& val1,
                                            const RAttributeUpdateKey& val2) {
  // The first non-zero difference decides. With equal TblID and AttrID, FieldID 2 sorts before
  // FieldID 3 even if its SetID is higher.
  if (int32_t d = Difference(val1.TblID, val2.TblID)) return d;
  if (int32_t d = Difference(val1.AttrID, val2.AttrID)) return d;
  if (int32_t d = Difference(val1.FieldID, val2.FieldID)) return d;
  return Difference(val1.SetID, val2.SetID);
}

bool TAttributeUpdateKeyHandler::Equal(const RAttributeUpdateKey& val1,
                                       const RAttributeUpdateKey& val2) {
  return val1.AttrID == val2.AttrID && val1.FieldID == val2.FieldID && val1.SetID == val2.SetID;
}

int32_t TAttributeSortOrderKeyHandler::Compare(const RAttributeSortOrderKey& val1,
                                               const RAttributeSortOrderKey& val2) {
  if (int32_t d = Difference(val1.TblID, val2.TblID)) return d;
  if (int32_t d = Difference(val1.AttrID, val2.AttrID)) return d;
  // OwnerID ranks above SetID, so one attribute's entries for the same owner stay next to each
  // other.
  if (int32_t d = Difference(val1.OwnerID, val2.OwnerID)) return d;
  return Difference(val1.SetID, val2.SetID);
}

bool TAttributeSortOrderKeyHandler::Equal(const RAttributeSortOrderKey& val1,
                                          const RAttributeSortOrderKey& val2) {
  return val1.AttrID == val2.AttrID && val1.OwnerID == val2.OwnerID && val1.SetID == val2.SetID;
}

int32_t TChangedRecordKH::Compare(const RChangedRecord& val1, const RChangedRecord& val2) {
  if (val1.Tbl == val2.Tbl) {
    if (val1.ID == val2.ID) return 0;
    return val1.ID < val2.ID ? -1 : 1;
  }
  int32_t c = containers::CompareUtf16Ordinal(val1.Tbl, val2.Tbl);
  // Distinct byte strings that decode alike (malformed UTF-8) still order.
  if (c == 0) c = val1.Tbl.compare(val2.Tbl);
  // The names differ in their bytes here, so c is not zero and the result never reports two tables
  // as equal.
  return c < 0 ? -1 : 1;
}

bool TChangedRecordKH::Equal(const RChangedRecord& val1, const RChangedRecord& val2) {
  return val1.Tbl == val2.Tbl && val1.ID == val2.ID;
}

}  // namespace kov::database
