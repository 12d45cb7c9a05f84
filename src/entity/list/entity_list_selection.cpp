// TEntityList: per-item and list-wide attributes, selection, common values
// and the common entity.

#include "containers/handlers.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "core/variant/variant_utils.h"
#include "entity/list/entity_list.h"

namespace kov::entity {

namespace {

// Keeps extra named values beside the items and for the list as a whole, and works out which
// attribute values the items share. Selection is one of these per-item values, held in a row that
// matches the item by index, so it is not an attribute of the entity. hasSameAttributeValue does
// the comparing for the common-value getters and for createCommonEntity. Read or written as if it
// were a single entity, through getAttributeValue and setAttributeValue, the list speaks for its
// selected items only.
const char* const kSelected = "SELECTED";

// The pointer returned points into the row and is good only until the row next grows; null means
// the name is absent. Names match without regard to letter case.
RAttributeValue* FindInRow(TEntityList::TAttributeRow& row, const std::string& name) {
  for (RAttributeValue& pair : row)
    if (containers::CompareUtf16OrdinalNoCase(pair.FAttributeName, name) == 0) return &pair;
  return nullptr;
}

bool IsNumeric(const core::Variant& v) {
  // Arrays are ruled out first, so an array of numbers does not count as a number.
  return !v.IsArray() && core::VarTypeIsNumeric(v.BaseType());
}

// Two values of items differ: one null and not the other, one numeric and
// not the other, or unequal (numbers by value, strings exactly). Values
// that cannot be compared at all differ.
bool ItemValuesDiffer(const core::Variant& a, const core::Variant& b) {
  if (a.IsNull() != b.IsNull()) return true;
  // Settled before the comparison, so that the number 5 and the string "5" differ whatever
  // conversion VarEqual might make.
  if (IsNumeric(a) != IsNumeric(b)) return true;
  try {
    return !core::VarEqual(a, b);
  } catch (const Exception&) {
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- per-item attributes

void TEntityList::setNonModelAttribute(int32_t AIndex, const std::string& AAttributeName,
                                       const core::Variant& AAttributeValue) {
  // Index -1 stands for all items; on an empty list it does nothing.
  if (AIndex == -1) {
    for (int32_t i = 0; i < F_Count; ++i) setNonModelAttribute(i, AAttributeName, AAttributeValue);
    return;
  }
  // Must come before the row is taken, because the vector's own indexing checks nothing.
  checkInRange(AIndex);
  InBatch([&] {
    TAttributeRow& row = F_NonModelAttributes[static_cast<size_t>(AIndex)];
    if (RAttributeValue* pair = FindInRow(row, AAttributeName))
      pair->FAttributeValue = AAttributeValue;
    else
      row.push_back({AAttributeName, AAttributeValue});
    // Marks the list dirty even when the new value equals the old one.
    setDirty(true);
  });
}

core::Variant TEntityList::getNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) {
  checkInRange(AIndex);
  RAttributeValue* pair = FindInRow(F_NonModelAttributes[static_cast<size_t>(AIndex)], AAttributeName);
  // Null is returned both for a missing name and for a stored null; hasNonModelAttribute tells the
  // two apart.
  return pair ? pair->FAttributeValue : core::Variant::Null();
}

bool TEntityList::hasNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) {
  checkInRange(AIndex);
  return FindInRow(F_NonModelAttributes[static_cast<size_t>(AIndex)], AAttributeName) != nullptr;
}

void TEntityList::setEntityAttribute(int32_t AIndex, const std::string& AAttributeName,
                                     const core::Variant& AValue, bool AIsDeltaValue) {
  if (AIndex == -1) {
    for (int32_t i = 0; i < F_Count; ++i) setEntityAttribute(i, AAttributeName, AValue, AIsDeltaValue);
    return;
  }
  checkInRange(AIndex);
  // The value goes into the entity itself, unlike setNonModelAttribute, which keeps it in the
  // list.
  F_Entities[static_cast<size_t>(AIndex)]->setAttributeValue(AAttributeName, AValue, AIsDeltaValue);
}

core::Variant TEntityList::getEntityAttribute(int32_t AIndex, const std::string& AAttributeName) {
  checkInRange(AIndex);
  return F_Entities[static_cast<size_t>(AIndex)]->getAttributeValue(AAttributeName);
}

void TEntityList::SetListWideAttribute(const std::string& Key, const core::Variant& Value) {
  // Replaces any earlier value of the key and, unlike the per-item setter, leaves the dirty flag
  // alone.
  fListWideAttributes[Key] = Value;
}

core::Variant TEntityList::GetListWideAttribute(const std::string& Key) {
  auto it = fListWideAttributes.find(Key);
  return it == fListWideAttributes.end() ? core::Variant::Null() : it->second;
}

// ---------------------------------------------------------------- selection

void TEntityList::setEntitySelected(int32_t AIndex, bool ASelected) {
  // Without this test, selecting an already selected item would mark the list dirty. A real change
  // of selection does mark it.
  if (isEntitySelected(AIndex) == ASelected) return;
  setNonModelAttribute(AIndex, kSelected, core::Variant(ASelected));
}

bool TEntityList::isEntitySelected(int32_t AIndex) {
  const core::Variant value = getNonModelAttribute(AIndex, kSelected);
  // An item never selected has no entry and reads as null, which counts as not selected.
  return !value.IsNull() && !value.IsEmpty() && value.AsBoolean();
}

int32_t TEntityList::getSelectedCount() {
  int32_t count = 0;
  for (int32_t i = 0; i < F_Count; ++i) count += isEntitySelected(i) ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------- common values

bool TEntityList::hasSameAttributeValue(const std::string& AAttributeName,
                                        core::Variant& ACommonValue, bool AOnlySelected) {
  // Each value is compared with the first one found, and the loop ends at the first difference.
  // Values 5, 5, 7 give false and an empty variant; 5, 5 give true and 5. When no item takes part,
  // the result is true with an empty variant.
  bool same = true;
  bool first = true;
  core::Variant current;
  for (int32_t i = 0; i < F_Count && same; ++i) {
    const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
    // A nil item holds no value to compare.
    if (!item || (AOnlySelected && !isEntitySelected(i))) continue;
    core::Variant value = item->getAttributeValue(AAttributeName);
    if (first) {
      current = std::move(value);
      first = false;
    } else if (ItemValuesDiffer(value, current)) {
      same = false;
    }
  }
  ACommonValue = same ? current : core::Variant();
  return same;
}

core::Variant TEntityList::getCommonAttributeValue(const std::string& attribute_name) {
  core::Variant value;
  // The flag is dropped, so an empty variant can mean that values differ or that there were no
  // items; isSameAttributeValue separates the cases.
  hasSameAttributeValue(attribute_name, value, false);
  return value;
}

core::Variant TEntityList::isSameAttributeValue(const std::string& attribute_name) {
  core::Variant value;
  return core::Variant(hasSameAttributeValue(attribute_name, value, false));
}

core::Variant TEntityList::getCommonSelectedAttributeValue(const std::string& AAttribute) {
  core::Variant value;
  hasSameAttributeValue(AAttribute, value, true);
  return value;
}

bool TEntityList::isSameCommonSelectedAttributeValue(const std::string& AAttribute) {
  core::Variant value;
  return hasSameAttributeValue(AAttribute, value, true);
}

core::Variant TEntityList::getAttributeValue(const std::string& attribute_name) {
  return getCommonSelectedAttributeValue(attribute_name);
}

void TEntityList::setAttributeValue(const std::string& attribute_name,
                                    const core::Variant& attribute_value, bool AIsDelta) {
  InBatch([&] {
    bool changed = false;
    for (int32_t i = 0; i < F_Count; ++i) {
      if (!isEntitySelected(i)) continue;
      const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
      // Items that already hold an equivalent value are passed over, so the list stays unmarked
      // when nothing is written.
      if (!item ||
          core::equivalentVariants(item->getAttributeValue(attribute_name), attribute_value))
        continue;
      item->setAttributeValue(attribute_name, attribute_value, AIsDelta);
      changed = true;
    }
    if (changed) setDirty(true);
  });
}

core::Variant TEntityList::getSetAttributeValue(const std::string& attribute_name) {
  // Covers the whole list whatever the selection, passing over nil items; an empty list gives an
  // empty collection, not null.
  core::Variant result = core::VarCollectionCreate();
  for (int32_t i = 0; i < F_Count; ++i)
    if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
      core::AddToSet(item->getAttributeValue(attribute_name), result);
  return result;
}

core::Variant TEntityList::getFieldListAttributeValue(const core::TStringList& FieldsList) {
  // Each item is asked once for the whole FieldsList, so it adds one value to the set, not one per
  // field.
  core::Variant result = core::VarCollectionCreate();
  for (int32_t i = 0; i < F_Count; ++i)
    core::AddToSet(F_Entities[static_cast<size_t>(i)]->getFieldValue(FieldsList), result);
  return result;
}

// ---------------------------------------------------------------- common entity

IKovaniEntityRef TEntityList::createCommonEntity(const core::TStringList* ExcludedAttributes,
                                                 bool AOnlySelectedEntities) {
  // A table-entity class makes its instance bound to its table, so that the
  // common entity has the table's attributes.
  IKovaniEntityRef common = F_DefaultItemClass->GetNewInstance();
  if (!common) common = F_DefaultItemClass->CreateEmptyEntity(nullptr);
  std::shared_ptr<IEntityAttributesProperties> properties = common->getAttributesProperties();
  // Without attribute properties the count is zero and the new entity is returned as it was made.
  const int32_t count = properties ? properties->getAttributeCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = properties->getAttributeName(i);
    // An excluded attribute keeps this null, while one whose values differ is overwritten with an
    // empty variant by hasSameAttributeValue.
    core::Variant value = core::Variant::Null();
    if (ExcludedAttributes == nullptr || ExcludedAttributes->IndexOf(name) < 0)
      hasSameAttributeValue(name, value, AOnlySelectedEntities);
    // Runs for excluded and differing attributes too, so a value the new instance came with does
    // not pass for a common one.
    common->setAttributeValue(name, value, false);
  }
  return common;
}

IKovaniEntityRef TEntityList::getCommonEntity() { return createCommonEntity(nullptr, false); }

IKovaniEntityRef TEntityList::getSelectedCommonEntity() { return createCommonEntity(nullptr, true); }

IKovaniEntityRef TEntityList::getSelectedCommonEntityExcluding(
    const core::TStringList& ExcludedAttributes) {
  // Found without regard to letter case, sorted or not.
  core::TStringList excluded;
  // The settings are changed on a copy, as the caller's list is const. createCommonEntity looks
  // names up through this copy's IndexOf, so its case setting decides what is excluded.
  excluded.Assign(ExcludedAttributes);
  excluded.SetSorted(false);
  excluded.SetCaseSensitive(false);
  return createCommonEntity(&excluded, true);
}

}  // namespace kov::entity
