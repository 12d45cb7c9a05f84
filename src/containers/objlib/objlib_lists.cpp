/*
 * Implements linked lists in which unique_ptr links own the chain forwards from Head, while Prev,
 * Tail, Current and Marker are plain pointers that must be kept in step. Insertions go through
 * LinkBefore or LinkAfter and removal through DetachCurrent, so the ends, the cursor and FSize are
 * updated there. Most navigation moves the shared cursor, Current, on which DetachCurrent and the
 * unordered Insert then act.
 */
#include "containers/objlib/objlib_lists.h"

#include "containers/objlib/objlib_errors.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TListNode, TNode)
KOV_OBJLIB_DEFINE_CLASS(TOrderedList, TNodeContainer)
KOV_OBJLIB_DEFINE_CLASS(TUnorderedList, TOrderedList)
KOV_OBJLIB_DEFINE_CLASS(TCircularList, TUnorderedList)

TOrderedList::~TOrderedList() { Clear(); }

TListNode* TOrderedList::LinkBefore(TListNode* at, TObject* Obj) {
  if (at == nullptr) return LinkAfter(Tail, Obj);
  auto node = std::make_unique<TListNode>();
  TListNode* raw = node.get();
  // The link that owns the node at this place, either the predecessor's Next or Head. The old
  // chain must move into the new node before this link is overwritten, or the rest of the list
  // would be destroyed.
  std::unique_ptr<TListNode>& owner = at->Prev != nullptr ? at->Prev->Next : Head;
  raw->Prev = at->Prev;
  raw->Next = std::move(owner);
  owner = std::move(node);
  at->Prev = raw;
  raw->Obj.reset(Obj);
  Current = raw;
  ++FSize;
  return raw;
}

TListNode* TOrderedList::LinkAfter(TListNode* at, TObject* Obj) {
  auto node = std::make_unique<TListNode>();
  TListNode* raw = node.get();
  // The callers here pass null only for an empty list, where Tail is null too, so the new node
  // becomes Head.
  std::unique_ptr<TListNode>& owner = at != nullptr ? at->Next : Head;
  raw->Prev = at;
  raw->Next = std::move(owner);
  if (raw->Next != nullptr) {
    raw->Next->Prev = raw;
  } else {
    Tail = raw;
  }
  owner = std::move(node);
  raw->Obj.reset(Obj);
  Current = raw;
  ++FSize;
  return raw;
}

void TOrderedList::CheckOccurrence(int32_t Occur) const {
  if (Occur < 1) RaiseInvalidOccurrenceSought();
}

// Walks a sorted list until Occur elements not ordered before Obj have been met. In 2, 4, 4, 7,
// seeking 4 with Occur 2 stops on the second 4 and succeeds. Seeking 5 with Occur 1 stops on 7 and
// fails, but leaves the cursor where Insert must link; a null cursor means the end.
bool TOrderedList::SearchAndPosition(const TObject* Obj, int32_t Occur) {
  CheckType(Obj);
  CheckOccurrence(Occur);
  TComparison last = cmpLess;
  Current = Head.get();
  while (Current != nullptr && Occur > 0) {
    last = FCompareFunc(Obj, Current->Obj.get());
    if (last == cmpEqual || last == cmpLess) --Occur;
    if (Occur > 0) Current = CurrentNode()->Next.get();
  }
  return last == cmpEqual && Occur == 0;
}

void TOrderedList::Insert(TObject* Obj) {
  CheckType(Obj);
  SearchAndPosition(Obj, 1);
  LinkBefore(CurrentNode(), Obj);
}

bool TOrderedList::Search(const TObject* Obj, int32_t Occur) {
  TNode* saved = Current;
  const bool found = SearchAndPosition(Obj, Occur);
  if (!found) Current = saved;
  return found;
}

bool TOrderedList::Delete(const TObject* Obj, int32_t Occur) {
  CheckType(Obj);
  // Search is virtual, so an unordered list deletes by its own linear search.
  if (!Search(Obj, Occur)) return false;
  DeleteCurrent();
  return true;
}

TObject* TOrderedList::DetachCurrent() {
  TListNode* node = CurrentNode();
  if (node == nullptr) RaiseContainerIsEmpty();
  TObject* obj = node->Obj.release();
  TListNode* prev = node->Prev;
  std::unique_ptr<TListNode>& owner = prev != nullptr ? prev->Next : Head;
  // Keeps the node alive until return, because its Next is still to be moved out and its address
  // compared with Marker. The object was released first, so it survives the node and passes to the
  // caller.
  std::unique_ptr<TListNode> doomed = std::move(owner);
  owner = std::move(node->Next);
  if (owner != nullptr) {
    owner->Prev = prev;
    Current = owner.get();  // the next node, or the new head
  } else {
    Tail = prev;
    Current = prev;  // the new tail, or none when the list became empty
  }
  // A marker on the removed node would otherwise point at freed memory.
  if (Marker == node) Marker = nullptr;
  --FSize;
  return obj;
}

bool TOrderedList::GotoFirst() {
  Current = Head.get();
  return Current != nullptr;
}

bool TOrderedList::GotoLast() {
  Current = Tail;
  return Current != nullptr;
}

bool TOrderedList::GotoNext() {
  // On an empty list both are null, so this also returns false there.
  if (Current == Tail) return false;
  Current = CurrentNode()->Next.get();
  return true;
}

bool TOrderedList::GotoPrev() {
  if (Current == Head.get()) return false;
  Current = CurrentNode()->Prev;
  return true;
}

TObject* TOrderedList::GetNthObj(int32_t Index) {
  if (Index < 1 || Index > FSize) RaiseInvalidIndex();
  // Walks from the nearer end and leaves the cursor on the result. With 10 elements, index 4 takes
  // 3 steps from the head and index 5 takes 5 from the tail.
  if (Index < FSize / 2) {
    Current = Head.get();
    for (int32_t i = 1; i < Index; ++i) Current = CurrentNode()->Next.get();
  } else {
    Current = Tail;
    for (int32_t i = FSize; i > Index; --i) Current = CurrentNode()->Prev;
  }
  return Current->Obj.get();
}

void TOrderedList::ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) {
  if (Head == nullptr) return;
  // The walk uses the cursor itself, so an iterator that moves it redirects the walk, and the
  // earlier cursor is not restored.
  Current = Head.get();
  for (;;) {
    ProcIterator(Current->Obj.get(), CallBackData);
    if (Current == Tail) break;
    Current = CurrentNode()->Next.get();
  }
}

void TOrderedList::ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) {
  if (Head == nullptr) return;
  Current = Head.get();
  for (;;) {
    MethodIterator(Current->Obj.get(), CallBackData);
    if (Current == Tail) break;
    Current = CurrentNode()->Next.get();
  }
}

void TOrderedList::Clear() {
  // Head first, one node at a time, so a long chain is not freed recursively.
  while (Head != nullptr) {
    std::unique_ptr<TListNode> node = std::move(Head);
    Head = std::move(node->Next);
    // Releasing the object first leaves its fate to ReleaseObj instead of the node's destructor.
    ReleaseObj(node->Obj.release());
  }
  Tail = nullptr;
  Current = nullptr;
  Marker = nullptr;
  FSize = 0;
}

void TUnorderedList::Insert(TObject* Obj) {
  CheckType(Obj);
  if (Head == nullptr || Current == nullptr) {
    LinkAfter(Tail, Obj);
  } else {
    LinkAfter(CurrentNode(), Obj);
  }
}

void TUnorderedList::InsertAtHead(TObject* Obj) {
  CheckType(Obj);
  LinkBefore(Head.get(), Obj);
}

void TUnorderedList::InsertAtTail(TObject* Obj) {
  CheckType(Obj);
  LinkAfter(Tail, Obj);
}

bool TUnorderedList::Search(const TObject* Obj, int32_t Occur) {
  CheckType(Obj);
  CheckOccurrence(Occur);
  for (TListNode* node = Head.get(); node != nullptr; node = node->Next.get()) {
    // Occur drops only on equal elements, since in an unsorted list cmpLess says nothing about
    // those that follow. The cursor moves only on success.
    if (FCompareFunc(Obj, node->Obj.get()) == cmpEqual && --Occur == 0) {
      Current = node;
      return true;
    }
  }
  return false;
}

bool TCircularList::GotoNext() {
  if (Head == nullptr) return false;
  // Wraps from tail to head, so on a non-empty list this returns true every time and cannot end a
  // loop.
  Current = Current == Tail ? Head.get() : CurrentNode()->Next.get();
  return true;
}

bool TCircularList::GotoPrev() {
  if (Head == nullptr) return false;
  Current = Current == Head.get() ? Tail : CurrentNode()->Prev;
  return true;
}

}  // namespace kov::containers
