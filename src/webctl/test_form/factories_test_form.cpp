/*
 * Builds a page that shows which control the factories choose for a set of fields. The constructor
 * asks GetControl for each field, has Kind describe the result in a label, and adds the control to
 * the form; a resource combo from GetResCombo follows.
 */
#include "webctl/test_form/factories_test_form.h"

#include <string>
#include <utility>
#include <vector>

#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "webctl/combos/hist_combo.h"
#include "webctl/combos/multi_col_combo.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/factories/control_factories.h"

namespace kov::webctl {
namespace {

// The tests run in order and the first match decides, so a control that fits two of these types is
// reported as the earlier one. In a combo's text each column ends with a blank, as in
// "combo[RES.RES_DESCR:120 ]".
std::string Kind(const web::Control& control) {
  if (dynamic_cast<const TIWKovDatePicker*>(&control)) return "date";
  if (const auto* combo = dynamic_cast<const TIWMultiColCombo*>(&control)) {
    std::string kind = "combo[";
    for (const auto& col : combo->FCols)
      kind += col->FTableName + "." + col->FFieldName + ":" + std::to_string(col->FWidth) + " ";
    if (combo->FUseFixedList) kind += "fixed";
    return kind + "]";
  }
  if (const auto* multi = dynamic_cast<const TIWMultiValCombo*>(&control))
    return "multi[" + multi->FTable + "." + multi->FField + "]";
  if (const auto* edit = dynamic_cast<const web::Edit*>(&control)) return "edit[" + edit->Text() + "]";
  return "other";
}

class TFactoriesTestForm : public web::Form {
 public:
  TFactoriesTestForm() : web::Form("PortalFactories") {
    SetName("PortalFactories");
    auto& made = Make<web::Label>();
    made.SetName("made");
    // The flag asks for the multi-value form; RES.RES_GRD_ID appears with both settings so the two
    // results can be compared.
    const std::vector<std::pair<std::string, bool>> fields = {
        {"BKG.BKG_START", false}, {"JOB.JOB_CLT_ID", false}, {"RES.RES_GRD_ID", false},
        {"RES.RES_GRD_ID", true}, {"RES.RES_DESCR", false},  {"RES.RES_NOPE", false}};
    std::string text;
    for (const auto& [path, multi] : fields) {
      // "BKG.BKG_START" splits at 3 into "BKG" and "BKG_START". Each path needs its dot.
      const size_t dot = path.find('.');
      bool isCalc = false;
      std::unique_ptr<web::Control> control =
          GetControl(path.substr(0, dot), path.substr(dot + 1), isCalc, multi, "", false, false);
      // Has to come before Add, because the move leaves the pointer empty.
      text += path + (multi ? "(multi)" : "") + "=" + Kind(*control) + ";";
      Add(std::move(control));
    }
    made.SetCaption(text);
    auto resource = GetResCombo();
    resource->SetName("resource");
    SetControlMyVal(resource.get(), "RES", "RES_DESCR", "RES_DESCR");
    Add(std::move(resource));
  }

  void OnRender(web::PageContext& page) override { page.SetTitle("Portal factories"); }
};

}  // namespace

std::unique_ptr<web::Form> MakePortalFactoriesTestForm() {
  return std::make_unique<TFactoriesTestForm>();
}

}  // namespace kov::webctl
