/*
 * Wraps an ISLPInteraction in a variant and gets it back by a run-time cast, either as a yes-or-no
 * test or as a getter that throws.
 */
#include "core/stream/slp_interaction.h"

namespace kov::core {

Variant VarSLPInteractionCreate(std::shared_ptr<ISLPInteraction> Aislpint) {
  return Variant::Interface(std::move(Aislpint));
}

bool isSLPInteractionVariant(const Variant& AVar) {
  if (AVar.VarType() != varUnknown && AVar.VarType() != varDispatch) return false;
  return std::dynamic_pointer_cast<ISLPInteraction>(AVar.InterfaceRef()) != nullptr;
}

std::shared_ptr<ISLPInteraction> getISLPInteractionFromVar(const Variant& AVar) {
  if (AVar.VarType() != varUnknown && AVar.VarType() != varDispatch)
    throw EVariantTypeCastError(AVar.VarType(), varUnknown);
  // A null reference casts to null too, so it ends in EIntfCastError.
  auto result = std::dynamic_pointer_cast<ISLPInteraction>(AVar.InterfaceRef());
  if (!result) throw EIntfCastError();
  return result;
}

}  // namespace kov::core
