// Rendering the portal controls' test page (a date picker, a look-up combo
// of two columns, a multi-value combo with one entry, a grouped drop-down
// and a button), against building the same HTML with plain string appends
// of its parts, in the same run. The baseline is checked to write exactly
// the page the controls render.
#include <benchmark/benchmark.h>

#include <string>

#include "web/frame.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "webctl/test_form/controls_test_form.h"

namespace {

// Appended() repeats these values as literals in the form's action and in the hidden inputs, so
// both places must change together.
const kov::web::PagePost kPost{"/kovpage", "S1", "S1"};

// The page context lives for one call only, while the form is the caller's and is used again for
// the next page.
std::string Rendered(kov::web::Form& form) {
  kov::web::PageContext page;
  return kov::web::RenderPage(form, page, kPost, nullptr);
}

// The same page, appended by hand from the controls' names and values.
std::string Appended() {
  const std::string js = "/Files/static/js/";
  const std::string when = "WHEN", res = "RESOURCE", people = "PEOPLE", report = "REPORT";
  // These come to "dpWHEN", "DynCombRESOURCEObj" and "HistComboPEOPLE", the script variables of
  // the three controls.
  const std::string dp = "dp" + when, combo = "DynComb" + res + "Obj", hist = "HistCombo" + people;
  // selText holds the texts of the two columns, "a" and "b", joined by four colons. The date is
  // used twice, in the multi-value combo's entry and as the date picker's value.
  const std::string date = "5/3/2024", selText = "a::::b", selId = "7";
  std::string h;
  h.reserve(6000);
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Portal controls</title>";
  h += "<link rel=\"icon\" href=\"data:,\">";
  for (const char* file : {"kov_date_picker.js", "kov_multi_col_combo.js", "kov_hist_combo.js"}) {
    h += "<script src=\"";
    h += js;
    h += file;
    h += "\"></script>";
  }
  h += "<script data-kov=\"once\">var " + dp + " = null;\n";
  // The function _dateChangeWHEN copies the picked date into the hidden input, or an empty text
  // for null, and submits only if kovInitDone() is true. The carriage returns are part of the
  // compared text.
  h += "\rfunction _dateChange" + when + "(s){\r    var input = rGetObj('" + when + "_INPUT');";
  h += "\r    if (input != null){\r        input.value = s != null ? s : \"\";\r    }";
  h += "\rif (kovInitDone()) SubmitClickConfirm('" + when + "', '', false, '');\r}\n";
  h += "var " + combo + " = null;\n";
  // The head only declares the variable and defines initHistComboPEOPLE. The object is made when
  // the load handler calls that function.
  h += "var " + hist + " = null;\rfunction initHistCombo" + people + "(){\r";
  h += hist + " = new HistCombo('" + people + "', 'RES', null, true, null, 'RES_DESCR');\r";
  h += hist + ".extQuery = 'PreferredResources';\r" + hist + ".enabled = true;\r" + hist + ".width = 240;\r";
  h += hist + ".allowBlankValues = false;\r" + hist + ".createElem();\r}\n";
  h += "</script></head>\n<body>";
  h += "<form method=\"post\" action=\"/kovpage\" id=\"SUBMITFORM\" enctype=\"multipart/form-data\">";
  h += "<input type=\"hidden\" name=\"kovAction\" id=\"kovAction\" value=\"\">";
  h += "<input type=\"hidden\" name=\"kovActionParam\" id=\"kovActionParam\" value=\"\">";
  h += "<input type=\"hidden\" name=\"kovTrackID\" id=\"kovTrackID\" value=\"S1\">";
  h += "<input type=\"hidden\" name=\"sesID\" id=\"sesID\" value=\"S1\">";
  h += "<span id=\"RESULT\"></span>";
  // The id WHEN belongs to the div, which the picker is later appended to, so the input has the id
  // WHEN_INPUT for scripts. Its name is still WHEN, and the name is what a form posts.
  h += "<div id=\"" + when + "\"><input id=\"" + when + "_INPUT\" name=\"" + when +
       "\" style=\"visibility:hidden;width:0px;display:none;\"></div>";
  // The value is the column texts followed by the ID with the same separator, here "a::::b::::7".
  h += "<div id=\"" + res + "div\"><input id=\"" + res + "\" name=\"" + res +
       "\" type=\"hidden\" value=\"" + selText + "::::" + selId +
       "\" style=\"width:0px;visibility:hidden\"></div>";
  // The entry is XML inside an attribute, so its angle brackets are written as entities. The
  // browser reads the value as <history><hist><id>2</id> and so on.
  h += "<div id=\"" + people + "_div\"><input id=\"" + people + "\" name=\"" + people + "\" value=\"";
  h += "&lt;history&gt;&lt;hist&gt;&lt;id&gt;2&lt;/id&gt;&lt;name&gt;Smith, John&lt;/name&gt;&lt;date&gt;" +
       date + "&lt;/date&gt;&lt;/hist&gt;&lt;/history&gt;\" type=\"hidden\"></div>";
  // The entry C has no group and stands before the Finance group. A, with the value 1, is the
  // selected one, and -1 marks that nothing is chosen.
  h += "<select name=\"" + report + "\" id=\"" + report + "\" size=\"1\" style=\"width:200px\">";
  h += "<option value=\"-1\">-- No Selection --</option><option value=\"0\">C</option>";
  h += "<optgroup label=\"Finance\"><option value=\"1\" selected>A</option>";
  h += "<option value=\"2\">B</option></optgroup></select>";
  h += "<input type=\"button\" name=\"SAVE\" id=\"SAVE\" value=\"Save\" onclick=\"SubmitClickConfirm("
       "&apos;SAVE&apos;,&apos;&apos;,true,&apos;&apos;);return false;\"></form>";
  h += "<script data-kov=\"init\">window.addEventListener('load', function () {\n";
  // The picker is made and placed in its div first, then given its change function. Its value is
  // set after that, by the setControlVal call.
  h += dp + " = AddDatePicker('" + when + "_dp', 0, 140, 0, 0);\rrGetObj('" + when +
       "').appendChild(" + dp + ".divObj);\r" + dp + ".setExecAfterSetValue(_dateChange" + when +
       ");\r" + dp + ".setEnabled(true);\r" + dp + ".divObj.style.position = \"relative\";\r";
  h += "setControlVal(" + dp + ", -1,'" + date + "');\n";
  // The first column carries the selection, the ID 7 with its text, and the second has -1 and an
  // empty text. selId goes in without quotes, so the script sees a number.
  h += combo + " = new MultiColDynCombo('" + res + "', new Array(new DynCol('RES', 'RES_DESCR', 300, " +
       selId + ", '" + selText + "', 'Name'), new DynCol('RES', 'RES_OFFICE', 120, -1, '', 'Office')), "
       "10, 61, 10, 238, false, false, true, true, false);\n";
  // The chosen ID is passed as the second argument of the submit, where the date picker's function
  // passes an empty text.
  h += "\r" + combo + ".changeEvent = function(id, name){\rSubmitClickConfirm('" + res +
       "', id, false, '');\r}\n";
  // The current and the previous value start out equal, both "a::::b" with the ID 7.
  h += combo + ".val = '" + selText + "';\r" + combo + ".valID = " + selId + ";\r" + combo +
       ".previousVal = '" + selText + "';\r" + combo + ".previousValID = " + selId + ";\r";
  // createDomObj comes last, after the properties have been set.
  h += combo + ".ddParentObj = rGetObj('PORTALCONTROLS');\r" + combo + ".extraQueryField = '';\r" +
       combo + ".allowOtherVals = false;\r" + combo + ".enabled = true;\r" + combo +
       ".useSelQuery = false;\r" + combo + ".recalcInputElemWidth = false;\r" + combo +
       ".createDomObj();\n";
  h += "\rinitHistCombo" + people + "();\n";
  // The test is true when the list's value is '-1', the "-- No Selection --" entry. The null check
  // comes first so that value is not read from a missing object.
  h += "kovAddValidation('" + report + "', function () { return " + report + "IWCL != null && " +
       report + "IWCL.value == '-1'; }, 'Report is required');\n";
  h += "});\n</script></body></html>";
  return h;
}

// The page made once and rendered again and again, as a session's page is.
void BM_PortalControls_Render(benchmark::State& state) {
  auto form = kov::webctl::MakePortalControlsTestForm();
  // Compares the first page the form renders. The pages rendered in the timed loop are not
  // compared again.
  if (Rendered(*form) != Appended()) {
    state.SkipWithError("the baseline does not write the page the controls render");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = Rendered(*form);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  // Takes the bytes of all iterations together, so the rate reported is page text per second.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PortalControls_Render)->Unit(benchmark::kMicrosecond);

// Makes no check of its own: the comparison with the rendered page is in BM_PortalControls_Render.
void BM_PortalControls_PlainAppends(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = Appended();
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PortalControls_PlainAppends)->Unit(benchmark::kMicrosecond);

}  // namespace
