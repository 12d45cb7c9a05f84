#include "gateway/outputter/node_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kov::gateway {

namespace {

// The first block is small (most trees are a few nodes); each next one is
// twice as large, up to the largest. A request larger than a quarter of the
// next block gets a block of its own, so that a long list's room is taken
// once and the blocks in use stay dense.
constexpr size_t kFirstBlockBytes = 2048;
constexpr size_t kLargestBlockBytes = 256 * 1024;

}  // namespace

struct TNodeArena::Block {
  Block* previous;
};

TNodeArena* TNodeArena::Make() { return new TNodeArena(); }

TNodeArena::~TNodeArena() {
  while (blocks_ != nullptr) {
    Block* previous = blocks_->previous;
    std::free(blocks_);
    blocks_ = previous;
  }
}

void* TNodeArena::AllocateInNewBlock(size_t bytes, size_t alignment) {
  if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
  if (nextBlockBytes_ == 0) nextBlockBytes_ = kFirstBlockBytes;
  const size_t header = (sizeof(Block) + alignment - 1) & ~(alignment - 1);
  if (bytes > SIZE_MAX / 2 - header) throw std::bad_alloc();
  const bool own = bytes > nextBlockBytes_ / 4;
  const size_t size = own ? header + bytes : nextBlockBytes_;
  void* memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  auto* block = static_cast<Block*>(memory);
  block->previous = blocks_;
  blocks_ = block;
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory) + header;
  if (!own) {
    // The rest of the block serves the requests that follow.
    next_ = start + bytes;
    end_ = reinterpret_cast<uintptr_t>(memory) + size;
    nextBlockBytes_ = std::min(nextBlockBytes_ * 2, kLargestBlockBytes);
  }
  return reinterpret_cast<void*>(start);
}

}  // namespace kov::gateway
