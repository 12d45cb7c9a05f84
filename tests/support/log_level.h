#pragma once

// Sets the log's level as the [Log] WriteLog setting does at start-up
// ("0" off, "1" errors, "2" everything), without a log file.

#include <string>

#include "core/ini/mem_ini.h"
#include "core/log/core_log.h"

namespace kov::test_support {

inline void SetLogLevel(const char* level) {
  core::TMemIniFile config("");
  core::TStringList settings;
  settings.SetText(std::string("[Log]\r\nWriteLog=") + level);
  config.SetStrings(settings);
  core::StartLogStream(config);
}

}  // namespace kov::test_support
