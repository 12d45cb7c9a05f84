// The session's query cache: last in, first out; a full cache or a foreign
// query frees the query instead; queries come back reset; the driver may
// fill the cache at open; the session frees what is cached.

#include <gtest/gtest.h>

#include "memory_driver.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using testing::MemoryDriver;
using testing::MemoryQuery;

// A driver opened with its 20 places, whose queries report when they are
// freed.
struct CacheFixture : ::testing::Test {
  CacheFixture() { db.Open(); }

  std::unique_ptr<sql::Tq3Query> Named(const std::string& name) {
    std::unique_ptr<sql::Tq3Query> q = db.GetQuery();
    auto* mq = static_cast<MemoryQuery*>(q.get());
    mq->name = name;
    mq->freed = &freed;
    return q;
  }
  static std::string NameOf(const std::unique_ptr<sql::Tq3Query>& q) {
    return static_cast<MemoryQuery*>(q.get())->name;
  }

  std::vector<std::string> freed;
  MemoryDriver db;
};

TEST_F(CacheFixture, HandsOutTheLastQueryGivenBackFirst) {
  auto a = Named("A");
  auto b = Named("B");
  sql::Tq3Query::FreeToCache(std::move(a));
  sql::Tq3Query::FreeToCache(std::move(b));
  EXPECT_EQ(db.NoQueriesInCache(), 2);
  auto first = db.GetQuery();
  auto second = db.GetQuery();
  EXPECT_EQ(NameOf(first), "B");
  EXPECT_EQ(NameOf(second), "A");
  EXPECT_EQ(db.NoQueriesInCache(), 0);
  EXPECT_TRUE(freed.empty());
  // An empty cache makes a new query bound to the session.
  auto fresh = db.GetQuery();
  EXPECT_EQ(NameOf(fresh), "");
  EXPECT_EQ(fresh->Database(), &db);
}

TEST_F(CacheFixture, TheTwentyFirstQueryGivenBackIsFreed) {
  std::vector<std::unique_ptr<sql::Tq3Query>> out;
  for (int i = 0; i < 21; ++i) out.push_back(Named("q" + std::to_string(i)));
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(db.QueryCacheFull());
    sql::Tq3Query::FreeToCache(std::move(out[static_cast<size_t>(i)]));
  }
  EXPECT_TRUE(db.QueryCacheFull());
  EXPECT_TRUE(freed.empty());
  sql::Tq3Query::FreeToCache(std::move(out[20]));
  EXPECT_EQ(freed, std::vector<std::string>{"q20"});
  EXPECT_EQ(db.NoQueriesInCache(), 20);
  EXPECT_EQ(NameOf(db.GetQuery()), "q19");
}

TEST_F(CacheFixture, AQueryOfAnotherSessionIsFreedNotCached) {
  MemoryDriver other;
  other.Open();
  std::unique_ptr<sql::Tq3Query> foreign = other.GetQuery();
  auto* mq = static_cast<MemoryQuery*>(foreign.get());
  mq->name = "foreign";
  mq->freed = &freed;
  EXPECT_FALSE(db.AddQueryToCache(foreign));
  ASSERT_NE(foreign, nullptr);  // refused: the caller still holds it
  EXPECT_EQ(db.NoQueriesInCache(), 0);
  // Given back to its own session it is cached there.
  sql::Tq3Query::FreeToCache(std::move(foreign));
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(other.NoQueriesInCache(), 1);
}

TEST_F(CacheFixture, AQueryComesBackCleanedForItsNextUser) {
  auto q = Named("used");
  q->SQL().Add("SELECT 1");
  q->Open();
  auto* mq = static_cast<MemoryQuery*>(q.get());
  mq->uniDirectional = true;
  mq->requestLive = true;
  mq->prepared = true;
  sql::Tq3Query::FreeToCache(std::move(q));
  EXPECT_FALSE(mq->prepared);
  EXPECT_TRUE(mq->requestLive);  // switched off only when handed out again

  auto again = db.GetQuery();
  ASSERT_EQ(again.get(), mq);
  EXPECT_EQ(again->SQL().Count(), 0);
  EXPECT_FALSE(again->GetUniDirectional());
  EXPECT_FALSE(again->GetRequestLive());
  EXPECT_TRUE(again->DS().Eof());
}

TEST_F(CacheFixture, AFailingCloseIsRaisedAndLeavesTheQueryCached) {
  auto q = Named("stubborn");
  static_cast<MemoryQuery*>(q.get())->failClose = true;
  EXPECT_EQ(ErrorOf([&] { sql::Tq3Query::FreeToCache(std::move(q)); }), "close failed");
  EXPECT_EQ(db.NoQueriesInCache(), 1);
  EXPECT_TRUE(freed.empty());
}

TEST_F(CacheFixture, GivingBackNothingDoesNothing) {
  sql::Tq3Query::FreeToCache(nullptr);
  std::unique_ptr<sql::Tq3Query> none;
  EXPECT_FALSE(db.AddQueryToCache(none));
  EXPECT_EQ(db.NoQueriesInCache(), 0);
}

TEST_F(CacheFixture, ClearingFreesFromTheLastPlaceToTheFirst) {
  auto a = Named("A");
  auto b = Named("B");
  auto c = Named("C");
  for (auto* q : {&a, &b, &c}) sql::Tq3Query::FreeToCache(std::move(*q));
  db.ClearQueryCache();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(db.NoQueriesInCache(), 0);
  EXPECT_FALSE(db.QueryCacheFull());
}

TEST(QueryCache, TheSessionFreesItsCachedQueries) {
  std::vector<std::string> freed;
  {
    MemoryDriver db;
    db.Open();
    std::vector<std::unique_ptr<sql::Tq3Query>> out;
    for (const char* name : {"A", "B"}) {
      out.push_back(db.GetQuery());
      static_cast<MemoryQuery*>(out.back().get())->name = name;
      static_cast<MemoryQuery*>(out.back().get())->freed = &freed;
    }
    for (auto& q : out) sql::Tq3Query::FreeToCache(std::move(q));
    EXPECT_TRUE(freed.empty());
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"B", "A"}));
}

TEST(QueryCache, TheDriverMayFillTheCacheAtOpen) {
  MemoryDriver db;
  std::vector<MemoryQuery*> made;
  db.populate = [&](MemoryDriver& d) {
    while (!d.QueryCacheFull()) {
      // Made without a session: the cache binds it.
      std::unique_ptr<sql::Tq3Query> q = std::make_unique<MemoryQuery>(&d, nullptr);
      made.push_back(static_cast<MemoryQuery*>(q.get()));
      EXPECT_TRUE(d.AddQueryToCache(q));
    }
  };
  db.Open();
  EXPECT_EQ(made.size(), 20u);
  EXPECT_EQ(db.NoQueriesInCache(), 20);
  EXPECT_EQ(made.front()->Database(), &db);
  EXPECT_EQ(db.GetQuery().get(), made.back());
}

// The places keep their length, so a session opened again keeps the
// queries it has: the driver is not asked to make them anew.
TEST(QueryCache, OpeningAgainKeepsTheCachedQueries) {
  std::vector<std::string> freed;
  MemoryDriver db;
  int made = 0;
  db.populate = [&](MemoryDriver& d) {
    while (!d.QueryCacheFull()) {
      auto q = std::make_unique<MemoryQuery>(&d, nullptr);
      q->name = "q" + std::to_string(made++);
      q->freed = &freed;
      std::unique_ptr<sql::Tq3Query> query = std::move(q);
      ASSERT_TRUE(d.AddQueryToCache(query));
    }
  };
  db.Open();
  std::unique_ptr<sql::Tq3Query> used = db.GetQuery();
  sql::Tq3Query* last = used.get();
  sql::Tq3Query::FreeToCache(std::move(used));
  db.Open();
  EXPECT_EQ(made, 20);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(db.NoQueriesInCache(), 20);
  EXPECT_EQ(db.GetQuery().get(), last);
}

TEST(QueryCache, BeforeOpenTheCacheHasNoPlaces) {
  MemoryDriver db;
  EXPECT_TRUE(db.QueryCacheFull());
  auto q = db.GetQuery();
  sql::Tq3Query::FreeToCache(std::move(q));  // freed, not cached
  EXPECT_EQ(db.NoQueriesInCache(), 0);
}

}  // namespace
}  // namespace kov::database
