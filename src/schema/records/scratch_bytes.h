#pragma once

// Room for a block made apart from the bytes it is made from (which may be
// the block it replaces): on the stack when small, as most rows are, so that
// a field write or a narrowing allocates nothing for them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kov::schema {

class TScratchBytes {
 public:
  explicit TScratchBytes(size_t size) {
    if (size > kOnStack) {
      large_.resize(size);
      data_ = large_.data();
    }
  }
  TScratchBytes(const TScratchBytes&) = delete;
  TScratchBytes& operator=(const TScratchBytes&) = delete;

  uint8_t* data() { return data_; }

 private:
  static constexpr size_t kOnStack = 512;
  uint8_t small_[kOnStack];
  std::vector<uint8_t> large_;
  uint8_t* data_ = small_;
};

}  // namespace kov::schema
