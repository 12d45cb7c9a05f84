/*
 * Checks the command line's settings in stages. RequireSettingArguments refuses arguments of the
 * wrong shape; TCheckedSettingsIni then passes reads on to the real settings, noting which keys
 * were asked for and which given numbers did not parse. These reads only collect problems;
 * RequireSound turns them into an error, so it has to come after the last read.
 */
#include "appserver/main/command_line.h"

#include "core/ini/layered_config.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

void RequireSettingArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-"))
      throw ECommandLine("unknown option " + argument);
    const size_t eq = argument.find('=');
    // The first two tests must come first, so that eq - 1 is a valid index. An empty key or
    // section is refused, as in "=5", "Server.=5" and ".Port=5", while "Port=" passes with an
    // empty value.
    if (eq == std::string::npos || eq == 0 || argument[eq - 1] == '.' || argument[0] == '.')
      throw ECommandLine("'" + argument + "' is not a setting (Key=Value or Section.Key=Value)");
  }
}

namespace {

std::string KeyOf(const std::string& section, const std::string& ident) {
  // The zero byte keeps the two parts apart: "AB" with "C" and "A" with "BC" would otherwise give
  // the same key.
  return core::UpperAscii(section) + '\0' + core::UpperAscii(ident);
}

}  // namespace

TCheckedSettingsIni::TCheckedSettingsIni(core::TCustomIniFile& settings,
                                         core::TAppParametersIni& commandLine,
                                         const std::vector<std::string>& arguments)
    : TCustomIniFile(settings.FileName()), settings_(settings), commandLine_(commandLine) {
  for (const std::string& argument : arguments) {
    Given given;
    std::string value;
    // An argument that does not break up into a setting is not watched, so RequireSound says
    // nothing of it.
    if (commandLine_.BreakUpParams(argument, given.section, given.ident, value)) {
      given.argument = argument;
      given_.push_back(std::move(given));
    }
  }
}

const TCheckedSettingsIni::Given* TCheckedSettingsIni::Find(const std::string& Section,
                                                            const std::string& Ident) const {
  const std::string key = KeyOf(Section, Ident);
  for (const Given& given : given_)
    if (KeyOf(given.section, given.ident) == key) return &given;
  return nullptr;
}

void TCheckedSettingsIni::MarkRead(const std::string& Section, const std::string& Ident) {
  read_.insert(KeyOf(Section, Ident));
}

std::string TCheckedSettingsIni::ReadString(const std::string& Section, const std::string& Ident,
                                            const std::string& Default) {
  MarkRead(Section, Ident);
  return settings_.ReadString(Section, Ident, Default);
}

// A value given on the command line is of the kind read when the reader's
// parse takes it whatever the default: two different defaults then give the
// same number.
template <typename Read>
void TCheckedSettingsIni::CheckKind(const std::string& Section, const std::string& Ident,
                                    const char* kind, const Read& read) {
  MarkRead(Section, Ident);
  // A given "80" reads as 80 both times; a value the parse rejects comes back as 0 and then 1, and
  // the difference is noted. Keys absent from the command line are not tested.
  if (const Given* given = Find(Section, Ident); given && read(0) != read(1))
    problems_.push_back(given->argument + ": " + Ident + " takes " + kind);
}

int32_t TCheckedSettingsIni::ReadInteger(const std::string& Section, const std::string& Ident,
                                         int32_t Default) {
  CheckKind(Section, Ident, "a whole number",
            [&](int32_t d) { return commandLine_.ReadInteger(Section, Ident, d); });
  // The check parses the command line alone; the value returned comes from the layered settings.
  return settings_.ReadInteger(Section, Ident, Default);
}

double TCheckedSettingsIni::ReadFloat(const std::string& Section, const std::string& Name,
                                      double Default) {
  CheckKind(Section, Name, "a number",
            [&](double d) { return commandLine_.ReadFloat(Section, Name, d); });
  return settings_.ReadFloat(Section, Name, Default);
}

// A reader of a whole section takes whatever keys it holds.
void TCheckedSettingsIni::ReadSection(const std::string& Section, core::TStringList& Strings) {
  // A bare section name has no zero byte, so it cannot be mistaken for a section-and-key entry in
  // the same set.
  read_.insert(core::UpperAscii(Section));
  settings_.ReadSection(Section, Strings);
}

void TCheckedSettingsIni::ReadSections(core::TStringList& Strings) {
  settings_.ReadSections(Strings);
}

void TCheckedSettingsIni::ReadSectionValues(const std::string& Section,
                                            core::TStringList& Strings) {
  read_.insert(core::UpperAscii(Section));
  settings_.ReadSectionValues(Section, Strings);
}

void TCheckedSettingsIni::WriteString(const std::string& Section, const std::string& Ident,
                                      const std::string& Value) {
  settings_.WriteString(Section, Ident, Value);
}

void TCheckedSettingsIni::EraseSection(const std::string& Section) {
  settings_.EraseSection(Section);
}

void TCheckedSettingsIni::DeleteKey(const std::string& Section, const std::string& Ident) {
  settings_.DeleteKey(Section, Ident);
}

void TCheckedSettingsIni::UpdateFile() { settings_.UpdateFile(); }

void TCheckedSettingsIni::RequireSound() const {
  if (!problems_.empty()) throw ECommandLine(problems_.front());
  // A given "Server.Prot=80" is refused when neither that key nor the whole SERVER section was
  // read. Run before every reader has finished, this would refuse good settings too.
  for (const Given& given : given_)
    if (!read_.contains(KeyOf(given.section, given.ident)) &&
        !read_.contains(core::UpperAscii(given.section)))
      throw ECommandLine(given.argument + ": the server has no such setting");
}

}  // namespace kov::appserver
