/*
 * Checks ProcessTemplates on a temporary folder, where it reads sources from Templates_templ and
 * writes finished pages to Templates. One test follows the markers into the output bytes, the
 * other covers a folder without sources.
 */
#include "server/controller/page_templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace kov::server {
namespace {

// Binary mode keeps CR LF pairs and single bytes such as \xE9 exactly as written, so the
// comparisons see the real file content.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ProcessTemplates, WritesNineteenFilesWithMarkersReplacedInAnyCase) {
  test_support::TempFolder folder("templates");
  std::filesystem::create_directories(folder.path() / "Templates_templ");
  // This single source yields all nineteen pages. Its \xE9 is not valid UTF-8 and must pass
  // through unchanged.
  test_support::TempFolder::Write(
      (folder.path() / "Templates_templ/MainFormTemplate_fullwidth.tmpl").string(),
      "<?xml encoding=\"<#encoding#>\"?><a href=\"<#URLBase#>/x\">\xE9<#Frame#>|<#FRAME#></a>");
  EXPECT_EQ(ProcessTemplates(folder.path().string(), "ISO-8859-1", "/kv"), 19);
  // The frame marker is replaced by a name that depends on the page, here SUMMARY. The source has
  // no line end, but the output gains a CR LF.
  EXPECT_EQ(ReadAll(folder.path() / "Templates/MainFormTemplateSummary.htm"),
            "<?xml encoding=\"ISO-8859-1\"?><a href=\"/kv/x\">\xE9{%SUMMARY%}|{%SUMMARY%}</a>\r\n");
  EXPECT_EQ(ReadAll(folder.path() / "Templates/MainFormTemplateDefault.htm"),
            "<?xml encoding=\"ISO-8859-1\"?><a href=\"/kv/x\">\xE9{%DEFAULTREGION%}|"
            "{%DEFAULTREGION%}</a>\r\n");
  // Counting the folder's entries checks the returned number against what is really on disk.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Templates")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 19u);
}

TEST(ProcessTemplates, MissingSourceWritesNothing) {
  test_support::TempFolder folder("templates");
  // The output folder must not even be created when there is nothing to process.
  EXPECT_EQ(ProcessTemplates(folder.path().string(), "UTF-8", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Templates"));
}

}  // namespace
}  // namespace kov::server
