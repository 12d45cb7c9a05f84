/*
 * Checks how a trigger's SQL text is cut into separate queries and run for one record, and how
 * each thread registers its own database session. TTriggerQuerySet builds its queries from the
 * text when it is constructed, Exec runs them in order with a record id, and destruction hands
 * them back to the session. FakeDatabase logs what is executed and must outlive the query set. The
 * factory tests use real threads, because the registered session belongs to the thread that set
 * it.
 */
#include "sql/trigger_query_set.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_database.h"
#include "sql/db_con_factory.h"

namespace kov::sql {
namespace {

using testing::FakeDatabase;
using Lines = std::vector<std::string>;

// SQL() cannot be called on a const query, hence the cast; the text is only read. Each line of the
// result ends in a carriage return and line feed, which the expected texts include.
std::string Text(const Tq3Query& q) { return const_cast<Tq3Query&>(q).SQL().Text(); }

TEST(TriggerQuerySet, OneQueryPerStatement) {
  struct Case {
    const char* text;
    Lines queries;
  };
  // A semicolon inside quotes does not split, a last statement needs no semicolon, and blank text
  // after the last one makes no query. The space after a semicolon stays at the start of the next
  // statement. The _NOTHING() statement produces no query.
  const Case cases[] = {
      {"UPDATE A SET X = 1; UPDATE B SET Y = 2;", {"UPDATE A SET X = 1\r\n", " UPDATE B SET Y = 2\r\n"}},
      {"UPDATE A SET X = 1;  \r\n ", {"UPDATE A SET X = 1\r\n"}},
      {"UPDATE A SET X = 'a;b'", {"UPDATE A SET X = 'a;b'\r\n"}},
      {"UPDATE A SET X = 1; UPDATE B", {"UPDATE A SET X = 1\r\n", " UPDATE B\r\n"}},
      {"_NOTHING();UPDATE C SET Z = 0", {"UPDATE C SET Z = 0\r\n"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    TTriggerQuerySet set(db, c.text);
    Lines texts;
    for (const auto& q : set.Queries()) texts.push_back(Text(*q));
    EXPECT_EQ(texts, c.queries) << c.text;
  }
}

TEST(TriggerQuerySet, OnlyTheFirstIdBecomesAParameter) {
  FakeDatabase db;
  TTriggerQuerySet set(db, "UPDATE T SET A = :ID WHERE B = :ID");
  ASSERT_EQ(set.Queries().size(), 1u);
  Tq3Query& q = *set.Queries()[0];
  // The first :ID is put on a line of its own and declared as a parameter. The second remains
  // plain text, which is why the parameter count is 1.
  EXPECT_EQ(q.SQL().Text(), "UPDATE T SET A = \r\n:ID\r\n WHERE B = :ID\r\n");
  ASSERT_EQ(q.ParamCount(), 1);
  EXPECT_EQ(q.Params()[0].Name(), "ID");
  EXPECT_EQ(q.Params()[0].DataType(), core::ftInteger);
}

TEST(TriggerQuerySet, ExecRunsEveryQueryWithTheRecordId) {
  FakeDatabase db;
  {
    TTriggerQuerySet set(db, "UPDATE A SET X = :ID;UPDATE B SET Y = :ID;");
    set.Exec(42);
    ASSERT_EQ(db.log.size(), 2u);
    for (const auto& e : db.log) {
      EXPECT_EQ(e.kind, "exec");
      ASSERT_EQ(e.params.Count(), 1) << "the driver is given the parameters at execution";
      EXPECT_EQ(e.params[0].Value().AsInteger(), 42);
    }
    // An id of -1 means that there is no record, so no parameter value is needed, and the two
    // queries run again.
    set.Exec(-1);
    EXPECT_EQ(db.log.size(), 4u) << "a commit runs without an id";
  }
  EXPECT_EQ(db.cache.size(), 2u) << "the queries go back to the session's cache";
}

TEST(TriggerQuerySet, AnIdForAQueryWithoutItStopsTheRun) {
  FakeDatabase db;
  TTriggerQuerySet set(db, "UPDATE A SET X = 1;UPDATE B SET Y = :ID;");
  // The first query has no ID parameter to take the 7, so the error comes before anything is
  // executed and the log stays empty.
  EXPECT_THROW(set.Exec(7), core::EDatabaseError);
  EXPECT_TRUE(db.log.empty());
  set.Exec(-1);
  EXPECT_EQ(db.log.size(), 2u);
}

TEST(TriggerQuerySet, AFailingStatementStopsTheRest) {
  FakeDatabase db;
  TTriggerQuerySet set(db, "A;FAIL;B");
  EXPECT_THROW(set.Exec(-1), Exception);
  // The failing statement is logged as well, because it did reach the database; B never does.
  EXPECT_EQ(db.Statements("exec"), (Lines{"A", "FAIL"}));
}

TEST(DbConFactory, EachThreadFindsItsOwnSession) {
  FakeDatabase first, second;
  // Both variables start with the opposite of what is expected, so the checks fail if the thread's
  // code does not set them.
  TQ3Database* seenByOther = &first;
  bool otherHadOne = true;
  TDbConFactory::setInstance(&first);
  std::thread other([&] {
    otherHadOne = TDbConFactory::hasInitialisedInstance();
    TDbConFactory::setInstance(&second);
    seenByOther = TDbConFactory::getInstance("any group");
  });
  // The join has to come before the checks, since the other thread writes to local variables of
  // this test.
  other.join();
  EXPECT_FALSE(otherHadOne) << "a thread that registered nothing has none";
  EXPECT_EQ(seenByOther, &second);
  EXPECT_EQ(TDbConFactory::getInstance(), &first);
  // Takes back the registration, which would otherwise outlast the local database it points to.
  TDbConFactory::setInstance(nullptr);
  EXPECT_FALSE(TDbConFactory::hasInitialisedInstance());
}

TEST(DbConFactory, ASessionDestroyedElsewhereReadsAsNone) {
  auto session = std::make_unique<FakeDatabase>();
  TDbConFactory::setInstance(session.get());
  // The session is destroyed on another thread, which cannot reach this thread's registration. The
  // factory must therefore notice by itself that the session is gone and not return the stale
  // pointer.
  std::thread([&] { session.reset(); }).join();
  EXPECT_EQ(TDbConFactory::getInstance(), nullptr);
  EXPECT_FALSE(TDbConFactory::hasInitialisedInstance());
  // A new session at the same address is not taken for the old one.
  FakeDatabase next;
  EXPECT_EQ(TDbConFactory::getInstance(), nullptr);
}

}  // namespace
}  // namespace kov::sql
