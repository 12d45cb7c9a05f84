#include "containers/stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kov::containers {
namespace {

// An allocator class that counts what goes through it.
struct CountingStackAllocator : TPassThroughMemMangerAllocator {
  static inline int allocs = 0;
  static inline int releases = 0;
  static inline int32_t lastSize = 0;
  using TPassThroughMemMangerAllocator::TPassThroughMemMangerAllocator;
  static std::unique_ptr<TBaseFixSizeAllocator> Create(int32_t size) {
    lastSize = size;
    return std::make_unique<CountingStackAllocator>(size);
  }
  void* Alloc() override {
    ++allocs;
    return TPassThroughMemMangerAllocator::Alloc();
  }
  void Release(void* p) override {
    ++releases;
    TPassThroughMemMangerAllocator::Release(p);
  }
  static void Reset() { allocs = releases = lastSize = 0; }
};

void PushXYZ(GStack<std::string>& s) {
  s.Push("x");
  s.Push("y");
  s.Push("z");
}

GStackFilterFn<std::string> Only(const std::string& wanted) {
  return [wanted](const std::string& e) { return e == wanted; };
}

TEST(GStack, PopsInReverseOrderOfPushes) {
  GStack<std::string> s;
  PushXYZ(s);
  EXPECT_EQ(s.Count(), 3);
  std::string e;
  std::string order;
  while (s.Pop(e)) order += e;
  EXPECT_EQ(order, "zyx");
  EXPECT_EQ(s.Count(), 0);
  EXPECT_FALSE(s.Pop(e));
}

TEST(GStack, ClearDisposesFromTheTop) {
  GStack<std::string> s;
  PushXYZ(s);
  std::string disposed;
  s.Clear([&](std::string& e) { disposed += e; });
  EXPECT_EQ(disposed, "zyx");
  EXPECT_EQ(s.Count(), 0);
  PushXYZ(s);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
}

TEST(GStack, CellsComeFromTheAllocatorClass) {
  CountingStackAllocator::Reset();
  {
    GStack<std::string> s(&CountingStackAllocator::Create);
    EXPECT_EQ(CountingStackAllocator::lastSize,
              static_cast<int32_t>(sizeof(RStackPositionHolder<std::string>)));
    PushXYZ(s);
    std::string e;
    s.Pop(e);
    EXPECT_EQ(CountingStackAllocator::allocs, 3);
    EXPECT_EQ(CountingStackAllocator::releases, 1);
  }
  // Cells still held when the stack goes are given back.
  EXPECT_EQ(CountingStackAllocator::releases, 3);

  // A null class means the default class.
  CountingStackAllocator::Reset();
  const CAllocClass saved = DefaultAllocClass;
  DefaultAllocClass = &CountingStackAllocator::Create;
  {
    GStack<int> s;
    s.Push(1);
  }
  DefaultAllocClass = saved;
  EXPECT_EQ(CountingStackAllocator::lastSize,
            static_cast<int32_t>(sizeof(RStackPositionHolder<int>)));
  EXPECT_EQ(CountingStackAllocator::allocs, 1);
  EXPECT_EQ(CountingStackAllocator::releases, 1);
}

TEST(GStackView, PeekStopsOnTheAcceptedElement) {
  GStack<std::string> s;
  PushXYZ(s);
  auto v = s.GetView();
  v->SetFilter(Only("y"));
  std::string e;
  ASSERT_TRUE(v->Peek(e));
  EXPECT_EQ(e, "y");
  // The cursor stays on y, so the search continues below it.
  EXPECT_FALSE(v->Pop(e));
  EXPECT_EQ(s.Count(), 3);
  // At the bottom Peek leaves the cursor on nothing; the next one starts at the top.
  EXPECT_FALSE(v->Peek(e));
  EXPECT_TRUE(v->Peek(e));
  EXPECT_EQ(e, "y");
  EXPECT_EQ(v->GetMethod(), v->GetMethod());
}

TEST(GStackView, PopUnlinksAndLeavesTheCursorAbove) {
  GStack<std::string> s;
  PushXYZ(s);
  auto v = s.GetView();
  v->SetFilter(Only("y"));
  std::string e;
  ASSERT_TRUE(v->Pop(e));
  EXPECT_EQ(e, "y");
  EXPECT_EQ(s.Count(), 2);
  // The cursor is on z: accepting everything, the view now finds x below it.
  v->SetFilter(nullptr);  // an empty filter accepts every element
  ASSERT_TRUE(v->Pop(e));
  EXPECT_EQ(e, "x");
  EXPECT_FALSE(v->Pop(e));
  ASSERT_TRUE(s.Pop(e));
  EXPECT_EQ(e, "z");
  EXPECT_EQ(s.Count(), 0);
}

TEST(GStackView, PoppingTheTopPutsTheCursorOnNothing) {
  GStack<std::string> s;
  PushXYZ(s);
  auto v = s.GetView();
  std::string e, order;
  while (v->Pop(e)) order += e;
  EXPECT_EQ(order, "zyx");
  EXPECT_EQ(s.Count(), 0);
  s.Push("w");
  EXPECT_TRUE(v->Peek(e));
  EXPECT_EQ(e, "w");
}

TEST(GStackView, RaisesWhenItsCursorCellWasRemoved) {
  GStack<std::string> s;
  PushXYZ(s);
  auto onY = s.GetView();
  auto onZ = s.GetView();
  auto bystander = s.GetView();
  std::string e;
  onY->SetFilter(Only("y"));
  ASSERT_TRUE(onY->Peek(e));
  ASSERT_TRUE(onZ->Peek(e));
  ASSERT_TRUE(bystander->Peek(e));
  ASSERT_TRUE(bystander->Peek(e));  // on y too
  // Another view removes y; the stack itself pops z.
  auto remover = s.GetView();
  remover->SetFilter(Only("y"));
  ASSERT_TRUE(remover->Pop(e));
  ASSERT_TRUE(s.Pop(e));
  EXPECT_THROW(onY->Peek(e), Exception);
  EXPECT_THROW(onY->Pop(e), Exception);
  EXPECT_THROW(onZ->Peek(e), Exception);
  EXPECT_THROW(bystander->Pop(e), Exception);
  // Views not standing on a removed cell go on.
  auto fresh = s.GetView();
  ASSERT_TRUE(fresh->Peek(e));
  EXPECT_EQ(e, "x");
}

TEST(GStackView, RaisesWhenItsStackIsGone) {
  std::shared_ptr<IGSTACKVIEW<int>> v;
  {
    GStack<int> s;
    s.Push(1);
    v = s.GetView();
  }
  int e = 0;
  EXPECT_THROW(v->Peek(e), Exception);
  EXPECT_THROW(v->Pop(e), Exception);
}

}  // namespace
}  // namespace kov::containers
