/*
 * Checks how a feedback collects messages and derives its outcome from them. Messages go in
 * through addMessage, stand worst first and may raise the outcome along with its title; setStatus
 * can lower it again. Messages added between BeginGrouping and EndGrouping wait outside the list,
 * and two or more then become children of one parent. Merging and cloning pass messages on to
 * another feedback, whose outcome follows from what it receives.
 */
#include "entity/command/feedback.h"

#include <gtest/gtest.h>

#include "entity/contract/entity_errors.h"
#include "entity_test_support.h"

namespace kov::entity::testing {
namespace {

// The fixed text, record id and qualifier make two calls with the same level and title equal
// messages, which the duplicate rule then drops.
void Add(IKOFeedback& feedback, CModelValidationOutcome level, const std::string& title,
         const std::string& text = "text") {
  feedback.addMessage(level, title, text, false, -1, "");
}

std::vector<std::string> Titles(IKOFeedback& feedback) {
  std::vector<std::string> titles;
  for (int32_t i = 0; i < feedback.getMessageCount(); ++i)
    titles.push_back(feedback.getMessageTitle(i));
  return titles;
}

TEST(Feedback, ANewFeedbackHasNotRunAndNoMessages) {
  TBaseFeedback feedback;
  EXPECT_EQ(feedback.getOutcome(), CVO_not_executed_yet);
  EXPECT_EQ(feedback.getCommandType(), CT_Undefined);
  EXPECT_EQ(feedback.getTitle(), "");
  EXPECT_EQ(feedback.getMessageCount(), 0);
}

TEST(Feedback, MessagesStandWorstFirstAndRaiseTheOutcomeWithItsTitle) {
  TBaseFeedback feedback;
  feedback.setDescription("before");
  Add(feedback, CVO_warning, "w1");
  Add(feedback, CVO_error, "e");
  Add(feedback, CVO_warning, "w2");
  Add(feedback, CVO_info, "i");
  // The error moves ahead of w1, while w2 stays behind w1 because equal levels keep the order they
  // were added in.
  EXPECT_EQ(Titles(feedback), (std::vector<std::string>{"e", "w1", "w2", "i"}));
  EXPECT_EQ(feedback.getOutcome(), CVO_error);
  EXPECT_EQ(feedback.getTitle(), "Error");
  EXPECT_EQ(feedback.getDescription(), "");
}

TEST(Feedback, AnEqualMessageIsDroppedAndLeavesTheOutcomeAlone) {
  TBaseFeedback feedback;
  Add(feedback, CVO_warning, "same");
  feedback.setStatus(CVO_Ok);
  // The status was lowered by hand to Ok; a dropped duplicate must not raise it back to warning.
  Add(feedback, CVO_warning, "same");
  EXPECT_EQ(feedback.getMessageCount(), 1);
  EXPECT_EQ(feedback.getOutcome(), CVO_Ok);
  // Data messages differ by record id and qualifier; plain ones do not.
  feedback.addMessage(CVO_info, "d", "x", true, 1, "F");
  feedback.addMessage(CVO_info, "d", "x", true, 2, "F");
  feedback.addMessage(CVO_info, "p", "x", false, 1, "F");
  feedback.addMessage(CVO_info, "p", "x", false, 2, "G");
  // One "same", two "d" with ids 1 and 2, and one "p", whose second copy is dropped despite its
  // other id and qualifier, make four.
  EXPECT_EQ(feedback.getMessageCount(), 4);
}

TEST(Feedback, ABetterMessageNeverLowersTheOutcomeButSetStatusDoes) {
  TBaseFeedback feedback;
  Add(feedback, CVO_error, "e");
  Add(feedback, CVO_info, "i");
  EXPECT_EQ(feedback.getOutcome(), CVO_error);
  feedback.setStatus(CVO_Ok);
  EXPECT_EQ(feedback.getOutcome(), CVO_Ok);
}

TEST(Feedback, IndexedReadsOutsideTheListAnswerDefaults) {
  TBaseFeedback feedback;
  feedback.addMessage(CVO_error, "t", "d", true, 7, "Q");
  for (int32_t index : {-1, 1}) {
    EXPECT_EQ(feedback.getMessageLevel(index), CVO_Ok);
    EXPECT_EQ(feedback.getMessageTitle(index), "");
    EXPECT_FALSE(feedback.hasMessageDataPart(index));
    EXPECT_EQ(feedback.getMessageRecordId(index), -1);
    EXPECT_EQ(feedback.getMessageDataQualifier(index), "");
  }
  EXPECT_EQ(feedback.getMessageRecordId(0), 7);
  // getMessage and isMessageParent throw on a bad index where the readers above answer a default,
  // so a caller has to check the count first.
  EXPECT_THROW(feedback.getMessage(1), ERangeError);
  EXPECT_THROW(feedback.isMessageParent(-1), ERangeError);
}

TEST(Feedback, AGroupOfTwoBecomesOneParentWithTwoChildren) {
  TBaseFeedback feedback;
  Add(feedback, CVO_info, "before");
  feedback.BeginGrouping();
  Add(feedback, CVO_warning, "a");
  EXPECT_EQ(feedback.getOutcome(), CVO_warning);  // the outcome follows at once
  Add(feedback, CVO_error, "b");
  // An open group's messages are not listed yet, although they already raised the outcome: the
  // count still covers "before" alone.
  EXPECT_EQ(feedback.getMessageCount(), 1);
  feedback.EndGrouping(CVO_error, "group", "two problems");
  ASSERT_EQ(Titles(feedback), (std::vector<std::string>{"group", "before"}));
  EXPECT_TRUE(feedback.isMessageParent(0));
  EXPECT_EQ(feedback.getMessageChildCount(0), 2);
  IKOMessageRef parent = feedback.getMessage(0);
  // Children keep the order they were added in: the warning stays ahead of the error, unlike in
  // the top-level list.
  EXPECT_EQ(parent->GetChild(0)->GetTitle(), "a");
  EXPECT_EQ(parent->GetChild(1)->GetTitle(), "b");
  EXPECT_TRUE(parent->GetChild(0)->HasParent());
  EXPECT_FALSE(feedback.hasMessageParent(0));
}

TEST(Feedback, AGroupOfOneAddsAPlainMessageAndAnEmptyGroupNothing) {
  TBaseFeedback feedback;
  feedback.BeginGrouping();
  feedback.EndGrouping(CVO_error, "group", "none");
  EXPECT_EQ(feedback.getMessageCount(), 0);
  feedback.BeginGrouping();
  Add(feedback, CVO_warning, "only");
  feedback.EndGrouping(CVO_error, "group", "one");
  // The single message is listed under its own title; the one given to EndGrouping is not used.
  EXPECT_EQ(Titles(feedback), (std::vector<std::string>{"only"}));
  EXPECT_FALSE(feedback.isMessageParent(0));
}

TEST(Feedback, AGroupClosedOnAnExistingParentAddsItsMessagesToThatParent) {
  TBaseFeedback feedback;
  Add(feedback, CVO_error, "group", "text");
  feedback.BeginGrouping();
  Add(feedback, CVO_warning, "a");
  Add(feedback, CVO_warning, "b");
  // Level, title and text equal those of the message already listed, so that message becomes the
  // parent and no second "group" appears.
  feedback.EndGrouping(CVO_error, "group", "text");
  EXPECT_EQ(feedback.getMessageCount(), 1);
  EXPECT_EQ(feedback.getMessageChildCount(0), 2);
}

TEST(Feedback, MergingTakesTopLevelMessagesOnlyAndRaisesTheOutcome) {
  auto other = TBaseFeedback::Create();
  other->BeginGrouping();
  Add(*other, CVO_error, "a");
  Add(*other, CVO_error, "b");
  other->EndGrouping(CVO_error, "parent", "p");
  other->addMessage(CVO_info, "data", "d", true, 4, "F");
  other->setSubStatusType("theirs");
  TBaseFeedback feedback;
  Add(feedback, CVO_info, "data", "d");  // differs: no data part
  feedback.mergeMessages(other);
  // Both "data" messages are info, so the one already here comes first and the merged one, with
  // record id 4, lands at index 2.
  EXPECT_EQ(Titles(feedback), (std::vector<std::string>{"parent", "data", "data"}));
  EXPECT_EQ(feedback.getMessageChildCount(0), 0);
  EXPECT_EQ(feedback.getMessageRecordId(2), 4);
  EXPECT_EQ(feedback.getOutcome(), CVO_error);
  EXPECT_EQ(feedback.getSubStatusType(), "");
  LogCapture log;
  feedback.mergeMessages(nullptr);
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug,
                      "TBaseFeedback.mergeMessages: Unable to merge the messages, nil parameter"),
            1);
}

TEST(Feedback, ACloneOfALoweredFeedbackEndsWithItsWorstMessage) {
  TBaseFeedback feedback;
  feedback.setCommandType(CT_REP_SaveToRepository);
  feedback.setSubStatusType("sub");
  Add(feedback, CVO_error, "e");
  feedback.setStatus(CVO_Ok);
  feedback.setTitle("lowered");
  // The clone takes its outcome from the messages it receives, so the lowered status and the title
  // set by hand are lost, while command type and sub status carry over.
  IKOFeedbackRef copy = feedback.clone();
  EXPECT_EQ(copy->getOutcome(), CVO_error);
  EXPECT_EQ(copy->getTitle(), "Error");
  EXPECT_EQ(copy->getCommandType(), CT_REP_SaveToRepository);
  EXPECT_EQ(copy->getSubStatusType(), "sub");
  EXPECT_EQ(copy->getMessageCount(), 1);
}

TEST(Feedback, ClearingKeepsOutcomeAndTexts) {
  TBaseFeedback feedback;
  Add(feedback, CVO_error, "e");
  feedback.clearMessages();
  EXPECT_EQ(feedback.getMessageCount(), 0);
  EXPECT_EQ(feedback.getOutcome(), CVO_error);
  EXPECT_EQ(feedback.getTitle(), "Error");
}

}  // namespace
}  // namespace kov::entity::testing
