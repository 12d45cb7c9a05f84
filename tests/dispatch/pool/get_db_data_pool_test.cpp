// The gateway pool: at most its size of holders, last in first out, and no
// unit lost to a stack found empty.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "dispatch/pool/get_db_data_pool.h"

namespace kov::dispatch::get_db_data_pool_test {

using gateway::TGetDbData;

struct TGateways {
  char slots[3] = {};
  TGetDbData* at(int i) { return reinterpret_cast<TGetDbData*>(&slots[i]); }
};

TEST(GetDbDataPool, AThirdCallerWaitsForTheGatewayGivenBack) {
  TGateways g;
  std::vector<TGetDbData*> stack{g.at(0), g.at(1)};
  TKovGetDbDataPool pool(stack, 2);
  TGetDbData* first = pool.GetDB();
  TGetDbData* second = pool.GetDB();
  EXPECT_EQ(first, g.at(1));
  EXPECT_EQ(second, g.at(0));
  std::future<TGetDbData*> third = std::async(std::launch::async, [&] { return pool.GetDB(); });
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  pool.ReleaseDB(first);
  EXPECT_EQ(third.get(), first);
  pool.ReleaseDB(second);
}

TEST(GetDbDataPool, TheGatewayGivenBackLastComesOutFirst) {
  TGateways g;
  std::vector<TGetDbData*> stack{g.at(0), g.at(1)};
  TKovGetDbDataPool pool(stack, 2);
  TGetDbData* a = pool.GetDB();
  TGetDbData* b = pool.GetDB();
  pool.ReleaseDB(a);
  pool.ReleaseDB(b);
  EXPECT_EQ(pool.GetDB(), b);
}

TEST(GetDbDataPool, AnEmptyStackRaisesAndKeepsItsUnit) {
  TGateways g;
  std::vector<TGetDbData*> stack{g.at(0)};
  TKovGetDbDataPool pool(stack, 2);  // one gateway short
  TGetDbData* only = pool.GetDB();
  EXPECT_THROW(pool.GetDB(), EGetDbDataPool);
  EXPECT_THROW(pool.GetDB(), EGetDbDataPool);  // the failed calls kept no unit
  pool.ReleaseDB(only);
  EXPECT_EQ(pool.GetDB(), only);
}

// A pool of no gateways (no start-up user configured) refuses at once: a
// caller waiting on it would wait for ever. The call runs on a thread of its
// own so that a pool that waits fails the test instead of hanging it.
TEST(GetDbDataPool, APoolOfNoGatewaysRaisesAtOnce) {
  struct TEmpty {
    std::vector<TGetDbData*> stack;
    TKovGetDbDataPool pool{stack, 0};
    std::promise<std::string> said;
  };
  // Shared with the thread, which may outlive the test when the call hangs.
  auto empty = std::make_shared<TEmpty>();
  std::future<std::string> said = empty->said.get_future();
  std::thread([empty] {
    try {
      TPooledGateway held(empty->pool);
      empty->said.set_value("a gateway");
    } catch (const EGetDbDataPool& e) {
      empty->said.set_value(e.what());
    }
  }).detach();
  ASSERT_EQ(said.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "GetDB waits on a pool of no gateways";
  EXPECT_EQ(said.get(), "No data gateway in the pool");
}

TEST(GetDbDataPool, AHolderLeftByAnExceptionGivesItsGatewayBack) {
  TGateways g;
  std::vector<TGetDbData*> stack{g.at(0)};
  TKovGetDbDataPool pool(stack, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(
        {
          TPooledGateway held(pool);
          EXPECT_EQ(held.get(), g.at(0));
          throw Exception("failed while holding it");
        },
        Exception);
  }
  // Neither the gateway nor its unit was lost: the next caller does not wait.
  std::future<TGetDbData*> next = std::async(std::launch::async, [&] { return pool.GetDB(); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(next.get(), g.at(0));
}

TEST(GetDbDataPool, ManyThreadsNeverHoldMoreThanTheSize) {
  TGateways g;
  std::vector<TGetDbData*> stack{g.at(0), g.at(1), g.at(2)};
  TKovGetDbDataPool pool(stack, 3);
  std::atomic<int> held{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        TGetDbData* db = pool.GetDB();
        const int now = ++held;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --held;
        pool.ReleaseDB(db);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(stack.size(), 3u);
}

}  // namespace kov::dispatch::get_db_data_pool_test
