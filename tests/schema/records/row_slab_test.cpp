// Row slabs: the room they hand out, and records made in them given back
// from every way a record goes (its last reference, a constructor that
// raises, another thread while the maker still fills the slab). A slab whose
// live count ends wrong is reported by the leak checker or, freed early,
// by the address checker; the threaded cases are for ThreadSanitizer. And
// the pools of idle slabs: slabs taken back and handed out again up to a
// pool's bound, rows of other lengths in reused slabs, the process's pool
// that every filler takes by default, and slabs given back to a pool from
// several threads while others fill.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "schema/records/data_record.h"
#include "schema/records/row_slab.h"

namespace kov::schema {
namespace {

constexpr uintptr_t kSlabBytes = 16 * 1024;

uintptr_t SlabOf(const void* at) { return reinterpret_cast<uintptr_t>(at) & ~(kSlabBytes - 1); }

// A record made in a slab whose constructor raises when asked to.
class TSlabProbe : public TInsertRecord {
 public:
  TSlabProbe(TRecordKey key, int32_t value, bool fail) : TInsertRecord(key), Value(value) {
    if (fail) throw std::runtime_error("probe refused");
  }
  int32_t Value;
};

TEST(RowSlabTest, RoomIsAlignedWithinOneSlabAndRefusedForRowsNoSlabHolds) {
  struct Case {
    size_t bytes;
    bool held;
  };
  const Case cases[] = {{0, false},  {1, true},    {8, true},     {72, true},       {511, true},
                        {512, true}, {513, false}, {4096, false}, {SIZE_MAX, false}};
  for (const Case& c : cases) {
    auto filler = std::make_unique<TRowSlabFiller>();
    // Enough rows to fill a few slabs, each slot inside its own slab and
    // apart from the one before.
    std::vector<void*> slots;
    const size_t rows = c.held ? 3 * kSlabBytes / ((c.bytes + 7) / 8 * 8) : 1;
    for (size_t i = 0; i < rows; ++i) {
      void* at = filler->Take(c.bytes);
      if (!c.held) {
        EXPECT_EQ(at, nullptr) << c.bytes;
        break;
      }
      ASSERT_NE(at, nullptr) << c.bytes;
      const auto address = reinterpret_cast<uintptr_t>(at);
      EXPECT_EQ(address % TRowSlabFiller::kAlign, 0u) << c.bytes;
      EXPECT_LE(address + c.bytes, SlabOf(at) + kSlabBytes) << c.bytes << " row " << i;
      EXPECT_GT(address, SlabOf(at)) << "the slab's own header comes first";
      if (!slots.empty() && SlabOf(slots.back()) == SlabOf(at)) {
        EXPECT_GE(address, reinterpret_cast<uintptr_t>(slots.back()) + c.bytes) << c.bytes;
      }
      slots.push_back(at);
    }
    // Given back in another order than taken, some after the filler went.
    for (size_t i = 1; i < slots.size(); i += 2) GiveRowSlot(slots[i], c.bytes);
    filler.reset();
    for (size_t i = 0; i < slots.size(); i += 2) GiveRowSlot(slots[i], c.bytes);
  }
}

TEST(RowSlabTest, ARecordWhoseConstructorRaisesGivesItsRoomBackAndTheNextIsMade) {
  TRowSlabFiller filler;
  std::vector<TRecordRef<TSlabProbe>> made;
  for (int32_t i = 0; i < 1000; ++i) {
    if (i % 3 == 1) {
      EXPECT_THROW(MakeRecordInSlab<TSlabProbe>(filler, i, true), std::runtime_error);
      continue;
    }
    made.push_back(MakeRecordInSlab<TSlabProbe>(filler, i, false));
  }
  int32_t expected = 0;
  for (const auto& row : made) {
    if (expected % 3 == 1) ++expected;
    EXPECT_EQ(row->Value, expected);
    EXPECT_EQ(row->ReferenceCount(), 1);
    ++expected;
  }
  // A raise as the first row of a new slab, with nothing else in it.
  TRowSlabFiller fresh;
  EXPECT_THROW(MakeRecordInSlab<TSlabProbe>(fresh, 0, true), std::runtime_error);
}

// Every row of the slab being filled given back before the filler takes
// more: the slab stays for the rows still to come (a slab freed early is
// reported by the address checker, one never freed by the leak checker),
// however many rows it had made and wherever the filler lets it go.
TEST(RowSlabTest, ASlabWhoseRowsAreAllGivenBackStaysWhileItIsFilled) {
  for (const size_t before : {size_t{1}, size_t{7}, size_t{200}}) {
    for (const bool fillUp : {false, true}) {
      SCOPED_TRACE(std::to_string(before) + (fillUp ? " then filled up" : " then one more"));
      TRowSlabFiller filler;
      std::vector<TRecordRef<TSlabProbe>> rows;
      for (size_t i = 0; i < before; ++i)
        rows.push_back(MakeRecordInSlab<TSlabProbe>(filler, static_cast<int32_t>(i), false));
      const uintptr_t slab = SlabOf(rows.front().Get());
      rows.clear();
      TRecordRef<TSlabProbe> next = MakeRecordInSlab<TSlabProbe>(filler, 7, false);
      EXPECT_EQ(SlabOf(next.Get()), slab) << "the slab kept filling";
      EXPECT_EQ(next->Value, 7);
      // Past the slab's end: the filler moves to a new one, the old one
      // going with its last row.
      for (int32_t i = 0; fillUp && i < 1000; ++i)
        rows.push_back(MakeRecordInSlab<TSlabProbe>(filler, i, false));
      if (fillUp) {
        EXPECT_NE(SlabOf(rows.back().Get()), slab);
      }
    }
  }
}

// One thread makes rows in its slabs and hands each over at once; another
// drops them as they come, so slabs lose rows on one thread while the other
// still places rows in them. Every slab must go exactly once.
TEST(RowSlabTest, RowsGivenBackOnAnotherThreadWhileTheirSlabIsStillFilled) {
  constexpr int32_t kRows = 20000;
  std::mutex lock;
  std::condition_variable ready;
  std::deque<TRecordRef<TSlabProbe>> handed;
  bool done = false;
  int64_t sum = 0;
  std::thread dropper([&] {
    for (;;) {
      TRecordRef<TSlabProbe> row;
      {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return done || !handed.empty(); });
        if (handed.empty()) return;
        row = std::move(handed.front());
        handed.pop_front();
      }
      sum += row->Value;
    }
  });
  {
    TRowSlabFiller filler;
    for (int32_t i = 0; i < kRows; ++i) {
      TRecordRef<TSlabProbe> row = MakeRecordInSlab<TSlabProbe>(filler, i, false);
      // Every tenth row is let go here only after it is handed over, so
      // either thread may give it back last.
      TRecordRef<TSlabProbe> kept = i % 10 == 0 ? row : TRecordRef<TSlabProbe>();
      {
        std::lock_guard<std::mutex> hold(lock);
        handed.push_back(std::move(row));
      }
      ready.notify_one();
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  ready.notify_one();
  dropper.join();
  EXPECT_EQ(sum, int64_t{kRows} * (kRows - 1) / 2);
}

// Rows of the given lengths taken from a filler on Pool until a row lands in
// slab Slabs + 1 (given back at once, so that slab goes back as the filler
// lets it go), each filled with a byte of its own; Check finds every row's
// bytes intact (two rows sharing room would overwrite each other).
struct TPatternRows {
  std::vector<std::pair<uint8_t*, size_t>> rows;
  std::set<uintptr_t> slabs;

  void Fill(TRowSlabPool& pool, size_t slabCount, const std::vector<size_t>& lengths) {
    TRowSlabFiller filler(pool);
    for (size_t i = 0;; ++i) {
      const size_t bytes = lengths[i % lengths.size()];
      auto* at = static_cast<uint8_t*>(filler.Take(bytes));
      if (slabs.insert(SlabOf(at)).second && slabs.size() > slabCount) {
        GiveRowSlot(at, bytes);
        return;
      }
      std::memset(at, static_cast<int>(i % 251), bytes);
      rows.emplace_back(at, bytes);
    }
  }
  void Check() const {
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& [at, bytes] = rows[i];
      ASSERT_TRUE(std::all_of(at, at + bytes, [&](uint8_t b) { return b == i % 251; })) << i;
    }
  }
  void GiveBack() {
    for (const auto& [at, bytes] : rows) GiveRowSlot(at, bytes);
    rows.clear();
  }
};

// A pool keeps the slabs whose rows all went, up to its bound, and the next
// filler takes those before any new one; rows of other lengths than the
// slabs held before are placed in them whole. A bound of none keeps nothing.
TEST(RowSlabTest, APoolHandsOutTheSlabsItTookBackUpToItsBound) {
  struct Case {
    size_t keep;
    std::vector<size_t> before;  // the row lengths of the first rows
    std::vector<size_t> after;   // and of the rows in the reused slabs
  };
  const Case cases[] = {
      {0, {72}, {72}},
      {3, {72}, {40, 512, 8}},
      {7, {512}, {8}},
      {12, {8, 64}, {512, 16}},
  };
  constexpr size_t kSlabs = 6;
  // The slabs a fill takes: kSlabs and the one emptied at once.
  constexpr size_t kTaken = kSlabs + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("keep " + std::to_string(c.keep));
    TRowSlabPool pool(c.keep);
    TPatternRows first;
    first.Fill(pool, kSlabs, c.before);
    first.Check();
    EXPECT_EQ(pool.IdleSlabs(), std::min<size_t>(c.keep, 1)) << "only the emptied slab is idle";
    first.GiveBack();
    const size_t kept = std::min(c.keep, kTaken);
    EXPECT_EQ(pool.IdleSlabs(), kept);

    TPatternRows second;
    second.Fill(pool, kSlabs, c.after);
    second.Check();
    std::vector<uintptr_t> reused;
    std::set_intersection(first.slabs.begin(), first.slabs.end(), second.slabs.begin(),
                          second.slabs.end(), std::back_inserter(reused));
    // The slabs kept come back (the heap may hand out a freed one again
    // too, so at least those).
    EXPECT_GE(reused.size(), kept);
    EXPECT_EQ(pool.IdleSlabs(), std::min<size_t>(c.keep, 1)) << "the kept slabs were taken first";
    second.GiveBack();
    EXPECT_EQ(pool.IdleSlabs(), kept);
  }
}

// A filler takes the process's pool unless given another: whatever other
// tests left in it, the slabs of more rows than it keeps, given back, fill
// it to its bound and no further (the rest going to the heap), and the
// next fill takes its slabs from those idle ones.
TEST(RowSlabTest, TheProcessKeepsIdleSlabsUpToItsBoundForEveryFiller) {
  TRowSlabPool& process = TRowSlabPool::Process();
  ASSERT_LE(process.IdleSlabs(), TRowSlabPool::kKeepSlabs);
  std::vector<TRecordRef<TSlabProbe>> rows;
  std::set<uintptr_t> first;
  {
    TRowSlabFiller filler;
    for (int32_t i = 0; first.size() <= TRowSlabPool::kKeepSlabs + 8; ++i) {
      rows.push_back(MakeRecordInSlab<TSlabProbe>(filler, i, false));
      first.insert(SlabOf(rows.back().Get()));
    }
  }
  rows.clear();
  EXPECT_EQ(process.IdleSlabs(), TRowSlabPool::kKeepSlabs);

  TRowSlabFiller filler;
  std::set<uintptr_t> second;
  for (int32_t i = 0; second.size() < 3; ++i) {
    rows.push_back(MakeRecordInSlab<TSlabProbe>(filler, i, false));
    second.insert(SlabOf(rows.back().Get()));
  }
  EXPECT_EQ(process.IdleSlabs(), TRowSlabPool::kKeepSlabs - 3);
  for (const uintptr_t slab : second) EXPECT_EQ(first.count(slab), 1u) << "a kept slab";
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i]->Value, static_cast<int32_t>(i));
  rows.clear();
}

// Two threads fill rows from one pool and hand each over; three others drop
// them as they come, so slabs go back to the pool from any thread while
// the fillers take slabs out of it. Every row reads its own value, and
// every slab goes once (ThreadSanitizer watches the pool's list, the
// address checker a slab poisoned as idle while it is filled again).
TEST(RowSlabTest, SlabsComeBackToAPoolFromSeveralThreadsWhileOthersFill) {
  constexpr int32_t kRows = 40000;
  constexpr int kFillers = 2;
  constexpr int kDroppers = 3;
  TRowSlabPool pool(8);
  std::mutex lock;
  std::condition_variable ready;
  std::deque<TRecordRef<TSlabProbe>> handed;
  int fillersLeft = kFillers;
  std::vector<int64_t> sums(kDroppers, 0);
  std::vector<std::thread> threads;
  for (int d = 0; d < kDroppers; ++d) {
    threads.emplace_back([&, d] {
      for (;;) {
        TRecordRef<TSlabProbe> row;
        {
          std::unique_lock<std::mutex> hold(lock);
          ready.wait(hold, [&] { return fillersLeft == 0 || !handed.empty(); });
          if (handed.empty()) return;
          row = std::move(handed.front());
          handed.pop_front();
        }
        sums[static_cast<size_t>(d)] += row->Value;
      }
    });
  }
  for (int f = 0; f < kFillers; ++f) {
    threads.emplace_back([&] {
      for (int32_t round = 0; round < 4; ++round) {
        TRowSlabFiller filler(pool);
        for (int32_t i = 0; i < kRows / 4; ++i) {
          TRecordRef<TSlabProbe> row = MakeRecordInSlab<TSlabProbe>(filler, i, false);
          {
            std::lock_guard<std::mutex> hold(lock);
            handed.push_back(std::move(row));
          }
          ready.notify_one();
        }
      }
      {
        std::lock_guard<std::mutex> hold(lock);
        --fillersLeft;
      }
      ready.notify_all();
    });
  }
  for (std::thread& t : threads) t.join();
  int64_t sum = 0;
  for (const int64_t s : sums) sum += s;
  EXPECT_EQ(sum, kFillers * 4 * (int64_t{kRows / 4} * (kRows / 4 - 1) / 2));
  EXPECT_LE(pool.IdleSlabs(), 8u);
}

// Threads each make a row in a slab from a pool that keeps one, read it and
// let it and the slab go, over and over: a slab given back on one thread is
// at once taken and written on another. Under AddressSanitizer an idle
// slab is unreadable, so a giver that marked it so after another thread
// had taken it would fail the taker's writes.
TEST(RowSlabTest, ASlabGivenBackIsTakenAndFilledAtOnceOnAnotherThread) {
  constexpr int kThreads = 4;
  constexpr int32_t kRounds = 50000;
  TRowSlabPool pool(1);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, t] {
      for (int32_t i = 0; i < kRounds; ++i) {
        TRowSlabFiller filler(pool);
        const TRecordRef<TSlabProbe> row = MakeRecordInSlab<TSlabProbe>(filler, i + t, false);
        ASSERT_EQ(row->Value, i + t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool.IdleSlabs(), 1u);
}

}  // namespace
}  // namespace kov::schema
