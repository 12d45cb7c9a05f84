// Row slabs: the room they hand out, and records made in them given back
// from every way a record goes (its last reference, a constructor that
// raises, another thread while the maker still fills the slab). A slab whose
// live count ends wrong is reported by the leak checker or, freed early,
// by the address checker; the threaded case is for ThreadSanitizer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

}  // namespace
}  // namespace kov::schema
