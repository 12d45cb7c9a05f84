#pragma once

// Collections: an ordered set of values kept in a variant, used for
// multi-value fields and set logic. Members are ordered and matched by the
// standard variant handler.

#include <memory>
#include <vector>

#include "containers/trees/balanced_tree.h"
#include "core/stream/history_array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_handler.h"

namespace kov::core {

using TVariantSet = containers::GSetBalancedTree<Variant, TStandardVariantHandler>;
using IVariantSetView = containers::IGBALANCEDTREEVIEW<Variant, Variant, TStandardVariantHandler>;

class TVariantCollectionData : public CustomVariantData {
 public:
  TVariantSet& Set() { return fSet; }
  const TVariantSet& Set() const { return fSet; }
  // The members in ascending order.
  std::vector<Variant> Members() const;
  bool Contains(const Variant& value) const;

 private:
  TVariantSet fSet;
};

TVarType CollectionVT();

// A new, empty collection.
Variant VarCollectionCreate();
// A collection of the LinkedID values of the pairs (as 32-bit integers).
Variant VarCollectionCreate(const THistoryArray& mva);
// A view over a collection's members in ascending order; nullptr when AVar
// is not a collection. AVar must outlive the view.
std::shared_ptr<IVariantSetView> GetCollectVariantView(const Variant& AVar);

bool isCollectionVariant(const Variant& aVar);
bool HasIntersection(const Variant& SetA, const Variant& SetB);
// Whether SetA is contained in SetB.
bool SubSet(const Variant& SetA, const Variant& SetB);
bool SetsEqual(const Variant& SetA, const Variant& SetB);
bool IsEmptySet(const Variant& SetA);
// Adds Element (each member of a collection Element) to setv; a setv that is
// not a collection becomes a new one first.
void AddToSet(const Variant& Element, Variant& setv);
// Removes Element (each member of a collection Element) from setv; a setv
// that is not a collection becomes a new, empty one first.
void RemoveFromSet(const Variant& Element, Variant& setv);

}  // namespace kov::core
