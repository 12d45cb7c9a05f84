#pragma once

// History arrays: the (start, identifier) pairs of a history field, or the
// (index, identifier) pairs of a linked multi-value field, kept in a variant.

#include <cstdint>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"

namespace kov::core {

// One pair: Index and LinkedID, which a history field reads as HistoryStart
// and HistoryID.
struct TLinkedMVFieldBit {
  double Index = 0;
  int32_t LinkedID = 0;

  TDateTime HistoryStart() const { return Index; }
  int32_t HistoryID() const { return LinkedID; }
};
using THistoryArray = std::vector<TLinkedMVFieldBit>;

class THistoryArrayHolder : public CustomVariantData {
 public:
  explicit THistoryArrayHolder(THistoryArray pairs = {}) : fHistoryArray(std::move(pairs)) {}
  const THistoryArray& HistoryArray() const { return fHistoryArray; }

 private:
  THistoryArray fHistoryArray;
};

TVarType HistoryArrayVT();

bool isHistoryArrayVariant(const Variant& aVar);
// A new history-array value holding a copy of the pairs, in order.
Variant VarHistoryArrayCreate(const THistoryArray& aha);
// The pairs of a history-array value; "Assertion failure" for another type.
const THistoryArray& VarHistoryArrayGetHistoryArray(const Variant& HAVariant);

}  // namespace kov::core
