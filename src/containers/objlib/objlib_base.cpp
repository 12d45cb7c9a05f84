/*
 * Holds what the object containers share: the element class check, the release that follows the
 * ownership flag, and the handling of the cursor and marker in node containers.
 */
#include "containers/objlib/objlib_base.h"

#include "containers/objlib/objlib_errors.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_ABSTRACT_CLASS(TContainer, TObject)
KOV_OBJLIB_DEFINE_CLASS(TNode, TObject)
KOV_OBJLIB_DEFINE_ABSTRACT_CLASS(TNodeContainer, TContainer)

void TContainer::CheckType(const TObject* Obj) const {
  if (Obj == nullptr || FObjectType == nullptr || !Obj->InheritsFrom(*FObjectType)) {
    RaiseInvalidObjectType();
  }
}

void TContainer::ReleaseObj(TObject* Obj) {
  if (GetOwnership()) DestroyObject(Obj);
}

TObject* TNodeContainer::GetCurrentObj() const {
  if (Current == nullptr) RaiseContainerIsEmpty();
  return Current->Obj.get();
}

void TNodeContainer::SetCurrentObj(TObject* Obj) {
  if (Current == nullptr) RaiseContainerIsEmpty();
  // Taken out of the unique_ptr first, because reset would destroy the old object even when the
  // container does not own its elements.
  TObject* old = Current->Obj.release();
  Current->Obj.reset(Obj);
  // Storing the object that is already there must not destroy it.
  if (old != Obj) ReleaseObj(old);
}

void TNodeContainer::DeleteCurrent() { ReleaseObj(DetachCurrent()); }

void TNodeContainer::GotoMarker() {
  if (Marker == nullptr) RaiseMarkerNotSet();
  Current = Marker;
}

}  // namespace kov::containers
