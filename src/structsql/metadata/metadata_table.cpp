/*
 * Keeps the two directions of a query's table tree in step: each table holds the path down to its
 * parent, and the parent lists the table as a child. The constructor enters the table into the
 * parent's list and the destructor takes it out again, so the parent must be alive at both
 * moments. All links are plain pointers.
 */
#include "structsql/metadata/metadata_table.h"

#include <algorithm>

#include "structsql/metadata/metadata_field.h"

namespace kov::structsql {

namespace {

// Pairwise equality of two lists of references, in order.
template <typename T>
bool PairwiseEqual(const std::vector<T*>& a, const std::vector<T*>& b) {
  // The overload with both end iterators also demands equal lengths; Equals is called through the
  // entries of the first list, so those must not be null.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const T* x, const T* y) { return x->Equals(y); });
}

}  // namespace

TPath::TPath(const TPath* APrevious, TMetadataTable* ANewTable) {
  if (APrevious != nullptr) FParts = APrevious->FParts;
  if (ANewTable != nullptr) FParts.push_back(ANewTable);
}

int32_t TPath::IndexOf(const TMetadataTable* ATable) const {
  auto it = std::find(FParts.begin(), FParts.end(), ATable);
  return it == FParts.end() ? -1 : static_cast<int32_t>(it - FParts.begin());
}

bool TPath::Equals(const TPath* AOther) const {
  return AOther != nullptr && PairwiseEqual(FParts, AOther->FParts);
}

TMetadataTable::TMetadataTable(const std::string& ATableName, const TPath* APath)
    : FTableName(ATableName), FAlias(ATableName), FPath(APath) {
  // ParentTable reads the last part of FPath, which the initializer list has already copied from
  // APath.
  if (TMetadataTable* parent = ParentTable()) parent->AddChildTable(this);
}

TMetadataTable::~TMetadataTable() {
  // A child that outlives this table no longer has it as parent.
  for (TMetadataTable* child : FChildTables) child->FPath = TPath();
  if (TMetadataTable* parent = ParentTable()) {
    auto& siblings = parent->FChildTables;
    // Removal goes by address, so a sibling that merely compares equal stays in the list.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TMetadataTable::SetAlias(const std::string& value) {
  // An empty value is stored first, then GetAlias replaces it with the table name: SetAlias("") on
  // ORDERS leaves FAlias as "ORDERS".
  FAlias = value;
  FAlias = GetAlias();
}

TMetadataTable* TMetadataTable::GetChildTable(int32_t I) const {
  return I >= 0 && I < GetChildTablesCount() ? FChildTables[static_cast<size_t>(I)] : nullptr;
}

TMetadataField* TMetadataTable::GetField(int32_t I) const {
  return I >= 0 && I < GetFieldsCount() ? FFields[static_cast<size_t>(I)] : nullptr;
}

bool TMetadataTable::IsMultivalueTable() const {
  return FMultiValueType == schema::mv_History || FMultiValueType == schema::mv_Linked;
}

TMetadataTable* TMetadataTable::ParentTable() const {
  return FPath.Length() == 0 ? nullptr : FPath.GetPart(FPath.Length() - 1);
}

// Recurses through the child lists, so comparing two root tables compares their whole subtrees.
bool TMetadataTable::Equals(const TMetadataTable* AOther) const {
  if (AOther == this) return true;
  if (AOther == nullptr) return false;
  return FTableName == AOther->FTableName && GetAlias() == AOther->GetAlias() &&
         FJoinField == AOther->FJoinField && FJoinField2 == AOther->FJoinField2 &&
         FJoinType == AOther->FJoinType && FLinkType == AOther->FLinkType &&
         FMultiValueType == AOther->FMultiValueType && FIDFieldID == AOther->FIDFieldID &&
         FOutputProperty == AOther->FOutputProperty && FLinkProperty == AOther->FLinkProperty &&
         FLoadFromCache == AOther->FLoadFromCache &&
         PairwiseEqual(FFields, AOther->FFields) &&
         PairwiseEqual(FChildTables, AOther->FChildTables);
}

}  // namespace kov::structsql
