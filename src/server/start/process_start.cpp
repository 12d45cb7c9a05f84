/*
 * Sets the process-wide names and locale at start-up and builds the settings file's path.
 */
#include "server/start/process_start.h"

#include <clocale>

#include "core/ini/config_ini.h"
#include "core/locale/locale_info.h"
#include "database/session.h"
#include "platform/process_paths.h"
#include "server/settings/config_paths.h"

namespace kov::server {

std::string TKvpGetFilePath::KovaniIni() { return KovaniIniIn(platform::ExecutableFolder()); }

std::string TKvpGetFilePath::KovaniIniIn(const std::string& programFolder) {
  return IncludeTrailingPathDelimiter(programFolder) + "Config/Kovani.ini";
}

void SetFormatSettings() {
  // A program starts in the "C" locale; the empty name switches it to the environment's, which
  // must happen before the process locale is read below.
  std::setlocale(LC_ALL, "");
  core::CurrentLocale::SetInfo(core::LocaleInfo::FromProcessLocale());
}

void PrepareProcess() {
  database::SetApplicationName(kApplicationModuleCode);
  core::SetApplicationTitle(kApplicationTitle);
  SetFormatSettings();
}

}  // namespace kov::server
