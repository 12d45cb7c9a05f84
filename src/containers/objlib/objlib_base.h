#pragma once

// Abstract containers of the object library. A container holds references to
// objects of one class (or its descendants), orders them with a TCompareFunc and,
// while its ownership flag is on, destroys every element it releases.

#include <cstdint>
#include <memory>

#include "containers/objlib/objlib_compare.h"
#include "containers/objlib/objlib_object.h"
#include "platform/callback.h"

namespace kov::containers {

using TProcIterator = void (*)(TObject* Obj, int32_t CallBackData);
using TMethodIterator = Callback<void(TObject* Obj, int32_t CallBackData)>;

// Not thread-safe: one thread at a time.
class TContainer : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  // Concrete containers call their own Clear in their destructors, so every
  // element still held is released under the ownership rule.
  ~TContainer() override = default;

  virtual int32_t GetSize() const { return FSize; }
  virtual bool QueryEmpty() const { return FSize == 0; }
  virtual bool GetOwnership() const { return FOwnership; }
  virtual void SetOwnership(bool InOwnership) { FOwnership = InOwnership; }
  virtual void ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) = 0;
  virtual void ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) = 0;
  virtual void Clear() = 0;

  int32_t Size() const { return GetSize(); }
  bool IsEmpty() const { return QueryEmpty(); }
  bool Ownership() const { return GetOwnership(); }
  // The element class (none only in a bare instance awaiting a read).
  const TClass* ObjectType() const { return FObjectType; }
  TCompareFunc CompareFunc() const { return FCompareFunc; }

 protected:
  // Bare instance: no element class, no compare function, not owning.
  TContainer() = default;
  explicit TContainer(const TClass& InObjectType) : FObjectType(&InObjectType), FOwnership(true) {}

  // EInvalidObjectType unless Obj is an instance of the element class or of a
  // descendant; a null reference never passes.
  void CheckType(const TObject* Obj) const;
  // Destroys Obj when the container owns its elements.
  void ReleaseObj(TObject* Obj);

  const TClass* FObjectType = nullptr;
  TCompareFunc FCompareFunc = nullptr;
  int32_t FSize = 0;
  bool FOwnership = false;

  friend struct ObjLibStreaming;
};

// A list node. Destroying a node destroys its object, so containers take the
// object out before destroying a node whose object they give back or released.
class TNode : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  std::unique_ptr<TObject> Obj;
};

class TNodeContainer : public TContainer {
  KOV_OBJLIB_CLASS()
 public:
  virtual TObject* GetCurrentObj() const;
  // Releases the current object (ownership rule) and stores Obj in its place,
  // without a type or order check.
  virtual void SetCurrentObj(TObject* Obj);
  // Moves the cursor to the 1-based position Index and returns its object.
  virtual TObject* GetNthObj(int32_t Index) = 0;
  virtual void Insert(TObject* Obj) = 0;
  virtual bool Delete(const TObject* Obj, int32_t Occur) = 0;
  // Unlinks the current node and gives its object back, not released.
  virtual TObject* DetachCurrent() = 0;
  virtual void DeleteCurrent();
  virtual bool Search(const TObject* Obj, int32_t Occur) = 0;
  virtual bool GotoFirst() = 0;
  virtual bool GotoLast() = 0;
  virtual bool GotoNext() = 0;
  virtual bool GotoPrev() = 0;

  void GotoNth(int32_t Index) { GetNthObj(Index); }
  void SetMarker() { Marker = Current; }
  // EMarkerNotSet when no marker is set (also after its node was removed).
  void GotoMarker();
  bool IsOnMarker() const { return Marker == Current; }

  TObject* CurrentObj() const { return GetCurrentObj(); }
  TObject* At(int32_t Index) { return GetNthObj(Index); }

 protected:
  TNodeContainer() = default;
  TNodeContainer(const TClass& InObjectType, TCompareFunc InCompareFunc)
      : TContainer(InObjectType) {
    FCompareFunc = InCompareFunc;
  }

  TNode* Marker = nullptr;
  TNode* Current = nullptr;

  friend struct ObjLibStreaming;
};

}  // namespace kov::containers
