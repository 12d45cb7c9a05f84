#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "web/escaping.h"
#include "web/page_context.h"

// The init block a page writes, run in Node against the recording stand-in
// of the browser script library (tests/web/js/run_recorded.js): what each
// statement hands the library's globals, read back from the recorder's log.
namespace kov::web::recorded_statements_test {

const std::string kRunner = KOV_SOURCE_DIR "/tests/web/js/run_recorded.js";

// The recorder's log of the init block, one entry a line.
std::vector<core::Json> RecordedInit(const PageContext& page) {
  test_support::TempFolder folder("web_recorded");
  const std::string file = folder / "init.js";
  test_support::TempFolder::Write(file, page.InitBlock());
  const std::string out = test_support::RunCommand(
      "/usr/bin/node " + test_support::ShellQuoted(kRunner) + " " + test_support::ShellQuoted(file) +
      " 2>&1; echo \"rc=$?\"");
  EXPECT_NE(out.find("rc=0\n"), std::string::npos) << out;
  std::vector<core::Json> entries;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line[0] == '{') entries.push_back(core::Json::parse(line));
  }
  return entries;
}

TEST(RecordedStatements, ChainedControlStatementsReachTheLibraryWithEveryTextExact) {
  const std::vector<std::string> texts = {
      "plain", "</script><script>alert(1)</script>", "\"double\" 'single'", "back\\slash\\",
      "CR\rLF\nCRLF\r\n", "LS\u2028PS\u2029", "<!-- x -->", "\xC3\xA9\xE4\xB8\xAD", ""};
  for (const std::string& text : texts) {
    PageContext page;
    page.AddToInitProc("DP = AddDatePicker('X_dp', 0, 120, 0, 5)");
    page.AddToInitProc("DP.setEnabled(true)");
    page.AddToInitProc("setControlVal(DP, -1, " + JsLiteral(text) + ")");
    const std::vector<core::Json> log = RecordedInit(page);
    ASSERT_EQ(log.size(), 3u) << text;
    EXPECT_EQ(log[0]["path"], "AddDatePicker");
    EXPECT_EQ(log[0]["args"], core::Json::parse(R"(["X_dp", 0, 120, 0, 5])"));
    EXPECT_EQ(log[1]["path"], "AddDatePicker().setEnabled");
    EXPECT_EQ(log[2]["path"], "setControlVal");
    EXPECT_EQ(log[2]["args"][0]["ref"], "AddDatePicker()");
    EXPECT_EQ(log[2]["args"][2], text) << "the text the library receives";
  }
}

}  // namespace kov::web::recorded_statements_test
