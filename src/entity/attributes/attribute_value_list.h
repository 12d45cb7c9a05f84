#pragma once

// TAttributeValueListImpl: a plain list of named values, the store of an
// entity's model and non-model attributes. Names are matched without regard
// to letter case; an entry keeps the letter case of its first set, and
// entries keep the order in which their names were first set.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/contract/entity_interfaces.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (the owning entity's).
class TAttributeValueListImpl : public IAttributeValueList {
 public:
  // True when the name is present with a value that is neither null nor empty.
  bool hasAttributeSet(const std::string& AAttributeName) override;
  // Replaces the value of the name, or appends the name (the array grows ten
  // entries at a time).
  void setAttributeValue(const std::string& AAttributeName,
                         const core::Variant& AAttributeValue) override;
  // Null, with a trace line, for an absent name.
  core::Variant getAttributeValue(const std::string& AAttributeName) override;
  int32_t getAttributeIndex(const std::string& AAttributeName) override;
  int32_t getAttributeCount() override { return F_ModelAttributesCount; }
  // The empty string and null outside 0 .. count - 1.
  std::string getAttributeName(int32_t AIndex) override;
  core::Variant getAttributeValue(int32_t AIndex) override;

  // Entries the array holds room for.
  int32_t Capacity() const { return static_cast<int32_t>(F_ModelAttributes.size()); }

 private:
  std::vector<RAttributeValue> F_ModelAttributes;
  int32_t F_ModelAttributesCount = 0;
};

}  // namespace kov::entity
