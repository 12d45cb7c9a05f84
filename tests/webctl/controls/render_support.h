#pragma once

#include <string>
#include <vector>

#include "core/json/json.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"

// A control rendered on a form of its own, and its page scripts run in
// Node against the recording stand-in of the browser script library.
namespace kov::webctl::test {

struct Rendered {
  std::string html;
  web::PageContext page;
};

template <class T>
Rendered Render(const T& control) {
  Rendered r;
  web::HtmlWriter out;
  control.RenderHtml(out, r.page);
  r.html = out.Take();
  return r;
}

// The one-time scripts, then the init block, as the page writes them.
inline std::string PageScript(const web::PageContext& page) {
  std::string script;
  for (const std::string& once : page.ScriptsOnce()) script += once + "\n";
  return script + page.InitBlock();
}

// Whether Node takes the script as JavaScript, with its complaint.
inline std::string NodeCheck(const std::string& script) {
  test_support::TempFolder folder("webctl_check");
  const std::string file = folder / "page.js";
  test_support::TempFolder::Write(file, script);
  return test_support::RunCommand("/usr/bin/node --check " + test_support::ShellQuoted(file) +
                                  " 2>&1; echo \"rc=$?\"");
}

// The recorder's log of the page's scripts, one entry a call, construction
// or property set.
inline std::vector<core::Json> Recorded(const web::PageContext& page) {
  test_support::TempFolder folder("webctl_recorded");
  const std::string file = folder / "page.js";
  test_support::TempFolder::Write(file, PageScript(page));
  const std::string out = test_support::RunCommand(
      "/usr/bin/node " + test_support::ShellQuoted(KOV_TEST_DATA_DIR "/../../web/js/run_recorded.js") +
      " " + test_support::ShellQuoted(file) + " 2>&1; echo \"rc=$?\"");
  EXPECT_NE(out.find("rc=0\n"), std::string::npos) << out;
  std::vector<core::Json> entries;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line[0] == '{') entries.push_back(core::Json::parse(line));
  }
  return entries;
}

// The first entry of that path, or null.
inline const core::Json* FindPath(const std::vector<core::Json>& log, const std::string& path) {
  for (const core::Json& e : log)
    if (e.contains("path") && e["path"] == path) return &e;
  return nullptr;
}

// Text shaped to break out of a script or an attribute.
inline constexpr char kHostile[] =
    "</script><b>x</b> \"dq\" 'sq' back\\slash\r\nnext\xE2\x80\xA8line ::::";

}  // namespace kov::webctl::test
