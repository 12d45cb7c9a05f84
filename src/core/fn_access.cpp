/*
 * Keeps the level at which a user may use each function and answers whether that level is enough.
 * A level is a string whose rank is its position in the right's own list of acceptable values, so
 * each comparison is one of list positions, with -1 for a value not listed. TFunctionalAccessList
 * finds the right by function name and passes the request to its TFnAccess. Both classes stream
 * themselves, and the fields of a right depend on the structure version of the stream.
 */
#include "core/fn_access.h"

#include "core/stream/value_encoding.h"

namespace kov::core {

namespace {

// The writer and the reader test the same two constants; changing a threshold on one side only
// would shift every field that follows.
constexpr int32_t kFnAccessBodyVersion = 35;
constexpr int32_t kDisabledVersion = 84;

// Process-wide creation counter. Lists are created on request threads, so
// the counter is atomic: two lists never share a creation number.
std::atomic<int32_t> gCreationID{0};

}  // namespace

// ---------------------------------------------------------------- TFnAccess

const TPropertyTable& TFnAccess::ClassProperties() {
  // Built once, on first use, on top of the base class's table. AcceptableValues has a getter
  // only, while the other two properties can also be set.
  static const TPropertyTable table =
      TPropertyTableBuilder<TFnAccess>(&TStreamableObject::ClassProperties())
          .String("AccessValue", &TFnAccess::GetAccessValue, &TFnAccess::SetAccessValue)
          .ForeignObject("AcceptableValues",
                         [](const TFnAccess& a) { return &a.AcceptableValues(); })
          .Boolean("Disabled", &TFnAccess::Disabled, &TFnAccess::SetDisabled)
          .Build();
  return table;
}

int32_t TFnAccess::AccessIndex() const { return fAcceptableValues.IndexOf(fAccessValue); }

void TFnAccess::SetAccessValue(const std::string& Val) {
  // The pending override is used up by this one call, even when Val is not an acceptable value.
  if (fAllwaysOverride) {
    fAccessValue = Val;
    fAllwaysOverride = false;
    return;
  }
  // With the values None, Read, Full and Read as current (1), Full (2) replaces it, while None (0)
  // and an unlisted value (-1) do not. An unlisted current value gives way to any listed one.
  if (fAcceptableValues.IndexOf(Val) > AccessIndex()) fAccessValue = Val;
}

void TFnAccess::LowerAccessValue(const std::string& Val) {
  // Leaves a pending override in place, so the next SetAccessValue still replaces the lowered
  // value whatever its rank.
  if (fAcceptableValues.IndexOf(Val) < AccessIndex()) fAccessValue = Val;
}

void TFnAccess::SetDefaultAccessValue(const std::string& Val) {
  fAccessValue = Val;
  fAllwaysOverride = true;
}

void TFnAccess::GiveHighestAccess() {
  // Goes through SetAccessValue, so it also uses up a pending override.
  SetAccessValue(fAcceptableValues.Get(fAcceptableValues.Count() - 1));
}

void TFnAccess::WriteToStream(TStream& AStream) {
  // Below version 35 nothing is written at all. The order of the writes is the format and must
  // match ReadFromStream.
  const int32_t version = StructureVersionOf(AStream);
  if (version >= kFnAccessBodyVersion) {
    writeByteToStream(fAllwaysOverride ? 1 : 0, AStream);
    writeStringToStream(fAccessValue, AStream);
    StringsToStream(AStream, &fAcceptableValues, true);
    writeIntToStream(ProductID, AStream);
  }
  if (version >= kDisabledVersion) writeBoolToStream(fDisabled, AStream);
}

void TFnAccess::ReadFromStream(TStream& AStream) {
  const int32_t version = StructureVersionOf(AStream);
  if (version >= kFnAccessBodyVersion) {
    fAllwaysOverride = ReadByteFromStream(AStream) != 0;
    fAccessValue = ReadStringFromStream(AStream);
    StreamToStrings(AStream, fAcceptableValues, nullptr);
    ProductID = ReadIntFromStream(AStream);
  }
  // A stream of version 35 to 83 carries no flag, and fDisabled then keeps the value it had before
  // the read.
  if (version >= kDisabledVersion) fDisabled = ReadBoolFromStream(AStream);
}

// ---------------------------------------------------------------- TFunctionalAccessList

TFunctionalAccessList::TFunctionalAccessList() : fCreationID(gCreationID.fetch_add(1)) {}

std::shared_ptr<TFunctionalAccessList> TFunctionalAccessList::Create() {
  // The constructor takes the counter's value before the increment, so the first list of the
  // process has creation number 0.
  return std::make_shared<TFunctionalAccessList>();
}

int32_t TFunctionalAccessList::AddFnAccess(const std::string& FunctionName,
                                           std::shared_ptr<TFnAccess> Access) {
  return AddObject(FunctionName, AsListObject(std::move(Access)));
}

TFnAccess* TFunctionalAccessList::GetFnAccess(int32_t Index) const {
  // Also catches the -1 that IndexOf gives for an unknown name, which is why the overload by name
  // needs no check of its own.
  if (Index < 0 || Index >= Count()) return nullptr;
  // An attached object of another class yields nullptr and so counts as no right.
  return dynamic_cast<TFnAccess*>(ListObjectAt(*this, Index));
}

TFnAccess* TFunctionalAccessList::GetFnAccess(const std::string& FunctionName) const {
  return GetFnAccess(IndexOf(FunctionName));
}

bool TFunctionalAccessList::Enabled(const std::string& FunctionName) const {
  const TFnAccess* access = GetFnAccess(FunctionName);
  // A function without an entry counts as not enabled.
  return access && !access->Disabled();
}

void TFunctionalAccessList::SetAccessValue(const std::string& FunctionName,
                                           const std::string& Value) {
  // An unknown function name is ignored without an error, here and in LowerOnlyAccessValue.
  if (TFnAccess* access = GetFnAccess(FunctionName)) access->SetAccessValue(Value);
}

void TFunctionalAccessList::LowerOnlyAccessValue(const std::string& FunctionName,
                                                 const std::string& Value) {
  if (TFnAccess* access = GetFnAccess(FunctionName)) access->LowerAccessValue(Value);
}

std::string TFunctionalAccessList::GetAccessValue(const std::string& FunctionName) const {
  const TFnAccess* access = GetFnAccess(FunctionName);
  // An empty result can mean either no right or a right whose value is empty.
  return access ? access->GetAccessValue() : std::string();
}

bool TFunctionalAccessList::HasRequiredFunctionalAccess(const std::string& FunctionString,
                                                        const std::string& Required, int32_t,
                                                        bool Default) const {
  const TFnAccess* access = GetFnAccess(FunctionString);
  if (!access) return Default;
  const int32_t required = access->AcceptableValues().IndexOf(Required);
  // Without the test for >= 0, an unlisted Required (-1) would pass against every current value.
  // With None, Read, Full and Read as current, requiring Read gives 1 <= 1 and passes, while Full
  // gives 2 <= 1 and fails.
  return required >= 0 && required <= access->AccessIndex() && !access->Disabled();
}

bool TFunctionalAccessList::HaslteqfnAccess(const std::string& FunctionString,
                                            const std::string& Required, int32_t,
                                            bool Default) const {
  const TFnAccess* access = GetFnAccess(FunctionString);
  if (!access) return Default;
  // There is no test for -1 here: an unlisted current value ranks below every listed Required and
  // gives true.
  return access->AccessIndex() <= access->AcceptableValues().IndexOf(Required);
}

void TFunctionalAccessList::WriteToStream(TStream& AStream) const {
  StringsToStream(AStream, this, true);
}

void TFunctionalAccessList::ReadFromStream(TStream& AStream) {
  StreamToStrings(AStream, *this, StreamableClassOf<TFnAccess>());
}

}  // namespace kov::core
