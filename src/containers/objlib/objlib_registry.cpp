/*
 * Keeps two tables that let objects be stored by name: one leads from a class name to its read and
 * write procedures, the other from a function name to a compare function. Each is a list built on
 * first use, and a new entry goes in only after a search for its name. Look-ups by name search
 * with a probe entry and take the match from the list's cursor. That cursor is shared state, so
 * the match has to be fetched before another search moves it.
 */
#include "containers/objlib/objlib_registry.h"

#include "containers/objlib/objlib_array.h"
#include "containers/objlib/objlib_buckets.h"
#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_graphics.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "containers/objlib/objlib_stack.h"
#include "containers/objlib/objlib_stream_procs.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TStreamableInterface, TObject)
KOV_OBJLIB_DEFINE_CLASS(TCompareFuncEntry, TObject)

namespace {

// UnboxProcedure copies a bucket's bytes into a pointer variable, so a platform with another
// pointer size has to fail here at compile time.
static_assert(sizeof(TObjectReadProc) == 8 && sizeof(TObjectWriteProc) == 8,
              "procedures are boxed in eight-byte buckets");

// The position in the list is the version number: procs[0] becomes version 1, procs[1] version 2.
// Insert therefore has to keep the given order, although the list is given a compare function.
template <class Proc>
std::unique_ptr<TUnorderedList> BoxProcedures(const std::vector<Proc>& procs) {
  auto list = std::make_unique<TUnorderedList>(TBucket::ClassInfo(), &CompareLess);
  for (Proc p : procs) {
    auto bucket = std::make_unique<TBucket>(static_cast<uint16_t>(8), &p);
    list->Insert(bucket.get());
    bucket.release();
  }
  return list;
}

template <class Proc>
Proc UnboxProcedure(TUnorderedList& list, uint16_t version) {
  // Positions start at 1. With one procedure, version 1 passes while 0 and 2 raise.
  if (version == 0 || version > list.Size()) RaiseClassVersionNotRegistered();
  Proc p;
  static_cast<TBucket*>(list.At(version))->GetData(&p);
  return p;
}

// The new entry serves as its own search key. On a duplicate the raise comes before Insert, so the
// registry gains nothing and the unique_ptr frees the new entry.
void AddStreamable(TUnorderedList& registry, const TClass& cls,
                   const std::vector<TObjectReadProc>& readProcs,
                   const std::vector<TObjectWriteProc>& writeProcs) {
  auto entry = std::make_unique<TStreamableInterface>(cls, readProcs, writeProcs);
  if (registry.Search(entry.get(), 1)) RaiseDuplicateRegisteredClass();
  registry.Insert(entry.get());
  entry.release();
}

void AddCompareFunction(TUnorderedList& registry, std::string_view name, TCompareFunc fn) {
  auto entry = std::make_unique<TCompareFuncEntry>(std::string(name), fn);
  if (registry.Search(entry.get(), 1)) RaiseDuplicateCompareFunc();
  registry.Insert(entry.get());
  entry.release();
}

// Adds through AddStreamable and not RegisterStreamable: the latter calls GetObjectRegistry, whose
// static is still being initialised while this runs, and re-entering that initialisation is
// undefined behaviour.
std::unique_ptr<TUnorderedList> BuildObjectRegistry() {
  auto r = std::make_unique<TUnorderedList>(TStreamableInterface::ClassInfo(),
                                            &CompareStreamableInterface);
  AddStreamable(*r, TStringCombo::ClassInfo(), {&ReadStringCombo}, {&WriteStringCombo});
  // One procedure pair serves all the bucket classes here, since the class name in the record
  // already decides which class is created.
  for (const TClass* c :
       {&TBucket::ClassInfo(), &TShortIntBucket::ClassInfo(), &TIntegerBucket::ClassInfo(),
        &TLongIntBucket::ClassInfo(), &TByteBucket::ClassInfo(), &TWordBucket::ClassInfo(),
        &TCharBucket::ClassInfo(), &TBooleanBucket::ClassInfo(), &TWordBoolBucket::ClassInfo(),
        &TLongBoolBucket::ClassInfo(), &TRealBucket::ClassInfo(), &TDateTimeBucket::ClassInfo(),
        &TSingleBucket::ClassInfo(), &TDoubleBucket::ClassInfo(), &TExtendedBucket::ClassInfo(),
        &TCompBucket::ClassInfo()}) {
    AddStreamable(*r, *c, {&ReadBucket}, {&WriteBucket});
  }
  for (const TClass* c :
       {&TOrderedList::ClassInfo(), &TUnorderedList::ClassInfo(), &TCircularList::ClassInfo()}) {
    AddStreamable(*r, *c, {&ReadList}, {&WriteList});
  }
  for (const TClass* c : {&TBitmap::ClassInfo(), &TIcon::ClassInfo(), &TMetafile::ClassInfo()}) {
    AddStreamable(*r, *c, {&ReadGraphic}, {&WriteGraphic});
  }
  AddStreamable(*r, TMemoryStream::ClassInfo(), {&ReadMemoryStream}, {&WriteMemoryStream});
  AddStreamable(*r, TStack::ClassInfo(), {&ReadStack}, {&WriteStack});
  AddStreamable(*r, TArray::ClassInfo(), {&ReadArray}, {&WriteArray});
  return r;
}

std::unique_ptr<TUnorderedList> BuildCompareFuncRegistry() {
  auto r =
      std::make_unique<TUnorderedList>(TCompareFuncEntry::ClassInfo(), &CompareCompareFuncEntry);
  // These names end up in written container heads. Renaming one makes GetCompareFunc raise for
  // data that holds the old name.
  const struct {
    const char* name;
    TCompareFunc fn;
  } entries[] = {
      {"CompareEqual", &CompareEqual},
      {"CompareLess", &CompareLess},
      {"CompareGreater", &CompareGreater},
      {"CompareStringCombo", &CompareStringCombo},
      {"CompareStringComboNoCase", &CompareStringComboNoCase},
      {"CompareShortIntBucket", &CompareShortIntBucket},
      {"CompareIntegerBucket", &CompareIntegerBucket},
      {"CompareLongIntBucket", &CompareLongIntBucket},
      {"CompareByteBucket", &CompareByteBucket},
      {"CompareWordBucket", &CompareWordBucket},
      {"CompareCharBucket", &CompareCharBucket},
      {"CompareBooleanBucket", &CompareBooleanBucket},
      {"CompareWordBoolBucket", &CompareWordBoolBucket},
      {"CompareLongBoolBucket", &CompareLongBoolBucket},
      {"CompareRealBucket", &CompareRealBucket},
      {"CompareDateTimeBucket", &CompareDateTimeBucket},
      {"CompareSingleBucket", &CompareSingleBucket},
      {"CompareDoubleBucket", &CompareDoubleBucket},
      {"CompareExtendedBucket", &CompareExtendedBucket},
      {"CompareCompBucket", &CompareCompBucket},
  };
  for (const auto& e : entries) AddCompareFunction(*r, e.name, e.fn);
  return r;
}

}  // namespace

// The entry keeps a pointer to InClass, which must outlive it. Two write procedures give default
// version 2; an empty list gives 0, which GetWriteProc refuses.
TStreamableInterface::TStreamableInterface(const TClass& InClass,
                                           const std::vector<TObjectReadProc>& InReadProcs,
                                           const std::vector<TObjectWriteProc>& InWriteProcs)
    : FClassName(InClass.ClassName()),
      FClass(&InClass),
      FReadProcs(BoxProcedures(InReadProcs)),
      FWriteProcs(BoxProcedures(InWriteProcs)),
      FDefaultWriteProcVersion(static_cast<uint16_t>(InWriteProcs.size())) {}

TStreamableInterface::~TStreamableInterface() = default;

// Affects writing only; reading takes the version from the record. The check comes first, so a
// refused version leaves the old default in force.
void TStreamableInterface::SetDefaultWriteProcVersion(uint16_t ClassVersion) {
  if (FWriteProcs == nullptr || ClassVersion == 0 || ClassVersion > FWriteProcs->Size()) {
    RaiseClassVersionNotRegistered();
  }
  FDefaultWriteProcVersion = ClassVersion;
}

TObjectReadProc TStreamableInterface::GetReadProc(uint16_t ClassVersion) const {
  if (FReadProcs == nullptr) RaiseClassVersionNotRegistered();
  return UnboxProcedure<TObjectReadProc>(*FReadProcs, ClassVersion);
}

TObjectWriteProc TStreamableInterface::GetWriteProc(uint16_t ClassVersion) const {
  if (FWriteProcs == nullptr) RaiseClassVersionNotRegistered();
  return UnboxProcedure<TObjectWriteProc>(*FWriteProcs, ClassVersion);
}

// Only the names are compared, which is why a probe without class or procedures can match a full
// entry.
TComparison CompareStreamableInterface(const TObject* Lhs, const TObject* Rhs) {
  return CompareString(CheckedCast<TStreamableInterface>(Lhs)->RegisteredClassName(),
                       CheckedCast<TStreamableInterface>(Rhs)->RegisteredClassName());
}

TComparison CompareCompareFuncEntry(const TObject* Lhs, const TObject* Rhs) {
  return CompareString(CheckedCast<TCompareFuncEntry>(Lhs)->FunctionName(),
                       CheckedCast<TCompareFuncEntry>(Rhs)->FunctionName());
}

// Built by the first call; if building throws, the next call tries again. The list then lives
// until the program ends.
TUnorderedList& GetObjectRegistry() {
  static const std::unique_ptr<TUnorderedList> registry = BuildObjectRegistry();
  return *registry;
}

TUnorderedList& GetCompareFuncRegistry() {
  static const std::unique_ptr<TUnorderedList> registry = BuildCompareFuncRegistry();
  return *registry;
}

void RegisterStreamable(const TClass& InClass, const std::vector<TObjectReadProc>& InReadProcs,
                        const std::vector<TObjectWriteProc>& InWriteProcs) {
  AddStreamable(GetObjectRegistry(), InClass, InReadProcs, InWriteProcs);
}

TStreamableInterface& GetStreamableInterface(std::string_view ClassName) {
  TUnorderedList& registry = GetObjectRegistry();
  TStreamableInterface probe;
  probe.SetRegisteredClassName(std::string(ClassName));
  if (!registry.Search(&probe, 1)) RaiseClassNotRegistered();
  // Search has left the cursor on the match. The caller gets the registry's own entry, so a new
  // default version set on it applies to all later writes of that class.
  return *static_cast<TStreamableInterface*>(registry.GetCurrentObj());
}

const TClass& GetRegisteredClass(std::string_view ClassName) {
  return *GetStreamableInterface(ClassName).RegisteredClass();
}

void RegisterCompareFunction(std::string_view FunctionName, TCompareFunc CompareFunc) {
  AddCompareFunction(GetCompareFuncRegistry(), FunctionName, CompareFunc);
}

TCompareFunc GetCompareFunc(std::string_view FunctionName) {
  TUnorderedList& registry = GetCompareFuncRegistry();
  const TCompareFuncEntry probe{std::string(FunctionName), nullptr};
  if (!registry.Search(&probe, 1)) RaiseCompareFuncNotRegistered();
  return static_cast<TCompareFuncEntry*>(registry.GetCurrentObj())->CompareFunc();
}

// This reverse look-up goes by function address, so it walks the entries itself instead of
// searching by name. Null raises without a walk.
std::string GetCompareFuncName(TCompareFunc CompareFunc) {
  TUnorderedList& registry = GetCompareFuncRegistry();
  if (CompareFunc != nullptr && registry.GotoFirst()) {
    do {
      const auto* entry = static_cast<TCompareFuncEntry*>(registry.GetCurrentObj());
      if (entry->CompareFunc() == CompareFunc) {
        // An entry without a name counts as not registered: the break leads to the raise below.
        if (entry->FunctionName().empty()) break;
        return entry->FunctionName();
      }
    } while (registry.GotoNext());
  }
  RaiseCompareFuncNotRegistered();
}

}  // namespace kov::containers
