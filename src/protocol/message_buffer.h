#pragma once

// The bytes of one protocol message: a block from malloc that grows with
// realloc. Growing does not fill the new room (it is about to be written)
// and a large block grows by remapping its pages rather than copying them,
// so a reply of many megabytes is neither zero-filled nor moved as it grows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kov::protocol {

// Not thread-safe: one thread at a time. Owns its block.
class TMessageBuffer {
 public:
  TMessageBuffer() = default;
  explicit TMessageBuffer(size_t size) { Resize(size); }
  ~TMessageBuffer() { std::free(data_); }
  TMessageBuffer(const TMessageBuffer&) = delete;
  TMessageBuffer& operator=(const TMessageBuffer&) = delete;
  TMessageBuffer(TMessageBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  TMessageBuffer& operator=(TMessageBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  // Takes over a block of `size` bytes from malloc (none: null, 0).
  static TMessageBuffer Adopt(void* data, size_t size) noexcept {
    TMessageBuffer adopted;
    adopted.data_ = static_cast<uint8_t*>(data);
    adopted.size_ = data == nullptr ? 0 : size;
    return adopted;
  }
  // Gives the block up: the caller frees it with free.
  uint8_t* Release() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Keeps the first min(size, new size) bytes; what is added is unset.
  void Resize(size_t size) {
    if (size == size_) return;
    void* grown = std::realloc(data_, size == 0 ? 1 : size);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    size_ = size;
  }
  // A fresh block of `size` unset bytes in place of the old one (nothing
  // is copied, unlike Resize).
  void Reset(size_t size) {
    if (size == size_) return;
    TMessageBuffer fresh(size);
    swap(fresh);
  }
  void swap(TMessageBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kov::protocol
