/*
 * Checks the texts that go with outcomes and the set type for command types. Keys and outcome
 * values go in and fixed English texts come out; a key without a text comes back as itself, while
 * an outcome without one gives an empty string.
 */
#include "entity/command/outcome.h"

#include <gtest/gtest.h>

#include "entity_test_support.h"

namespace kov::entity::testing {
namespace {

// Lookup is by exact spelling: the lower-case key and the unlisted one come back unchanged, so a
// caller still has something to show instead of an error.
TEST(OutcomeTexts, KeysAnswerTheirBuiltInTextAndOtherKeysThemselves) {
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"IDS_VLD_ERROR_PLURAL", "Mutliple Errors"},
      {"ids_vld_error", "ids_vld_error"},
      {"IDS_SEC_ERROR", "IDS_SEC_ERROR"},
      {"", ""},
      {"IDS_CONFIRM_AUTOFIT_TITLE", "Confirmation"},
      {"IDS_CONFIRM_FITTINGSETNONDIARY_TITLE", "Confirmation"},
      {"IDS_CONFIRM_FITTINGSETNONWORK_TITLE", "Confirmation"},
      {"IDS_CONFIRM_AUTOFIT_BODY", "Do you want to auto fit the selected booking(s)?"},
  };
  for (const auto& c : cases) EXPECT_EQ(getTextOrDefault(c.key), c.text) << c.key;
}

TEST(OutcomeTexts, TitlesDescriptionsAndWordsFollowTheScale) {
  EXPECT_EQ(getValidatorOutcomeTitle(CVO_warning, false), "Warning");
  EXPECT_EQ(getValidatorOutcomeTitle(CVO_warning, true), "Multiple Warnings");
  // Asking for the plural makes no difference to Ok, unlike to the warning above.
  EXPECT_EQ(getValidatorOutcomeTitle(CVO_Ok, true), "Success");
  EXPECT_EQ(getValidatorOutcomeTitle(CVO_internal_error, true), "Multiple Internal Errors");
  EXPECT_EQ(getValidatorOutcomeDescription(CVO_not_executed_yet), "Not yet executed");
  EXPECT_EQ(getValidatorOutcome(CVO_internal_error), "internal error");
  EXPECT_EQ(getValidatorOutcome(CVO_not_executed_yet), "not executed");
  // The cast gives a value that has no word; the answer is empty instead of a failure.
  EXPECT_EQ(getValidatorOutcome(static_cast<CModelValidationOutcome>(8)), "");
}

TEST(OutcomeTexts, ThePromptOutcomeHasNoTextsAndSaysSoInTheLog) {
  LogCapture log;
  EXPECT_EQ(getValidatorOutcomeTitle(CVO_prompt, false), "");
  EXPECT_EQ(getValidatorOutcomeDescription(CVO_prompt), "");
  // Title and description log separate lines, so each is counted once.
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug, "getValidatorOutcomeTitle: Status not understood"), 1);
  EXPECT_EQ(
      log.Count(TEntityLogLevel::Debug, "getValidatorOutcomeDescription: Status not understood"),
      1);
}

TEST(CommandTypeSets, HoldTheirTypesAndNothingBeyondSixteen) {
  SCommandTypes types{CT_REP_SaveToRepository, CT_REP_DeleteFromRepository};
  EXPECT_TRUE(types.Contains(CT_REP_SaveToRepository));
  EXPECT_FALSE(types.Contains(CT_REP_LoadFromRepository));
  // Asking for the plain number 16 is allowed and answers false.
  EXPECT_FALSE(types.Contains(16));
  types -= SCommandTypes{CT_REP_SaveToRepository};
  EXPECT_FALSE(types.Contains(CT_REP_SaveToRepository));
  types -= SCommandTypes{CT_REP_DeleteFromRepository};
  EXPECT_TRUE(types.Empty());
}

}  // namespace
}  // namespace kov::entity::testing
