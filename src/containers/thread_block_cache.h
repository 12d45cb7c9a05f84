#pragma once

// A per-thread cache of freed memory blocks of one size, for objects that
// are made and dropped by the thousand (a query's rows, one per row, freed
// together when the query closes). A block freed on any thread is kept by
// that thread, up to a bound, and handed out again by its next allocation of
// the size, instead of going back to the general heap: the heap's small-block
// lists hold only a few blocks of a size and merge the rest on the next large
// request, which made every query pay for its rows twice over. Whatever a
// thread keeps is freed when the thread ends.
//
// Under AddressSanitizer every request goes to the general heap, so a use of
// a freed block is still reported.

#include <cstddef>
#include <new>

namespace kov::containers {

// Size: the block size cached; a request of any other size passes through.
// Keep: the most blocks one thread keeps.
template <std::size_t Size, std::size_t Keep = 4096>
class TThreadBlockCache {
  static_assert(Size >= sizeof(void*), "a cached block holds the link to the next");

 public:
  static void* Allocate(std::size_t size) {
    if (kCaching && size == Size) {
      List& list = kept;
      if (Block* block = list.head) {
        list.head = block->next;
        --list.count;
        return block;
      }
    }
    return ::operator new(size);
  }

  static void Free(void* p, std::size_t size) noexcept {
    if (p == nullptr) return;
    if (kCaching && size == Size) {
      List& list = kept;
      if (!list.closed && list.count < Keep) {
        // The first block kept registers the thread's clean-up.
        if (list.count == 0) drain.armed = true;
        list.head = ::new (p) Block{list.head};
        ++list.count;
        return;
      }
    }
    ::operator delete(p);
  }

  // How many blocks the calling thread keeps now.
  static std::size_t KeptCount() { return kept.count; }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kCaching = false;
#else
  static constexpr bool kCaching = true;
#endif

  struct Block {
    Block* next;
  };
  // Trivially destructible, so it stays usable while other thread-local
  // objects are destroyed at thread end; once drained it keeps nothing more.
  struct List {
    Block* head;
    std::size_t count;
    bool closed;
  };
  struct Drain {
    bool armed = false;
    ~Drain() {
      kept.closed = true;
      while (kept.head != nullptr) {
        Block* next = kept.head->next;
        ::operator delete(kept.head);
        kept.head = next;
      }
      kept.count = 0;
    }
  };

  static inline thread_local List kept{};
  static inline thread_local Drain drain;
};

}  // namespace kov::containers
