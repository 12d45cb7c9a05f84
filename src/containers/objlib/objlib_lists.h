#pragma once

// Doubly linked object lists with a cursor: TOrderedList keeps its elements in
// the order of its compare function, TUnorderedList where they are put, and
// TCircularList is an unordered list whose stepping wraps round (the chain itself
// is never circular).

#include <memory>

#include "containers/objlib/objlib_base.h"

namespace kov::containers {

class TListNode : public TNode {
  KOV_OBJLIB_CLASS()
 public:
  TListNode* Prev = nullptr;
  std::unique_ptr<TListNode> Next;  // each node owns its successor; the list owns the head
};

// Not thread-safe: one thread at a time.
class TOrderedList : public TNodeContainer {
  KOV_OBJLIB_CLASS()
 public:
  TOrderedList() = default;  // bare instance
  TOrderedList(const TClass& InObjectType, TCompareFunc InCompareFunc)
      : TNodeContainer(InObjectType, InCompareFunc) {}
  ~TOrderedList() override;

  // Links Obj before every element it compares equal to; the new node becomes current.
  void Insert(TObject* Obj) override;
  // Finds the Occur-th element equal to Obj; a failed search leaves the cursor.
  bool Search(const TObject* Obj, int32_t Occur) override;
  bool Delete(const TObject* Obj, int32_t Occur) override;
  TObject* DetachCurrent() override;
  bool GotoFirst() override;
  bool GotoLast() override;
  bool GotoNext() override;
  bool GotoPrev() override;
  TObject* GetNthObj(int32_t Index) override;
  void ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) override;
  void ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) override;
  void Clear() override;

 protected:
  bool SearchAndPosition(const TObject* Obj, int32_t Occur);
  TListNode* CurrentNode() const { return static_cast<TListNode*>(Current); }
  // Links a new node holding Obj and makes it current; null `at` means the end.
  TListNode* LinkBefore(TListNode* at, TObject* Obj);
  TListNode* LinkAfter(TListNode* at, TObject* Obj);
  void CheckOccurrence(int32_t Occur) const;

  TListNode* Tail = nullptr;
  std::unique_ptr<TListNode> Head;

  friend struct ObjLibStreaming;
};

class TUnorderedList : public TOrderedList {
  KOV_OBJLIB_CLASS()
 public:
  TUnorderedList() = default;
  TUnorderedList(const TClass& InObjectType, TCompareFunc InCompareFunc)
      : TOrderedList(InObjectType, InCompareFunc) {}

  // Links Obj after the current node (or as the only node).
  void Insert(TObject* Obj) override;
  void InsertAtHead(TObject* Obj);
  void InsertAtTail(TObject* Obj);
  bool Search(const TObject* Obj, int32_t Occur) override;
};

class TCircularList : public TUnorderedList {
  KOV_OBJLIB_CLASS()
 public:
  TCircularList() = default;
  TCircularList(const TClass& InObjectType, TCompareFunc InCompareFunc)
      : TUnorderedList(InObjectType, InCompareFunc) {}

  bool GotoNext() override;
  bool GotoPrev() override;
};

}  // namespace kov::containers
