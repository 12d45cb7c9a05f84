/*
 * Turns an outcome into display text in two steps: the outcome's number picks a row of message
 * keys, and each key is then looked up in a table of English texts. Titles and descriptions share
 * one check, which logs a debug line and yields no row for an outcome without texts, so the caller
 * returns an empty string. The JSON word skips both the check and the text table. The tables are
 * constant, so no call order matters.
 */
#include "entity/command/outcome.h"

#include <array>
#include <string_view>
#include <utility>

#include "entity/entity_log.h"

namespace kov::entity {
namespace {

// Searched from the top, so the first of two equal keys would win. The array size is written out:
// adding a text means raising the count too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kBuiltInTexts = {{
    {"IDS_VALIDATOR_FAILED", "The checks of this change could not be completed."},
    {"IDS_VLD_NOT_EXECUTED", "Not yet executed"},
    {"IDS_VLD_OK", "Success"},
    {"IDS_VLD_INFO", "Information"},
    {"IDS_VLD_AUTO", "Auto corrected"},
    {"IDS_VLD_WARNING", "Warning"},
    {"IDS_VLD_ERROR", "Error"},
    {"IDS_VLD_INTERNAL_ERROR", "Internal Error"},
    {"IDS_VLD_NOT_EXECUTED_PLURAL", "Not yet executed"},
    {"IDS_VLD_OK_PLURAL", "Success"},
    {"IDS_VLD_INFO_PLURAL", "Information"},
    {"IDS_VLD_AUTO_PLURAL", "Auto corrected"},
    {"IDS_VLD_WARNING_PLURAL", "Multiple Warnings"},
    {"IDS_VLD_ERROR_PLURAL", "Mutliple Errors"},
    {"IDS_VLD_INTERNAL_ERROR_PLURAL", "Multiple Internal Errors"},
    {"IDS_CMD_NOT_EXECUTED", "Not yet executed"},
    {"IDS_CMD_OK", "Success"},
    {"IDS_CMD_INFO", "Information"},
    {"IDS_CMD_AUTO", "Auto corrected"},
    {"IDS_CMD_WARNING", "Warning"},
    {"IDS_CMD_ERROR", "Error"},
    {"IDS_CMD_INTERNAL_ERROR", "Internal Error"},
    {"IDS_CONFIRM_AUTOFIT_TITLE", "Confirmation"},
    {"IDS_CONFIRM_AUTOFIT_BODY", "Do you want to auto fit the selected booking(s)?"},
    {"IDS_FITTING_ITEM_DO_NOT_EXIST",
     "The booking you are trying to auto fit does not exist anymore."},
    {"IDS_CONFIRM_FITTINGDELETEBKG_BODY",
     "Auto fit will delete a booking. Do you want to continue?"},
    {"IDS_CONFIRM_FITTINGDELETEBKG_TITLE", "Confirm delete"},
    {"IDS_CONFIRM_FITTINGSETNONDIARY_BODY",
     "Do you want to book partial day as a result of auto fitting?"},
    {"IDS_CONFIRM_FITTINGSETNONDIARY_TITLE", "Confirmation"},
    {"IDS_CONFIRM_FITTINGSETNONWORK_BODY",
     "Do you want to include non-working days as result of auto fitting?"},
    {"IDS_CONFIRM_FITTINGSETNONWORK_TITLE", "Confirmation"},
}};

struct OutcomeKeys {
  std::string_view title;  // empty: the outcome has no texts
  std::string_view description;
  std::string_view word;
};

// Indexed by the numeric value of the outcome, so rows must stay in enum order: CVO_warning is 4
// and finds the fifth row. CVO_prompt, 6, has a word but no keys.
constexpr std::array<OutcomeKeys, 8> kOutcomes = {{
    {"IDS_VLD_NOT_EXECUTED", "IDS_CMD_NOT_EXECUTED", "not executed"},
    {"IDS_VLD_OK", "IDS_CMD_OK", "ok"},
    {"IDS_VLD_INFO", "IDS_CMD_INFO", "info"},
    {"IDS_VLD_AUTO", "IDS_CMD_AUTO", "auto"},
    {"IDS_VLD_WARNING", "IDS_CMD_WARNING", "warning"},
    {"IDS_VLD_ERROR", "IDS_CMD_ERROR", "error"},
    {"", "", "prompt"},
    {"IDS_VLD_INTERNAL_ERROR", "IDS_CMD_INTERNAL_ERROR", "internal error"},
}};

// The outcome's keys, or nullptr (with the debug line of `caller`) when it
// has no texts.
const OutcomeKeys* KeysWithTexts(CModelValidationOutcome outcome, const char* caller) {
  // The enum's underlying type is unsigned, so the upper bound is enough, and it must be tested
  // before the row is read.
  if (outcome < kOutcomes.size() && !kOutcomes[outcome].title.empty()) return &kOutcomes[outcome];
  EntityLogDebug(std::string(caller) + ": Status not understood");
  return nullptr;
}

}  // namespace

std::string getTextOrDefault(const std::string& id_string) {
  for (const auto& [key, text] : kBuiltInTexts)
    if (key == id_string) return std::string(text);
  // An unknown key comes back unchanged, so a caller may pass plain text as well as a key.
  return id_string;
}

std::string getValidatorOutcomeTitle(CModelValidationOutcome outcome_level, bool APlural) {
  const OutcomeKeys* keys = KeysWithTexts(outcome_level, "getValidatorOutcomeTitle");
  if (!keys) return {};
  std::string key(keys->title);
  // CVO_warning gives IDS_VLD_WARNING, "Warning", or with the suffix IDS_VLD_WARNING_PLURAL,
  // "Multiple Warnings". A title key without a plural entry would show the suffixed key itself.
  if (APlural) key += "_PLURAL";
  return getTextOrDefault(key);
}

std::string getValidatorOutcomeDescription(CModelValidationOutcome outcome_level) {
  const OutcomeKeys* keys = KeysWithTexts(outcome_level, "getValidatorOutcomeDescription");
  return keys ? getTextOrDefault(std::string(keys->description)) : std::string();
}

// Reads the row directly, because CVO_prompt must still give "prompt" although it has no texts.
std::string getValidatorOutcome(CModelValidationOutcome outcome) {
  return outcome < kOutcomes.size() ? std::string(kOutcomes[outcome].word) : std::string();
}

}  // namespace kov::entity
