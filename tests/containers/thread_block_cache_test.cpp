#include "containers/thread_block_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace kov::containers {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCaches = false;
#else
constexpr bool kCaches = true;
#endif

// Each test uses a size of its own, so that no test sees another's blocks.
template <std::size_t Size>
using Cache = TThreadBlockCache<Size, 4>;

TEST(ThreadBlockCache, AFreedBlockIsHandedOutAgainByItsThread) {
  using C = Cache<40>;
  void* first = C::Allocate(40);
  C::Free(first, 40);
  EXPECT_EQ(C::KeptCount(), kCaches ? 1u : 0u);
  void* second = C::Allocate(40);
  if (kCaches) {
    EXPECT_EQ(second, first);
  }
  EXPECT_EQ(C::KeptCount(), 0u);
  C::Free(second, 40);
}

TEST(ThreadBlockCache, OtherSizesAndNullPassThrough) {
  using C = Cache<48>;
  void* other = C::Allocate(56);
  C::Free(other, 56);
  C::Free(nullptr, 48);
  EXPECT_EQ(C::KeptCount(), 0u);
}

TEST(ThreadBlockCache, KeepsNoMoreThanItsBound) {
  using C = Cache<64>;
  std::vector<void*> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(C::Allocate(64));
  for (void* b : blocks) C::Free(b, 64);
  EXPECT_EQ(C::KeptCount(), kCaches ? 4u : 0u);
  // The blocks come back last freed first; the ones past the bound went to
  // the heap.
  std::vector<void*> again;
  for (int i = 0; i < 4; ++i) again.push_back(C::Allocate(64));
  if (kCaches) {
    EXPECT_EQ(again, (std::vector<void*>{blocks[3], blocks[2], blocks[1], blocks[0]}));
  }
  for (void* b : again) C::Free(b, 64);
}

TEST(ThreadBlockCache, ABlockFreedOnAnotherThreadStaysWithThatThread) {
  using C = Cache<72>;
  void* block = C::Allocate(72);
  std::size_t keptThere = 0;
  void* reusedThere = nullptr;
  std::thread([&] {
    C::Free(block, 72);
    keptThere = C::KeptCount();
    reusedThere = C::Allocate(72);
    C::Free(reusedThere, 72);
    // The thread ends keeping the block; its clean-up frees it (a leak
    // checker would report it otherwise).
  }).join();
  EXPECT_EQ(keptThere, kCaches ? 1u : 0u);
  if (kCaches) {
    EXPECT_EQ(reusedThere, block);
  }
  EXPECT_EQ(C::KeptCount(), 0u);
}

}  // namespace
}  // namespace kov::containers
