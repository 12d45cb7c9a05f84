/*
 * Drives a planner control in both directions and checks what comes out. Going out, a test sets
 * setters or fields on a fresh PlannerOnForm, calls Render, and compares the html and the ordered
 * init statements; some tests also run the page's script under Node and read the recorded library
 * calls. Coming back, a posted state goes in through SetValue or DecodePostBack and a click
 * through Submit, and the test reads fields or raised events. Rendering is not neutral: it uses up
 * pending requests, so the number and order of Render calls within a test matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../controls/render_support.h"
#include "core/log/core_log.h"
#include "core/text/web_encoding.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "server/settings/report_settings_types.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/post_back.h"
#include "web/web_errors.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/planner/web_planner.h"
#include "webctl/settings_script/settings_script.h"

// The planner control's server side: its skeleton, the statements that make
// and set up the browser object (checked by Node and run against the
// recording stand-in of the script library), the one-shot requests, the
// posted state and the submitted clicks.
namespace kov::webctl::test {
namespace {

// The planner is made by the form and reached through a plain pointer that nothing here deletes,
// so this struct has to stay alive for as long as the pointer is used.
struct PlannerOnForm {
  web::Form form{"TestForm"};
  TKovIWWebPlanner* planner;
  PlannerOnForm() {
    form.SetName("TestForm");
    planner = &form.Make<TKovIWWebPlanner>();
    // The name is given in lower case, while the element ids, the post-back key and the script
    // object all carry PLAN, so the expectations also cover the change of case.
    planner->SetName("plan");
  }
  TKovIWWebPlanner* operator->() { return planner; }
};

// The script variable is the control's name in upper case between a fixed prefix and suffix:
// "plan" gives KovWebPlanner + PLAN + Obj.
constexpr char kObj[] = "KovWebPlannerPLANObj";

// The init statements of one render, in order.
std::vector<std::string> Statements(const Rendered& r) { return r.page.InitStatements(); }

// Compares whole statements, not parts of them. A false result therefore says only that this exact
// text was not sent; tests that need a member to be absent altogether search each statement for
// its name instead.
bool HasStatement(const Rendered& r, const std::string& statement) {
  for (const std::string& s : r.page.InitStatements())
    if (s == statement) return true;
  return false;
}

// The recorded entries of the planner object's member of that name.
const core::Json* Member(const std::vector<core::Json>& log, const std::string& member) {
  // The result is null when nothing was recorded under that path, so callers test the pointer
  // before they read "args" or "value" from it.
  return FindPath(log, std::string("KovWebPlanner#1.") + member);
}

// Dropping the time of day leaves a whole date, which can be compared directly with the planner's
// start date.
core::TDateTime Today() { return core::DateOf(core::LocalNow()); }

TEST(WebPlanner, ANewPlannerRendersItsSkeletonAndSetsUpTheLibraryObject) {
  PlannerOnForm p;
  p->SetBounds(10, 20, 800, 400);
  p->SetZIndex(3);
  const Rendered r = Render(*p.planner);
  // Only the z-index shows up in the markup. The bounds 10, 20, 800, 400 travel in the constructor
  // statement checked below.
  EXPECT_EQ(r.html,
            "<div id=\"PLANdiv\" style=\"z-index:3\"><input id=\"PLAN\" name=\"PLAN\" "
            "style=\"visibility:hidden;position:absolute\" value=\"\"></div>");
  ASSERT_EQ(r.page.ScriptsOnce().size(), 1u);
  EXPECT_EQ(r.page.ScriptsOnce()[0], std::string("var ") + kObj + " = null;");
  // With no start date set, the planner covers today up to the same day two months on.
  const std::string start = DatePickerText(Today());
  const std::string end = DatePickerText(core::GetDateafterNoMonths(Today(), 2));
  const std::vector<std::string> s = Statements(r);
  // The 56 statements less the 15 that only some settings send.
  ASSERT_EQ(s.size(), 41u);
  // The constructor call has to come first, because later statements such as setScrollToId act on
  // the object it assigns; until then the variable is null.
  EXPECT_EQ(s.front(), std::string(kObj) + " = new KovWebPlanner('PLAN', 10, 20, 800, 400, '" + start +
                           "', '" + end + "', false, false);");
  // The request for data has to come last, so that the settings sent before it are already in
  // place when the chart is fetched.
  EXPECT_EQ(s.back(), std::string("if(!") + kObj + ".isPrintMode){ " + kObj + ".getWallChartData();}");
  for (const std::string& expected :
       {std::string(kObj) + ".setScrollToId(-1);", std::string(kObj) + ".isProjView = true;",
        std::string(kObj) + ".dateRangeLimit = 0;", std::string(kObj) + ".isResView = false;",
        std::string(kObj) + ".bkgSelTables = new Array();",
        std::string(kObj) + ".setViewSettingsFromExistingNotebook('');"})
    EXPECT_TRUE(HasStatement(r, expected)) << expected;
  // Nothing optional is sent for a new planner.
  for (const char* absent : {".parent", ".filterField", ".setSingleId", ".setStartDate", ".extBkgFields",
                             "nameCol", ".resetSort", ".refreshList", ".submOnNameClick"})
    for (const std::string& statement : s) EXPECT_EQ(statement.find(absent), std::string::npos) << absent;
  // The script files, by key, the planner library's first.
  ASSERT_FALSE(r.page.ScriptFiles().empty());
  EXPECT_NE(r.page.ScriptFiles().front().find("kov_web_planner.js"), std::string::npos);
  EXPECT_NE(NodeCheck(PageScript(r.page)).find("rc=0"), std::string::npos);
  const auto log = Recorded(r.page);
  // The recorded arguments are compared as JSON values, which proves that the sizes arrive as
  // numbers and the dates as strings, something the statement text alone does not show.
  const core::Json* made = FindPath(log, "KovWebPlanner");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ((*made)["args"], core::Json::parse("[\"PLAN\", 10, 20, 800, 400, \"" + start + "\", \"" + end +
                                               "\", false, false]"));
  ASSERT_NE(Member(log, "initWebPlanner"), nullptr);
  ASSERT_NE(Member(log, "getWallChartData"), nullptr) << "not a print page";
}

TEST(WebPlanner, FullWindowSizesAndTheRowTableAreTheBrowsersToWorkOut) {
  struct Case {
    const char* table;
    bool fullWidth, fullHeight;
    const char* width;
    const char* height;
    const char* resView;
  };
  // The "res" case pins that the row table is matched with its case: only "RES" turns the resource
  // view on. Each full-window flag replaces its own dimension independently, as the JOB row shows
  // with a fixed width of 300 and a computed height.
  for (const Case& c : {Case{"RES", true, true, "getCompWidthFromWin('PLAN') - 10", "getCompHeightFromWin('PLAN')", "true"},
                        Case{"res", false, false, "300", "200", "false"},
                        Case{"JOB", false, true, "300", "getCompHeightFromWin('PLAN')", "false"}}) {
    PlannerOnForm p;
    p->SetBounds(10, 0, 300, 200);
    p->FBaseTableName = c.table;
    p->FUseFullWinWidth = c.fullWidth;
    p->FUseFullWinHeight = c.fullHeight;
    const Rendered r = Render(*p.planner);
    // The top of 0 anchors the search just before the sizes, and the closing quote is the start of
    // the first date. For the second case the text sought is ", 0, 300, 200, '". The size
    // expressions stand unquoted, so the browser evaluates them.
    EXPECT_NE(Statements(r).front().find(std::string(", 0, ") + c.width + ", " + c.height + ", '"),
              std::string::npos)
        << Statements(r).front();
    EXPECT_TRUE(HasStatement(r, std::string(kObj) + ".isResView = " + c.resView + ";")) << c.table;
  }
}

TEST(WebPlanner, OneShotRequestsAreSentByTheNextRenderOnly) {
  PlannerOnForm p;
  p->SetFilterField("RES_OFFICE");
  p->SetFilterIdValue(4);
  p->SetFilterValue("London");
  p->SetSingleId(2);
  p->FSingleName = "Smith, John";
  // The date is sent as day/month/year without leading zeros, so 5 March 2024 becomes 5/3/2024.
  p->SetStartDate(core::EncodeDate(2024, 3, 5));
  p->SetScrollToId(7);
  p->ResetSort();
  p->RefreshList();
  const Rendered first = Render(*p.planner);
  const std::string o = kObj;
  for (const std::string& expected :
       {o + ".filterField = 'RES_OFFICE';", o + ".filterIdVal = 4;",
        o + ".filterVal = KovaniUtils.htmlDecode('London');", o + ".setSingleId(2, 'Smith, John');",
        o + ".setStartDate('5/3/2024');", o + ".setScrollToId(7);", o + ".resetSort = true;",
        o + ".refreshList = true;"})
    EXPECT_TRUE(HasStatement(first, expected)) << expected;
  // Rendering itself puts the id back to -1. The scroll statement is thus still sent by the second
  // render, but with -1, unlike the other requests, whose statements vanish.
  EXPECT_EQ(p->FScrollToId, -1);
  const Rendered second = Render(*p.planner);
  EXPECT_TRUE(HasStatement(second, o + ".setScrollToId(-1);"));
  // The prefix ".filter" covers the filter's field, id and value statements in one search.
  for (const std::string& statement : Statements(second))
    for (const char* gone : {".filter", ".setSingleId", ".setStartDate", ".resetSort", ".refreshList"})
      EXPECT_EQ(statement.find(gone), std::string::npos) << statement;
  // The start date itself stays and is the first statement's.
  EXPECT_NE(Statements(second).front().find("'5/3/2024'"), std::string::npos);
}

// Stored and typed texts (names, filters, cookie keys, conditions, notebook
// JSON, view XML) reach the library exactly, through the one escaper.
TEST(WebPlanner, HostileTextsReachTheLibraryExactly) {
  const std::string hostile = kHostile;
  PlannerOnForm p;
  // The same text goes into every slot, so a single statement that skipped the escaping would show
  // up by itself.
  p->FUniqueCookiesKey = hostile;
  p->FSelectedSelectionCode = hostile;
  p->FBaseTableName = hostile;
  p->FListName = hostile;
  p->FSqlSelection.FNameSqlSel = hostile;
  p->FSqlSelection.FExtNameSqlSel = hostile;
  p->FSqlSelection.FBkgSqlSel = hostile;
  p->FSqlSelection.FBkgSelTables = {"BKG", hostile};
  p->AddNameCol(hostile, hostile, 120);
  p->FExtBkgFields = {"BKG_NOTES", hostile};
  p->SetSingleId(5);
  p->FSingleName = hostile;
  p->SetFilterValue(hostile);
  p->FViewTemplateXml = "<view>" + hostile + "</view>";
  const Rendered r = Render(*p.planner);
  // This has to pass before the log is read: one badly quoted text would break the whole script,
  // and every later expectation would fail without showing the cause.
  ASSERT_NE(NodeCheck(PageScript(r.page)).find("rc=0"), std::string::npos) << PageScript(r.page);
  const auto log = Recorded(r.page);
  // A recorded method call carries "args" and a recorded assignment carries "value", and this
  // reads whichever is there. For a missing entry it returns a text with the member's name, so the
  // comparison fails readably instead of following a null pointer.
  const auto arg = [&](const char* member) -> std::string {
    const core::Json* e = Member(log, member);
    if (e == nullptr) return "(missing " + std::string(member) + ")";
    return e->contains("args") ? (*e)["args"][0].get<std::string>() : (*e)["value"].get<std::string>();
  };
  EXPECT_EQ(arg("setUniqueCookiesKey"), hostile);
  EXPECT_EQ(arg("selectedSelectionCode"), hostile);
  EXPECT_EQ(arg("setNameTable"), hostile);
  EXPECT_EQ(arg("selListName"), hostile);
  EXPECT_EQ(arg("setNameQuery"), hostile);
  EXPECT_EQ(arg("extNameQuery"), hostile);
  EXPECT_EQ(arg("setBkgQuery"), hostile);
  EXPECT_EQ(arg("setViewSettingsFromExistingNotebook"), "<view>" + hostile + "</view>");
  // Two layers apply here: each field name is XML-escaped inside the list, and the whole list is
  // then quoted for the script. Running the script removes only the outer layer. The view XML
  // above is passed on as it stands, with no XML escaping added.
  EXPECT_EQ(arg("extBkgFields"), "<extbkgfields><field>BKG_NOTES</field><field>" +
                                     core::GetXMLString(hostile) + "</field></extbkgfields>");
  const core::Json* single = Member(log, "setSingleId");
  ASSERT_NE(single, nullptr);
  // Argument 0 is the id 5; the name follows it.
  EXPECT_EQ((*single)["args"][1], hostile);
  // The filter text travels HTML-encoded for the library's htmlDecode.
  const core::Json* decode = FindPath(log, "KovaniUtils.htmlDecode");
  ASSERT_NE(decode, nullptr);
  EXPECT_EQ((*decode)["args"][0], web::HtmlEncode(hostile));
  const core::Json* col = FindPath(log, "KovWebPlannerNameCol");
  ASSERT_NE(col, nullptr);
  EXPECT_EQ((*col)["args"], core::Json::array({hostile, hostile, 120}));
}

TEST(WebPlanner, ThePendingNotebookWinsAndTheDefaultNotebookWaitsForTheNextRender) {
  PlannerOnForm p;
  p->SetNotebook(R"({"NTB_ID":1,"NTB_DATA":"<v/>"})");
  p->SetDefaultNotebook(R"({"NTB_ID":2})");
  const std::string o = kObj;
  const Rendered first = Render(*p.planner);
  // This item opens a block that a separate later item closes, here the one ending in "true);}".
  // The two have to be sent together and in this order, or the joined script does not parse.
  EXPECT_TRUE(HasStatement(first, "if(" + o + ".setNotebook(new KovNotebook(KovaniUtils.getObjectFromJson(" +
                                      web::JsLiteral(p->FNotebookJson) + ")))){;"))
      << PageScript(first.page);
  EXPECT_TRUE(HasStatement(first, o + ".setViewTemplateFromXml(" + o + ".notebook.NTB_DATA, true);}"));
  for (const std::string& s : Statements(first)) EXPECT_EQ(s.find("setDefaultNotebook"), std::string::npos);
  // The opening and closing items form one block once the init block
  // joins them.
  EXPECT_NE(NodeCheck(PageScript(first.page)).find("rc=0"), std::string::npos);
  const Rendered second = Render(*p.planner);
  // The default notebook's block is closed by a different item, one that resets the scroll
  // position.
  EXPECT_TRUE(HasStatement(second, o + ".setScrollToId(-1, true);}"));
  bool defaultSent = false;
  for (const std::string& s : Statements(second)) defaultSent |= s.find("setDefaultNotebook") != std::string::npos;
  EXPECT_TRUE(defaultSent);
  EXPECT_NE(NodeCheck(PageScript(second.page)).find("rc=0"), std::string::npos);
  // Then, with no state posted, the view settings.
  const Rendered third = Render(*p.planner);
  // By the third render both notebooks have been sent, so the planner falls through to the plain
  // view settings.
  EXPECT_TRUE(HasStatement(third, o + ".setViewSettingsFromExistingNotebook('');"));
}

TEST(WebPlanner, AViewTemplateIsAppliedUntilTheBrowserPostsItsState) {
  PlannerOnForm p;
  server::TKovPlnViewTemplate view;
  view.Xml = "<view a='1'/>";
  view.BaseTable = "RES";
  view.IsForecast = true;
  p->SetNotebook("{}");
  p->SetViewTemplate(view, true);
  // Setting a view template discards the notebook set just before it; otherwise the pending
  // notebook would be sent in place of the template's view.
  EXPECT_TRUE(p->FNotebookJson.empty());
  const std::string o = kObj;
  const std::string apply = o + ".setViewSettingsFromExistingNotebook(" + web::JsLiteral(view.Xml) + ");";
  const Rendered first = Render(*p.planner);
  EXPECT_TRUE(HasStatement(first, apply)) << PageScript(first.page);
  // The template's base table takes over as the row table, and RES is what makes this a resource
  // view.
  EXPECT_TRUE(HasStatement(first, o + ".isResView = true;"));
  EXPECT_TRUE(HasStatement(first, o + ".setForecastMode(true);"));
  // The posted text is percent-encoded and decodes to a state whose start date is 5/3/2024. Once
  // it has been read, the browser's own state counts and the template is no longer sent.
  p->SetValue("%3Cstate%3E%3Cstartdate%3E5/3/2024%3C/startdate%3E%3C/state%3E");
  EXPECT_TRUE(p->FValueIsSet);
  EXPECT_FALSE(HasStatement(Render(*p.planner), apply));
  // An empty posted state asks for the template's view again.
  p->SetValue("");
  EXPECT_TRUE(HasStatement(Render(*p.planner), apply));
}

TEST(WebPlanner, PostedStatesSetTheStartDateAndTheViewFlags) {
  const core::TDateTime today = Today();
  struct Case {
    const char* state;
    core::TDateTime start;
    bool projView, showBkg, showBrq, showGhost, valueIsSet;
  };
  // This date differs both from today and from the posted 5 March 2024, so the three outcomes
  // (left alone, reset to today, taken from the state) cannot be confused.
  const core::TDateTime before = core::EncodeDate(2020, 1, 1);
  // In a state that is read, a flag is true only for the exact text "true": "TRUE" and a missing
  // element both give false. An empty start date, or one without three slash-separated parts such
  // as 2024-03-05, falls back to today. Unreadable states leave a new planner's flags as they
  // were: project view and bookings on, the other two off.
  const std::vector<Case> cases = {
      {"<s><startdate>5/3/2024</startdate><projview>false</projview><showbkg>true</showbkg>"
       "<showbrq>true</showbrq><showghost>TRUE</showghost></s>",
       core::EncodeDate(2024, 3, 5), false, true, true, false, true},
      {"<s><startdate></startdate><projview>true</projview></s>", today, true, false, false, false, true},
      {"<s><startdate>2024-03-05</startdate></s>", today, false, false, false, false, true},
      // A date of three parts that is no date: logged, nothing changes.
      {"<s><startdate>31/2/2024</startdate><projview>false</projview></s>", before, true, true, false,
       false, false},
      {"<s><startdate>5/x/2024</startdate></s>", before, true, true, false, false, false},
      {"not xml at all <", before, true, true, false, false, false},
      {"", before, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    PlannerOnForm p;
    p->FStartDate = before;
    const std::string posted = core::JSHTTPEncode(c.state);
    // Accepts judges only whether the text decodes, so even the state that is not XML passes here.
    ASSERT_TRUE(p->Accepts(posted)) << c.state;
    p->SetValue(posted);
    // The decoded text is kept even when it could not be read as a state.
    EXPECT_EQ(p->FXmlVals, c.state);
    EXPECT_DOUBLE_EQ(p->FStartDate, c.start) << c.state;
    EXPECT_EQ(p->FIsProjView, c.projView) << c.state;
    EXPECT_EQ(p->FShowBkg, c.showBkg) << c.state;
    EXPECT_EQ(p->FShowBrq, c.showBrq) << c.state;
    EXPECT_EQ(p->FShowGhost, c.showGhost) << c.state;
    EXPECT_EQ(p->FValueIsSet, c.valueIsSet) << c.state;
  }
}

// The state goes back into the hidden input so that the browser finds it
// after a full render: percent-encoded, then HTML-encoded by the writer.
TEST(WebPlanner, TheStateRoundTripsThroughTheHiddenInputAndThePostBack) {
  PlannerOnForm p;
  // The hostile text is XML-escaped to keep the state well formed. The tail adds a bare percent
  // sign, an entity and a plus, which a missing or doubled decoding step would alter.
  const std::string state = "<s><startdate>5/3/2024</startdate><x>" + core::GetXMLString(kHostile) +
                            " 100% &amp; + = ?</x></s>";
  p->FXmlVals = state;
  const Rendered r = Render(*p.planner);
  const std::string marker = "value=\"";
  const size_t at = r.html.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Cutting at the next double quote works because quotes within the state are encoded and cannot
  // end the attribute early.
  const std::string attribute = r.html.substr(at + marker.size(), r.html.find('"', at + marker.size()) - at - marker.size());
  EXPECT_EQ(attribute.find('<'), std::string::npos);
  // The browser's reading of the attribute, as Python's HTML parser has it.
  test_support::TempFolder folder("planner_attr");
  const std::string file = folder / "attr.txt";
  // The attribute goes through a file, so that only the file's path has to be quoted for the
  // shell.
  test_support::TempFolder::Write(file, attribute);
  const std::string posted = test_support::RunCommand(
      "python3 -c 'import html,sys; sys.stdout.write(html.unescape(open(sys.argv[1]).read()))' " +
      test_support::ShellQuoted(file));
  web::DecodePostBack(p.form, {{"PLAN", posted}}, {});
  EXPECT_EQ(p->FXmlVals, state);
  // FXmlVals held this same text before the post, so the start date, never set on this planner, is
  // what shows that the state was really read.
  EXPECT_DOUBLE_EQ(p->FStartDate, core::EncodeDate(2024, 3, 5));
}

// A state that does not decode as the browser encodes is refused by the
// post-back before anything of the page changes.
TEST(WebPlanner, AStateThatDoesNotDecodeIsRefused) {
  // The three fail in different ways: digits that are not hexadecimal, an escape cut off after one
  // digit, and a percent sign with nothing after it.
  for (const char* posted : {"%zz%3Cs%3E", "%3Cs%3E%3", "%"}) {
    PlannerOnForm p;
    p->FXmlVals = "<s/>";
    EXPECT_FALSE(p->Accepts(posted)) << posted;
    EXPECT_THROW(web::DecodePostBack(p.form, {{"PLAN", posted}}, {}), web::EWebPostBack) << posted;
    EXPECT_EQ(p->FXmlVals, "<s/>");
  }
}

TEST(WebPlanner, ClicksTheBrowserSubmitsRaiseTheirEvents) {
  struct Case {
    const char* submitted;
    const char* expected;  // "" for no event
  };
  // An id has to be a number and not negative: 0 is accepted, while "abc" and -5 raise nothing. A
  // team request without a request element still raises its event, with empty text. Unknown
  // actions and unreadable or empty submissions are ignored.
  const std::vector<Case> cases = {
      {"<c><action>nameclick</action><id>7</id><name>Smith, John</name></c>", "name 7 Smith, John"},
      {"<c><action>projnameclick</action><id>0</id><name>Data Migration</name></c>", "proj 0 Data Migration"},
      {"<c><action>nameclick</action><id>abc</id><name>x</name></c>", ""},
      {"<c><action>nameclick</action><id>-5</id><name>x</name></c>", ""},
      {"<c><action>navigatetoteam</action></c>", "team "},
      {"<c><action>navigatetoteam</action><request>{\"TMR_ID\":2}</request></c>", "team {\"TMR_ID\":2}"},
      {"<c><action>delete</action><id>1</id></c>", ""},
      {"not xml <", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    PlannerOnForm p;
    // Starts empty for each case, so an empty result means that no handler ran. Each handler
    // writes its own prefix, which exposes an event sent to the wrong one.
    std::string raised;
    p->FOnNameClick = [&](TKovIWWebPlanner&, int32_t id, const std::string& name) {
      raised = "name " + std::to_string(id) + " " + name;
    };
    p->FOnProjNameClick = [&](TKovIWWebPlanner&, int32_t id, const std::string& name) {
      raised = "proj " + std::to_string(id) + " " + name;
    };
    p->FOnTeamNavigate = [&](TKovIWWebPlanner&, const std::string& json) { raised = "team " + json; };
    // Submit takes the click's XML as plain text, whereas SetValue expects it percent-encoded.
    p->Submit(c.submitted);
    EXPECT_EQ(raised, c.expected) << c.submitted;
  }
  // The browser is told to submit name clicks only when a page handles them.
  PlannerOnForm quiet;
  EXPECT_FALSE(HasStatement(Render(*quiet.planner), std::string(kObj) + ".submOnNameClick = true;"));
  // Having a handler assigned is what counts, so one that does nothing is enough to switch the
  // statement on.
  quiet->FOnNameClick = [](TKovIWWebPlanner&, int32_t, const std::string&) {};
  EXPECT_TRUE(HasStatement(Render(*quiet.planner), std::string(kObj) + ".submOnNameClick = true;"));
}

TEST(WebPlanner, TheGlobalPlannerSettingsSwitchThePlannersActionsOn) {
  PlannerOnForm p;
  // The flags are cleared first so that finding them true afterwards can only be the call's doing.
  p->FActBkgVisibilityEnabled = false;
  p->FAllowFilterMasterRec = false;
  p->FActColourSchemeEnabled = false;
  SetGlobalPlannerSettings(p.planner, nullptr);
  EXPECT_TRUE(p->FActBkgVisibilityEnabled);
  EXPECT_TRUE(p->FAllowFilterMasterRec);
  EXPECT_TRUE(p->FActColourSchemeEnabled);
  SetGlobalPlannerSettings(nullptr, nullptr);  // no planner: nothing
  const Rendered r = Render(*p.planner);
  for (const char* member : {".allowBkgVisibility = true;", ".allowFilterMasterRec = true;",
                             ".allowColourScheme = true;"})
    EXPECT_TRUE(HasStatement(r, std::string(kObj) + member)) << member;
}

}  // namespace
}  // namespace kov::webctl::test
