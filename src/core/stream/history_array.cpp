/*
 * Makes arrays of index and identifier pairs into a custom variant type that can be tested for
 * emptiness, turned into text, copied and compared. The type is registered on the first call of
 * HistoryArrayVT, and the code it gets is what marks a variant as holding pairs. The pairs sit in
 * a THistoryArrayHolder behind the variant's custom data; a value without a holder counts as an
 * empty array.
 */
#include "core/stream/history_array.h"

#include <memory>

namespace kov::core {

namespace {

// The cast is unchecked, so v must already be known to be of this type. The result points into the
// holder and lives no longer than it does.
const THistoryArray* PairsOf(const Variant& v) {
  const auto data = std::static_pointer_cast<THistoryArrayHolder>(v.CustomData());
  return data ? &data->HistoryArray() : nullptr;
}

bool SamePairs(const THistoryArray& a, const THistoryArray& b) {
  if (a.size() != b.size()) return false;
  // Position matters: the same pairs in another order are not equal.
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i].Index == b[i].Index) || a[i].LinkedID != b[i].LinkedID) return false;
  return true;
}

class THistoryArrayVariantType : public CustomVariantType {
 public:
  bool IsClear(const Variant& value) const override {
    const THistoryArray* pairs = PairsOf(value);
    return !pairs || pairs->empty();
  }
  bool CastTo(const Variant& source, TVarType target, Variant& dest) const override {
    if (source.BaseType() != VarType()) return false;
    // Flag bits are masked off before the target is compared; a refused target leaves dest
    // untouched.
    const TVarType plain = target & varTypeMask;
    if (plain != varOleStr && plain != varString && plain != varUString) return false;
    std::string text;
    const THistoryArray* pairs = PairsOf(source);
    if (!pairs || pairs->empty()) {
      text = "Empty History Array";
    } else {
      text = "History Array:";
      // Only the identifiers are shown: LinkedID 4 and 7 give "History Array:4,7".
      for (size_t i = 0; i < pairs->size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string((*pairs)[i].LinkedID);
      }
    }
    dest = plain == varOleStr   ? Variant::OleStr(std::move(text))
           : plain == varString ? Variant::NarrowStr(std::move(text))
                                : Variant(std::move(text));
    return true;
  }
  std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const override {
    return std::make_shared<THistoryArrayHolder>(static_cast<const THistoryArrayHolder&>(source));
  }
  // Equal and not equal only; the other operators are not defined for pairs.
  bool CompareOp(const Variant& left, const Variant& right, TVarCompareOp op,
                 bool& result) const override {
    if (op != TVarCompareOp::Equal && op != TVarCompareOp::NotEqual) return false;
    bool equal = false;
    // Operands of different types stay unequal, so NotEqual answers true for them.
    if (isHistoryArrayVariant(left) && isHistoryArrayVariant(right)) {
      static const THistoryArray none;
      const THistoryArray* a = PairsOf(left);
      const THistoryArray* b = PairsOf(right);
      equal = SamePairs(a ? *a : none, b ? *b : none);
    }
    result = op == TVarCompareOp::Equal ? equal : !equal;
    return true;
  }
};

}  // namespace

TVarType HistoryArrayVT() {
  static const TVarType code =
      RegisterCustomVariantType(std::make_shared<THistoryArrayVariantType>());
  return code;
}

bool isHistoryArrayVariant(const Variant& aVar) {
  return !aVar.IsArray() && aVar.BaseType() == HistoryArrayVT();
}

Variant VarHistoryArrayCreate(const THistoryArray& aha) {
  return Variant::Custom(HistoryArrayVT(), std::make_shared<THistoryArrayHolder>(aha));
}

const THistoryArray& VarHistoryArrayGetHistoryArray(const Variant& HAVariant) {
  // Static because the function returns a reference, which must outlive the call.
  static const THistoryArray none;
  if (!isHistoryArrayVariant(HAVariant)) throw Exception("Assertion failure");
  const THistoryArray* pairs = PairsOf(HAVariant);
  return pairs ? *pairs : none;
}

}  // namespace kov::core
