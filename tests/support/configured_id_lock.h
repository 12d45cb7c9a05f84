#pragma once

// Puts the process's ID lock of a configured kind ([MUTEX] TYPE) in force
// for the life of the object; afterwards the lock that blocks nothing and
// the data-layer settings before it come back.

#include <gtest/gtest.h>

#include <string>

#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"
#include "sql/data_layer_settings.h"

namespace kov::test_support {

class ConfiguredIdLock {
 public:
  explicit ConfiguredIdLock(const std::string& kind) : saved_(sql::DataLayerSettings()) {
    Initialise("[MUTEX]\nTYPE=" + kind + "\n");
  }
  ~ConfiguredIdLock() {
    Initialise("");
    sql::SetDataLayerSettings(saved_);
  }
  ConfiguredIdLock(const ConfiguredIdLock&) = delete;
  ConfiguredIdLock& operator=(const ConfiguredIdLock&) = delete;

 private:
  static void Initialise(const std::string& text) {
    core::TMemIniFile ini(::testing::TempDir() + "kov_no_such_dir/x.ini");
    core::TStringList lines;
    lines.SetText(text);
    ini.SetStrings(lines);
    sql::InitialiseDataLayerSettings(ini);
  }
  sql::TDataLayerSettings saved_;
};

}  // namespace kov::test_support
