#include "gateway/outputter/node_arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kov::gateway {

namespace {

// The first block lies behind the arena in its own allocation, large enough
// for the lists of a short reply (a type-ahead's twenty rows of a few
// values fit it and one more block). Each next block is twice as large as the
// one before, up to the largest, and a request that does not fit the next
// one has a shared block of its own size.
constexpr size_t kInlineBlockBytes = 8 * 1024;
constexpr size_t kLargestBlockBytes = 256 * 1024;

// Every block's room starts this far in: past the header, and aligned for
// anything a list holds.
constexpr size_t kHeaderBytes = 32;

}  // namespace

struct TNodeArena::Block {
  Block* previous;
  Block* next;  // own blocks only
};
namespace {
// Where the first block starts in the arena's allocation: past the arena,
// aligned as every block's room is.
constexpr size_t ArenaBytes(size_t arenaSize) {
  return (arenaSize + kHeaderBytes - 1) / kHeaderBytes * kHeaderBytes;
}
}  // namespace

TNodeArena* TNodeArena::Make() {
  static_assert(sizeof(Block) <= kHeaderBytes);
  static_assert(alignof(TNodeArena) <= alignof(std::max_align_t));
  constexpr size_t arenaBytes = ArenaBytes(sizeof(TNodeArena));
  void* room = std::malloc(arenaBytes + kInlineBlockBytes);
  if (room == nullptr) throw std::bad_alloc();
  auto* arena = new (room) TNodeArena();
  arena->next_ = reinterpret_cast<uintptr_t>(room) + arenaBytes;
  arena->end_ = arena->next_ + kInlineBlockBytes;
  arena->nextBlockBytes_ = 2 * kInlineBlockBytes;
  return arena;
}

void TNodeArena::Destroy(TNodeArena* arena) noexcept {
  arena->~TNodeArena();
  std::free(arena);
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
