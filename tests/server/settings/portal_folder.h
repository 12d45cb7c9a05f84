#pragma once

// A program folder for one test: settings files written into it, and the
// settings object started over it without logging. It leaves the
// process-wide client selections as it found them (empty).

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ini/layered_config.h"

#include "server/lists/client_selection.h"
#include "server/settings/server_globals.h"
#include "support/temp_folder.h"

namespace kov::server::test {

class PortalFolder {
 public:
  PortalFolder() : folder_("portal") {}
  ~PortalFolder() { ClearClientSelections(); }

  // Writes a file at a path relative to the program folder, making folders.
  void Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = folder_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    test_support::TempFolder::Write(path.string(), text);
  }
  // The global settings file with the given text.
  void Global(const std::string& text) const { Write("KovaniGlobal.ini", text); }
  // The program folder with a trailing "/".
  std::string Path() const { return folder_.str(); }

  std::unique_ptr<TKovServerGlobals> Start(TSettingsProblems* problems = nullptr) const {
    return std::make_unique<TKovServerGlobals>(Path(), problems, false);
  }
  // Starts over a global settings file of that text and expects success.
  std::unique_ptr<TKovServerGlobals> StartWith(const std::string& globalText) const {
    Global(globalText);
    auto globals = Start();
    EXPECT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
    return globals;
  }

 private:
  test_support::TempFolder folder_;
};

// The process's parameters for one test, put back as they were after it.
class CommandLine {
 public:
  explicit CommandLine(std::vector<std::string> params) : saved_(core::ParamStrs()) {
    core::SetParamStrs(std::move(params));
  }
  ~CommandLine() { core::SetParamStrs(saved_); }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

 private:
  std::vector<std::string> saved_;
};

}  // namespace kov::server::test
