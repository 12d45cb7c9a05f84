/*
 * Runs a last-in, first-out stack by passing the work on to an inner list whose first element is
 * the top: after pushing A and B, Pop gives B. A stack built without an element class has no list;
 * it counts as empty and refuses Push until reading a record supplies one.
 */
#include "containers/objlib/objlib_stack.h"

#include "containers/objlib/objlib_errors.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TStack, TContainer)

TStack::TStack(const TClass& InObjectType)
    : TContainer(InObjectType),
      List(std::make_unique<TUnorderedList>(InObjectType, &CompareEqual)) {
  // WriteContainer stores this function by its registered name and would raise on null.
  FCompareFunc = &CompareEqual;
}

TStack::~TStack() { Clear(); }

void TStack::Push(TObject* Obj) {
  if (List == nullptr) RaiseInvalidObjectType();
  List->InsertAtHead(Obj);
}

TObject* TStack::Pop() {
  if (QueryEmpty()) RaiseContainerIsEmpty();
  List->GotoFirst();
  return List->DetachCurrent();
}

TObject* TStack::PeekTop() const {
  if (QueryEmpty()) RaiseContainerIsEmpty();
  List->GotoFirst();
  return List->GetCurrentObj();
}

int32_t TStack::GetSize() const { return List != nullptr ? List->GetSize() : 0; }

bool TStack::QueryEmpty() const { return List == nullptr || List->QueryEmpty(); }

// The list holds the elements, so its flag must follow the stack's.
void TStack::SetOwnership(bool InOwnership) {
  TContainer::SetOwnership(InOwnership);
  if (List != nullptr) List->SetOwnership(InOwnership);
}

void TStack::Clear() {
  if (List != nullptr) List->Clear();
}

void TStack::ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) {
  if (List != nullptr) List->ForEachCallProc(ProcIterator, CallBackData);
}

void TStack::ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) {
  if (List != nullptr) List->ForEachCallMethod(MethodIterator, CallBackData);
}

}  // namespace kov::containers
