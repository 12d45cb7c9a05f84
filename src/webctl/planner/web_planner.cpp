/*
 * Draws the planner as a hidden input plus an ordered run of script statements that build and set
 * up a browser object, and reads back what that object posts. Posted state arrives through
 * SetValue, which turns XML into the start date, view and show flags; clicks arrive through
 * Submit, which raises the page's handlers. RenderHtml writes the input and calls
 * AddInitStatements, which calls AddNotebookStatements at its place in the sequence. Setters of
 * one-time requests store a value and raise a flag, and rendering, though const, lowers these
 * mutable flags once it has dealt with them. Statement order matters: the object is created first,
 * then filled, then initialised.
 */
#include "webctl/planner/web_planner.h"

#include <cmath>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/log/core_log.h"
#include "core/text/web_encoding.h"
#include "core/time/calendar_dates.h"
#include "core/xml/xml_dates.h"
#include "core/xml/xml_helpers.h"
#include "gateway/xml_child_text.h"
#include "server/settings/report_settings_types.h"
#include "server/settings/server_globals.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

// The script files the planner's browser object needs, by their [extfiles]
// key, in load order, with the library's own file of each key. The parts of
// the planner library we ship in one file (menus, context menus, the
// planner's dialogs and selections) all fall back to that file.
struct RPlannerScript {
  const char* key;
  const char* fallback;
};
constexpr RPlannerScript kPlannerScripts[] = {
    {"KovWebPlanner", "kov_web_planner.js"},  {"KovDatePicker", "kov_date_picker.js"},
    {"KovContextMenu", "kov_web_planner.js"}, {"KovActionBar", "kov_actionbar.js"},
    {"KovMenu", "kov_web_planner.js"},        {"KovDialogs", "kov_dialogs.js"},
    {"KovControls", "kov_web_planner.js"},    {"KovDatePickerClass", "kov_date_picker.js"},
    {"BookingDialogs", "kov_web_planner.js"}, {"KovEditDialog", "kov_web_planner.js"},
    {"KovHistCombo", "kov_hist_combo.js"},    {"KovBrqFuncs", "kov_web_planner.js"},
    {"KovWebGrid", "kov_webgrid.js"},         {"KovExtWebGrid", "kov_extwebgrid.js"},
    {"KovSelections", "kov_web_planner.js"},
};

// DateOf drops the time of day, so the result is the start of the local day.
core::TDateTime Today() { return core::DateOf(core::LocalNow()); }

}  // namespace

void TKovIWWebPlannerSelection::Clear() {
  FBkgSelTables.clear();
  FNameSqlSel.clear();
  FExtNameSqlSel.clear();
  FBkgSqlSel.clear();
}

TKovIWWebPlanner::TKovIWWebPlanner() : TPlacedControl("WebPlanner") {
  // The field is assigned directly, not through SetStartDate, so no change flag is raised: the
  // first render passes the date only as a constructor argument. The end date is worked out from
  // it and has to follow.
  FStartDate = Today();
  FEndDate = core::GetDateafterNoMonths(FStartDate, 2);
  SetProjView(true);
}

// FEndDate does not move along. The start date goes into the constructor statement on every
// render; the flag adds one explicit setStartDate call later in the sequence.
void TKovIWWebPlanner::SetStartDate(core::TDateTime date) {
  FStartDate = date;
  FStartDateChanged = true;
}

// FSingleName is sent together with the id but is not set here, so a page that wants a name
// assigns the field before the render.
void TKovIWWebPlanner::SetSingleId(int32_t id) {
  FSingleId = id;
  FSingleIdChanged = true;
}

// The three filter setters share one flag, so changing one sends field, id and text together, the
// other two with their current values.
void TKovIWWebPlanner::SetFilterField(const std::string& field) {
  FFilterField = field;
  FFilterValuesChanged = true;
}

void TKovIWWebPlanner::SetFilterIdValue(int32_t id) {
  FFilterIdValue = id;
  FFilterValuesChanged = true;
}

void TKovIWWebPlanner::SetFilterValue(const std::string& value) {
  FFilterValue = value;
  FFilterValuesChanged = true;
}

// An empty text raises the flag as well, but AddNotebookStatements asks for a text too and moves
// on to its next choice.
void TKovIWWebPlanner::SetNotebook(const std::string& json) {
  FNotebookJson = json;
  FRenderNotebookChange = true;
}

void TKovIWWebPlanner::SetDefaultNotebook(const std::string& json) {
  FDefaultNotebookJson = json;
  FRenderDefaultNotebookChange = true;
}

void TKovIWWebPlanner::SetViewTemplate(const server::TKovPlnViewTemplate& ATemplate,
                                       bool AApplyViewXml) {
  // Emptying the text is enough to drop a pending notebook, because AddNotebookStatements needs
  // both the flag and a text. A pending default notebook is not touched and still goes ahead of
  // the view settings.
  FNotebookJson.clear();
  FViewTemplateXml = ATemplate.Xml;
  FBaseTableName = ATemplate.BaseTable;
  FIsForecastMode = ATemplate.IsForecast;
  // The flag is only raised here, so passing false does not withdraw an earlier request that has
  // not been rendered yet.
  if (AApplyViewXml) FApplyViewXml = true;
  FValueIsSet = false;
}

void TKovIWWebPlanner::AddNameCol(const std::string& fieldName, const std::string& fieldDescr,
                                  int32_t fieldWidth) {
  AddNameColObj(RKovNameCol{fieldName, fieldDescr, fieldWidth});
}

bool TKovIWWebPlanner::Accepts(std::string_view posted) const {
  try {
    // Decoding is the whole test and its result is dropped. A text that decodes but holds broken
    // XML is accepted here and left for SetValue to log.
    core::JSHTTPDecode(posted);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TKovIWWebPlanner::SetValue(std::string_view posted) {
  // Stored before parsing, because RenderHtml writes FXmlVals back into the hidden input. The
  // decoding stands outside the try block, so a text that Accepts would refuse raises to the
  // caller.
  FXmlVals = core::JSHTTPDecode(posted);
  if (FXmlVals.empty()) {
    FValueIsSet = false;
    return;
  }
  try {
    core::IXMLNodePtr top = core::GetTopNodeFromXml(core::GetXMLWithProcInstruction(FXmlVals));
    if (!top) {
      server::LogErrorLine("Error when setting value in planner: topNode is nil");
      return;
    }
    // Everything is read before anything is set, so a state whose date
    // is no date leaves the control as it was.
    core::TDateTime start = core::GetDateFromXmlString(gateway::XmlChildText(*top, "startdate"));
    if (start == 0) start = Today();
    // Only the exact text "true" sets a flag; "True" or "1" reads as false.
    const auto flag = [&](const char* name) { return gateway::XmlChildText(*top, name) == "true"; };
    const bool projView = flag("projview");
    const bool showBkg = flag("showbkg");
    const bool showBrq = flag("showbrq");
    const bool showGhost = flag("showghost");
    FStartDate = start;
    FIsProjView = projView;
    FShowBkg = showBkg;
    FShowBrq = showBrq;
    FShowGhost = showGhost;
    // Set last, once the whole state has been taken over. It tells AddNotebookStatements to leave
    // out the template's view settings unless FApplyViewXml asks for them.
    FValueIsSet = true;
  } catch (const std::exception&) {
    server::LogErrorLine("Error in Planner SetValue: " + FXmlVals);
  }
}

void TKovIWWebPlanner::Submit(std::string_view param) {
  if (param.empty()) return;
  core::IXMLNodePtr top;
  // Only the parsing is guarded: broken XML is dropped without a log entry, while an exception
  // from an event handler further down reaches the caller.
  try {
    top = core::GetTopNodeFromXml(core::GetXMLWithProcInstruction(param));
  } catch (const std::exception&) {
    return;
  }
  if (!top) return;
  const std::string action = gateway::XmlChildText(*top, "action");
  if (action == "projnameclick" || action == "nameclick") {
    const int32_t id = IdOrMinusOne(gateway::XmlChildText(*top, "id"));
    // Both handlers have the same type, so one reference can stand for either without a copy. A
    // handler the page has not set is empty and must not be called, hence the test below.
    const TKovNameClick& event = action == "nameclick" ? FOnNameClick : FOnProjNameClick;
    if (id >= 0 && event) event(*this, id, gateway::XmlChildText(*top, "name"));
  } else if (action == "navigatetoteam") {
    if (FOnTeamNavigate) FOnTeamNavigate(*this, gateway::XmlChildText(*top, "request"));
  }
}

void TKovIWWebPlanner::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  // The writer HTML-encodes the attribute; the state is percent-encoded
  // first, as the browser object reads it back.
  out.Open("div").Attr("id", n + "div").Attr("style", "z-index:" + std::to_string(ZIndex()));
  // The input bears the plain HTML name, the same one the browser object gets as its first
  // argument; the div around it takes the suffix "div" to keep the two ids apart.
  out.Void("input")
      .Attr("id", n)
      .Attr("name", n)
      .Attr("style", "visibility:hidden;position:absolute")
      .Attr("value", core::JSHTTPEncode(FXmlVals));
  out.End("div");
  const std::string o = GetPlannerJSObjectName();
  // Declares the variable as null; the first statement of AddInitStatements assigns the object to
  // it.
  page.AddScriptOnce("var " + o + " = null;");
  AddInitStatements(page, n, o);
  TClientScriptUrls urls;
  for (const RPlannerScript& script : kPlannerScripts)
    page.AddScriptFile(urls.Url(script.key, script.fallback));
}

// Every text of the page or of stored data goes in as a script literal
// (web::AppendJsLiteral, the page layer's one escaper); the program's own
// expressions (parent object, dialog and call-back names) go in as they are.
void TKovIWWebPlanner::AddInitStatements(web::PageContext& page, const std::string& n,
                                         const std::string& o) const {
  const auto add = [&](std::string_view statement) { page.AddToInitProc(statement); };
  // The object's statements are written into one buffer, reused, texts
  // escaped straight into it, since a planner sends some fifty of them on
  // every render; the page keeps its own copy of each.
  std::string line;
  line.reserve(256);
  // Appends the quoted text to line and returns line so that calls can be chained; the caller must
  // have begun the statement in line already.
  const auto literal = [&](std::string_view text) -> std::string& {
    web::AppendJsLiteral(line, text);
    return line;
  };
  // member and call put their value in as script code, fit for numbers, booleans and expressions;
  // memberText and callText quote it. A page or stored text passed to the first two would become
  // part of the script. The value must not refer to line, which is overwritten first.
  const auto member = [&](std::string_view name, std::string_view value) {
    line.assign(o).append(".").append(name).append(" = ").append(value).append(";");
    add(line);
  };
  const auto memberText = [&](std::string_view name, std::string_view text) {
    line.assign(o).append(".").append(name).append(" = ");
    literal(text).append(";");
    add(line);
  };
  const auto call = [&](std::string_view name, std::string_view args) {
    line.assign(o).append(".").append(name).append("(").append(args).append(");");
    add(line);
  };
  const auto callText = [&](std::string_view name, std::string_view text) {
    line.assign(o).append(".").append(name).append("(");
    literal(text).append(");");
    add(line);
  };
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string left = std::to_string(Left());
  // Every later statement uses the object, so this one comes first. At left 10, top 20, width 800
  // and height 600 the arguments after the name are 10, 20, 800, 600, then the two dates and two
  // booleans.
  line.assign(o).append(" = new KovWebPlanner(");
  literal(n).append(", ").append(left).append(", ").append(std::to_string(Top())).append(", ");
  // With full width the browser works out the size when the page loads, less the left offset: at
  // left 10 the argument is the function's result minus 10. The full height below is passed
  // without taking off the top.
  if (FUseFullWinWidth) {
    line.append("getCompWidthFromWin(");
    literal(n).append(") - ").append(left);
  } else {
    line.append(std::to_string(Width()));
  }
  line.append(", ");
  if (FUseFullWinHeight) {
    line.append("getCompHeightFromWin(");
    literal(n).append(")");
  } else {
    line.append(std::to_string(Height()));
  }
  line.append(", ");
  literal(DatePickerText(FStartDate)).append(", ");
  // The globals may be null; both switches then go out as false.
  literal(DatePickerText(FEndDate)).append(", ").append(JsBool(globals && globals->FUseTeams));
  line.append(", ").append(JsBool(globals && globals->FUseJAS)).append(");");
  add(line);
  member("isResView", JsBool(FBaseTableName == "RES"));
  if (!FJSParent.empty()) member("parent", FJSParent);
  member("allowExcelImport", JsBool(FAllowExcelImport));
  member("isPrintMode", JsBool(FIsPrintMode));
  member("autoPersistState", JsBool(FAutoPersistState));
  member("allowSaveState", JsBool(FAllowSaveState));
  callText("setUniqueCookiesKey", FUniqueCookiesKey);
  member("allowFilterMasterRec", JsBool(FAllowFilterMasterRec));
  member("allowColourScheme", JsBool(FActColourSchemeEnabled));
  member("allowBkgVisibility", JsBool(FActBkgVisibilityEnabled));
  call("setAlwaysRefresh", JsBool(FAlwaysRefreshIdList));
  member("useTblFilterInPlanner", JsBool(FUseTblFilterInPlanner));
  memberText("selectedSelectionCode", FSelectedSelectionCode);
  if (FResetSort) {
    member("resetSort", "true");
    FResetSort = false;
  }
  member("allowNonSort", JsBool(FAllowNonSort));
  callText("setNameTable", FBaseTableName);
  member("isProjView", JsBool(FIsProjView));
  // The filter, single row and start date are sent after this call and the next, so nothing these
  // two set can overwrite them.
  call("getSettings", "");
  call("setDataFromComp", "");
  memberText("selListName", FListName);
  if (!FExcelImportDlgJsInstanceName.empty())
    member("excelImportDialog", FExcelImportDlgJsInstanceName);
  memberText("extNameQuery", FSqlSelection.FExtNameSqlSel);
  callText("setNameQuery", FSqlSelection.FNameSqlSel);
  callText("setBkgQuery", FSqlSelection.FBkgSqlSel);
  member("bkgSelTables", "new Array()");
  for (const std::string& table : FSqlSelection.FBkgSelTables) {
    // Writing at the array's own length appends, so two tables land at 0 and 1 in the order of the
    // list; the array was created empty just above.
    line.assign(o).append(".bkgSelTables[").append(o).append(".bkgSelTables.length] = ");
    literal(table).append(";");
    add(line);
  }
  member("autoAdjustHeight", JsBool(FAutoAdjustHeight));
  // Sent on every render: with no target pending, the -1 left by the previous render goes out.
  call("setScrollToId", std::to_string(FScrollToId));
  FScrollToId = -1;
  if (FFilterValuesChanged) {
    memberText("filterField", FFilterField);
    member("filterIdVal", std::to_string(FFilterIdValue));
    // The browser object HTML-decodes the filter text, so it travels
    // HTML-encoded inside the literal and arrives as the page set it.
    line.assign(o).append(".filterVal = KovaniUtils.htmlDecode(");
    literal(web::HtmlEncode(FFilterValue)).append(");");
    add(line);
  }
  FFilterValuesChanged = false;
  if (FSingleIdChanged) {
    line.assign(o).append(".setSingleId(").append(std::to_string(FSingleId)).append(", ");
    literal(FSingleName).append(");");
    add(line);
  }
  FSingleIdChanged = false;
  member("dateRangeLimit", std::to_string(FDateRangeLimit));
  if (FStartDateChanged) callText("setStartDate", DatePickerText(FStartDate));
  FStartDateChanged = false;
  call("setUseFullWinWidth", JsBool(FUseFullWinWidth));
  if (!FNameCols.empty()) {
    // All columns travel as one statement. Each round assigns nameCol anew and appends it at once,
    // so one script variable serves them all and the columns keep the order in which they were
    // added.
    line.clear();
    for (const RKovNameCol& col : FNameCols) {
      line.append("\rnameCol = new KovWebPlannerNameCol(");
      literal(col.FieldName).append(", ");
      literal(col.FieldDescr).append(", ").append(std::to_string(col.FieldWidth)).append(");\r");
      line.append(o).append(".plannerNameCols[").append(o).append(".plannerNameCols.length] = nameCol;");
    }
    add(line);
  }
  call("setNameWidthFromNameCols", "");
  member("allowSortNames", JsBool(FAllowSortNames));
  call("setAllowEditMasterRec", JsBool(FAllowEditMasterRec));
  if (FRefreshList) {
    member("refreshList", "true");
    FRefreshList = false;
  }
  // The browser is told of a click event only when the page has set a handler; Submit tests the
  // handler again before raising it.
  if (FOnNameClick) member("submOnNameClick", "true");
  if (FOnProjNameClick) member("submOnProjNameClick", "true");
  if (!FOnSetBookings.empty()) member("onSetBookings", FOnSetBookings + ".bindAsEventListener(" + o + ")");
  member("readOnly", JsBool(FReadOnly));
  AddNotebookStatements(page, o);
  if (!FOnResetTemplateClick.empty()) member("onResetTemplateClick", FOnResetTemplateClick);
  // Both the permission and a script are needed. FOnJsRotateView is a function body and gets
  // wrapped here, unlike FOnResetTemplateClick, which goes in as an expression.
  if (FAllowRotateView && !FOnJsRotateView.empty()) {
    member("allowRotateView", "true");
    member("onRotateView", "function(){" + FOnJsRotateView + "}");
  }
  call("setForecastMode", JsBool(FIsForecastMode));
  member("multiValueFilterMode", std::to_string(globals ? globals->FMultivalueFilter : 0));
  if (!FExtBkgFields.empty()) {
    // Each name is escaped twice, for XML by GetXMLString and then, with the whole text, as a
    // script literal by memberText, since the browser gets XML inside a string.
    std::string fields = "<extbkgfields>";
    for (const std::string& field : FExtBkgFields)
      fields += "<field>" + core::GetXMLString(field) + "</field>";
    fields += "</extbkgfields>";
    memberText("extBkgFields", fields);
  }
  // The closing calls start here, after all members have been set, so they run with the final
  // settings. A new setting belongs above this line.
  call("setCellDimensions", "");
  call("initWebPlanner", "");
  call("createActionBar", "");
  call("setForecastSecurity", "");
  call("createMenuBar", "");
  call("createMenus", "");
  // The test runs in the browser, on the member sent earlier; in print mode the chart data is not
  // fetched here.
  line.assign("if(!").append(o).append(".isPrintMode){ ").append(o).append(".getWallChartData();} ");
  add(line);
}

// The notebook to open, else the default notebook, else (while no state
// was posted since the last view template) the template's view settings.
// The "if(" opening and its closing brace are separate statements of the
// init block, which runs them in order as one block.
void TKovIWWebPlanner::AddNotebookStatements(web::PageContext& page, const std::string& o) const {
  // At most one of the three branches runs. With a notebook and a default notebook both pending,
  // only the notebook is sent, and the default's flag stays up for a later render.
  if (FRenderNotebookChange && !FNotebookJson.empty()) {
    // The brace opened here is closed at the end of the third statement, so the three must be
    // added together and in this order. If setNotebook gives a false result, the browser skips the
    // scroll and view calls.
    page.AddToInitProc("if(" + o + ".setNotebook(new KovNotebook(KovaniUtils.getObjectFromJson(" +
                       web::JsLiteral(FNotebookJson) + ")))){");
    page.AddToInitProc(o + ".setScrollToId(-1, true);");
    page.AddToInitProc(o + ".setViewTemplateFromXml(" + o + ".notebook.NTB_DATA, true);}");
    FRenderNotebookChange = false;
  } else if (FRenderDefaultNotebookChange && !FDefaultNotebookJson.empty()) {
    page.AddToInitProc("if(" + o + ".setDefaultNotebook(new KovNotebook(KovaniUtils.getObjectFromJson(" +
                       web::JsLiteral(FDefaultNotebookJson) + ")))){");
    page.AddToInitProc(o + ".setScrollToId(-1, true);}");
    FRenderDefaultNotebookChange = false;
  } else if (FApplyViewXml || !FValueIsSet) {
    // FApplyViewXml asks for this once, whereas a lowered FValueIsSet has it sent on each render
    // that reaches this branch until SetValue has read a state.
    std::string statement = o + ".setViewSettingsFromExistingNotebook(";
    web::AppendJsLiteral(statement, FViewTemplateXml);
    statement += ");";
    page.AddToInitProc(statement);
    FApplyViewXml = false;
  }
}

}  // namespace kov::webctl
