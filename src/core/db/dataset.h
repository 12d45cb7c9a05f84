#pragma once

// The dataset base under the data layer's datasets: a cursor over rows that
// the query object and the callers walk. It holds only the navigation the
// layers above use; the datasets of the schema model implement it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/variant/variant.h"

namespace kov::core {

// A saved row position of one dataset; freed with its value.
using TBookmark = std::vector<uint8_t>;

class TDataSet {
 public:
  virtual ~TDataSet() = default;

  virtual TBookmark GetBookmark() = 0;
  virtual void GotoBookmark(const TBookmark& bookmark) = 0;
  // Moving to the last row makes a dataset that fetches on demand fetch
  // every row.
  virtual void Last() = 0;

  // The current row's fields, for callers that read a result directly.
  // A dataset that does not offer them raises EAbstractError.
  // Whether the dataset is past its last row (an empty result is).
  virtual bool Eof();
  // Moves to the next row; past the last one Eof answers true.
  virtual void Next();
  virtual int32_t FieldCount();
  virtual TFieldType FieldDataType(int32_t index);
  // The column's name as the result gives it, and its size (the width of a
  // string column; 0 for a type without one).
  virtual std::string FieldName(int32_t index);
  virtual uint16_t FieldSize(int32_t index);
  virtual Variant FieldValue(int32_t index);
};

}  // namespace kov::core
