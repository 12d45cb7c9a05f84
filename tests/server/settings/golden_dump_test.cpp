#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "settings/portal_folder.h"

namespace kov::server {
namespace {

// Every path of the dump under the program folder, written as "$APP/".
std::string WithAppPlaceholder(std::string text, const std::string& app) {
  for (size_t at = text.find(app); at != std::string::npos; at = text.find(app, at))
    text.replace(at, app.size(), "$APP/");
  return text;
}

// Settings files that set values in every part of the settings give the
// dump of every field written out by hand in golden_portal.json.
TEST(SettingsDump, MatchesTheHandWrittenGolden) {
  ASSERT_EQ(std::getenv("KOVANI_SSL_KEY_PASSWORD"), nullptr);
  test::PortalFolder portal;
  const std::filesystem::path fixture = std::filesystem::path(KOV_TEST_DATA_DIR) / "golden_portal";
  std::filesystem::copy(fixture, portal.Path(), std::filesystem::copy_options::recursive);
  auto globals = portal.Start();
  ASSERT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
  const nlohmann::json actual =
      nlohmann::json::parse(WithAppPlaceholder(globals->ToJson(), portal.Path()));
  std::ifstream in(std::string(KOV_TEST_DATA_DIR) + "/golden_portal.json");
  const nlohmann::json expected = nlohmann::json::parse(in);
  EXPECT_EQ(actual, expected) << nlohmann::json::diff(expected, actual).dump(1);
}

}  // namespace
}  // namespace kov::server
