#include "server/settings/command_line_settings.h"

#include "core/ini/ini_file_text.h"
#include "core/ini/layered_config.h"
#include "server/settings/settings_problems.h"

namespace kov::server {

namespace {

bool IsOption(const std::string& argument) {
  return !argument.empty() && argument[0] == '-' &&
         !(argument.size() >= 2 && (argument[1] == 'D' || argument[1] == 'd'));
}

// A name with a blank at either end is one no reader looks up: the setting
// would be ignored without a word.
bool IsLooseName(const std::string& name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(name.front()) || blank(name.back());
}

}  // namespace

std::vector<TCommandLineSetting> ParseCommandLineSettings(const std::vector<std::string>& arguments) {
  // The configuration's own reading of a parameter, so that what passes here
  // is what the reads see.
  const core::TAppParametersIni reader("Global", {});
  std::vector<TCommandLineSetting> settings;
  for (const std::string& argument : arguments) {
    TCommandLineSetting setting{argument, {}, {}, {}};
    const auto refuse = [&](const std::string& why) {
      throw ECommandLineError("the argument \"" + argument + "\" " + why);
    };
    if (IsOption(argument)) refuse("is no option of this program");
    if (!reader.BreakUpParams(argument, setting.section, setting.key, setting.value))
      refuse("is neither an option nor a setting (Section.Key=Value)");
    if (setting.section.empty()) refuse("names no section before the \".\"");
    if (setting.key.empty()) refuse("names no key before the \"=\"");
    if (IsLooseName(setting.section) || IsLooseName(setting.key))
      refuse("has a blank around its section or key");
    // "Global..Key": the same, a key no reader looks up.
    if (setting.key.front() == '.') refuse("has more than one \".\" after its section");
    settings.push_back(std::move(setting));
  }
  return settings;
}

void RefuseBadCommandLineValues(const TSettingsProblems& problems,
                                const std::vector<TCommandLineSetting>& settings) {
  for (const TSettingsProblem& problem : problems.Items()) {
    if (!problem.isError || problem.file != kCommandLineSource) continue;
    std::string argument = problem.section + "." + problem.key + "=" + problem.value;
    for (const TCommandLineSetting& setting : settings)
      if (core::IniSameText(setting.section, problem.section) &&
          core::IniSameText(setting.key, problem.key))
        argument = setting.argument;
    throw ECommandLineError("the argument \"" + argument + "\" is refused: " + problem.why);
  }
}

}  // namespace kov::server
