/*
 * Sets up four server-side pieces, the client grid, link tabs, action bar and the writer of
 * enabling scripts, and compares the text they produce and the state they hold after a post.
 * Scripts are compared as strings here and are not run. Where HTML is wanted, a control is
 * rendered into a PageContext that the test keeps, so that statements and script files can be
 * checked next to the markup. Names matter throughout: a control's name, in capitals, becomes part
 * of the script variables and element ids, and posted keys are matched to tabs and actions by name
 * or position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/action_bar/action_bar.h"
#include "webctl/enabling/object_attribute_render.h"
#include "webctl/grid/kov_iw_grid.h"
#include "webctl/link_tabs/link_tabs.h"

namespace kov::webctl {
namespace {

// The caller supplies the page, because rendering also adds init statements and script files to it
// that the test may want to read.
template <class T>
std::string ControlHtml(const T& control, web::PageContext& page) {
  web::HtmlWriter out;
  control.RenderHtml(out, page);
  return out.Take();
}

bool ControlHolds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- client grid -------------------------------------------------------

TEST(KovIWGrid, RowsCountReadsTheFirstCountOnly) {
  TKovIWGrid grid;
  EXPECT_EQ(grid.RowsCount(), 0);
  EXPECT_EQ(grid.RenderStyle(), "z-index:0;");
  // Tags in the wrong order, an empty count and a count that is no number all give 0 instead of an
  // exception. With two counts, 4 and 9, the first one decides.
  const std::vector<std::pair<std::string, int>> cases = {
      {kEmptyGridXml, 0}, {"<grid><rowCount>12</rowCount></grid>", 12},
      {"</rowCount>3<rowCount>", 0}, {"<rowCount>x</rowCount>", 0}, {"<rowCount></rowCount>", 0},
      {"<rowCount>4</rowCount><rowCount>9</rowCount>", 4}, {"no count", 0}};
  for (const auto& [xml, rows] : cases) {
    grid.SetValue(xml);
    EXPECT_EQ(grid.RowsCount(), rows) << xml;
  }
}

TEST(KovIWGrid, ScriptAddsVisibleColumnsAndEscapesTextsAndXml) {
  web::Form form;
  auto& grid = form.Make<TKovIWGrid>();
  grid.SetName("g");
  auto title = std::make_unique<TKovIWGridColumn>();
  title->Title = "Say \"hi\"</script>";
  title->Width = 120;
  // Makes the width of 120 come out as "120px" in the addColumn call.
  title->UsePixelsWidth = true;
  title->Alignment = TKovColumnAlignment::Right;
  title->Coltype = 2;
  grid.AddColumn(std::move(title));
  auto hidden = std::make_unique<TKovIWGridColumn>();
  hidden->Title = "Hidden";
  hidden->Visible = false;
  grid.AddColumn(std::move(hidden));
  // A null column is ignored. The hidden one does count, so ColCount is 2 although the script adds
  // one column.
  grid.AddColumn(nullptr);
  EXPECT_EQ(grid.ColCount(), 2);
  // Valid indexes run from 0 to 1; on either side of them Columns answers null.
  EXPECT_EQ(grid.Columns(2), nullptr);
  EXPECT_EQ(grid.Columns(-1), nullptr);
  grid.SetValue("<grid><rowCount>1</rowCount><row0><cell0><type>2</type><value>O'Neil</value></cell0></row0></grid>");
  web::PageContext page;
  const std::string html = ControlHtml(grid, page);
  const std::string script = grid.InitScript();
  // Angle brackets are written as \x3C and \x3E, so a title containing a closing script tag cannot
  // end the script block it stands in.
  EXPECT_TRUE(ControlHolds(script, "\rKovGridGObj.addColumn(\"Say \\\"hi\\\"\\x3C/script\\x3E\", \"120px\", false, false, 2, colAlignRight, false, false, \"\");"))
      << script;
  EXPECT_FALSE(ControlHolds(script, "Hidden"));
  EXPECT_TRUE(ControlHolds(script, "O\\'Neil"));
  EXPECT_TRUE(ControlHolds(script, ".setGridDataFromXml( \""));
  // The same XML travels twice: HTML-encoded as the value of an input, and escaped as a string in
  // the script.
  EXPECT_TRUE(ControlHolds(html, "value=\"&lt;grid&gt;&lt;rowCount&gt;1"));
  EXPECT_TRUE(ControlHolds(html, "id=\"Gdiv\""));
  // The page receives only the call of the init function; the function's text comes from
  // InitScript.
  EXPECT_EQ(page.InitStatements(), (std::vector<std::string>{"\rinitKovGridG();"}));
  ASSERT_EQ(page.ScriptFiles().size(), 1u);
  EXPECT_EQ(page.ScriptFiles()[0], "/Files/static/js/kov_webgrid.js");
}

TEST(KovIWGrid, EmptyXmlCallsSetSubmitValueOnlyWhenSubmittable) {
  TKovIWGrid grid;
  grid.SetName("g");
  // ClearValue stores a grid document with a row count of 0, which is still handed to the client.
  // An empty text is different: no data call is written for it.
  grid.ClearValue();
  EXPECT_TRUE(ControlHolds(grid.InitScript(), "setGridDataFromXml( \"\\x3Cgrid\\x3E\\x3CrowCount\\x3E0"));
  grid.SetValue("");
  EXPECT_FALSE(ControlHolds(grid.InitScript(), "setSubmitValue"));
  EXPECT_FALSE(ControlHolds(grid.InitScript(), "setGridDataFromXml"));
  // With no XML, the submit value is set by a call of its own, and only for a grid that may be
  // submitted.
  grid.IsSubmitable = true;
  grid.WidthType = TKvpWidthType::wtPerc;
  grid.Width = 50;
  EXPECT_TRUE(ControlHolds(grid.InitScript(), "\rKovGridGObj.setSubmitValue();"));
  EXPECT_EQ(grid.RenderStyle(), "z-index:0;width:50%");
}

// ---- link tabs ---------------------------------------------------------

struct LinkTabsFixture : ::testing::Test {
  // Starts with "One" selected and "Two" hidden. The third name contains a tag to show that names
  // are encoded.
  LinkTabsFixture() {
    tabs.SetName("tabs");
    tabs.AddLink("One", true, false);
    tabs.AddLink("Two", false, false);
    tabs.AddLink("Three <b>", false, true);
    tabs.SetLinkVisible("Two", false);
    tabs.OnClick = [this](TLinkTabs&) { ++clicks; };
  }
  // Reads the flags of the tabs in order, hidden ones included. They can differ from SelectedLink,
  // which names the tab last asked for.
  std::vector<bool> Selection() const {
    std::vector<bool> out;
    for (const auto& tab : tabs.Tabs()) out.push_back(tab->Selected);
    return out;
  }
  TLinkTabs tabs;
  int clicks = 0;
};

TEST_F(LinkTabsFixture, RendersVisibleTabsWithTheirKeysAndEncodedNames) {
  web::PageContext page;
  const std::string html = ControlHtml(tabs, page);
  EXPECT_TRUE(ControlHolds(html, "id=\"LINKINDEX0_TABS\""));
  EXPECT_FALSE(ControlHolds(html, "LINKINDEX1_TABS"));
  // Keys count hidden tabs too: with "Two" hidden, the third tab is still LINKINDEX2, so showing
  // or hiding a tab does not change the key of another.
  EXPECT_TRUE(ControlHolds(html, "id=\"LINKINDEX2_TABS\""));
  EXPECT_TRUE(ControlHolds(html, ">Three &lt;b&gt;</a>"));
  EXPECT_TRUE(ControlHolds(html, "<li style=\"float:right; \"><a"));
  EXPECT_TRUE(ControlHolds(html, "<li id=\"current\"><a"));
  // Unsaved changes are checked unless CheckChanges is switched off, and a tab with a script
  // function of its own uses that in place of either post.
  EXPECT_EQ(tabs.ClickScript(0), "saveChangesPrompt('TABS', 'LINKINDEX0::::cleartrail=1')");
  tabs.CheckChanges = false;
  EXPECT_EQ(tabs.ClickScript(0), "SubmitClickConfirm('TABS', 'LINKINDEX0::::cleartrail=1', false, '')");
  tabs.SetJsFunction("One", "mine()");
  EXPECT_EQ(tabs.ClickScript(0), "mine()");
}

TEST_F(LinkTabsFixture, SubmitSelectsTheTabAndDecodesItsParameters) {
  // The key stands before the separator and the parameters after it. The key is turned back into
  // the tab's name, which SelectedLink returns.
  tabs.Submit("LINKINDEX2::::cleartrail=1");
  EXPECT_EQ(tabs.SelectedLink(), "Three <b>");
  EXPECT_EQ(Selection(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(tabs.Params().Count(), 1);
  EXPECT_EQ(tabs.Params().Values("cleartrail"), "1");
  EXPECT_EQ(clicks, 1);
  // Parameters are separated by commas. The word xxwowaquotexx stands for an apostrophe and
  // percent escapes are UTF-8 bytes, so %C3%A9 becomes one accented letter. A value of one space
  // is kept.
  tabs.Submit("One::::who=Oxxwowaquotexx%20Brien%20%C3%A9%E4%B8%AD,blank= ,n=2");
  EXPECT_EQ(tabs.Params().Values("who"), "O' Brien \xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(tabs.Params().Values("blank"), " ");
  EXPECT_EQ(tabs.Params().Values("n"), "2");
  // Escaped bytes that are no UTF-8 arrive as U+FFFD, the rest as sent.
  tabs.Submit("One::::bad=a%FFb%C3");
  // The byte FF can never occur in UTF-8, and the final C3 lacks its second byte; each becomes one
  // U+FFFD. The literal is split before b because b is a hex digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(tabs.Params().Values("bad"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Each post replaces the parameters of the one before, so a key alone leaves none.
  tabs.Submit("One");
  EXPECT_EQ(tabs.Params().Count(), 0);
  tabs.RemoveParam("nothing");
}

TEST_F(LinkTabsFixture, HiddenTabsBackButtonAndUnknownNames) {
  // A post for a hidden tab is noted in SelectedLink, but the flags stay as they were and OnClick
  // is not run.
  tabs.Submit("LINKINDEX1");
  EXPECT_EQ(tabs.SelectedLink(), "Two");
  EXPECT_EQ(Selection(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(clicks, 0);
  // A name that belongs to no tab still runs the handler, which lets a page react to posts of its
  // own, and leaves the selection alone.
  tabs.Submit("elsewhere");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Selection(), (std::vector<bool>{true, false, false}));
  // The back button runs the handler and deselects every tab.
  tabs.Submit("backbtn");
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(Selection(), (std::vector<bool>{false, false, false}));
  tabs.AllowSelectNonVisible = true;
  tabs.Submit("LINKINDEX1");
  EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false}));
  tabs.Submit("LINKINDEX9");
  EXPECT_EQ(Selection(), (std::vector<bool>{false, false, false}));
  // The four are the unknown name, the back button, the hidden tab once it was allowed, and the
  // index past the end. The first post is not among them.
  EXPECT_EQ(clicks, 4);
}

TEST_F(LinkTabsFixture, RefusesKeysAndParametersItCannotRead) {
  // A key that starts with LINKINDEX must end in digits and nothing else, and a percent sign must
  // be followed by two hex digits.
  for (const char* bad : {"LINKINDEXx", "LINKINDEX", "LINKINDEX1x::::a=1", "One::::a=%zz"})
    EXPECT_FALSE(tabs.AcceptsParam(bad)) << bad;
  for (const char* good : {"LINKINDEX2::::cleartrail=1", "backbtn", "One::::a=%41"})
    EXPECT_TRUE(tabs.AcceptsParam(good)) << good;
  EXPECT_THROW(tabs.GetLinkByName("LINKINDEXq"), std::invalid_argument);
  EXPECT_EQ(tabs.GetASCICompatibleTabName("Three <b>"), "LINKINDEX2");
  // A name without a tab comes back unchanged, whereas GetLinkByName throws for an index key
  // without a number.
  EXPECT_EQ(tabs.GetASCICompatibleTabName("None"), "None");
  EXPECT_EQ(tabs.GetFirstVisibleTabName(), "One");
  EXPECT_FALSE(tabs.IsLinkVisible("Two"));
}

// ---- action bar --------------------------------------------------------

TEST(KovActionBar, StatementsForItsActions) {
  TKovActionBar bar;
  bar.SetName("RESACTIONBAR");
  bar.AddAction("Book", "", true, "buttonLink", true);
  bar.SetJSEvent("Book", "doBook();");
  bar.AddAction("It's gone", "Really \"delete\"?", false, "buttonLink", false);
  // A second action of the same name. The script event was set before it was added, so it belongs
  // to the first one alone.
  bar.AddAction("Book", "", true, "other", true);
  // An event of blanks counts as none and writes no statement. That leaves three statements for
  // the first action and two for each of the others, which puts the bar's own at index 7.
  bar.SetJSEvent("It's gone", "   ");
  const std::vector<std::string> statements = bar.InitStatements();
  EXPECT_EQ(statements[0], "var KovActRESACTIONBAR0 = new ActionBarAction('Book', '', true, 'buttonLink');\r");
  EXPECT_EQ(statements[1], "KovActRESACTIONBAR0.jsEvent = function(){doBook();};");
  EXPECT_EQ(statements[2], "KovActRESACTIONBAR0.enabled = true;");
  EXPECT_EQ(statements[3],
            "var KovActRESACTIONBAR1 = new ActionBarAction('It\\'s gone', 'Really \\\"delete\\\"?', false, 'buttonLink');\r");
  EXPECT_EQ(statements[4], "KovActRESACTIONBAR1.enabled = false;");
  EXPECT_EQ(statements[7],
            "KovActionBarRESACTIONBARObj = new ActionBar('RESACTIONBAR', new "
            "Array(KovActRESACTIONBAR0,KovActRESACTIONBAR1,KovActRESACTIONBAR2), false);");
  // The last argument is the number of actions, three here and 0 for an empty bar.
  EXPECT_EQ(statements.back(), "\r\nkovIncreaseActionBarWidthForFirefox(RESACTIONBAR_div, RESACTIONBAR_actDiv, 3);\r\n");
  // Looking up a name finds the first action that has it, while SetActionEnabled below changes
  // both.
  EXPECT_EQ(bar.GetJSObjectNameByAction("Book"), "RESACTIONBARact0");
  EXPECT_EQ(bar.GetJSObjectNumByAction("Book"), "0");
  EXPECT_EQ(bar.GetJSObjectNameByAction("None"), "");
  bar.SetActionEnabled("Book", false);
  EXPECT_FALSE(bar.Actions()[0]->FEnabled);
  EXPECT_FALSE(bar.Actions()[2]->FEnabled);
  // The element names keep the bar's name of when they were added.
  bar.SetName("RENAMED");
  EXPECT_EQ(bar.GetJSObjectNameByAction("Book"), "RESACTIONBARact0");
}

TEST(KovActionBar, EmptyBarAndPosts) {
  TKovActionBar bar;
  bar.SetName("bar");
  // A bar in a template is placed relatively, both in its script and in its style.
  bar.FInTemplate = true;
  const std::vector<std::string> statements = bar.InitStatements();
  EXPECT_EQ(statements[0], "KovActionBarBAR" "Obj = new ActionBar('BAR', new Array(), false);");
  EXPECT_EQ(statements[1], "KovActionBarBARObj.cssPosition = \"relative\";");
  EXPECT_TRUE(ControlHolds(statements.back(), ", 0);"));
  // The data has to be there before Submit, because Submit runs the handler at once and the
  // handler reads it.
  bar.SetValue("data");
  // Without a handler the action is still recorded as selected.
  bar.Submit("Book");
  EXPECT_EQ(bar.FSelectedAction(), "Book");
  std::vector<std::string> seen;
  bar.FOnAction = [&seen](TKovActionBar& b) { seen.push_back(b.FSelectedAction() + "|" + b.FSubmData()); };
  bar.Submit("Save");
  EXPECT_EQ(seen, (std::vector<std::string>{"Save|data"}));
  EXPECT_EQ(bar.RenderStyle(), "position:relative;width:0px;left: 0px;top:0px;vertical-align: top");
}

// ---- enabling ----------------------------------------------------------

TEST(ObjectAttributeRender, WritesTheConditionAndSettingFunctions) {
  TJavascriptUpdateObjectAttributeRender render;
  render.SetObject("", "RESACTIONBARact0");
  // Empty conditions are skipped and the rest joined with &&, so the empty one in the middle
  // leaves no gap in the expected text.
  render.AddConditions({"a == true", "", "b"});
  const std::string expected =
      "function funcGetObjectEnabled_RESACTIONBARact0(){\r\n"
      "  var res = false;\r\n"
      "  if ( \r\n"
      "    ( a == true ) && \r\n"
      "    ( b )\r\n"
      "       ) {\r\n"
      "    res = true;\r\n"
      "  }\r\n"
      "  return res;\r\n"
      "}\r\n\r\n"
      "function funcSetObjectEnabled_RESACTIONBARact0(manualValue){\r\n"
      "  var obj = kovGetObjectByObject_NameID(null, \"RESACTIONBARact0\");\r\n"
      "  if((manualValue == true) || (manualValue == false)){\r\n"
      "    kovSetObjectEnabled(obj, manualValue);\r\n"
      "  }\r\n"
      "  else{ \r\n"
      "    kovSetObjectEnabled_byFunction(obj, funcGetObjectEnabled_RESACTIONBARact0);\r\n"
      "  }\r\n"
      "}\r\n";
  EXPECT_EQ(render.GetResultJavascript(false), expected);
  // The added call passes no argument. manualValue is then neither true nor false, and the state
  // is worked out by the condition function.
  EXPECT_EQ(render.GetResultJavascript(true), expected + "\r\nfuncSetObjectEnabled_RESACTIONBARact0();\r\n");
  // Producing the text does not use up the conditions; a second call gives the same result.
  EXPECT_EQ(render.GetResultJavascript(true), render.GetResultJavascript(true));
  // Without conditions there is nothing to evaluate, so the get function is left out while the set
  // function remains. Clear also forgets the object, after which no text is written.
  render.ClearConditions();
  EXPECT_FALSE(ControlHolds(render.GetResultJavascript(false), "function funcGet"));
  EXPECT_TRUE(ControlHolds(render.GetResultJavascript(false), "function funcSet"));
  render.Clear();
  EXPECT_EQ(render.GetResultJavascript(true), "");
  EXPECT_FALSE(render.FIsObjectSet());
}

}  // namespace
}  // namespace kov::webctl
