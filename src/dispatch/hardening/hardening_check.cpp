/*
 * Checks a settings file and counts its mistakes. The file is loaded once and examined in stages:
 * version, integer switches, upload list, then its sections in two passes, where the first gathers
 * the section names that the second accepts. A finding does not end the check: it writes a line,
 * raises the count that is returned, and the next stage still runs.
 */
#include "dispatch/hardening/hardening_check.h"

#include <filesystem>
#include <ostream>
#include <set>

#include "core/ini/mem_ini.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/registry/known_actions.h"
#include "dispatch/validators/slp_validators.h"

namespace kov::dispatch {

namespace {

const char* const kGlobalSections[] = {"Version", "Files", "GLOBAL", "XML", "JSON", "SCHEMA",
                                       "Cleansers"};

// Looks for the ASCII letters A to Z alone, so bytes of accented letters pass.
bool HasUpper(const std::string& text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

}  // namespace

int CheckHardeningFile(const std::string& path, std::ostream& out) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    out << path << ": not found; every default applies\n";
    return 0;
  }
  RegisterLogicValidatorClass();
  core::TMemIniFile ini(path);
  int errors = 0;
  auto error = [&](const std::string& section, const std::string& key, const std::string& why) {
    out << path << ": [" << section << "]" << (key.empty() ? "" : " " + key) << ": " << why << "\n";
    ++errors;
  };
  // The default "1" lets a file without the key pass.
  if (ini.ReadString("Version", "version", "1") != "1")
    error("Version", "version", "must be 1; no page action runs until it is");
  const std::pair<const char*, const char*> booleans[] = {
      {"GLOBAL", "SilentMode"},   {"XML", "schemamandatory"},  {"XML", "writeoutparams"},
      {"JSON", "schemamandatory"}, {"JSON", "writeoutparams"}, {"SCHEMA", "Cache"},
      {"Cleansers", "SilentMode"}};
  for (const auto& [section, key] : booleans) {
    if (!ini.ValueExists(section, key)) continue;
    int32_t value = 0;
    // The parsed number is dropped; what matters is whether the text converts.
    if (!core::TextToInteger32(ini.ReadString(section, key, ""), value))
      error(section, key, "is not an integer (0 is off, another number on); the default applies");
  }
  // An absent key reads as "|", whose one character is both front and back, so it passes. "|pdf|"
  // passes too, while "pdf|" and "|PDF|" are errors.
  const std::string extensions = ini.ReadString("Files", "Extensions", "|");
  if (extensions.empty() || extensions.front() != '|' || extensions.back() != '|' ||
      HasUpper(extensions))
    error("Files", "Extensions", "must be lower-case extensions each enclosed in \"|\"");

  // Filled completely before the second pass, because a settings section may stand in the file
  // above the action section that names it.
  std::set<std::string> settingsSections;
  core::TStringList sections;
  ini.ReadSections(sections);
  for (int32_t i = 0; i < sections.Count(); ++i) {
    const std::string section = sections[i];
    bool known = false;
    for (const char* g : kGlobalSections) known = known || core::SameText(g, section);
    if (known) continue;
    for (const TKnownAction& a : KnownActions())
      if (core::SameText(a.path + 1, section)) known = true;
    if (!known) continue;
    core::TStringList keys;
    ini.ReadSection(section, keys);
    for (int32_t k = 0; k < keys.Count(); ++k) {
      const std::string code = ini.ReadString(section, keys[k], "");
      if (getIniWebRequestValidatorClass(code) == nullptr)
        error(section, keys[k], "\"" + code + "\" is no validator (PASS, FAIL, FNA or SLP)");
      // Section "Foo" with key "Bar" allows a section "FOO_BAR" in any case. The name is added
      // even after a bad code, so that one mistake is not reported again for the settings section.
      settingsSections.insert(core::UpperAscii(section + "_" + keys[k]));
    }
  }
  for (int32_t i = 0; i < sections.Count(); ++i) {
    const std::string section = sections[i];
    bool known = settingsSections.count(core::UpperAscii(section)) != 0;
    for (const char* g : kGlobalSections) known = known || core::SameText(g, section);
    for (const TKnownAction& a : KnownActions())
      if (core::SameText(a.path + 1, section)) known = true;
    if (!known) error(section, "", "names no page action and no validator of one");
  }
  return errors;
}

}  // namespace kov::dispatch
