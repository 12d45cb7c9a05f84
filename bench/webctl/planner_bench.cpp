// Rendering the planner's test page (the web planner with its name column,
// booking tables and click events, a label and a button) as a session
// renders it again and again, against building the same page with plain
// string appends of its parts, in the same run. The baseline is checked to
// write exactly the page the planner renders.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/test_form/planner_test_form.h"

namespace {

// The baseline spells these values out as literals, "/kovpage" in the form's action and "S1" in
// two hidden inputs, so a change here must be made there too.
const kov::web::PagePost kPost{"/kovpage", "S1", "S1"};

// Each call starts with a new PageContext, so nothing gathered for one page is handed to the next
// through it. What carries over between renders is the form.
std::string PlannerPage(kov::web::Form& form) {
  kov::web::PageContext page;
  return kov::web::RenderPage(form, page, kPost, nullptr);
}

// The same page, appended by hand from the planner's name and settings.
std::string PlannerAppended() {
  // The page carries dates that follow the clock, so the expected text cannot be a constant.
  // Reading the clock and formatting both dates is thus part of the time measured for the
  // baseline.
  const kov::core::TDateTime today = kov::core::DateOf(kov::core::LocalNow());
  const std::string start = kov::webctl::DatePickerText(today);
  const std::string end = kov::webctl::DatePickerText(kov::core::GetDateafterNoMonths(today, 2));
  const std::string js = "/Files/static/js/";
  const std::string n = "PLAN";
  // With n = "PLAN" this gives "KovWebPlannerPLANObj", the script variable that nearly every
  // statement below works on.
  const std::string o = "KovWebPlanner" + n + "Obj";
  std::string h;
  // One allocation up front covers the first 6000 characters. A longer page would still be right,
  // but the string would have to grow while it is timed.
  h.reserve(6000);
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Portal planner</title>";
  h += "<link rel=\"icon\" href=\"data:,\">";
  // The order of the files counts, because the whole page is compared byte for byte.
  for (const char* file : {"kov_web_planner.js", "kov_date_picker.js", "kov_actionbar.js", "kov_dialogs.js",
                           "kov_hist_combo.js", "kov_webgrid.js", "kov_extwebgrid.js"}) {
    h += "<script src=\"";
    h += js;
    h += file;
    h += "\"></script>";
  }
  // The variable is declared here, at the top level of a script in the head, and gets its object
  // only in the load handler below.
  h += "<script data-kov=\"once\">var " + o + " = null;\n";
  h += "</script></head>\n<body>";
  h += "<form method=\"post\" action=\"/kovpage\" id=\"SUBMITFORM\" enctype=\"multipart/form-data\">";
  h += "<input type=\"hidden\" name=\"kovAction\" id=\"kovAction\" value=\"\">";
  h += "<input type=\"hidden\" name=\"kovActionParam\" id=\"kovActionParam\" value=\"\">";
  h += "<input type=\"hidden\" name=\"kovTrackID\" id=\"kovTrackID\" value=\"S1\">";
  h += "<input type=\"hidden\" name=\"sesID\" id=\"sesID\" value=\"S1\">";
  h += "<span id=\"RESULT\"></span>";
  h += "<div id=\"" + n + "div\" style=\"z-index:0\"><input id=\"" + n + "\" name=\"" + n +
       "\" style=\"visibility:hidden;position:absolute\" value=\"\"></div>";
  // The browser turns &apos; back into a quote before it runs the handler, which then reads
  // SubmitClickConfirm('SAVE','',true,''). The return false keeps the button's own default action
  // from following.
  h += "<input type=\"button\" name=\"SAVE\" id=\"SAVE\" value=\"Save\" onclick=\"SubmitClickConfirm("
       "&apos;SAVE&apos;,&apos;&apos;,true,&apos;&apos;);return false;\"></form>";
  // This opens a function that the "});" near the end closes, so the statements between them run
  // only after the page and its script files have loaded.
  h += "<script data-kov=\"init\">window.addEventListener('load', function () {\n";
  h += o + " = new KovWebPlanner('" + n + "', 10, 40, 600, 200, '" + start + "', '" + end + "', false, false);\n";
  h += o + ".isResView = true;\n";
  h += o + ".allowExcelImport = false;\n" + o + ".isPrintMode = false;\n";
  h += o + ".autoPersistState = false;\n" + o + ".allowSaveState = false;\n";
  h += o + ".setUniqueCookiesKey('PortalPlanner1');\n";
  h += o + ".allowFilterMasterRec = true;\n" + o + ".allowColourScheme = true;\n";
  h += o + ".allowBkgVisibility = true;\n" + o + ".setAlwaysRefresh(false);\n";
  h += o + ".useTblFilterInPlanner = false;\n" + o + ".selectedSelectionCode = '';\n";
  h += o + ".allowNonSort = false;\n" + o + ".setNameTable('RES');\n" + o + ".isProjView = false;\n";
  h += o + ".getSettings();\n" + o + ".setDataFromComp();\n" + o + ".selListName = '';\n";
  h += o + ".extNameQuery = '';\n" + o + ".setNameQuery('RES_ID in _IDARRAY');\n";
  // The list is emptied and then filled by writing at its own length, so 'BKG' lands at index 0.
  h += o + ".setBkgQuery('');\n" + o + ".bkgSelTables = new Array();\n";
  h += o + ".bkgSelTables[" + o + ".bkgSelTables.length] = 'BKG';\n";
  h += o + ".autoAdjustHeight = false;\n" + o + ".setScrollToId(-1);\n" + o + ".dateRangeLimit = 0;\n";
  h += o + ".setUseFullWinWidth(false);\n";
  // This statement starts with and contains a carriage return where others use a newline.
  // JavaScript accepts both, but the comparison does not, so they must stay as they are.
  h += "\rnameCol = new KovWebPlannerNameCol('RES_OFFICE', 'Office', 90);\r" + o + ".plannerNameCols[" + o +
       ".plannerNameCols.length] = nameCol;\n";
  h += o + ".setNameWidthFromNameCols();\n" + o + ".allowSortNames = false;\n";
  h += o + ".setAllowEditMasterRec(false);\n" + o + ".submOnNameClick = true;\n";
  h += o + ".submOnProjNameClick = true;\n" + o + ".readOnly = false;\n";
  h += o + ".setViewSettingsFromExistingNotebook('');\n" + o + ".setForecastMode(false);\n";
  h += o + ".multiValueFilterMode = 0;\n" + o + ".setCellDimensions();\n" + o + ".initWebPlanner();\n";
  h += o + ".createActionBar();\n" + o + ".setForecastSecurity();\n" + o + ".createMenuBar();\n";
  h += o + ".createMenus();\n";
  // The condition is written into the page and tested in the browser. isPrintMode was set to false
  // further up.
  h += "if(!" + o + ".isPrintMode){ " + o + ".getWallChartData();}\n";
  h += "});\n</script></body></html>";
  return h;
}

// The page made once and rendered again and again, as a session's page is
// (the first render sends the one-shot requests; the later ones do not).
void BM_PlannerPage_Render(benchmark::State& state) {
  auto form = kov::webctl::MakePlannerTestForm();
  // This page is thrown away. Without the call, the comparison would get the first page, whose
  // one-shot requests the baseline does not write.
  PlannerPage(*form);
  const std::string rendered = PlannerPage(*form);
  // Both pages go to stderr so that they can be compared by eye, and the return leaves before the
  // timed loop, so no figure is reported against a baseline that differs.
  if (rendered != PlannerAppended()) {
    std::fprintf(stderr, "rendered:\n%s\nappended:\n%s\n", rendered.c_str(), PlannerAppended().c_str());
    state.SkipWithError("the baseline does not write the page the planner renders");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = PlannerPage(*form);
    bytes += html.size();
    // Keeps the compiler from dropping a page that nothing else reads.
    benchmark::DoNotOptimize(html.data());
  }
  // The library expects the total over all iterations here, which is why the loop adds up the
  // sizes.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlannerPage_Render)->Unit(benchmark::kMicrosecond);

// The comparison is made only in BM_PlannerPage_Render. When a filter runs this benchmark alone,
// the baseline goes unchecked.
void BM_PlannerPage_PlainAppends(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = PlannerAppended();
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlannerPage_PlainAppends)->Unit(benchmark::kMicrosecond);

}  // namespace
