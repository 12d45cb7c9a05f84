/*
 * A date field made of a hidden input and a browser calendar. The constructor and SetDateValue set
 * the date from the program, while a posted text is checked by Accepts and then stored by
 * SetValue. FDateValue is the date that counts: the day, month and year fields are derived from
 * it, and RenderHtml shows it. In the browser, a generated function copies the calendar's date
 * into the hidden input, which brings it back with the next post.
 */
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/script_helpers/script_helpers.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/log/core_log.h"
#include "core/xml/xml_dates.h"
#include "gateway/outputter/structured_outputter.h"
#include "schema/debug_output.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"

namespace kov::webctl {
namespace {

constexpr char kDatePickerScriptKey[] = "KovDatePicker";
constexpr char kDatePickerScriptFile[] = "kov_date_picker.js";

}  // namespace

std::string DatePickerText(core::TDateTime date) {
  return date == 0 ? std::string() : gateway::GetDateAsUKStr(date);
}

TIWKovDatePicker::TIWKovDatePicker() : TPlacedControl("DatePicker") {
  SetDateValue(core::LocalNow());
}

// A date of 0 clears the parts and the text without being decoded. A date that cannot be decoded
// is written to the debug output and the exception goes on to the caller.
void TIWKovDatePicker::SetDateValue(core::TDateTime date) {
  try {
    FDateValue = date;
    if (date == 0) {
      FDay = FMonth = FYear = 0;
      FStrValue.clear();
      return;
    }
    const core::DateParts parts = core::DecodeDateTime(date);
    FDay = parts.day;
    FMonth = parts.month;
    FYear = parts.year;
    FStrValue = DatePickerText(date);
  } catch (const std::exception&) {
    char number[64];
    std::snprintf(number, sizeof number, "%g", date);
    schema::Q3DSBreakableOutputDebugString(std::string("Error setting date value for date: ") + number);
    throw;
  }
}

bool TIWKovDatePicker::Accepts(std::string_view posted) const {
  std::string day, month, year;
  // A text that does not split into three parts is accepted because SetValue leaves the date alone
  // for it, or clears the date when the text is empty.
  if (!core::SplitDayMonthYear(posted, day, month, year)) return true;
  try {
    // Run just for its exception: it is the same conversion SetValue makes, so a text accepted
    // here does not raise there.
    core::GetDateFromXmlString(posted);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TIWKovDatePicker::SetValue(std::string_view posted) {
  FStrValue = posted;
  std::string day, month, year;
  if (!core::SplitDayMonthYear(posted, day, month, year)) {
    // The empty text is the user's way to clear the date; SetDateValue(0) resets the parts with
    // it.
    if (posted.empty()) SetDateValue(0);
    return;
  }
  // Raises EConvertError for a part that is no number or a day that does
  // not exist, before anything of the date changes.
  const core::TDateTime day0 = core::GetDateFromXmlString(posted);
  // The time of day of the date held (no date: midnight).
  const double timeOfDay = FDateValue - std::floor(FDateValue);
  const core::DateParts parts = core::DecodeDateTime(day0);
  FDay = parts.day;
  FMonth = parts.month;
  FYear = parts.year;
  // The whole part of the number is the day and the fraction the time. With 45000.75 held and a
  // posted day of 45010, the result is 45010.75; with no date held it is 45010.
  FDateValue = day0 + (FDateValue > 0 ? timeOfDay : 0);
}

void TIWKovDatePicker::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  const std::string d = Cat("dp", n);
  const std::string input = Cat(n, "_INPUT");
  out.Open("div").Attr("id", n);
  // The input posts under the control's name, but its id has the suffix because the container
  // already uses the plain name as id. It starts without a value; the script fills it in.
  out.Void("input").Attr("id", input).Attr("name", n).Attr(
      "style", "visibility:hidden;width:0px;display:none;");
  out.End("div");

  page.AddScriptOnce(Cat("var ", d, " = null;"));
  // The function is named after the control, so several pickers can share a page. It updates the
  // input first, then runs the page's own code, and posts last, so both see the new date.
  std::string change = Cat("\rfunction _dateChange", n, "(s){\r    var input = rGetObj(",
                           web::JsLiteral(input), ");\r    if (input != null){\r",
                           "        input.value = s != null ? s : \"\";\r    }");
  if (!FOnDateChange.empty()) change += Cat("\r", FOnDateChange);
  if (HasOnChange())
    // The picker reports its first date while the page starts; only a
    // change after that posts the page (else every answer would post again).
    change += Cat("\rif (kovInitDone()) SubmitClickConfirm(", web::JsLiteral(n),
                  ", '', false, '');");
  change += "\r}";
  page.AddScriptOnce(std::move(change));

  // The text rendered follows the date held, whatever was posted last.
  const std::string text = DatePickerText(FDateValue);
  std::string init = Cat(d, " = AddDatePicker(", web::JsLiteral(Cat(n, "_dp")), ", ",
                         std::to_string(FPopupOffsetLeftWhenSingleUse), ", ",
                         std::to_string(Width()), ", ", std::to_string(FPopupOffsetTopWhenSingleUse),
                         ", ", std::to_string(ZIndex()), ");");
  init += Cat("\rrGetObj(", web::JsLiteral(n), ").appendChild(", d, ".divObj);");
  // Hooked before setControlVal below, so that the first date set also reaches the hidden input.
  init += Cat("\r", d, ".setExecAfterSetValue(_dateChange", n, ");");
  init += Cat("\r", d, ".setEnabled(", JsBool(Enabled()), ");");
  if (FRelativePosition) init += Cat("\r", d, ".divObj.style.position = \"relative\";");
  init += Cat("\rsetControlVal(", d, ", -1,", web::JsLiteral(text), ");");
  page.AddToInitProc(init);
  page.AddScriptFile(ClientScriptUrl(kDatePickerScriptKey, kDatePickerScriptFile));
}

}  // namespace kov::webctl
