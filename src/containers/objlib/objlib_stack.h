#pragma once

// Object stack over an unordered list whose head is the top.

#include <memory>

#include "containers/objlib/objlib_lists.h"

namespace kov::containers {

// Not thread-safe: one thread at a time.
class TStack : public TContainer {
  KOV_OBJLIB_CLASS()
 public:
  TStack() = default;  // bare instance: no list until one is read
  explicit TStack(const TClass& InObjectType);
  ~TStack() override;

  void Push(TObject* Obj);
  // Detaches the top element and gives it back (not released).
  TObject* Pop();
  TObject* PeekTop() const;

  int32_t GetSize() const override;
  bool QueryEmpty() const override;
  void SetOwnership(bool InOwnership) override;
  void Clear() override;
  void ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) override;
  void ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) override;

  TUnorderedList* GetList() const { return List.get(); }

 protected:
  std::unique_ptr<TUnorderedList> List;

  friend struct ObjLibStreaming;
};

}  // namespace kov::containers
