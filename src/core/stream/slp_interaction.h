#pragma once

// Variants that carry an entity's security-interaction interface. The
// security logic reads entities through ISLPInteraction; the entity layer
// implements it.

#include <memory>
#include <vector>

#include "core/variant/variant.h"

namespace kov::core {

// A held interface that does not offer the interface asked for.
class EIntfCastError : public Exception {
 public:
  KOV_ERROR_NAME("EIntfCastError")
  EIntfCastError() : Exception("Interface not supported") {}
};

class TStringList;

using TVariantArray = std::vector<Variant>;

// The filter values written after a field-path element ("a<<<1, 2>>>.b"),
// attached to that element of the path list.
class TFilterParams {
 public:
  TVariantArray Params;
};

// An object (an entity or an entity list) whose fields the security logic
// reads when a variable holding it starts a field path.
class ISLPInteraction : public virtual IInterface {
 public:
  // The value of the path relative to this object. An element of the list
  // may carry a TFilterParams object; list and objects belong to the caller.
  virtual Variant getFieldValue(const TStringList& FieldPath) = 0;
  // The object a path element with filter values walks into (nullptr when
  // there is none).
  virtual std::shared_ptr<ISLPInteraction> getFilteredVersion(
      const TFilterParams* FilterParams) = 0;
};

// An interface-reference value (type 13) holding the interface.
Variant VarSLPInteractionCreate(std::shared_ptr<ISLPInteraction> Aislpint);
// True for a type 9 or 13 value whose interface offers ISLPInteraction.
bool isSLPInteractionVariant(const Variant& AVar);
// The held interface as ISLPInteraction: EIntfCastError when it does not
// offer it, EVariantTypeCastError when the value holds no interface.
std::shared_ptr<ISLPInteraction> getISLPInteractionFromVar(const Variant& AVar);

}  // namespace kov::core
