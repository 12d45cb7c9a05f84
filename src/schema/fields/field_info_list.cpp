#include "schema/fields/field_info_list.h"

#include <algorithm>
#include <limits>

#include "containers/handlers.h"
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

void TFieldInfoList::CopyIndexesFrom(const TFieldInfoList& other) {
  byName_ = other.byName_;
  byDescription_ = other.byDescription_;
}

int32_t TFieldInfoList::Index::Find(std::string_view key) const {
  // A name of ASCII characters in an index of ASCII keys (nearly every
  // look-up): folded once and compared as bytes with the folded keys, which
  // orders them as the folding comparison does, without folding both sides
  // at every step.
  char folded[kFoldedKeyBytes];
  if (ascii && key.size() <= sizeof folded) {
    unsigned char high = 0;
    for (size_t i = 0; i < key.size(); ++i) {
      const auto c = static_cast<unsigned char>(key[i]);
      high |= c;
      folded[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    if (high < 0x80) {
      const std::string_view k(folded, key.size());
      const auto at = std::lower_bound(
          entries.begin(), entries.end(), k,
          [this](const Entry& e, std::string_view wanted) { return Key(e) < wanted; });
      return at != entries.end() && Key(*at) == k ? at->position : -1;
    }
  }
  const auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                      [this](const Entry& e, std::string_view k) {
                                        return containers::CompareUtf16OrdinalNoCase(Key(e), k) < 0;
                                      });
  if (found == entries.end() || containers::CompareUtf16OrdinalNoCase(Key(*found), key) != 0)
    return -1;
  return found->position;
}

template <class KeyOf>
std::unique_ptr<TFieldInfoList::Index> TFieldInfoList::BuildIndex(
    const std::vector<TFieldInfo*>& items, KeyOf keyOf, size_t keyBytes) {
  auto index = std::make_unique<Index>();
  index->entries.reserve(items.size());
  index->keys.reserve(keyBytes);
  bool ascii = true;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == nullptr) continue;
    const std::string& key = keyOf(*items[i]);
    if (index->keys.size() + key.size() > std::numeric_limits<uint32_t>::max())
      throw kov::Exception("Field index too large");
    index->entries.push_back({static_cast<uint32_t>(index->keys.size()),
                              static_cast<uint32_t>(key.size()), static_cast<int32_t>(i)});
    // Kept with ASCII letters folded to upper case: a UTF-8 byte below 0x80
    // is always a character of its own, so folded keys order by their code
    // points alone as the keys do ignoring case, without folding at every
    // comparison. Find folds both sides anyway.
    const size_t at = index->keys.size();
    index->keys += key;
    for (size_t k = at; k < index->keys.size(); ++k) {
      char& c = index->keys[k];
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
  }
  const Index& view = *index;
  // ASCII keys (column names nearly always are) order by their UTF-16 units
  // as by their bytes: compared as bytes, without decoding characters.
  auto compare = [&view, ascii](const Index::Entry& x, const Index::Entry& y) {
    if (ascii) return view.Key(x).compare(view.Key(y));
    return containers::CompareUtf16Ordinal(view.Key(x), view.Key(y));
  };
  auto& entries = index->entries;
  // The columns often come in their names' order already: then there is
  // nothing to sort and no key twice.
  if (std::adjacent_find(entries.begin(), entries.end(), [&compare](const auto& x, const auto& y) {
        return compare(x, y) >= 0;
      }) == entries.end()) {
    index->ascii = ascii;
    return index;
  }
  // Stable, so that of keys equal but for case the first position leads
  // its run and is the one kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [&compare](const auto& x, const auto& y) { return compare(x, y) < 0; });
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [&compare](const auto& x, const auto& y) { return compare(x, y) == 0; }),
      entries.end());
  index->ascii = ascii;
  return index;
}

void TFieldInfoList::IndexNames() {
  if (byName_) throw kov::Exception("Double Index Names");
  // The names' buffer sized once: a name at a time it would grow (and copy)
  // a few times a list.
  size_t keyBytes = 0;
  for (TFieldInfo* field : items_)
    if (field != nullptr) keyBytes += field->FieldName().size();
  byName_ = BuildIndex(
      items_, [](TFieldInfo& f) -> const std::string& { return f.FieldName(); }, keyBytes);
}

void TFieldInfoList::IndexDescriptions() {
  if (byDescription_) throw kov::Exception("Double Index Descriptions");
  // Each description is a copy in the calling thread's language.
  std::string held;
  byDescription_ = BuildIndex(items_, [&held](TFieldInfo& f) -> const std::string& {
    held = f.GetFieldDescription();
    return held;
  });
}

TFieldInfo* TFieldInfoList::FromIndex(const Index& index, const std::string& key) const {
  const int32_t position = index.Find(key);
  if (position < 0 || position >= Count()) return nullptr;
  return items_[static_cast<size_t>(position)];
}

int32_t TFieldInfoList::IndexOf(TFieldInfo* AElement) const {
  if (AElement != nullptr && byName_) {
    const int32_t position = byName_->Find(AElement->FieldName());
    if (position >= 0) return position;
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
