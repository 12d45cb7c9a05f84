#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/time/date_time.h"
#include "webctl/combos/placed_control.h"

namespace kov::webctl {

// The portal's date field: a container with a hidden input that carries
// the chosen date as day/month/year without leading zeros ("5/3/2024"), and
// the browser calendar made by AddDatePicker, which writes the date it
// shows into that input. Pages read FDateValue and set it with
// SetDateValue; 0 is no date. Not thread-safe (the page's session lock).
class TIWKovDatePicker : public TPlacedControl {
 public:
  // Today's date and the current time of day.
  TIWKovDatePicker();

  // The date and its parts; FStrValue its text, empty for 0.
  void SetDateValue(core::TDateTime date);
  // The browser object's variable: "dp" + the HTML name.
  std::string JsInstanceName() const { return "dp" + HtmlName(); }

  // The posted date text. Three "/" parts give that day, month and year
  // with the time of day kept; an empty text is no date; any other text
  // leaves the date as it was (FStrValue keeps what was posted, and the next
  // render shows the stored date again). Three parts that are no date
  // (31/2/2024, 5/x/2024) raise EConvertError with the date unchanged; a
  // post-back refuses them first (Accepts), so the page changes nothing.
  bool Accepts(std::string_view posted) const override;
  void SetValue(std::string_view posted) override;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

  std::string FStrValue;
  core::TDateTime FDateValue = 0;
  int32_t FDay = 0;
  int32_t FMonth = 0;
  int32_t FYear = 0;
  // Program-written browser code run after the date changes.
  std::string FOnDateChange;
  int32_t FPopupOffsetTopWhenSingleUse = 0;
  int32_t FPopupOffsetLeftWhenSingleUse = 0;
  bool FRelativePosition = false;
};

// The date as day/month/year without leading zeros; empty for 0.
std::string DatePickerText(core::TDateTime date);

}  // namespace kov::webctl
