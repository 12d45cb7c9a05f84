/*
 * Keeps named attribute values in an array filled from the front and searched in order.
 * F_ModelAttributesCount tells how many leading slots are in use; the array may be longer, so
 * searches and access by index stop at the count.
 */
#include "entity/attributes/attribute_value_list.h"

#include "containers/handlers.h"
#include "entity/entity_log.h"

namespace kov::entity {

int32_t TAttributeValueListImpl::getAttributeIndex(const std::string& AAttributeName) {
  // Names are compared without regard to case, so "Name" and "NAME" share one slot, which keeps
  // the spelling it was first set with.
  for (int32_t i = 0; i < F_ModelAttributesCount; ++i)
    if (containers::CompareUtf16OrdinalNoCase(F_ModelAttributes[static_cast<size_t>(i)].FAttributeName,
                                              AAttributeName) == 0)
      return i;
  return -1;
}

void TAttributeValueListImpl::setAttributeValue(const std::string& AAttributeName,
                                                const core::Variant& AAttributeValue) {
  int32_t index = getAttributeIndex(AAttributeName);
  if (index < 0) {
    // Grows ten slots at a time: with 10 in use and a capacity of 10 the array is resized to 20.
    if (Capacity() < F_ModelAttributesCount + 1)
      F_ModelAttributes.resize(static_cast<size_t>(F_ModelAttributesCount + 10));
    index = F_ModelAttributesCount++;
    F_ModelAttributes[static_cast<size_t>(index)].FAttributeName = AAttributeName;
  }
  F_ModelAttributes[static_cast<size_t>(index)].FAttributeValue = AAttributeValue;
}

core::Variant TAttributeValueListImpl::getAttributeValue(const std::string& AAttributeName) {
  const int32_t index = getAttributeIndex(AAttributeName);
  if (index < 0) {
    EntityLogTrace("TAttributeValueListImpl.getAttribtueValue: Attribute not in the list: " +
                   AAttributeName);
    return core::Variant::Null();
  }
  return F_ModelAttributes[static_cast<size_t>(index)].FAttributeValue;
}

bool TAttributeValueListImpl::hasAttributeSet(const std::string& AAttributeName) {
  const int32_t index = getAttributeIndex(AAttributeName);
  // An attribute that is listed but holds null or nothing counts as not set, the same as a missing
  // one.
  if (index < 0) return false;
  const core::Variant& value = F_ModelAttributes[static_cast<size_t>(index)].FAttributeValue;
  return !value.IsNull() && !value.IsEmpty();
}

std::string TAttributeValueListImpl::getAttributeName(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= F_ModelAttributesCount) return std::string();
  return F_ModelAttributes[static_cast<size_t>(AIndex)].FAttributeName;
}

core::Variant TAttributeValueListImpl::getAttributeValue(int32_t AIndex) {
  // An index past the count gives null even where a spare slot exists.
  if (AIndex < 0 || AIndex >= F_ModelAttributesCount) return core::Variant::Null();
  return F_ModelAttributes[static_cast<size_t>(AIndex)].FAttributeValue;
}

}  // namespace kov::entity
