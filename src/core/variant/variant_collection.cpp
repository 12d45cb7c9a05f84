/*
 * Lets an ordered set of variants live inside a variant, as the data of a custom variant type
 * registered here. The set tests read that data through MembersOf, a list in ascending order, or
 * MemberOf, a single lookup, and except for SetsEqual they give plain values a meaning too.
 * AddToSet and RemoveFromSet first list what they have to add or remove, then let EnsureCollection
 * turn the target into a collection, and only then change the set. The tree takes its order from
 * TStandardVariantHandler, whose comparisons can raise.
 */
#include "core/variant/variant_collection.h"

namespace kov::core {

namespace {

// The cast is unchecked, so v must already be known to hold collection data. The result is null
// when v carries no data, and callers test for that.
std::shared_ptr<TVariantCollectionData> CollectionData(const Variant& v) {
  return std::static_pointer_cast<TVariantCollectionData>(v.CustomData());
}

// The members of a collection value (none for a collection without a set).
std::vector<Variant> MembersOf(const Variant& v) {
  const auto data = CollectionData(v);
  return data ? data->Members() : std::vector<Variant>();
}

bool MemberOf(const Variant& value, const Variant& collection) {
  const auto data = CollectionData(collection);
  return data && data->Contains(value);
}

std::string CollectionText(const Variant& source) {
  const std::vector<Variant> members = MembersOf(source);
  if (members.empty()) return "[Empty Collection]";
  std::string text;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text += ',';
    // One member that has no text must not spoil the whole collection.
    try {
      text += members[i].AsString();
    } catch (const Exception&) {
      text += "[Unfriendly Variant]";
    }
  }
  return text;
}

class TCollectionVariantType : public CustomVariantType {
 public:
  bool CastTo(const Variant& source, TVarType target, Variant& dest) const override {
    if (source.BaseType() != VarType()) return false;
    // The mask strips the flag bits, so only the base type of the target decides whether the cast
    // is taken on.
    const TVarType plain = target & varTypeMask;
    if (plain != varOleStr && plain != varString && plain != varUString) return false;
    std::string text = CollectionText(source);
    dest = plain == varOleStr   ? Variant::OleStr(std::move(text))
           : plain == varString ? Variant::NarrowStr(std::move(text))
                                : Variant(std::move(text));
    return true;
  }
  // Builds a second tree and inserts each member again, so a later insert or delete in the copy
  // does not touch the source's set.
  std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const override {
    auto data = std::make_shared<TVariantCollectionData>();
    for (const Variant& m : static_cast<const TVariantCollectionData&>(source).Members())
      data->Set().Insert(m, false);
    return data;
  }
};

// The collection data of setv, replacing setv by a new collection when it is
// not one (or has no set).
TVariantCollectionData& EnsureCollection(Variant& setv) {
  // The type test must come first, because CollectionData casts without checking. The reference
  // returned lives in the data held by setv and must not be used after setv is given another
  // value.
  if (!isCollectionVariant(setv) || !CollectionData(setv)) setv = VarCollectionCreate();
  return *CollectionData(setv);
}

}  // namespace

std::vector<Variant> TVariantCollectionData::Members() const {
  std::vector<Variant> members;
  TVariantSet::NodePtr node = nullptr;
  // An empty set makes GetMin return false, so the loop is skipped and the list stays empty.
  for (bool on = fSet.GetMin(node); on; on = fSet.GetNext(node))
    members.push_back(fSet.GetNodeElement(node));
  return members;
}

bool TVariantCollectionData::Contains(const Variant& value) const {
  // Only the yes or no of the lookup matters; the member it finds is dropped.
  Variant found;
  return fSet.Get(value, found, containers::geEqualOnly);
}

TVarType CollectionVT() {
  // The static local makes registration run once, on the first call. All collections share this
  // code, and isCollectionVariant recognizes them by it.
  static const TVarType code =
      RegisterCustomVariantType(std::make_shared<TCollectionVariantType>());
  return code;
}

Variant VarCollectionCreate() {
  return Variant::Custom(CollectionVT(), std::make_shared<TVariantCollectionData>());
}

Variant VarCollectionCreate(const THistoryArray& mva) {
  Variant result = VarCollectionCreate();
  TVariantSet& set = CollectionData(result)->Set();
  for (const TLinkedMVFieldBit& bit : mva) set.Insert(Variant(bit.LinkedID), false);
  return result;
}

std::shared_ptr<IVariantSetView> GetCollectVariantView(const Variant& AVar) {
  const auto data = isCollectionVariant(AVar) ? CollectionData(AVar) : nullptr;
  if (!data) return nullptr;
  return data->Set().GetView();
}

bool isCollectionVariant(const Variant& aVar) {
  // An array is refused even when its base type is the collection code, since its contents are not
  // TVariantCollectionData.
  return !aVar.IsArray() && aVar.BaseType() == CollectionVT();
}

bool HasIntersection(const Variant& SetA, const Variant& SetB) {
  const bool a = isCollectionVariant(SetA), b = isCollectionVariant(SetB);
  // For {1, 2} and {2, 3} the member 1 is not found, 2 is, and the result is true. An empty
  // collection on either side gives false.
  if (a && b) {
    for (const Variant& m : MembersOf(SetA))
      if (MemberOf(m, SetB)) return true;
    return false;
  }
  if (a) return MemberOf(SetB, SetA);
  if (b) return MemberOf(SetA, SetB);
  return VarEqual(SetA, SetB);
}

bool SubSet(const Variant& SetA, const Variant& SetB) {
  const bool a = isCollectionVariant(SetA), b = isCollectionVariant(SetB);
  if (a && b) {
    for (const Variant& m : MembersOf(SetA))
      if (!MemberOf(m, SetB)) return false;
    return true;
  }
  // Against a plain value each member must equal it: {5} is in 5, {5, 6} fails at 6, and an empty
  // SetA passes.
  if (a) {
    for (const Variant& m : MembersOf(SetA))
      if (!VarEqual(m, SetB)) return false;
    return true;
  }
  if (b) return MemberOf(SetA, SetB);
  return VarEqual(SetA, SetB);
}

bool SetsEqual(const Variant& SetA, const Variant& SetB) {
  if (!isCollectionVariant(SetA) || !isCollectionVariant(SetB)) return false;
  const std::vector<Variant> a = MembersOf(SetA), b = MembersOf(SetB);
  // Equal sizes make b[i] valid below. Both lists are ascending, so comparing position by position
  // is enough: sets filled as 1, 2 and as 2, 1 both list 1, 2.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!VarEqual(a[i], b[i])) return false;
  return true;
}

bool IsEmptySet(const Variant& SetA) {
  if (isCollectionVariant(SetA)) return MembersOf(SetA).empty();
  // A plain value counts as the empty set only when it is null. An unassigned variant is not equal
  // to null and gives false.
  return VarEqual(SetA, Variant::Null());
}

void AddToSet(const Variant& Element, Variant& setv) {
  // Members are taken first: Element may be setv itself.
  const bool many = isCollectionVariant(Element);
  const std::vector<Variant> items = many ? MembersOf(Element) : std::vector<Variant>{Element};
  // This may replace setv and so destroy Element when both are one variant. With both being a
  // plain 5, items already holds 5, setv becomes an empty collection, and 5 is then inserted.
  TVariantSet& set = EnsureCollection(setv).Set();
  for (const Variant& item : items) set.Insert(item, false);
}

void RemoveFromSet(const Variant& Element, Variant& setv) {
  const bool many = isCollectionVariant(Element);
  // The list is separate from the tree, so removing a collection from itself does not walk nodes
  // that are being deleted.
  const std::vector<Variant> items = many ? MembersOf(Element) : std::vector<Variant>{Element};
  TVariantSet& set = EnsureCollection(setv).Set();
  for (const Variant& item : items) set.Delete(item);
}

}  // namespace kov::core
