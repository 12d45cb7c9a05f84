#include "schema/fields/field_info_list.h"

#include <algorithm>

#include "schema/fields/field_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

TFieldInfoList::TFieldInfoList() = default;
TFieldInfoList::~TFieldInfoList() = default;

int32_t TFieldInfoList::Add(TFieldInfo* AElement) {
  items_.push_back(AElement);
  return Count() - 1;
}

void TFieldInfoList::Insert(int32_t Index, TFieldInfo* AElement) {
  if (Index < 0 || Index > Count())
    throw kov::Exception("List index out of bounds (" + std::to_string(Index) + ")");
  items_.insert(items_.begin() + Index, AElement);
}

int32_t TFieldInfoList::Remove(TFieldInfo* AElement) {
  auto it = std::find(items_.begin(), items_.end(), AElement);
  if (it == items_.end()) return -1;
  const auto position = static_cast<int32_t>(it - items_.begin());
  items_.erase(it);
  return position;
}

TFieldInfo* TFieldInfoList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw kov::Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[static_cast<size_t>(Index)];
}

void TFieldInfoList::SetItem(int32_t Index, TFieldInfo* AElement) {
  GetItem(Index);
  items_[static_cast<size_t>(Index)] = AElement;
}

void TFieldInfoList::IndexNames() {
  if (byName_) throw kov::Exception("Double Index Names");
  auto index = std::make_unique<Index>();
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i] != nullptr) index->Insert(items_[i]->FieldName(), i, false);
  byName_ = std::move(index);
}

void TFieldInfoList::IndexDescriptions() {
  if (byDescription_) throw kov::Exception("Double Index Descriptions");
  auto index = std::make_unique<Index>();
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i] != nullptr) index->Insert(items_[i]->GetFieldDescription(), i, false);
  byDescription_ = std::move(index);
}

TFieldInfo* TFieldInfoList::FromIndex(const Index& index, const std::string& key) const {
  int32_t position = -1;
  if (!index.Get(key, position, containers::geEqualOnly)) return nullptr;
  if (position < 0 || position >= Count()) return nullptr;
  return items_[static_cast<size_t>(position)];
}

int32_t TFieldInfoList::IndexOf(TFieldInfo* AElement) const {
  if (AElement != nullptr && byName_) {
    int32_t position = -1;
    if (byName_->Get(AElement->FieldName(), position, containers::geEqualOnly)) return position;
  }
  auto it = std::find(items_.begin(), items_.end(), AElement);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

TFieldInfo* TFieldInfoList::LoopGetFieldInfo(const std::string& FieldName,
                                             bool GoByDescription) const {
  for (TFieldInfo* field : items_) {
    if (field == nullptr) continue;
    if (GoByDescription && SameText(field->GetFieldDescription(), FieldName)) return field;
    if (SameText(field->FieldName(), FieldName)) return field;
  }
  return nullptr;
}

TFieldInfo* TFieldInfoList::GetFieldInfo(const std::string& FieldName, bool GoByDescription,
                                         bool NilRaiseException) const {
  TFieldInfo* result = nullptr;
  if (GoByDescription && byDescription_) {
    result = FromIndex(*byDescription_, FieldName);
  } else if (GoByDescription || !byName_) {
    result = LoopGetFieldInfo(FieldName, GoByDescription);
  } else {
    result = FromIndex(*byName_, FieldName);
  }
  if (result == nullptr && NilRaiseException)
    throw kov::Exception("Field Doesn't exist " + FieldName);
  return result;
}

}  // namespace kov::schema
