#pragma once

// Variants that carry an entity's security-interaction interface. The
// security logic reads entities through ISLPInteraction; the entity layer
// implements it.

#include <memory>

#include "core/variant/variant.h"

namespace kov::core {

// A held interface that does not offer the interface asked for.
class EIntfCastError : public Exception {
 public:
  EIntfCastError() : Exception("Interface not supported") {}
};

// The entity layer declares its operations (getFieldValue,
// getFilteredVersion) where it implements them; here only its identity
// matters: variants hold it and are asked whether they offer it.
class ISLPInteraction : public virtual IInterface {};

// An interface-reference value (type 13) holding the interface.
Variant VarSLPInteractionCreate(std::shared_ptr<ISLPInteraction> Aislpint);
// True for a type 9 or 13 value whose interface offers ISLPInteraction.
bool isSLPInteractionVariant(const Variant& AVar);
// The held interface as ISLPInteraction: EIntfCastError when it does not
// offer it, EVariantTypeCastError when the value holds no interface.
std::shared_ptr<ISLPInteraction> getISLPInteractionFromVar(const Variant& AVar);

}  // namespace kov::core
