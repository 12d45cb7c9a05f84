/*
 * Renders small forms through RenderFormBody and RenderPage, fills PageContext by hand, and checks
 * the text and the order of calls that come out. The logging form, region and control write to one
 * shared Log, so a single vector shows how hooks and HTML writes interleave. The renders here pass
 * a null template cache and set no template path, so the body is the controls' own HTML in tree
 * order. The skeleton test reads the finished page back through page_oracle, which runs
 * /usr/bin/python3 and /usr/bin/node, so both must be present.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_oracle.h"
#include "web/control.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "web/region.h"
#include "web/web_errors.h"

namespace kov::web::page_render_test {

using Log = std::vector<std::string>;

// Each hook and each HTML write leaves a line in the log.
class LoggingForm : public Form {
 public:
  explicit LoggingForm(Log& log) : log_(log) {}
  void OnRender(PageContext&) override { log_.push_back("form OnRender"); }
  void OnAfterRender(PageContext&) override { log_.push_back("form OnAfterRender"); }

 private:
  // A reference, so the Log has to outlive the form; the test declares it first, and the form is
  // therefore destroyed before it.
  Log& log_;
};

class LoggingRegion : public Region {
 public:
  explicit LoggingRegion(Log& log) : log_(log) {}
  void OnRender(PageContext&) override { log_.push_back(Name() + " OnRender"); }
  // Logs before calling the base, which writes the div and renders the children; logged
  // afterwards, a region's line would follow its children's and the pre-order check would fail.
  void RenderHtml(HtmlWriter& out, PageContext& page) const override {
    log_.push_back(Name() + " html");
    Region::RenderHtml(out, page);
  }

 private:
  Log& log_;
};

class LoggingControl : public Control {
 public:
  explicit LoggingControl(Log& log) : Control("Ctl"), log_(log) {}
  void RenderHtml(HtmlWriter& out, PageContext&) const override {
    log_.push_back(Name() + " html");
    out.Open("span").Attr("id", HtmlName()).End("span");
  }

 private:
  Log& log_;
};

TEST(PageRender, HooksThenRegionsThenHtmlInPreOrder) {
  Log log;
  LoggingForm form(log);
  auto& a = form.Make<LoggingRegion>(log);
  a.SetName("A");
  a.Make<LoggingControl>(log).SetName("a1");
  auto& b = a.Make<LoggingRegion>(log);
  b.SetName("B");
  b.Make<LoggingControl>(log).SetName("b1");
  auto& hidden = form.Make<LoggingRegion>(log);
  hidden.SetName("C");
  hidden.Make<LoggingControl>(log).SetName("c1");
  // Hiding C stops its HTML and that of c1, but its OnRender still runs: the expected log has "C
  // OnRender" and no "C html" or "c1 html".
  hidden.SetVisible(false);
  form.Make<LoggingControl>(log).SetName("f1");
  PageContext page;
  const std::string body = RenderFormBody(form, page, nullptr);
  // The OnRender hooks run over the whole tree before the first HTML line, and OnAfterRender comes
  // last. a1 precedes B because it was added to A first.
  const Log expected = {"form OnRender", "A OnRender",        "B OnRender", "C OnRender",
                        "A html",        "a1 html",           "B html",     "b1 html",
                        "f1 html",       "form OnAfterRender"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(
      body,
      R"(<div id="A"><span id="A1"></span><div id="B"><span id="B1"></span></div></div><span id="F1"></span>)");
}

// Messages for the user become message boxes of the next render only, in
// order, after the form's own statements; their text stays a literal.
TEST(PageRender, MessagesShowOnceAfterTheFormsStatements) {
  Form form;
  form.ShowMessage("Saved");
  form.ShowMessage("it's </script>\n");
  PageContext page;
  page.AddToInitProc("mine();");
  RenderFormBody(form, page, nullptr);
  // In the second message the quote gains a backslash, the angle brackets become \x3C and \x3E and
  // the line break becomes \n, so no </script is left in the statement; the C++ source doubles
  // each backslash.
  EXPECT_EQ(page.InitStatements(),
            (std::vector<std::string>{"mine();", "alert('Saved');", "alert('it\\'s \\x3C/script\\x3E\\n');"}));
  PageContext again;
  RenderFormBody(form, again, nullptr);
  EXPECT_TRUE(again.InitStatements().empty());
}

TEST(PageRender, ScriptFilesAndOneTimeTextsOnceInOrder) {
  PageContext page;
  page.AddScriptFile("/Files/static/js/core.js");
  page.AddScriptFile("/Files/static/js/combo.js");
  page.AddScriptFile("/Files/static/js/core.js");
  page.AddScriptOnce("function a() {}");
  page.AddScriptOnce("function b() {}");
  page.AddScriptOnce("function a() {}");
  page.AddStyleSheet("/Files/static/css/page.css");
  page.AddStyleSheet("/Files/static/css/page.css");
  const std::vector<std::string> files = {"/Files/static/js/core.js", "/Files/static/js/combo.js"};
  const std::vector<std::string> once = {"function a() {}", "function b() {}"};
  EXPECT_EQ(page.ScriptFiles(), files);
  EXPECT_EQ(page.ScriptsOnce(), once);
  EXPECT_EQ(page.StyleSheets().size(), 1u);
}

TEST(PageRender, ScriptTextThatWouldEndItsElementIsRefused) {
  PageContext page;
  // Letter case doesn't matter, and </script counts even with a blank or nothing after it; so does
  // <!-- in any place in the text.
  for (const char* bad : {"x = '</script>'", "x = '</SCRIPT '", "<!-- x", "a < b; '</ScRiPt'",
                          "x</script", "<<!--"}) {
    EXPECT_THROW(page.AddToInitProc(bad), EWebPage) << bad;
    EXPECT_THROW(page.AddToInitProc(std::string(bad)), EWebPage) << bad;
    EXPECT_THROW(page.AddScriptOnce(bad), EWebPage) << bad;
    EXPECT_THROW(page.AddScriptOnce(std::string(bad)), EWebPage) << bad;
    EXPECT_THROW(page.AddPageSetting(bad), EWebPage) << bad;
  }
  EXPECT_TRUE(page.InitStatements().empty());
  // Near misses a browser does not take as the element's end are kept.
  for (const char* fine : {"a < b", "x = '</scrip'", "x = '< /script'", "x = '<script'", "<!-"})
    EXPECT_NO_THROW(page.AddToInitProc(std::string(fine))) << fine;
  EXPECT_EQ(page.InitStatements().size(), 5u);
}

// The skeleton as a browser-like tokenizer reads it: one form posting to the
// session with its four hidden fields, the scripts in their places, the init
// block last; and every script passes Node's syntax check.
TEST(PageRender, SkeletonHasOneFormAndTheScriptsInTheirPlaces) {
  Form form;
  form.Make<Control>("Ctl");
  PageContext page;
  page.SetTitle("Resources & \"jobs\"");
  page.AddStyleSheet("/Files/static/css/page.css");
  page.AddPageSetting("var gDateFormat = 'dd/mm/yyyy'");
  page.AddScriptFile("/Files/static/js/core.js");
  page.AddScriptOnce("function helper() { return 1; }");
  // The three statements differ in how they end: helper() gains a semicolon, the block ending in a
  // brace gets none, and the line break after x = 1 is dropped before its semicolon is added.
  page.AddToInitProc("helper()");
  page.AddToInitProc("if (true) { helper(); }");
  page.AddToInitProc("var x = 1\n");
  page.AddToBody("<div id=\"dialogs\"></div>");
  // The ampersand and the quote need escaping in the attributes; the parser decodes them, so the
  // checks below compare with the plain values.
  const std::string html = RenderPage(form, page, {"/kvp/session?x=1&y=2", "ab\"c", "7"}, nullptr);
  ASSERT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);

  const core::Json parsed = page_oracle::ParsedPage(html);
  std::vector<std::string> tags;
  for (const auto& element : parsed["elements"]) tags.push_back(element[0]);
  const std::vector<std::string> expected_tags = {
      "html", "head",  "meta",  "title", "link",  "link",  "script", "script", "script",
      "body", "form",  "input", "input", "input", "input", "div",    "script"};
  EXPECT_EQ(tags, expected_tags);
  // The page's own empty icon first: the browser asks for no "/favicon.ico".
  EXPECT_EQ(parsed["elements"][4][1]["rel"], "icon");
  EXPECT_EQ(parsed["elements"][4][1]["href"], "data:,");
  EXPECT_EQ(parsed["elements"][5][1]["href"], "/Files/static/css/page.css");
  const auto& form_attrs = parsed["elements"][10][1];
  EXPECT_EQ(form_attrs["action"], "/kvp/session?x=1&y=2");
  EXPECT_EQ(form_attrs["method"], "post");
  // In page order: the track id precedes the session id, the reverse of the arguments to
  // RenderPage. They are elements 11 to 14, right after the form at 10.
  const std::vector<std::pair<std::string, std::string>> hidden = {{kActionField, ""},
                                                                   {kActionParamField, ""},
                                                                   {kTrackIdField, "7"},
                                                                   {kSessionIdField, "ab\"c"}};
  for (size_t i = 0; i < hidden.size(); ++i) {
    const auto& attrs = parsed["elements"][11 + i][1];
    EXPECT_EQ(attrs["type"], "hidden");
    EXPECT_EQ(attrs["name"], hidden[i].first);
    EXPECT_EQ(attrs["value"], hidden[i].second);
  }
  // The empty entry stands for the script with a src: it carries no data-kov, so value() gives its
  // default.
  const std::vector<std::string> script_places = {"settings", "", "once", "init"};
  ASSERT_EQ(parsed["scripts"].size(), script_places.size());
  for (size_t i = 0; i < script_places.size(); ++i) {
    const auto& script = parsed["scripts"][i];
    EXPECT_EQ(script[0].value("data-kov", ""), script_places[i]);
    EXPECT_EQ(page_oracle::NodeSyntaxErrors(script[1]), "") << script[1];
  }
  EXPECT_EQ(parsed["scripts"][1][0]["src"], "/Files/static/js/core.js");
  EXPECT_EQ(parsed["scripts"][3][1],
            "window.addEventListener('load', function () {\nhelper();\nif (true) { helper(); "
            "}\nvar x = 1;\n});\n");
  // Text is recorded by element id, blanks and line breaks included, so zero entries means that no
  // element with an id had text recorded; the title has no id.
  EXPECT_EQ(parsed["text"].size(), 0u);
}

}  // namespace kov::web::page_render_test
