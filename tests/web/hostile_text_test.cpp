#include <gtest/gtest.h>

#include <string>

#include "page_oracle.h"
#include "web/controls/action_controls.h"
#include "web/controls/choice_controls.h"
#include "web/controls/text_controls.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/page_render.h"

namespace kov::web::hostile_text_test {

// Stored user text that tries every way out of an attribute, a script
// literal or a script element.
const std::string kHostile =
    "</script><script>alert(1)</script>' \" \\ \r\n \xE2\x80\xA8 \xE2\x80\xA9 &amp; <!-- \" "
    "onmouseover=\"x";

// A page whose captions, values, items, confirm text, title and init
// statement all hold the text: a browser-like parser finds only the page's
// own elements, scripts and event attributes, every caption and value reads
// back as the text itself, and the scripts, run in Node with stand-ins for
// the browser, hand the text back unchanged.
TEST(HostileText, NeverLeavesItsAttributeOrScript) {
  Form form;
  auto& frame = form.Make<Frame>();
  frame.SetName("Pane");
  frame.Make<Label>().SetCaption(kHostile);
  frame.Make<Edit>().SetText(kHostile);
  auto& combo = frame.Make<Combo>();
  combo.AddItem(kHostile, kHostile);
  combo.SetSelected(kHostile);
  frame.Make<CheckBox>().SetCaption(kHostile);
  auto& button = frame.Make<Button>();
  button.SetCaption(kHostile);
  button.SetConfirm(kHostile);
  PageContext page;
  page.SetTitle(kHostile);
  page.AddToInitProc("record(" + JsLiteral(kHostile) + ")");
  page.AddPageSetting("var gName = " + JsLiteral(kHostile));
  const std::string html = RenderPage(form, page, {"/s", "1", "2"}, nullptr);

  const core::Json parsed = page_oracle::ParsedPage(html);
  std::string tags;
  for (const auto& element : parsed["elements"]) tags += std::string(element[0]) + " ";
  EXPECT_EQ(tags,
            "html head meta title link script script body form input input input input div span input "
            "select option "
            "input label input script ");
  EXPECT_EQ(parsed["text"]["LABEL1PANE"], kHostile);
  std::string onclick;
  for (const auto& element : parsed["elements"]) {
    const auto& attrs = element[1];
    for (const auto& [name, value] : attrs.items()) {
      EXPECT_TRUE(name.rfind("on", 0) != 0 || name == "onclick")
          << name;  // no attribute of the text's
      if (name == "onclick") onclick = value;
    }
    if (attrs.value("id", "") == "EDIT1PANE" || element[0] == "option") {
      EXPECT_EQ(attrs["value"], kHostile);
    }
  }
  ASSERT_FALSE(onclick.empty());

  // The scripts as the browser would run them.
  std::string program =
      "const out = [];\n"
      "const window = { addEventListener: (event, fn) => fn() };\n"
      "function record(text) { out.push(text); }\n"
      "function SubmitClickConfirm(name, param, validate, confirm) { out.push(confirm); }\n";
  for (const auto& script : parsed["scripts"]) {
    const std::string body = script[1];
    EXPECT_EQ(page_oracle::NodeSyntaxErrors(body), "") << body;
    program += body + "\n";
  }
  program +=
      "(function () {" + onclick + "})();\nout.push(gName);\nconsole.log(JSON.stringify(out));\n";
  test_support::TempFolder folder("web_hostile");
  test_support::TempFolder::Write(folder / "page.js", program);
  const core::Json out = core::Json::parse(
      test_support::RunCommand("/usr/bin/node " + test_support::ShellQuoted(folder / "page.js")));
  const core::Json expected = {kHostile, kHostile, kHostile};
  EXPECT_EQ(out, expected);
}

}  // namespace kov::web::hostile_text_test
