#pragma once

// The class registry (each streamable class by name, with one read and one
// write procedure per class version) and the compare-function registry (each
// compare function by name, so that a container's ordering can be written as a
// name). Both are process-wide unordered lists, created and filled with the
// library's own registrations on first use, and looked up by linear walks with
// the case-sensitive CompareString.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/objlib/objlib_compare.h"
#include "containers/objlib/objlib_lists.h"
#include "containers/objlib/objlib_object.h"

namespace kov::containers {

class TObjectReader;
class TObjectWriter;

using TObjectReadProc = void (*)(TObject* Obj, TObjectReader& Reader);
using TObjectWriteProc = void (*)(TObject* Obj, TObjectWriter& Writer);

// Not thread-safe: one thread at a time. The registries too: look-ups move their list cursor.
class TStreamableInterface : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  TStreamableInterface() = default;
  // Versions 1, 2, ... in the order given; the default write version is the newest.
  TStreamableInterface(const TClass& InClass, const std::vector<TObjectReadProc>& InReadProcs,
                       const std::vector<TObjectWriteProc>& InWriteProcs);
  ~TStreamableInterface() override;

  const TClass* RegisteredClass() const { return FClass; }
  const std::string& RegisteredClassName() const { return FClassName; }
  void SetRegisteredClassName(std::string Name) { FClassName = std::move(Name); }
  uint16_t DefaultWriteProcVersion() const { return FDefaultWriteProcVersion; }
  // EClassVersionNotRegistered unless 1 <= ClassVersion <= number of write procedures.
  void SetDefaultWriteProcVersion(uint16_t ClassVersion);
  // EClassVersionNotRegistered for 0 or a version beyond the list.
  TObjectReadProc GetReadProc(uint16_t ClassVersion) const;
  TObjectWriteProc GetWriteProc(uint16_t ClassVersion) const;
  TObjectReadProc ReadProcs(uint16_t ClassVersion) const { return GetReadProc(ClassVersion); }
  TObjectWriteProc WriteProcs(uint16_t ClassVersion) const { return GetWriteProc(ClassVersion); }

 private:
  std::string FClassName;
  const TClass* FClass = nullptr;
  std::unique_ptr<TUnorderedList> FReadProcs;  // eight-byte buckets, version 1 first
  std::unique_ptr<TUnorderedList> FWriteProcs;
  uint16_t FDefaultWriteProcVersion = 0;
};

class TCompareFuncEntry : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  TCompareFuncEntry() = default;
  TCompareFuncEntry(std::string FunctionName, TCompareFunc CompareFunc)
      : FFunctionName(std::move(FunctionName)), FCompareFunc(CompareFunc) {}

  const std::string& FunctionName() const { return FFunctionName; }
  TCompareFunc CompareFunc() const { return FCompareFunc; }

 private:
  std::string FFunctionName;
  TCompareFunc FCompareFunc = nullptr;
};

// Order registry entries by name (CompareString).
TComparison CompareStreamableInterface(const TObject* Lhs, const TObject* Rhs);
TComparison CompareCompareFuncEntry(const TObject* Lhs, const TObject* Rhs);

TUnorderedList& GetObjectRegistry();
TUnorderedList& GetCompareFuncRegistry();

// EDuplicateRegisteredClass when the name is taken; the registry keeps the first.
void RegisterStreamable(const TClass& InClass, const std::vector<TObjectReadProc>& InReadProcs,
                        const std::vector<TObjectWriteProc>& InWriteProcs);
// EClassNotRegistered when no entry has that name.
TStreamableInterface& GetStreamableInterface(std::string_view ClassName);
const TClass& GetRegisteredClass(std::string_view ClassName);

// EDuplicateCompareFunc when the name is taken; the registry keeps the first.
void RegisterCompareFunction(std::string_view FunctionName, TCompareFunc CompareFunc);
// ECompareFuncNotRegistered when no function has that name.
TCompareFunc GetCompareFunc(std::string_view FunctionName);
// Name of the first entry holding that very function; ECompareFuncNotRegistered
// when none does.
std::string GetCompareFuncName(TCompareFunc CompareFunc);

}  // namespace kov::containers
