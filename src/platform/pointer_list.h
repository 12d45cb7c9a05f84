#pragma once

// The platform's untyped pointer list: a growable array of pointers with
// index-checked access. Typed lists derive from it.

#include <cstdint>
#include <vector>

#include "platform/exception.h"

namespace kov::platform {

// Raised for an index, count or capacity outside what the list allows.
class EListError : public Exception {
 public:
  KOV_ERROR_NAME("EListError")
  using Exception::Exception;
};

// Not thread-safe: one thread at a time.
class TList {
 public:
  // Largest number of pointers a list may hold.
  static constexpr int32_t MaxListSize = 134217727;

  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  virtual ~TList() = default;

  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  // Deletes the first occurrence of Item; the index it had, or -1.
  int32_t Remove(void* Item);
  int32_t IndexOf(void* Item) const;
  void Exchange(int32_t Index1, int32_t Index2);
  // Empties the list and releases its storage.
  void Clear();

  void* Get(int32_t Index) const;
  void Put(int32_t Index, void* Item);

  int32_t Count() const { return fCount; }
  // Growing pads with null pointers; shrinking drops pointers from the end.
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return static_cast<int32_t>(fList.size()); }
  void SetCapacity(int32_t NewCapacity);

 private:
  void Grow();
  void CheckIndex(int32_t Index) const;

  std::vector<void*> fList;  // always exactly Capacity long
  int32_t fCount = 0;
};

}  // namespace kov::platform
