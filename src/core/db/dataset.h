#pragma once

// The dataset base under the data layer's datasets: a cursor over rows that
// the query object and the callers walk. It holds only the navigation the
// layers above use; the datasets of the schema model implement it.

#include <cstdint>
#include <vector>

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
};

}  // namespace kov::core
