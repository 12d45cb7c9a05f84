// Auto-fit through the real layers: a portal session over the stand-in
// server and its demonstration database, in process and over TCP, inside a
// transaction, with the thread's prompt handler. Resource 1 works diary
// group 1 (Monday to Friday 09:00 to 17:30, 510 working minutes). Three of
// its bookings overlap in the week of 9 November 2026:
//   1: Monday to Friday, provisional (fit priority 1), 100 %;
//   2: Wednesday, confirmed (priority 2), fixed time, so asked about first;
//   3: Friday, confirmed (priority 2).
// The sqlite3 program is the oracle of the bookings stored afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bookings/autofit/auto_fit.h"
#include "domain/booking/booking.h"
#include "database/thread_state.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/command/feedback.h"
#include "entity/command/prompt.h"
#include "entity/entity_log.h"
#include "entity/store/own_transaction.h"

namespace kov::bookings::auto_fit_demo_test {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;

// The three bookings of the week, then the statements a test adds.
std::vector<std::string> WeekSetUp(std::vector<std::string> more = {}) {
  std::vector<std::string> setUp = {"UPDATE BKG SET BKG_RES_ID = 1, BKG_START = 46335.375, BKG_END = 46339 + 1050 / "
             "1440.0, BKG_BTY_ID = 2, BKG_FIXEDTIME = 0, BKG_LOADING = 100, BKG_TIME = 2550, "
             "BKG_NON_DIARY = 0 WHERE BKG_ID = 1",
             "UPDATE BKG SET BKG_RES_ID = 1, BKG_START = 46337.375, BKG_END = 46337 + 1050 / "
             "1440.0, BKG_BTY_ID = 1, BKG_FIXEDTIME = 1, BKG_LOADING = 100, BKG_TIME = 510, "
             "BKG_NON_DIARY = 0 WHERE BKG_ID = 2",
             "UPDATE BKG SET BKG_RES_ID = 1, BKG_START = 46339.375, BKG_END = 46339 + 1050 / "
             "1440.0, BKG_BTY_ID = 1, BKG_FIXEDTIME = 0, BKG_LOADING = 100, BKG_TIME = 510, "
             "BKG_NON_DIARY = 0 WHERE BKG_ID = 3"};
  setUp.insert(setUp.end(), more.begin(), more.end());
  return setUp;
}

class AutoFitDemoTest : public RestoringDomainDemoTest {
 protected:
  explicit AutoFitDemoTest(std::vector<std::string> setUp = WeekSetUp())
      : RestoringDomainDemoTest(std::move(setUp)) {
    entity::ReleasePromptHandler();
  }
  ~AutoFitDemoTest() { entity::ReleasePromptHandler(); }

  int32_t Fit(int32_t id) {
    bool asked = false, doFit = false;
    session_->StartTransaction(false);
    int32_t handled = 0;
    try {
      handled = AutofitBookings({id}, asked, doFit, nullptr);
    } catch (...) {
      session_->Rollback();
      throw;
    }
    session_->Commit();
    return handled;
  }

  // Resource 1's bookings of that week: start, end, time.
  std::string Week() const {
    return Sqlite3(
        "SELECT strftime('%m-%d %H:%M', BKG_START + 2415018.5), strftime('%m-%d %H:%M', BKG_END "
        "+ 2415018.5), BKG_TIME FROM BKG WHERE BKG_RES_ID = 1 AND BKG_START < 46340 AND BKG_END > "
        "46335 ORDER BY BKG_START, BKG_ID");
  }
};

constexpr const char* kUntouched =
    "11-09 09:00|11-13 17:30|2550\n11-11 09:00|11-11 17:30|510\n11-13 09:00|11-13 17:30|510";

TEST_P(AutoFitDemoTest, TheFixedTimeBookingIsFittedOnlyWhenTheUserSaysYes) {
  // The first request ends with the question about booking 2 unanswered.
  EXPECT_EQ(Fit(2), 0);
  entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
  ASSERT_EQ(handler->NumberOfPrompt(), 1);
  EXPECT_EQ(handler->GetPrompt(0)->Code(), "AUTOFIT");
  EXPECT_EQ(handler->GetPrompt(0)->Id(), 2);
  EXPECT_FALSE(handler->GetPrompt(0)->Handled());
  EXPECT_EQ(Week(), kUntouched);

  // Answered anything but yes: nothing changes.
  entity::ReleasePromptHandler();
  entity::GetPromptHandler()->AddPrompt("AutoFit", "", "", "yesno", "no", true, "AUTOFIT", 2);
  EXPECT_EQ(Fit(2), 1);
  EXPECT_EQ(Week(), kUntouched);

  // Answered yes: booking 1 gives way around Wednesday, split into Monday
  // to Tuesday and Thursday to Friday, each booking its working minutes.
  entity::ReleasePromptHandler();
  entity::GetPromptHandler()->AddPrompt("AutoFit", "", "", "yesno", "yes", true, "AUTOFIT", 2);
  EXPECT_EQ(Fit(2), 1);
  EXPECT_FALSE(entity::GetPromptHandler()->HasUnhandledPrompt());
  EXPECT_EQ(Week(),
            "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
            "11-12 09:00|11-13 17:30|1020\n11-13 09:00|11-13 17:30|510");
}

// The part split off is stored as it is made, and stored again inside the
// same transaction once it gave way to Friday's booking.
TEST_P(AutoFitDemoTest, TheBookingFittedIsSplitAndItsSplitPartFittedToo) {
  // Booking 1 itself gives way to both: split around Wednesday, and the
  // part split off then gives way to Friday's booking.
  EXPECT_EQ(Fit(1), 1);
  entity::IKOPromptRef split = entity::GetPromptHandler()->GetPromptByCodeAndId("AUTOFITSPLIT", 0);
  ASSERT_NE(split, nullptr);
  EXPECT_TRUE(split->Handled());
  EXPECT_EQ(split->Answer(), "done");
  EXPECT_EQ(Week(),
            "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
            "11-12 09:00|11-12 17:30|510\n11-13 09:00|11-13 17:30|510");
}

// Outside a transaction each booking's fit is one transaction of its own.
// Another user changes booking 1 while its fit runs (just before the fit's
// commit): the commit is refused, nothing of the fit is stored, and the
// reply names no part split off, since the part was never stored; the
// request sent again fits the booking whole.
TEST_P(AutoFitDemoTest, AFitRefusedAtItsCommitLeavesNoPromptAboutItsSplitPart) {
  const std::string stored = Sqlite3("SELECT MAX(BKG_ID) FROM BKG");
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  bool asked = false, doFit = false;
  {
    entity::TOwnTransactionCheck otherUser([this] {
      Sqlite3Write(
          "UPDATE BKG SET BKG_NOTES = 'changed meanwhile', BKG_CHANGE_COUNT = "
          "BKG_CHANGE_COUNT + 1 WHERE BKG_ID = 1");
    });
    EXPECT_EQ(AutofitBookings({1}, asked, doFit, feedback.get()), 1);
  }
  ASSERT_EQ(feedback->getMessageCount(), 1);
  EXPECT_NE(feedback->getMessageDescription(0).find("was changed by another user"),
            std::string::npos)
      << feedback->getMessageDescription(0);
  EXPECT_EQ(Week(), kUntouched);
  EXPECT_EQ(Sqlite3("SELECT MAX(BKG_ID) FROM BKG"), stored);
  entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
  for (int32_t i = 0; i < handler->NumberOfPrompt(); ++i)
    EXPECT_NE(handler->GetPrompt(i)->Code(), "AUTOFITSPLIT")
        << "a prompt about booking " << handler->GetPrompt(i)->Id() << ", never stored";

  // The browser sends the request again with the reply's prompts.
  const std::string prompts = handler->getJson();
  entity::ReleasePromptHandler();
  entity::GetPromptHandler()->setJson(prompts);
  EXPECT_EQ(Fit(1), 1);
  EXPECT_EQ(Week(),
            "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
            "11-12 09:00|11-12 17:30|510\n11-13 09:00|11-13 17:30|510");
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 1"), "changed meanwhile");
}

// Inside the caller's transaction booking 1 is stored twice, cut at
// Friday's booking and then split around Wednesday's: the second store
// builds on the first (a booking the run itself wrote is not one changed
// by another user), and both stand once the caller commits.
TEST_P(AutoFitDemoTest, ABookingCutTwiceInOneTransactionIsStoredAsTheSecondFitLeavesIt) {
  bool asked = true, doFit = true;
  session_->StartTransaction(false);
  try {
    EXPECT_EQ(AutofitBookings({3, 2}, asked, doFit, nullptr), 2);
  } catch (...) {
    session_->Rollback();
    throw;
  }
  session_->Commit();
  EXPECT_EQ(Week(),
            "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
            "11-12 09:00|11-12 17:30|510\n11-13 09:00|11-13 17:30|510");
}

// The page action's case: outside any transaction, each booking's fit is
// committed on its own, and a booking the first fit cut and committed is
// cut again by the second fit of the same request. The run goes on with
// the booking as it wrote it: its own committed write is not a change by
// another user.
TEST_P(AutoFitDemoTest, ABookingCutByTwoFitsOfOneRequestIsStoredAsTheSecondLeavesIt) {
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  bool asked = true, doFit = true;
  EXPECT_EQ(AutofitBookings({3, 2}, asked, doFit, feedback.get()), 2);
  for (int32_t i = 0; i < feedback->getMessageCount(); ++i)
    ADD_FAILURE() << feedback->getMessageDescription(i);
  EXPECT_EQ(Week(),
            "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
            "11-12 09:00|11-12 17:30|510\n11-13 09:00|11-13 17:30|510");
}

KOV_DOMAIN_TRANSPORTS(AutoFitDemoTest);

// Resource 1's diary ends on the Thursday: after Wednesday's booking there
// is no working time in the diary, so the booking giving way to it starts
// again at midnight after Wednesday, never inside Wednesday's booking.
class AutoFitDiaryEndDemoTest : public AutoFitDemoTest {
 protected:
  AutoFitDiaryEndDemoTest()
      : AutoFitDemoTest(WeekSetUp({"UPDATE RSD SET RSD_END = 46338 WHERE RSD_RES_ID = 1"})) {}
};

TEST_P(AutoFitDiaryEndDemoTest, WithoutWorkAfterTheStayingBookingThePartLeftStartsAfterIt) {
  entity::GetPromptHandler()->AddPrompt("AutoFit", "", "", "yesno", "yes", true, "AUTOFIT", 2);
  EXPECT_EQ(Fit(2), 1);
  // Nothing else of resource 1 overlaps Wednesday's booking any more, and
  // booking 1 still books before and after it.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 1 AND BKG_ID <> 2 AND "
                    "BKG_START < 46337 + 1050 / 1440.0 AND BKG_END > 46337.375"),
            "0");
  EXPECT_EQ(Sqlite3("SELECT strftime('%m-%d %H:%M', MIN(BKG_START) + 2415018.5) FROM BKG WHERE "
                    "BKG_RES_ID = 1 AND BKG_ID <> 2 AND BKG_START >= 46337.375 AND BKG_START < 46340"),
            "11-12 00:00");
}

KOV_DOMAIN_TRANSPORTS(AutoFitDiaryEndDemoTest);

// Two sessions fitting booking 1 at once: two logons of Administrator, each
// fit on a thread of its own with its own prompts, each outside any
// transaction (so each booking's fit is one transaction of its own). The
// orders are forced: both fits have read and planned before either
// commits, then one commits first, or both at once; or the second has read
// booking 1 and planned its split when the first commits, and stores only
// after. Whatever the order, one fit is stored whole and its reply names
// its split part, and the other is refused as changed by another user,
// stores nothing and names no part. sqlite3 reads what was stored.
enum class TRaceOrder {
  FirstCommitsFirst,
  SecondCommitsFirst,
  BothCommitAtOnce,
  SecondStoresAfterFirstCommits
};

// A point one thread waits at until another opens it; opening twice is
// harmless, so a fit that ends early can open what the other waits for.
class TGate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class AutoFitRaceDemoTest : public AutoFitDemoTest {
 protected:
  AutoFitRaceDemoTest()
      : other_(appserver::datapath_test::LogOnSession(server_->Group(), "Administrator",
                                                      domain::testing::kAdminPassword)),
        before_(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG"))) {}

  // What one session's fit answered: its error messages and the parts its
  // AUTOFITSPLIT prompts name.
  struct TReply {
    std::vector<std::string> errors;
    std::vector<int32_t> splitParts;
  };

  // The fit's reply: the feedback's messages and the thread's prompts.
  static TReply ReplyOf(entity::IKOFeedback& feedback) {
    TReply reply;
    for (int32_t i = 0; i < feedback.getMessageCount(); ++i)
      reply.errors.push_back(feedback.getMessageDescription(i));
    entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
    for (int32_t i = 0; i < handler->NumberOfPrompt(); ++i)
      if (handler->GetPrompt(i)->Code() == "AUTOFITSPLIT")
        reply.splitParts.push_back(handler->GetPrompt(i)->Id());
    return reply;
  }

  // Fits booking 1 as the session; beforeCommit runs inside the fit's own
  // transaction, after it has read, planned and written everything, just
  // before its commit.
  static TReply FitOn(database::TQ3Database* session, const std::function<void()>& beforeCommit) {
    database::CurrentSessionScope current(session);
    entity::ReleasePromptHandler();
    entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
    bool asked = false, doFit = false;
    {
      entity::TOwnTransactionCheck check(beforeCommit);
      AutofitBookings({1}, asked, doFit, feedback.get());
    }
    TReply reply = ReplyOf(*feedback);
    entity::ReleasePromptHandler();
    return reply;
  }

  // Runs the two fits in the order; answers the first's and the second's
  // replies.
  std::pair<TReply, TReply> Race(TRaceOrder order) {
    TGate firstPlanned, secondPlanned, firstDone, secondDone;
    const bool storeAfter = order == TRaceOrder::SecondStoresAfterFirstCommits;
    // The entity framework logs as a store begins, before the store reads
    // its row again: the second fit's first store of a booking waits there
    // for the first fit's commit.
    std::atomic<std::thread::id> second;
    std::atomic<bool> secondHeld = false;
    const entity::TEntityLogSink previous =
        entity::SetEntityLogSink([&](entity::TEntityLogLevel, const std::string& text) {
          if (!storeAfter || std::this_thread::get_id() != second.load() ||
              text != "storing Table Entity: BKG" || secondHeld.exchange(true))
            return;
          secondPlanned.Open();
          firstDone.Wait();
        });
    TReply a, b;
    std::thread first([&] {
      a = FitOn(session_.get(), [&] {
        firstPlanned.Open();
        secondPlanned.Wait();
        if (order == TRaceOrder::SecondCommitsFirst) secondDone.Wait();
      });
      firstPlanned.Open();
      firstDone.Open();
    });
    std::thread other([&] {
      second = std::this_thread::get_id();
      b = FitOn(other_.get(), [&] {
        secondPlanned.Open();
        if (storeAfter) return;
        firstPlanned.Wait();
        if (order == TRaceOrder::FirstCommitsFirst) firstDone.Wait();
      });
      secondPlanned.Open();
      secondDone.Open();
    });
    first.join();
    other.join();
    entity::SetEntityLogSink(previous);
    EXPECT_EQ(secondHeld.load(), storeAfter) << "the second fit's store was not held";
    return {a, b};
  }

  // One fit stored whole (booking 1 split around Wednesday, its part given
  // way to Friday's booking: one booking more), the winner's reply naming
  // that part, the loser's refused and naming none.
  void ExpectOneFitStored(const TReply& winner, const TReply& loser) {
    EXPECT_EQ(Week(),
              "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
              "11-12 09:00|11-12 17:30|510\n11-13 09:00|11-13 17:30|510");
    EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG")), before_ + 1);
    EXPECT_TRUE(winner.errors.empty()) << winner.errors.front();
    ASSERT_EQ(winner.splitParts.size(), 1U);
    EXPECT_EQ(Sqlite3("SELECT strftime('%m-%d %H:%M', BKG_START + 2415018.5) FROM BKG WHERE "
                      "BKG_ID = " +
                      std::to_string(winner.splitParts[0])),
              "11-12 09:00");
    ASSERT_EQ(loser.errors.size(), 1U);
    EXPECT_NE(loser.errors[0].find("was changed by another user"), std::string::npos)
        << loser.errors[0];
    EXPECT_TRUE(loser.splitParts.empty())
        << "a prompt about booking " << loser.splitParts[0] << ", never stored";
  }

  std::unique_ptr<database::TQ3Database> other_;
  int32_t before_;  // the bookings stored before the race
};

TEST_P(AutoFitRaceDemoTest, BothPlannedTheFirstToCommitWins) {
  const auto [first, second] = Race(TRaceOrder::FirstCommitsFirst);
  ExpectOneFitStored(first, second);
}

TEST_P(AutoFitRaceDemoTest, BothPlannedTheSecondCommitsFirstAndWins) {
  const auto [first, second] = Race(TRaceOrder::SecondCommitsFirst);
  ExpectOneFitStored(second, first);
}

TEST_P(AutoFitRaceDemoTest, BothCommittingAtOnceOneWins) {
  const auto [first, second] = Race(TRaceOrder::BothCommitAtOnce);
  if (first.errors.empty())
    ExpectOneFitStored(first, second);
  else
    ExpectOneFitStored(second, first);
}

// The second fit read booking 1 and planned its split before the first
// committed; its store, after that commit, reads booking 1 again as the
// first left it. It is refused rather than written over the first's
// change: stored, it would also have deleted the first's split part as an
// overlap of its own part, and both replies would have said done.
TEST_P(AutoFitRaceDemoTest, AFitPlannedBeforeTheOthersCommitIsRefused) {
  const auto [first, second] = Race(TRaceOrder::SecondStoresAfterFirstCommits);
  ExpectOneFitStored(first, second);
}

KOV_DOMAIN_TRANSPORTS(AutoFitRaceDemoTest);

// Another session acts on a booking between session A's plan and its first
// store: A fits Wednesday's booking 2, which cuts booking 1 (the booking it
// overlaps, not the one fitted) around it. A change or delete of booking 1
// refuses A's fit whole, with nothing stored; a change of booking 2, which A reads but does not write, leaves
// A's fit to stand, since its fit then is what it would have been before.
struct TInterleaving {
  // What session B does on its thread, as A is about to store booking 1.
  std::function<void()> other;
  bool refused;
  const char* week;  // resource 1's week afterwards
};

class AutoFitInterleavingDemoTest : public AutoFitRaceDemoTest {
 protected:
  // A's fit of booking 2, with the session B's work run on a thread of its
  // own (and waited for) when A first starts to store a booking.
  TReply FitWhileOtherActs(const std::function<void()>& other) {
    const std::thread::id fitting = std::this_thread::get_id();
    bool done = false;
    std::string otherError;
    const entity::TEntityLogSink previous =
        entity::SetEntityLogSink([&](entity::TEntityLogLevel, const std::string& text) {
          if (done || std::this_thread::get_id() != fitting || text != "storing Table Entity: BKG")
            return;
          done = true;
          std::thread b([&] {
            database::CurrentSessionScope current(other_.get());
            try {
              other();
            } catch (const std::exception& e) {
              otherError = e.what();
            }
          });
          b.join();
        });
    entity::GetPromptHandler()->AddPrompt("AutoFit", "", "", "yesno", "yes", true, "AUTOFIT", 2);
    entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
    bool asked = false, doFit = false;
    AutofitBookings({2}, asked, doFit, feedback.get());
    entity::SetEntityLogSink(previous);
    EXPECT_TRUE(done) << "A stored no booking";
    EXPECT_EQ(otherError, "");
    return ReplyOf(*feedback);
  }

  void ExpectFit(const TInterleaving& c) {
    const int32_t before = std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG"));
    const TReply reply = FitWhileOtherActs(c.other);
    EXPECT_EQ(Week(), c.week);
    if (c.refused) {
      ASSERT_EQ(reply.errors.size(), 1U);
      EXPECT_NE(reply.errors[0].find("was changed by another user"), std::string::npos)
          << reply.errors[0];
      // Nothing of A's fit: no split part (B's delete takes one booking).
      EXPECT_LE(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG")), before);
    } else {
      EXPECT_TRUE(reply.errors.empty()) << reply.errors.front();
      EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG")), before + 1);
    }
  }
};

void ChangeNotes(int32_t id) {
  std::shared_ptr<entity::IKovaniTableEntity> bkg = domain::TBooking::findEntity(id);
  bkg->setAttributeValue("BKG_NOTES", core::Variant("changed by B"), false);
  bkg->storeToRepository(true);
}

constexpr const char* kFittedAroundWednesday =
    "11-09 09:00|11-10 17:30|1020\n11-11 09:00|11-11 17:30|510\n"
    "11-12 09:00|11-13 17:30|1020\n11-13 09:00|11-13 17:30|510";

TEST_P(AutoFitInterleavingDemoTest, AChangeOfTheBookingTheFitCutsRefusesTheFit) {
  ExpectFit({[] { ChangeNotes(1); }, true, kUntouched});
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 1"), "changed by B");
}

TEST_P(AutoFitInterleavingDemoTest, ADeleteOfTheBookingTheFitCutsRefusesTheFit) {
  ExpectFit({[] { domain::TBooking::findEntity(1)->deleteFromRepository(true); }, true,
             "11-11 09:00|11-11 17:30|510\n11-13 09:00|11-13 17:30|510"});
}

TEST_P(AutoFitInterleavingDemoTest, AChangeOfTheBookingFittedWhichTheFitOnlyReadsLetsItStand) {
  ExpectFit({[] { ChangeNotes(2); }, false, kFittedAroundWednesday});
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 2"), "changed by B");
}

KOV_DOMAIN_TRANSPORTS(AutoFitInterleavingDemoTest);


}  // namespace kov::bookings::auto_fit_demo_test
