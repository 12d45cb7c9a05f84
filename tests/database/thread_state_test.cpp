// The thread's current session: published for the length of a scope,
// restored when the scope ends, per thread, and never outliving its session.

#include "database/thread_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "memory_driver.h"
#include "schema/records/current_session.h"
#include "sql/db_con_factory.h"

namespace kov::database {
namespace {

using testing::MemoryDriver;

// The IDs are set before Open because the session takes them up there: Opened(1, 11) later reads
// as user 1 and resource 11.
std::unique_ptr<MemoryDriver> Opened(int32_t user, int32_t res) {
  auto db = std::make_unique<MemoryDriver>();
  db->lookedUpUser = user;
  db->lookedUpRes = res;
  db->Open();
  return db;
}

// With no session the pointers are null and the IDs are -1, so callers can ask without checking
// for a session first.
void ExpectNothingCurrent() {
  EXPECT_EQ(CurrentSession(), nullptr);
  EXPECT_EQ(sql::TDbConFactory::getInstance(), nullptr);
  EXPECT_EQ(CurrentUserID(), -1);
  EXPECT_EQ(CurrentResID(), -1);
  EXPECT_EQ(CurrentOriginatorID(), -1);
  EXPECT_EQ(CurrentStructure(), nullptr);
}

TEST(ThreadState, AScopePublishesTheSessionAndRestoresThePrevious) {
  auto outer = Opened(1, 11);
  auto inner = Opened(2, 22);
  ExpectNothingCurrent();
  {
    CurrentSessionScope first = MakeCurrent(*outer);
    EXPECT_EQ(CurrentSession(), outer.get());
    EXPECT_EQ(sql::TDbConFactory::getInstance(), outer.get());
    EXPECT_EQ(CurrentUserID(), 1);
    EXPECT_EQ(CurrentResID(), 11);
    EXPECT_EQ(CurrentOriginatorID(), 11);
    EXPECT_EQ(CurrentStructure(), outer->DatabaseStructure());
    {
      CurrentSessionScope second = MakeCurrent(*inner);
      EXPECT_EQ(CurrentSession(), inner.get());
      EXPECT_EQ(CurrentUserID(), 2);
      {
        // A scope over null hides the sessions outside it instead of letting them show through;
        // when it ends, the inner one is current again.
        CurrentSessionScope none(nullptr);
        ExpectNothingCurrent();
      }
      EXPECT_EQ(CurrentSession(), inner.get());
    }
    EXPECT_EQ(CurrentSession(), outer.get());
    EXPECT_EQ(sql::TDbConFactory::getInstance(), outer.get());
    EXPECT_EQ(CurrentResID(), 11);
  }
  ExpectNothingCurrent();
}

TEST(ThreadState, EachThreadHasItsOwnCurrentSession) {
  auto mine = Opened(1, 11);
  auto theirs = Opened(2, 22);
  CurrentSessionScope scope = MakeCurrent(*mine);
  // Starts as a non-null value, so the null expected later can only have been written by the other
  // thread.
  TQ3Database* seenBefore = mine.get();
  TQ3Database* seenInside = nullptr;
  int32_t resInside = 0;
  // Joined at once, so the locals captured by reference outlive the thread and its results can be
  // read without a lock.
  std::thread([&] {
    seenBefore = CurrentSession();
    CurrentSessionScope other = MakeCurrent(*theirs);
    seenInside = CurrentSession();
    resInside = CurrentResID();
  }).join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenInside, theirs.get());
  EXPECT_EQ(resInside, 22);
  EXPECT_EQ(CurrentSession(), mine.get());
}

TEST(ThreadState, DestroyingTheSessionClearsTheThreadsState) {
  auto db = Opened(1, 11);
  std::weak_ptr<schema::TTableStructure> structure = db->DatabaseStructure();
  // Drops the driver's own share of the schema, and the weak pointer adds none, so expired()
  // depends on what the session and the thread still hold.
  db->structure.reset();
  {
    CurrentSessionScope scope = MakeCurrent(*db);
    // The session goes while its scope is still open: the state must be empty at once, and the
    // scope's end must not bring anything back.
    db.reset();
    ExpectNothingCurrent();
    EXPECT_TRUE(structure.expired()) << "the thread no longer holds the schema";
  }
  ExpectNothingCurrent();
}

TEST(ThreadState, ASessionDestroyedOnAnotherThreadIsNoLongerCurrent) {
  auto db = Opened(1, 11);
  CurrentSessionScope scope = MakeCurrent(*db);
  // The destructor runs on another thread than the one where the session is current, so clearing
  // only the destroying thread's state would leave a dangling pointer here.
  std::thread([&] { db.reset(); }).join();
  ExpectNothingCurrent();
}

TEST(ThreadState, AScopeDoesNotBringBackASessionDestroyedMeanwhile) {
  auto outer = Opened(1, 11);
  auto inner = Opened(2, 22);
  {
    CurrentSessionScope first = MakeCurrent(*outer);
    {
      CurrentSessionScope second = MakeCurrent(*inner);
      // This is the session the second scope would restore, so on ending it must leave nothing
      // current rather than a pointer to a destroyed object.
      outer.reset();
    }
    ExpectNothingCurrent();
  }
  ExpectNothingCurrent();
}

// The record layer sees the current session's IDs and asks it for its
// table objects, scope by scope.
class TableKeeper : public MemoryDriver {
 public:
  // Notes the index asked for, to show that a call through the record layer reached this session;
  // the test needs no real table, so null will do.
  schema::TInternalTable* InternalTableAt(int32_t StructureIndex) override {
    asked.push_back(StructureIndex);
    return nullptr;
  }
  std::vector<int32_t> asked;
};

struct RecordIds {
  int32_t user, res, originator;
  bool operator==(const RecordIds&) const = default;
};

RecordIds RecordLayerIds() {
  schema::ICurrentSession* s = schema::ThreadCurrentSession();
  // Zeros mean that there is no session object at all, which keeps that case apart from the -1
  // values of an object whose session is gone.
  return s ? RecordIds{s->UserID(), s->ResID(), s->OriginatorID()} : RecordIds{0, 0, 0};
}

TEST(ThreadState, TheRecordLayerSeesTheCurrentSession) {
  TableKeeper outer;
  outer.lookedUpUser = 1;
  outer.lookedUpRes = 11;
  outer.Open();
  auto inner = Opened(2, 22);
  EXPECT_EQ(schema::ThreadCurrentSession(), nullptr);
  {
    CurrentSessionScope first = MakeCurrent(outer);
    schema::ICurrentSession* seen = schema::ThreadCurrentSession();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(RecordLayerIds(), (RecordIds{1, 11, 11}));
    EXPECT_EQ(seen->TableAt(3), nullptr);
    EXPECT_EQ(outer.asked, std::vector<int32_t>{3});
    {
      CurrentSessionScope second = MakeCurrent(*inner);
      EXPECT_EQ(RecordLayerIds(), (RecordIds{2, 22, 22}));
      {
        CurrentSessionScope none(nullptr);
        EXPECT_EQ(schema::ThreadCurrentSession(), nullptr);
      }
      EXPECT_EQ(RecordLayerIds(), (RecordIds{2, 22, 22}));
      bool otherThreadSeesNone = false;
      std::thread([&] { otherThreadSeesNone = schema::ThreadCurrentSession() == nullptr; }).join();
      EXPECT_TRUE(otherThreadSeesNone);
    }
    // The pointer taken earlier is valid again as the current one, so the outer session's object
    // was kept and not made anew.
    EXPECT_EQ(schema::ThreadCurrentSession(), seen);
    EXPECT_EQ(RecordLayerIds(), (RecordIds{1, 11, 11}));
  }
  EXPECT_EQ(schema::ThreadCurrentSession(), nullptr);
}

TEST(ThreadState, TheRecordLayerNeverReachesADestroyedSession) {
  auto db = std::make_unique<TableKeeper>();
  db->Open();
  CurrentSessionScope scope = MakeCurrent(*db);
  schema::ICurrentSession* seen = schema::ThreadCurrentSession();
  ASSERT_NE(seen, nullptr);
  db.reset();
  // The object in hand outlives its session and answers null instead of calling into the destroyed
  // keeper. The -1 values below, not zeros, show that the thread still has this object while the
  // scope is open.
  EXPECT_EQ(seen->TableAt(0), nullptr);
  EXPECT_EQ(RecordLayerIds(), (RecordIds{-1, -1, -1}));
}

}  // namespace
}  // namespace kov::database
