#include "gateway/outputter/node_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kov::gateway {

namespace {

// The first shared block is small (most trees are a few nodes); each next
// one is twice as large, up to the largest, and a request that does not fit
// the next one has a shared block of its own size.
constexpr size_t kFirstBlockBytes = 2048;
constexpr size_t kLargestBlockBytes = 256 * 1024;

// Every block's room starts this far in: past the header, and aligned for
// anything a list holds.
constexpr size_t kHeaderBytes = 32;

}  // namespace

struct TNodeArena::Block {
  Block* previous;
  Block* next;  // own blocks only
};
TNodeArena* TNodeArena::Make() {
  static_assert(sizeof(Block) <= kHeaderBytes);
  return new TNodeArena();
}

TNodeArena::~TNodeArena() {
  for (Block* chain : {blocks_, ownBlocks_}) {
    while (chain != nullptr) {
      Block* previous = chain->previous;
      std::free(chain);
      chain = previous;
    }
  }
}

void* TNodeArena::AllocateInNewBlock(size_t bytes, size_t alignment) {
  if (alignment > kHeaderBytes || alignment > alignof(std::max_align_t)) throw std::bad_alloc();
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  if (bytes >= kOwnBlockBytes) {
    auto* block = static_cast<Block*>(std::malloc(kHeaderBytes + bytes));
    if (block == nullptr) throw std::bad_alloc();
    block->previous = ownBlocks_;
    block->next = nullptr;
    if (ownBlocks_ != nullptr) ownBlocks_->next = block;
    ownBlocks_ = block;
    return reinterpret_cast<char*>(block) + kHeaderBytes;
  }
  if (nextBlockBytes_ == 0) nextBlockBytes_ = kFirstBlockBytes;
  const size_t size = std::max(nextBlockBytes_, kHeaderBytes + bytes);
  auto* block = static_cast<Block*>(std::malloc(size));
  if (block == nullptr) throw std::bad_alloc();
  block->previous = blocks_;
  block->next = nullptr;
  blocks_ = block;
  // The rest of the block serves the requests that follow.
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + kHeaderBytes;
  next_ = start + bytes;
  end_ = reinterpret_cast<uintptr_t>(block) + size;
  nextBlockBytes_ = std::min(nextBlockBytes_ * 2, kLargestBlockBytes);
  return reinterpret_cast<void*>(start);
}

void TNodeArena::FreeOwnBlock(void* room) noexcept {
  auto* block = reinterpret_cast<Block*>(static_cast<char*>(room) - kHeaderBytes);
  // The chain runs from the newest (ownBlocks_) back through `previous`.
  if (block->next != nullptr) {
    block->next->previous = block->previous;
  } else {
    ownBlocks_ = block->previous;
  }
  if (block->previous != nullptr) block->previous->next = block->next;
  std::free(block);
}

}  // namespace kov::gateway
