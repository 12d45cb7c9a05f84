/*
 * Checks how questions for the user are held per thread and matched with answers that arrive as
 * JSON. AskUser returns a matching prompt that is already held, answered or not, and otherwise
 * adds a new one; setJson loads prompts before the question is asked again. A request scope gives
 * the thread a fresh handler and reason stack and restores the former ones when it ends.
 */
#include "entity/command/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"

namespace kov::entity::testing {
namespace {

// Leaves the test's thread without a handler, whatever a test did.
class PromptHandlerTest : public ::testing::Test {
 protected:
  // The tests run on one thread, so a handler left behind would be found by the next test's
  // GetPromptHandler.
  ~PromptHandlerTest() override { ReleasePromptHandler(); }
};

TEST_F(PromptHandlerTest, OneThreadHasOneHandlerUntilItIsReleased) {
  IKOPromptHandlerRef first = GetPromptHandler();
  EXPECT_EQ(GetPromptHandler(), first);
  IKOPromptHandlerRef other;
  std::thread([&] {
    other = GetPromptHandler();
    ReleasePromptHandler();
  }).join();
  EXPECT_NE(other, first);
  // Without this question the count of 0 below would hold for the old handler too.
  first->AskUser("T", "title", "text", "yesno", "", 0);
  ReleasePromptHandler();
  IKOPromptHandlerRef fresh = GetPromptHandler();
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->NumberOfPrompt(), 0);
}

TEST_F(PromptHandlerTest, TheHandlerIsPartOfTheThreadsRequestState) {
  GetPromptHandler();
  const std::vector<std::string> left = core::ThreadStateLeftovers();
  EXPECT_NE(std::find(left.begin(), left.end(), "prompt handler"), left.end());
  ReleasePromptHandler();
  const std::vector<std::string> clean = core::ThreadStateLeftovers();
  EXPECT_EQ(std::find(clean.begin(), clean.end(), "prompt handler"), clean.end());
}

TEST(PromptHandler, TheSameQuestionAskedTwiceIsHeldOnce) {
  TKOPromptHandler handler;
  IKOPromptRef first = handler.AskUser("T", "Title", "Text", "yesno", "", 5);
  IKOPromptRef again = handler.AskUser("T", "Title", "Text", "yesno", "", 5);
  EXPECT_EQ(first, again);
  EXPECT_EQ(handler.NumberOfPrompt(), 1);
  EXPECT_TRUE(handler.HasUnhandledPrompt());
  // Without a code, another text is another question.
  handler.AskUser("T", "Title", "Other text", "yesno", "", 5);
  EXPECT_EQ(handler.NumberOfPrompt(), 2);
}

TEST(PromptHandler, AQuestionWithACodeIsFoundAgainWhateverItsText) {
  TKOPromptHandler handler;
  IKOPromptRef asked = handler.AskUser("T", "Title", "On 05/03/2024", "yesno", "AUTOFIT", 9);
  // Target, code and id match, so the differently written date does not matter; the two calls
  // below change the id and then the target, and get other prompts.
  IKOPromptRef again = handler.AskUser("T", "Title", "On 2024-03-05", "yesno", "AUTOFIT", 9);
  EXPECT_EQ(asked, again);
  EXPECT_NE(handler.AskUser("T", "Title", "x", "yesno", "AUTOFIT", 10), asked);
  EXPECT_NE(handler.AskUser("U", "Title", "x", "yesno", "AUTOFIT", 9), asked);
}

TEST(PromptHandler, AnAnswerLoadedFromTheClientAnswersTheQuestion) {
  TKOPromptHandler handler;
  handler.setJson(
      "[{'target':'T','handled':true,'answer':'yes','questionTitle':'old',"
      "'questionText':'old','answerType':'yesno','code':'C','id':3}]");
  // Matches the loaded prompt by T, C and 3 although title and text changed from "old" to "new",
  // so the client's answer is there at once.
  IKOPromptRef prompt = handler.AskUser("T", "new", "new", "yesno", "C", 3);
  EXPECT_TRUE(prompt->Handled());
  EXPECT_EQ(prompt->Answer(), "yes");
  EXPECT_EQ(handler.NumberOfPrompt(), 1);
  EXPECT_FALSE(handler.HasUnhandledPrompt());
}

TEST(PromptHandler, LookUpsByCodeAndIndex) {
  TKOPromptHandler handler;
  handler.AddPrompt("T", "a", "a", "yesno", "", false, "C", 4);
  handler.AddPrompt("T", "b", "b", "yesno", "", false, "C", 5);
  // Id 0 matches any id and gives the first prompt with the code, here 4.
  EXPECT_EQ(handler.GetPromptByCodeAndId("C", 0)->Id(), 4);
  EXPECT_EQ(handler.GetPromptByCodeAndId("C", 5)->Id(), 5);
  EXPECT_EQ(handler.GetPromptByCodeAndId("c", 0), nullptr);
  // Valid indexes are 0 and 1; outside them the answer is null, not an exception.
  EXPECT_EQ(handler.GetPrompt(2), nullptr);
  EXPECT_EQ(handler.GetPrompt(-1), nullptr);
}

TEST(PromptHandler, LoadingTwiceWithoutClearingHoldsEveryPromptTwice) {
  TKOPromptHandler handler;
  const std::string json = "[{target:'T',code:'A'},{target:'T',code:'B'}]";
  handler.setJson(json);
  handler.setJson(json);
  // Loading appends without looking for equal prompts: 2 + 2 = 4.
  EXPECT_EQ(handler.NumberOfPrompt(), 4);
  EXPECT_FALSE(handler.GetPrompt(0)->Handled());  // "handled" missing
  handler.clearPrompts();
  handler.setJson("");
  // Text that is no array or does not parse adds nothing and throws nothing.
  handler.setJson("{target:'T'}");  // not an array
  handler.setJson("[1,");           // not JSON
  EXPECT_EQ(handler.NumberOfPrompt(), 0);
}

TEST_F(PromptHandlerTest, ARequestScopeStartsCleanAndPutsBackWhatWasThere) {
  IKOPromptHandlerRef outer = GetPromptHandler();
  outer->AskUser("outer", "t", "t", "yesno", "", 0);
  std::shared_ptr<core::ICleaner> reason = core::PushToReasonStack("Outer.Verb", false);
  {
    TRequestPromptScope scope("[{target:'T',code:'C',handled:true,answer:'no'}]");
    IKOPromptHandlerRef inner = GetPromptHandler();
    EXPECT_NE(inner, outer);
    ASSERT_EQ(inner->NumberOfPrompt(), 1);
    EXPECT_EQ(inner->GetPrompt(0)->Answer(), "no");
    EXPECT_EQ(core::FullReason(), "|");
    // Declared after the scope and so destroyed before it: the inner reason is gone when the outer
    // stack comes back.
    auto innerReason = core::PushToReasonStack("Inner.Verb", true);
    EXPECT_TRUE(core::ReasonStackByPassSLPSecurityQueries());
    inner->AskUser("inner", "t", "t", "yesno", "", 0);
  }
  EXPECT_EQ(GetPromptHandler(), outer);
  EXPECT_EQ(outer->NumberOfPrompt(), 1);
  EXPECT_EQ(core::FullReason(), "|Outer.Verb|");
  EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
}

TEST(PromptHandler, OneRequestsPromptsNeverReachTheNextOnAPooledThread) {
  std::vector<int32_t> seen;
  std::thread worker([&] {
    for (int request = 0; request < 3; ++request) {
      TRequestPromptScope scope;
      seen.push_back(GetPromptHandler()->NumberOfPrompt());
      // The text differs per request, so a leaked prompt could not pass for the same question:
      // shared state would show as 0, 1, 2.
      GetPromptHandler()->AskUser("T", "t", std::to_string(request), "yesno", "", 0);
    }
    EXPECT_EQ(core::CleanUpThread(), "");
  });
  // The join has to come before seen is read, since the worker fills it without a lock.
  worker.join();
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace kov::entity::testing
