/*
 * Turns one settings problem into a line of text and tells whether a list holds an error or only
 * notes.
 */
#include "server/settings/settings_problems.h"

namespace kov::server {

bool TSettingsProblems::HasErrors() const {
  for (const TSettingsProblem& problem : items_)
    if (problem.isError) return true;
  return false;
}

std::string TSettingsProblems::Describe(const TSettingsProblem& problem) {
  std::string text = problem.isError ? "error: " : "note: ";
  text += problem.file;
  if (!problem.section.empty()) text += " [" + problem.section + "]";
  // A key with an empty value still prints, as "key=".
  if (!problem.key.empty()) text += " " + problem.key + "=" + problem.value;
  return text + ": " + problem.why;
}

}  // namespace kov::server
